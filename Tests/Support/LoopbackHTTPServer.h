#pragma once
// An HTTP/1.1 server on 127.0.0.1 (an ephemeral port) that gives recorded answers by request
// target ("/path?query"), one thread per connection, and counts what it served: every request's
// target and User-Agent, and the most requests in flight at one time (read, not yet answered).
// A gathering mode holds each request until a given number are in flight, so a test can prove a
// client's concurrency limit without timing anything. Unknown targets get 404.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::testing {

// A listening TCP socket on 127.0.0.1 with a port the system picks (close-on-exec); -1 when
// none can be made. `port` receives the port.
int listenOnLoopback(int backlog, int& port);

class LoopbackHTTPServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
        bool sendsLength = true;  // false: no Content-Length, the body ends when the connection closes
    };

    LoopbackHTTPServer();
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    int port() const noexcept { return port_; }
    // "http://127.0.0.1:<port>" followed by `target`.
    std::string url(const std::string& target) const;

    void answer(const std::string& target, Answer answer);
    // A redirect (status 302) from `target` to `location`.
    void redirect(const std::string& target, const std::string& location);

    // From now on every request waits until `inFlight` requests are held at once, or until
    // `total` requests have arrived in all (the last ones cannot make a full group).
    void gather(int inFlight, int total);

    int requestCount() const;
    int maximumInFlight() const;
    std::vector<std::string> targets() const;     // in arrival order
    std::vector<std::string> userAgents() const;  // in arrival order

private:
    void serve();
    void handle(int client);

    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Answer> answers_;
    int gatherInFlight_ = 0;
    int gatherTotal_ = 0;
    int inFlight_ = 0;
    int maximumInFlight_ = 0;
    std::vector<std::string> targets_;
    std::vector<std::string> userAgents_;
    bool stopping_ = false;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

}  // namespace corvane::testing
