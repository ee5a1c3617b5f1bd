/*
 * Provides the update checker tests with Ed25519 signing, canned appcast and Info.plist data, and
 * a local HTTP server. SigningKey holds one OpenSSL key made in its constructor, and every other
 * member reads or signs with it. LoopbackFeedServer's constructor opens the listening socket and a
 * wake pipe before it starts the thread that runs serve(). serve() takes connections one at a time
 * and hands each to answer(), which reads the request head, may wait while the server is held, and
 * then sends the configured status and body. The response settings, the hold flag and the counters
 * are shared with the test thread under mutex_, and the destructor stops the thread through
 * stopping_, released_ and the pipe.
 */
#include "Updater/UpdaterFixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

#include "Corvane/UI/Shell/AppUpdateConfiguration.h"
#include "Corvane/UI/Shell/Appcast.h"
#include "Corvane/UI/Shell/UpdateSignature.h"
#include "Support/LoopbackHTTPServer.h"

namespace corvane::testing {

SigningKey::SigningKey() : key_(nullptr) {
    // The unique_ptr frees the key generation context on every path, including the throws below.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // Any failure throws, and key_ is set only once a key exists.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1) {
        throw std::runtime_error("Ed25519 key generation failed");
    }
    key_ = key;
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::publicKey() const {
    // An Ed25519 raw public key is 32 bytes; length goes in as the buffer size and comes back as
    // the size written, and the check refuses any other size.
    std::string bytes(32, '\0');
    std::size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), reinterpret_cast<unsigned char*>(bytes.data()),
                                    &length) != 1 || length != 32) {
        throw std::runtime_error("public key unavailable");
    }
    return bytes;
}

std::string SigningKey::publicKeyBase64() const { return UpdateSignature::encodeBase64(publicKey()); }

std::string SigningKey::sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // Null digest arguments are the form Ed25519 needs, because it signs the whole message in one
    // EVP_DigestSign call rather than a separate hash; the result fills the 64-byte buffer.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        throw std::runtime_error("signing failed");
    }
    return signature;
}

std::string SigningKey::signFeed(const std::string& document) const {
    // The signature covers `document` exactly as passed, so a verifier must remove this trailing
    // comment before it checks. The comment holds the marker and then the base64 signature,
    // separated by single spaces.
    return document + "<!-- " + Appcast::signatureMarker + " " + UpdateSignature::encodeBase64(sign(document)) +
           " -->\n";
}

// For {"8", "1.1.0"} an item gets the title "Corvane 1.1.0", version 8 and a shortVersionString.
// For {"9", ""} it gets the title "Corvane 9" and no shortVersionString. An empty vector gives a
// channel with only its title.
std::string appcastDocument(const std::vector<std::pair<std::string, std::string>>& versions) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:corvane=\"" +
                      std::string(Appcast::namespaceURI) + "\">\n<channel>\n<title>Corvane</title>\n";
    for (const auto& [version, shortVersion] : versions) {
        xml += "<item>\n<title>Corvane " + (shortVersion.empty() ? version : shortVersion) + "</title>\n";
        xml += "<corvane:version>" + version + "</corvane:version>\n";
        if (!shortVersion.empty()) xml += "<corvane:shortVersionString>" + shortVersion + "</corvane:shortVersionString>\n";
        // Every item gets the same fixed length and the same placeholder edSignature; only the URL
        // varies with the version.
        xml += "<enclosure url=\"https://corvane.example/downloads/Corvane-" + version +
               ".zip\" length=\"1024\" type=\"application/octet-stream\" corvane:edSignature=\"c2lnbmF0dXJl\"/>\n";
        xml += "</item>\n";
    }
    return xml + "</channel>\n</rss>\n";
}

PlistValue::Dictionary readyInfo(const std::string& publicKeyBase64) {
    using C = AppUpdateConfiguration;
    // A signed feed and verification before extraction are required, and automatic updates are
    // off.
    return PlistValue::Dictionary{
        {"CFBundleIdentifier", "io.corvane.app"},
        {"CFBundleVersion", "7"},
        {"CFBundleShortVersionString", "1.0.0"},
        {C::updatesEnabledKey, true},
        {C::feedURLKey, C::stableFeedURL},
        {C::publicEDKeyKey, publicKeyBase64},
        {C::verifyBeforeExtractionKey, true},
        {C::requireSignedFeedKey, true},
        {C::allowsAutomaticUpdatesKey, false},
    };
}

LoopbackFeedServer::LoopbackFeedServer() {
    listener_ = listenOnLoopback(16, port_);
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("loopback server unavailable");
    // The thread starts last, so serve() always finds both the listener and the pipe open.
    thread_ = std::thread([this] { serve(); });
}

LoopbackFeedServer::~LoopbackFeedServer() {
    {
        // stopping_ is set under the lock, so a waiting answer() sees it when released_ wakes it.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    const char byte = 0;
    // The byte's value and the write result are ignored; the byte only makes the pipe readable, so
    // poll in serve() returns.
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    // Joining before the descriptors close keeps serve() from polling or accepting on closed
    // descriptors.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string LoopbackFeedServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The reply is built in answer() after any hold, so a held request gets the response set here
// before release().
void LoopbackFeedServer::respond(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
}

// This affects only requests that reach the wait in answer() after the call.
void LoopbackFeedServer::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void LoopbackFeedServer::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

int LoopbackFeedServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// answer() runs only on the serving thread, one connection at a time, so this is 0 or 1.
int LoopbackFeedServer::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

int LoopbackFeedServer::finishedCount() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void LoopbackFeedServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is retried; the timeout of -1 waits
        // with no limit.
        if (::poll(fds, 2, -1) < 0) continue;
        // The wake pipe is checked first, so stopping wins over a pending connection, and any
        // event on it ends the loop.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        ::close(client);
        std::lock_guard lock(mutex_);
        // finished_ also counts connections that answer() gave up on because the client closed or
        // failed.
        ++finished_;
    }
}

void LoopbackFeedServer::answer(int client) {
    std::string request;
    char buffer[4096];
    // Reading stops at the end of the header block or once 64 KiB have arrived. Any body is not
    // read, and the request content is never examined.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        // A closed or failed read returns before requests_ is counted.
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    std::unique_lock lock(mutex_);
    ++requests_;
    ++waiting_;
    // The wait continues while held_ is set and ends on release() or on stopping.
    released_.wait(lock, [this] { return !held_ || stopping_; });
    --waiting_;
    // When the server is stopping, no reply is sent, and serve() closes the connection.
    if (stopping_) return;
    // With status 404 and body "abc", the reply starts "HTTP/1.1 404 Fixture" and carries
    // "Content-Length: 3".
    const std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Fixture\r\nContent-Type: application/xml\r\n" +
                              "Content-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
    // The reply is a local copy, so the lock is dropped before sending and a slow client does not
    // block respond() or the counters.
    lock.unlock();
    std::size_t sent = 0;
    while (sent < reply.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. The loop
        // resends after partial sends and stops on any error.
        const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace corvane::testing
