#pragma once
// scripts/demo_mac/feed_server.py serving a demo Mac's recorded update feeds on a free loopback
// port, ended with the object; and the update fetch that sends the demo's feed addresses (which
// name port 8730) to it while answering every other host as an offline machine would.

#include <string>
#include <sys/types.h>

#include "Corvane/Applications/ApplicationUpdateCheck.h"

namespace corvane::testing {

class DemoFeedServer {
public:
    explicit DemoFeedServer(const std::string& demo);
    ~DemoFeedServer();
    DemoFeedServer(const DemoFeedServer&) = delete;
    DemoFeedServer& operator=(const DemoFeedServer&) = delete;

    // "http://127.0.0.1:<port>", empty when the server did not start.
    const std::string& base() const noexcept { return base_; }
    // The fetch for DiskScanner::Dependencies::applicationUpdateFetch; never leaves the loopback host.
    ApplicationUpdateCheck::Fetch fetch() const;

private:
    pid_t pid_ = -1;
    std::string base_;
};

}  // namespace corvane::testing
