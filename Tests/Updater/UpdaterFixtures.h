#pragma once
// Fixtures of the update checker tests: Ed25519 keys and signed feeds, appcast documents,
// complete Info.plist dictionaries, and a loopback HTTP server that serves one canned response.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Corvane/Shared/PropertyList.h"

namespace corvane::testing {

// A fresh Ed25519 key pair.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string publicKey() const;  // 32 raw bytes
    std::string publicKeyBase64() const;
    std::string sign(const std::string& message) const;  // 64 raw bytes

    // `document` followed by the feed signature comment.
    std::string signFeed(const std::string& document) const;

private:
    void* key_;
};

// An appcast with one item per (version, short version); an empty short version is left out.
std::string appcastDocument(const std::vector<std::pair<std::string, std::string>>& versions);

// An Info.plist of a distributed build (io.corvane.app, build "7") whose update keys are all
// right for `publicKeyBase64`.
PlistValue::Dictionary readyInfo(const std::string& publicKeyBase64);

// A loopback HTTP/1.1 server on 127.0.0.1 with its own thread.
class LoopbackFeedServer {
public:
    LoopbackFeedServer();
    ~LoopbackFeedServer();
    LoopbackFeedServer(const LoopbackFeedServer&) = delete;
    LoopbackFeedServer& operator=(const LoopbackFeedServer&) = delete;

    std::string url(const std::string& path = "/updates/appcast.xml") const;
    void respond(int status, std::string body);
    // While held, requests are read and then wait for release().
    void hold();
    void release();
    int requestCount() const;
    // Number of requests read and waiting because the server is held.
    int waitingCount() const;
    // Connections the server is done with: answered, or closed by the client first.
    int finishedCount() const;

private:
    void serve();
    void answer(int client);

    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    bool stopping_ = false;
    int status_ = 200;
    std::string body_;
    int requests_ = 0;
    int waiting_ = 0;
    int finished_ = 0;
    std::thread thread_;
};

}  // namespace corvane::testing
