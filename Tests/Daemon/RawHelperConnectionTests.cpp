// The tests' frame-level client of the helper socket reads replies that reach it in pieces: a
// reader that gives up waiting between two pieces (a short limit, or a thread not scheduled for
// a while on a loaded machine) keeps what it read, and the next call hands out the whole frame.
// Before, the header was read and dropped, the frame lost, and the bytes after it read as a
// header: the refusal test then waited in vain for a user's only answer.

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "Daemon/DaemonTestSupport.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rawHelperConnectionTests {

bool writeAll(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

TEST(RawHelperConnectionTests, AReplyThatComesInPiecesIsReadWholeAfterAnEmptyWait) {
    const std::string first = encodePrivilegedFrame(7, "fanControl", std::string_view(R"({"error":"refused"})"));
    const std::string second = encodePrivilegedFrame(8, "status", std::string_view(R"({"value":true})"));
    const std::string both = first + second;
    const struct {
        const char* name;
        std::size_t cut;
    } cases[] = {
        {"within the header", kPrivilegedFrameHeaderBytes / 2},
        {"after the header", kPrivilegedFrameHeaderBytes},
        {"after the operation's name", kPrivilegedFrameHeaderBytes + 10},
        {"within the data", first.size() - 3},
        {"within the next frame's header", first.size() + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        auto connection = testing::RawHelperConnection::adopt(pair[0]);
        ASSERT_TRUE(writeAll(pair[1], both.substr(0, c.cut)));
        if (c.cut < first.size()) {
            // Nothing whole has come: the wait ends empty, however long it is.
            EXPECT_FALSE(connection.nextReply(std::chrono::milliseconds(20)));
        } else {
            const auto reply = connection.nextReply(std::chrono::milliseconds(1));
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->first, 7u);
            EXPECT_FALSE(connection.nextReply(std::chrono::milliseconds(20)));
        }
        ASSERT_TRUE(writeAll(pair[1], both.substr(c.cut)));
        if (c.cut < first.size()) {
            const auto reply = connection.nextReply(std::chrono::seconds(10));
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->first, 7u);
            EXPECT_EQ(reply->second, R"({"error":"refused"})");
        }
        const auto next = connection.nextReply(std::chrono::seconds(10));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->first, 8u);
        EXPECT_EQ(next->second, R"({"value":true})");
        ::close(pair[1]);
        EXPECT_FALSE(connection.nextReply(std::chrono::seconds(10))) << "the end of the stream";
    }
}

}  // namespace rawHelperConnectionTests
}  // namespace
}  // namespace corvane
