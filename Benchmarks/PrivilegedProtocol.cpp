// The helper protocol's hot spots, side by side with what they stand against:
//  - reading a full 64 KiB reply of 128 application records (size test, JSON, envelope and
//    record checks) against jq reading the same bytes;
//  - a status call over the real socket (frame, fake helper, reply, envelope and status
//    checks) against a bare ping-pong of the same frame sizes on a socket pair, the floor of
//    any call.
// Prints the ratios. Plain main; run by hand.

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BenchmarkSupport.h"
#include "Corvane/HelperClient/PrivilegedHelperClient.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"
#include "Support/FakePrivilegedHelper.h"
#include "Support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corvane;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string largeReply() {
    PrivilegedJSON records = PrivilegedJSON::array();
    for (int i = 0; i < 128; ++i) {
        const std::string path = "/Applications/" + std::string(300, 'a') + std::to_string(i) + ".app";
        records.push_back(PrivilegedApplicationRecord{path, 1 << 20, "arm64", 12, true, UUID::random().string(), {}}.toJSON());
    }
    PrivilegedJSON envelope = PrivilegedJSON::object();
    envelope["version"] = 4;
    envelope["value"] = records;
    return envelope.dump();
}

void readingLargeReplies() {
    const std::string reply = largeReply();
    std::printf("64 KiB reply: %zu bytes of 128 application records\n", reply.size());
    const int rounds = 2000;
    auto start = Clock::now();
    std::size_t checksum = 0;
    for (int i = 0; i < rounds; ++i) {
        checksum += PrivilegedReply<std::vector<PrivilegedApplicationRecord>>::read(reply).size();
    }
    const double ours = seconds(start) / rounds;
    std::printf("  Corvane read: %.1f us per reply (%zu records)\n", ours * 1e6, checksum / rounds);

    testing::TempDir dir("corvane-bench");
    const std::string file = dir.writeFile("reply.json", reply);
    const int jqRounds = 50;
    start = Clock::now();
    for (int i = 0; i < jqRounds; ++i) {
        if (!bench::runTool({"jq", "-c", ".", file})) {
            std::printf("  jq not available: no comparison\n");
            return;
        }
    }
    const double jq = seconds(start) / jqRounds;
    std::printf("  jq -c .:      %.1f us per reply (process included)\n  ratio jq/Corvane: %.1f\n", jq * 1e6,
                jq / ours);
}

void statusRoundTrips() {
    testing::TempDir dir("corvane-bench");
    testing::FakePrivilegedHelper helper(dir.path());
    PrivilegedHelperClientOptions options;
    options.socketPath = helper.socketPath();
    options.expectedUID = ::geteuid();
    PrivilegedHelperClient client(options);
    client.status(false);
    const int rounds = 5000;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) client.status(false);
    const double ours = seconds(start) / rounds;

    // The floor: the same request and reply frames bounced over a bare socket pair.
    const std::string request = encodePrivilegedFrame(1, "status", std::nullopt);
    const std::string reply = encodePrivilegedFrame(
        1, "status", std::string_view(PrivilegedReply<PrivilegedHelperStatus>::success(
                                          testing::FakePrivilegedHelper::soundStatus())
                                          .encoded()));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    std::thread echo([&] {
        PrivilegedFrameReader reader(fds[1]);
        while (reader.next(65536)) writePrivilegedBytes(fds[1], reply);
    });
    PrivilegedFrameReader reader(fds[0]);
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        writePrivilegedBytes(fds[0], request);
        reader.next(65536);
    }
    const double floor = seconds(start) / rounds;
    ::shutdown(fds[0], SHUT_WR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
    std::printf("status round trip: %.1f us through the client, %.1f us bare frames; ratio %.1f\n", ours * 1e6,
                floor * 1e6, ours / floor);
}

}  // namespace

int main() {
    readingLargeReplies();
    statusRoundTrips();
    return 0;
}
