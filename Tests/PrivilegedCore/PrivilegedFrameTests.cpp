#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "Support/Eventually.h"
#include "Support/ThreadState.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedFrameTests {

// A connected pair of stream sockets; `writer` is closed on demand to end the stream.
struct SocketPair {
    int reader = -1;
    int writer = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        reader = fds[0];
        writer = fds[1];
    }
    ~SocketPair() {
        ::close(reader);
        closeWriter();
    }
    void closeWriter() {
        if (writer >= 0) ::close(writer);
        writer = -1;
    }
    // Writes from a thread so payloads larger than the socket buffer do not block the test.
    std::thread send(std::string bytes, bool thenClose = true) {
        return std::thread([this, bytes = std::move(bytes), thenClose] {
            writePrivilegedBytes(writer, bytes);
            if (thenClose) closeWriter();
        });
    }
};

std::string header(std::uint32_t length, std::uint32_t callID, std::uint8_t flags, std::uint8_t nameLength) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((callID >> shift) & 0xFF));
    out.push_back(static_cast<char>(flags));
    out.push_back(static_cast<char>(nameLength));
    return out;
}

TEST(PrivilegedFrameTests, LayoutAndRoundTrip) {
    EXPECT_EQ(encodePrivilegedFrame(0x01020304, "status", std::nullopt),
              header(0, 0x01020304, 0, 6) + "status");
    EXPECT_EQ(encodePrivilegedFrame(7, "fanControl", std::string_view("\"renew\"")),
              header(7, 7, 1, 10) + "fanControl\"renew\"");
    EXPECT_THROW(encodePrivilegedFrame(1, "", std::nullopt), PrivilegedFramingError);
    EXPECT_THROW(encodePrivilegedFrame(1, std::string(33, 'x'), std::nullopt), PrivilegedFramingError);

    SocketPair pair;
    const std::string big(200000, 'b');
    auto sender = pair.send(encodePrivilegedFrame(1, "status", std::nullopt) +
                            encodePrivilegedFrame(2, "cleanCaches", std::string_view("{}")) +
                            encodePrivilegedFrame(3, "scanLogs", std::string_view(big)) +
                            encodePrivilegedFrame(4, "cleanLogs", std::string_view("")));
    PrivilegedFrameReader reader(pair.reader);
    auto first = reader.next(1 << 20);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (PrivilegedFrame{1, "status", false, "", 0, false}));
    EXPECT_EQ(*reader.next(1 << 20), (PrivilegedFrame{2, "cleanCaches", true, "{}", 2, false}));
    EXPECT_EQ(reader.next(1 << 20)->data, big);
    EXPECT_EQ(*reader.next(1 << 20), (PrivilegedFrame{4, "cleanLogs", true, "", 0, false}));
    EXPECT_FALSE(reader.next(1 << 20));
    sender.join();
}

// Data over the limit is read through and discarded; the frame after it is intact.
TEST(PrivilegedFrameTests, OversizedDataIsDiscardedAndTheStreamGoesOn) {
    SocketPair pair;
    auto sender = pair.send(encodePrivilegedFrame(1, "status", std::string(65536, 'a')) +
                            encodePrivilegedFrame(2, "status", std::string(65537, 'b')) +
                            encodePrivilegedFrame(3, "status", std::string_view("ok")));
    PrivilegedFrameReader reader(pair.reader);
    const auto atLimit = reader.next(65536);
    ASSERT_TRUE(atLimit);
    EXPECT_FALSE(atLimit->oversized);
    EXPECT_EQ(atLimit->data.size(), 65536u);
    const auto over = reader.next(65536);
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->oversized);
    EXPECT_EQ(over->callID, 2u);
    EXPECT_EQ(over->dataLength, 65537u);
    EXPECT_TRUE(over->data.empty());
    EXPECT_EQ(reader.next(65536)->data, "ok");
    sender.join();
}

TEST(PrivilegedFrameTests, MalformedStreamsAreFramingErrors) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"unknown flag", header(0, 1, 2, 6) + "status"},
        {"empty name", header(0, 1, 0, 0)},
        {"name of 33 bytes", header(0, 1, 0, 33) + std::string(33, 'n')},
        {"data without the data flag", header(2, 1, 0, 6) + "status{}"},
        {"end inside the header", header(0, 1, 0, 6).substr(0, 7)},
        {"end inside the name", header(0, 1, 0, 6) + "sta"},
        {"end inside the data", header(10, 1, 1, 6) + "status{}"},
        // An announced 4 GiB is never allocated: the reader discards what comes and fails at the end.
        {"4 GiB announced", header(0xFFFFFFFFu, 1, 1, 6) + "status" + std::string(100, 'x')},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        auto sender = pair.send(c.bytes);
        PrivilegedFrameReader reader(pair.reader);
        EXPECT_THROW(reader.next(65536), PrivilegedFramingError) << c.name;
        sender.join();
    }
}

TEST(PrivilegedFrameTests, WritingStopsAtTheDeadlineOrOnStop) {
    SocketPair pair;  // nobody reads: the socket fills up
    const std::string payload(8 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    const std::size_t written =
        writePrivilegedBytes(pair.writer, payload, start + std::chrono::milliseconds(100));
    EXPECT_LT(written, payload.size());
    // At the deadline (counted in whole milliseconds), not before; the upper bound has room for
    // a loaded machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(99));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // Without a deadline the write waits on the full socket until the stop, which comes once
    // this thread sleeps in that wait.
    std::stop_source stop;
    const pid_t writer = testing::currentThreadID();
    std::thread stopper([&] {
        EXPECT_TRUE(testing::eventually([&] { return testing::threadIsAsleep(writer); }));
        stop.request_stop();
    });
    EXPECT_EQ(writePrivilegedBytes(pair.writer, payload, std::nullopt, stop.get_token()), 0u);
    stopper.join();

    pair.closeWriter();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::close(fds[0]);  // the peer is gone: a POSIX error, no SIGPIPE
    EXPECT_THROW(writePrivilegedBytes(fds[1], "x"), Error);
    ::close(fds[1]);
}

}  // namespace privilegedFrameTests
}  // namespace
}  // namespace corvane
