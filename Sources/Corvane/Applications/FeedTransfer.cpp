// One HTTP GET through libcurl under a caller's policy.
//
// Limits are enforced by libcurl itself wherever it can: the protocols (http, https) for the
// request and for redirects, the declared Content-Length against the body limit, the time
// limits. The body limit is also enforced on the stream, because a body without a length (or a
// compressed one) only shows its size while it arrives.
#include "Corvane/Applications/FeedTransfer.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace corvane {

namespace {

// libcurl expects its global initialisation before other use; call_once runs it once per process
// even when several threads fetch at the same time, and a caller that arrives while it runs waits
// until it has finished.
void initialiseFeedTransferOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State for one transfer, shared by the write and progress callbacks through the context pointer
// libcurl passes them. It lives on fetch's stack, so it must outlive curl_easy_perform and nothing
// else.
struct FeedTransferState {
    std::string body;
    std::size_t limit = 0;
    // Set only by appendFeedBody, so fetch can tell a stop for size from any other write failure.
    bool tooLarge = false;
    // Points at the caller's function, which may be empty; it is null only in a state no transfer
    // has used.
    const std::function<bool()>* isCancelled = nullptr;
};

// Receives the decoded body in chunks of size * count bytes and keeps body.size() at or below
// limit, so limit - body.size() never wraps.
std::size_t appendFeedBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* state = static_cast<FeedTransferState*>(context);
    const std::size_t bytes = size * count;
    // A chunk that would pass the limit is refused whole. With limit 100 and 90 bytes kept, a
    // 20-byte chunk fails (20 > 10), but a 10-byte chunk is taken, so a body of exactly the limit
    // is accepted.
    if (bytes > state->limit - state->body.size()) {
        state->tooLarge = true;
        return 0;  // ends the transfer
    }
    state->body.append(data, bytes);
    return bytes;
}

// A non-zero result makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. The pointer is checked,
// then the function is checked for being non-empty (calling an empty std::function throws), and
// only then is it asked. The four byte counts are ignored.
int feedTransferProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* state = static_cast<const FeedTransferState*>(context);
    return state->isCancelled != nullptr && *state->isCancelled && (*state->isCancelled)() ? 1 : 0;
}

// Several libcurl codes share one kind, and every code not listed becomes other. A redirect to a
// scheme outside the allowed redirect protocols comes back as CURLE_UNSUPPORTED_PROTOCOL and so
// counts as refusedAddress.
FeedTransfer::Failure feedFailureFor(CURLcode code) {
    using Failure = FeedTransfer::Failure;
    switch (code) {
        case CURLE_OK: return Failure::none;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return Failure::refusedAddress;
        case CURLE_OPERATION_TIMEDOUT: return Failure::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Failure::hostNotFound;
        case CURLE_COULDNT_CONNECT: return Failure::cannotConnect;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE: return Failure::connectionLost;
        case CURLE_TOO_MANY_REDIRECTS: return Failure::tooManyRedirects;
        case CURLE_FILESIZE_EXCEEDED: return Failure::tooLarge;
        case CURLE_PEER_FAILED_VERIFICATION: return Failure::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return Failure::secureConnectionFailed;
        case CURLE_ABORTED_BY_CALLBACK: return Failure::cancelled;
        default: return Failure::other;
    }
}

// (lower-cased scheme, host) of a URL as libcurl parses it; nullopt when it does not parse.
std::optional<std::pair<std::string, std::string>> feedSchemeAndHost(const std::string& url) {
    // isWebURL and isAllowed can run before any fetch, so this may be the process's first libcurl
    // call.
    initialiseFeedTransferOnce();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    // If either part cannot be read, the whole parse counts as failed.
    const bool parsed = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                        curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    // Both parts are copied into std::string before curl_free releases libcurl's buffers. A null
    // part becomes an empty string.
    std::pair<std::string, std::string> result{parsed && scheme ? scheme : "", parsed && host ? host : ""};
    curl_free(scheme);
    curl_free(host);
    if (!parsed) return std::nullopt;
    for (char& c : result.first) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return result;
}

bool isLoopbackFeedHost(const std::string& host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

}  // namespace

bool FeedTransfer::isWebURL(const std::string& url) {
    const auto parts = feedSchemeAndHost(url);
    return parts && (parts->first == "https" || parts->first == "http") && !parts->second.empty();
}

bool FeedTransfer::isAllowed(const std::string& url, const Policy& policy) {
    const auto parts = feedSchemeAndHost(url);
    if (!parts || parts->second.empty()) return false;
    if (parts->first == "https") return true;
    // Plain http passes everywhere only when the policy does not restrict it, and otherwise only
    // on these three hosts. Every other scheme is refused.
    return parts->first == "http" && (!policy.plainHTTPOnlyOnLoopback || isLoopbackFeedHost(parts->second));
}

// isAllowed reads no policy field other than plainHTTPOnlyOnLoopback, so this is isAllowed under a
// loopback-only rule.
bool FeedTransfer::isSecureOrLoopbackURL(const std::string& url) {
    Policy policy;
    policy.plainHTTPOnlyOnLoopback = true;
    return isAllowed(url, policy);
}

FeedTransfer::Response FeedTransfer::fetch(const std::string& url, const Policy& policy,
                                           const std::function<bool()>& isCancelled) {
    Response response;
    // Checked before any libcurl handle exists. Redirects are restricted separately through the
    // protocol options below.
    if (!isAllowed(url, policy)) {
        response.failure = Failure::refusedAddress;
        response.description = "address refused";
        return response;
    }
    // A cancellation before the transfer starts returns with no description.
    if (isCancelled && isCancelled()) {
        response.failure = Failure::cancelled;
        return response;
    }
    initialiseFeedTransferOnce();
    // The handle is released on every return path. It is null when libcurl could not be loaded or
    // initialised.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.failure = Failure::other;
        response.description = "libcurl unavailable";
        return response;
    }
    FeedTransferState state;
    state.limit = policy.maximumBodyBytes;
    // Safe to point at the caller's function because fetch does not return until curl_easy_perform
    // has finished.
    state.isCancelled = &isCancelled;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Unless the policy allows plain http, a redirect may only reach https. A redirect to http,
    // even to the loopback host, then fails as an unsupported protocol and is reported as
    // refusedAddress.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, policy.redirectsToPlainHTTP ? "http,https" : "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, policy.maximumRedirects);
    // Keeps libcurl from using signals for its timeouts, which is needed when fetch runs on
    // threads other than the main one.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Loopback hosts bypass any proxy named in the environment, so a local feed reaches the local
    // server directly.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(policy.connectTimeout.count()));
    if (policy.transferTimeout.count() > 0) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(policy.transferTimeout.count()));
    }
    if (policy.idleTimeout.count() > 0) {
        // A speed below 1 byte per second for idleTimeout seconds ends the transfer as timed out.
        // With 30, thirty seconds without a single byte stop it.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(policy.idleTimeout.count()));
    }
    // A declared Content-Length over the limit is refused before the body is read
    // (CURLE_FILESIZE_EXCEEDED → tooLarge). Bodies without a length are caught by appendFeedBody.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(policy.maximumBodyBytes));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, policy.userAgent.c_str());
    // An empty string accepts every encoding libcurl supports, and libcurl decodes the body. The
    // limit therefore applies to decoded bytes.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendFeedBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    // Without this, libcurl never calls the progress callback and cancellation would not be
    // polled.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &feedTransferProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);

    const CURLcode result = curl_easy_perform(handle);
    // Checked before the result code, because a refused chunk makes curl_easy_perform return a
    // write error that feedFailureFor would call other.
    if (state.tooLarge) {
        response.failure = Failure::tooLarge;
        response.description = "body too large";
        return response;
    }
    if (result != CURLE_OK) {
        // Cancellation is asked again, so a timeout or other failure that ends a transfer the
        // caller has already cancelled is still reported as cancelled.
        response.failure = isCancelled && isCancelled() ? Failure::cancelled : feedFailureFor(result);
        response.description = curl_easy_strerror(result);
        return response;
    }
    // Read only on success. A 404 or 500 is Failure::none with its status and body, so the caller
    // must judge the status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(state.body);
    return response;
}

}  // namespace corvane
