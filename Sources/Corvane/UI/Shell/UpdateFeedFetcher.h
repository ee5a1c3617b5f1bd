#pragma once
// Fetches the application's own update feed over HTTPS: the engines' FeedTransfer with this
// caller's policy. Blocking: call it on a worker thread, never on the main thread. Any thread.
//
// Plain HTTP is accepted only for a loopback host (tests serve fixture feeds there); redirects
// may only lead to HTTPS. Failures are URL-domain errors with the platform's codes, so
// AppErrorText gives them their usual texts.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace corvane {

struct UpdateFeedFetcher {
    static constexpr std::size_t maximumFeedBytes = 4u << 20;
    static constexpr std::chrono::seconds connectTimeout{15};
    static constexpr std::chrono::seconds transferTimeout{60};

    // True for an https:// address with a host, or an http:// address whose host is 127.0.0.1,
    // ::1 or localhost.
    static bool isAllowedFeedURL(const std::string& url);

    // The body of a 200 response. Throws Error::url(...) on any failure: a refused address
    // (-1002), a time-out (-1001), a host not found (-1003), no connection (-1004), a lost
    // connection (-1005), too many redirects (-1007), a status other than 200 (-1011), a body over
    // maximumFeedBytes (-1103), TLS failures (-1200/-1202), `cancelled` set (-999), else -1.
    static std::string fetch(const std::string& url, const std::atomic<bool>& cancelled);
};

}  // namespace corvane
