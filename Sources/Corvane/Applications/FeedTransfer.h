#pragma once
// The one blocking HTTP GET of the program (libcurl), for the two callers that read documents
// from the web: the application's own update feed and the update check of other applications
// (their update feeds and the store lookup). Each caller brings its policy: the largest body,
// whether plain HTTP is allowed beyond the loopback host, where redirects may lead, the time
// limits and its User-Agent. Only http and https are ever spoken; the body is read as a stream
// and the transfer is aborted as soon as it would pass the limit. Nothing is cached or stored.
// Callable from any thread (each call has its own handle); blocks for the whole transfer.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

struct FeedTransfer {
    struct Policy {
        std::size_t maximumBodyBytes = 0;  // a body of exactly this size is accepted
        bool plainHTTPOnlyOnLoopback = true;  // http:// only for 127.0.0.1, ::1 and localhost
        bool redirectsToPlainHTTP = false;    // false: a redirect may only lead to https
        long maximumRedirects = 10;
        std::string userAgent;
        std::chrono::seconds connectTimeout{15};
        // No progress for this long ends the transfer (0: no such limit).
        std::chrono::seconds idleTimeout{0};
        // The whole transfer's limit (0: none).
        std::chrono::seconds transferTimeout{0};
    };

    enum class Failure {
        none,              // a response arrived (any status)
        refusedAddress,    // not http(s), no host, plain http where the policy refuses it, or a
                           // redirect to a scheme the policy refuses
        timedOut,
        hostNotFound,
        cannotConnect,
        connectionLost,
        tooManyRedirects,
        tooLarge,
        secureConnectionFailed,
        serverCertificateUntrusted,
        cancelled,
        other,
    };

    struct Response {
        Failure failure = Failure::none;
        long status = 0;   // the final response's HTTP status (after redirects)
        std::string body;  // the decoded body (content encodings undone), at most the limit
        std::string description;  // libcurl's text for a failure
    };

    // http or https with a host; plain http also only on the loopback host when the policy says so.
    static bool isAllowed(const std::string& url, const Policy& policy);
    // https with a host, or http on the loopback host.
    static bool isSecureOrLoopbackURL(const std::string& url);
    // http or https (any letter case) with a non-empty host.
    static bool isWebURL(const std::string& url);

    // GET `url`. `isCancelled` is polled while the transfer runs (at least once a second) and
    // ends it as `cancelled`. Never throws.
    static Response fetch(const std::string& url, const Policy& policy,
                          const std::function<bool()>& isCancelled = {});
};

}  // namespace corvane
