#pragma once
// A fake helper on a real socket in a private folder, and client options that point at it.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "Corvane/HelperClient/PrivilegedHelperClient.h"
#include "Support/FakePrivilegedHelper.h"
#include "Support/TempDir.h"

namespace corvane {

class HelperClientTest : public ::testing::Test {
protected:
    testing::TempDir dir{"corvane-helper"};
    std::unique_ptr<testing::FakePrivilegedHelper> helper = std::make_unique<testing::FakePrivilegedHelper>(dir.path());

    // Options for a client of the fake; every time-out is multiplied by `scale`, and each
    // request is recorded in requests().
    PrivilegedHelperClientOptions options(double scale = 1.0) {
        PrivilegedHelperClientOptions o;
        o.socketPath = helper->socketPath();
        o.expectedUID = ::geteuid();
        o.timeoutScale = scale;
        o.onRequest = [this](const PrivilegedHelperRequestInfo& info) {
            std::lock_guard lock(mutex_);
            requests_.push_back(info);
        };
        return o;
    }

    std::vector<PrivilegedHelperRequestInfo> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void clearRequests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

    // Waits until the fake has seen `count` connections closed.
    bool closedConnections(int count, double seconds = 30) {
        return helper->waitUntil([&] { return helper->connectionsClosed() >= count; }, seconds);
    }

private:
    std::mutex mutex_;
    std::vector<PrivilegedHelperRequestInfo> requests_;
};

}  // namespace corvane
