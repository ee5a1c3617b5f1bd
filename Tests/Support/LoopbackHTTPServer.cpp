/*
 * Runs the loopback test server. The constructor opens a listener on a system-chosen port and a
 * wake pipe, then starts an accept loop on its own thread. That loop spawns one thread per
 * connection. Each connection thread reads a request head (and any declared body), records its
 * target and User-Agent under the mutex, waits while the gathering rule holds it, then sends the
 * recorded answer or a 404 and closes. All shared state (answers, counters, records, the stopping
 * flag, connection threads) sits behind one mutex. The destructor sets stopping, wakes held
 * handlers and the accept loop, and joins every thread before closing descriptors.
 */
#include "Support/LoopbackHTTPServer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testing {

namespace {

// A safety net against a client that never sends enough requests: a held request is answered
// after this long anyway (the test's own assertions then fail).
constexpr auto kLongestHold = std::chrono::seconds(20);

// Loops because send may write only part of the buffer. EINTR retries; any other failure or a
// zero-byte write returns false. MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE
// in the test process.
bool sendAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Only the statuses this server is set up to send have real phrases. Any other code still gets a
// phrase, so the status line stays well formed.
std::string reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 404: return "Not Found";
        default: return "Status";
    }
}

}  // namespace

// Port 0 lets the system pick a free port, and getsockname reads back the one it chose. On any
// failure the socket is closed, -1 is returned and `port` is left unchanged.
int listenOnLoopback(int backlog, int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

LoopbackHTTPServer::LoopbackHTTPServer() {
    listener_ = listenOnLoopback(64, port_);
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("loopback server: cannot listen");
    thread_ = std::thread([this] { serve(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // One byte on the wake pipe makes serve's poll return with fds[1] ready, so the accept loop
    // ends without needing another connection.
    if (::write(wake_[1], "x", 1) < 0) {
        // The accept loop also ends when the listener closes.
    }
    // The accept thread is joined first, so connections_ is no longer appended to while it is
    // walked. Handlers still held in the gathering wait are released by stopping_ and the notify
    // above.
    thread_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string LoopbackHTTPServer::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void LoopbackHTTPServer::answer(const std::string& target, Answer answer) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier answer for the same target. Handlers copy it under the mutex, so a
    // change applies to every request not yet answered.
    answers_[target] = std::move(answer);
}

void LoopbackHTTPServer::redirect(const std::string& target, const std::string& location) {
    answer(target, Answer{302, "", {{"Location", location}}, true});
}

// An inFlight of 0 turns gathering off, because the wait predicate is then true at once.
void LoopbackHTTPServer::gather(int inFlight, int total) {
    std::lock_guard lock(mutex_);
    gatherInFlight_ = inFlight;
    gatherTotal_ = total;
}

int LoopbackHTTPServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(targets_.size());
}

int LoopbackHTTPServer::maximumInFlight() const {
    std::lock_guard lock(mutex_);
    return maximumInFlight_;
}

std::vector<std::string> LoopbackHTTPServer::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

std::vector<std::string> LoopbackHTTPServer::userAgents() const {
    std::lock_guard lock(mutex_);
    return userAgents_;
}

void LoopbackHTTPServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A timeout of -1 waits until a client connects or the wake pipe is written.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe wins over a pending connection: once it is readable, the loop ends even if
        // a client is waiting.
        if (fds[1].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        // Threads are kept under the mutex and joined only in the destructor, so the vector grows
        // by one per connection for the server's whole life.
        connections_.emplace_back([this, client] { handle(client); });
    }
}

void LoopbackHTTPServer::handle(int client) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the head, or until 64 KiB. A larger head, or a client
    // closing early, leaves the request partial, and it is parsed as it stands.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // A request body (an upload) is read to its end before the answer, as a server does.
    if (const auto lengthAt = request.find("\r\nContent-Length: "); lengthAt != std::string::npos) {
        const auto headerEnd = request.find("\r\n\r\n");
        // 18 is the length of "\r\nContent-Length: ", and strtoull stops at the following '\r'.
        // The match is case-sensitive, so only this exact spelling counts.
        const std::size_t declared = std::strtoull(request.c_str() + lengthAt + 18, nullptr, 10);
        // Body bytes already read after the head count toward the total. For example, 100 bytes
        // read with the head ending at offset 80 give have = 100 - 80 - 4 = 16.
        std::size_t have = headerEnd == std::string::npos ? 0 : request.size() - headerEnd - 4;
        while (have < declared) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            // The body is only counted and discarded, never kept.
            have += static_cast<std::size_t>(got);
        }
    }
    const auto lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    // The target is the text between the first and second spaces of the request line: "GET /a?b
    // HTTP/1.1" gives "/a?b". A line with fewer than two spaces records "".
    const std::string target =
        first == std::string::npos || second == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
    std::string agent;
    const auto agentAt = request.find("\r\nUser-Agent: ");
    if (agentAt != std::string::npos) {
        // 14 is the length of "\r\nUser-Agent: ". A request without the header records an empty
        // agent, so userAgents stays aligned with targets.
        const auto start = agentAt + 14;
        agent = request.substr(start, request.find("\r\n", start) - start);
    }

    Answer answer{404, "not found", {}, true};
    {
        std::unique_lock lock(mutex_);
        targets_.push_back(target);
        userAgents_.push_back(agent);
        ++inFlight_;
        maximumInFlight_ = std::max(maximumInFlight_, inFlight_);
        // Wakes other held handlers, whose predicate may now hold because this request raised the
        // count.
        changed_.notify_all();
        // A request passes when the server is stopping, gathering is off, the in-flight count has
        // reached the gather size, or the total number of arrivals has reached gatherTotal_.
        // kLongestHold caps the wait if none of these comes.
        changed_.wait_for(lock, kLongestHold, [&] {
            return stopping_ || gatherInFlight_ == 0 || inFlight_ >= gatherInFlight_ ||
                   static_cast<int>(targets_.size()) >= gatherTotal_;
        });
        // Copied under the lock, so answer() may be called concurrently from the test thread.
        if (const auto found = answers_.find(target); found != answers_.end()) answer = found->second;
        // Answered from here on: a client may take the end of the answer as the end of the
        // request, so it no longer counts as in flight.
        --inFlight_;
    }
    // Lets held handlers re-check their predicate now that inFlight_ has dropped.
    changed_.notify_all();

    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    if (answer.sendsLength) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    // A 304 gets only its head, even when a body is recorded. The body is also skipped if sending
    // the head failed.
    if (sendAll(client, head.data(), head.size()) && answer.status != 304) {
        sendAll(client, answer.body.data(), answer.body.size());
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

}  // namespace corvane::testing
