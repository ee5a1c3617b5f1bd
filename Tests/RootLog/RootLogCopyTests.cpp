// The copy of a live log before it is emptied: exactly the content, inside one file system and
// across two, within its size and time limits.

#include "RootLogTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "Support/TempDir.h"

namespace corvane::rootlogtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootLogCopyTests {

// Fills a string of the given length from a linear congruential generator seeded with 12345,
// keeping the top eight bits of each state. The same length always gives the same bytes, NULs and
// high bytes included, so a copy can be compared byte for byte.
std::string patterned(std::size_t bytes) {
    std::string text(bytes, '\0');
    std::uint32_t state = 12345;
    for (auto& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return text;
}

// Builds an engine with no roots whose environment sets only the uptime function, the clock the
// copy's time limit is measured against.
std::unique_ptr<PrivilegedLogEngine> engineWithClock(std::function<double()> uptime) {
    PrivilegedLogEngine::Environment environment;
    environment.uptime = std::move(uptime);
    return std::make_unique<PrivilegedLogEngine>(std::vector<PrivilegedLogRoot>{}, kStaging, 0, nullptr, nullptr,
                                                 nullptr, std::move(environment));
}

// Returns an empty string when copy throws nothing, otherwise the error's raw value or
// description. O_EXCL makes the open fail, and the EXPECT with it, if the target already exists.
// The deadline is a reading of the same uptime clock, so the default of 1e12 leaves only the
// copy's own limits.
std::string copyThrough(const PrivilegedLogEngine& engine, const std::string& source, const std::string& target,
                        double deadline = 1e12) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(in, 0);
    EXPECT_GE(out, 0);
    std::string error;
    try {
        engine.copy(in, out, deadline);
    } catch (const PrivilegedOperationError& e) {
        error = std::string(e.rawValue());
    } catch (const Error& e) {
        error = e.description();
    }
    ::close(in);
    ::close(out);
    return error;
}

TEST(RootLogCopyTests, TheCopyHoldsExactlyTheContent) {
    testing::ScratchFileSystem scratch("corvane-rootlog-copy");
    CORVANE_REQUIRE_SCRATCH(scratch);
    const auto engine = engineWithClock(nullptr);
    struct Case {
        std::string label;
        std::size_t bytes;
    };
    // The sizes cover nothing, one byte, exactly 1 << 20 bytes, and (3 << 20) + 5 = 3145733 bytes,
    // which ends five bytes into a fourth mebibyte.
    for (const auto& c : std::vector<Case>{{"empty", 0}, {"one byte", 1}, {"one chunk", 1 << 20},
                                           {"three chunks and a few bytes", (3u << 20) + 5}}) {
        SCOPED_TRACE(c.label);
        const std::string content = patterned(c.bytes);
        const std::string source = scratch / (c.label + ".log");
        // The shell's null command creates the source or empties it before the content is written.
        testing::shell(": > " + testing::shellQuoted(source));
        {
            const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
            ::close(fd);
        }
        const std::string target = scratch / (c.label + ".copy");
        EXPECT_EQ(copyThrough(*engine, source, target), "");
        EXPECT_EQ(testing::readFile(target), content);
    }
}

TEST(RootLogCopyTests, ACopyAcrossFileSystemsFallsBackToReadingAndWriting) {
    testing::ScratchFileSystem scratch("corvane-rootlog-copy");
    CORVANE_REQUIRE_SCRATCH(scratch);
    const std::string other = scratch / "tmpfs";
    ::mkdir(other.c_str(), 0755);
    // A failed mount, such as one without the needed privileges, skips the test instead of failing
    // it.
    if (!testing::shell("mount -t tmpfs -o size=8m tmpfs " + testing::shellQuoted(other) + " 2>/dev/null")) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    // The destructor unmounts the tmpfs on every way out of the test, a failed ASSERT included.
    struct Unmount {
        std::string path;
        ~Unmount() { testing::shell("umount " + testing::shellQuoted(path)); }
    } unmount{other};
    // Two mebibytes plus 77 bytes fit inside the 8 MiB tmpfs.
    const std::string content = patterned((2u << 20) + 77);
    const std::string source = other + "/live.log";
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ::close(fd);
    }
    EXPECT_EQ(copyThrough(*engineWithClock(nullptr), source, scratch / "copy"), "");
    EXPECT_EQ(testing::readFile(scratch / "copy"), content);
}

TEST(RootLogCopyTests, TheCopyStaysWithinItsLimits) {
    testing::ScratchFileSystem scratch("corvane-rootlog-copy");
    CORVANE_REQUIRE_SCRATCH(scratch);
    const std::string big = scratch / "big.log";
    // truncate makes a file one byte over maximumFileBytes without writing its data.
    testing::shell("truncate -s " + std::to_string(PrivilegedLogEngine::maximumFileBytes + 1) + " " +
                   testing::shellQuoted(big));
    // An oversized source is refused with the same "timeLimit" value as a copy that ran out of
    // time.
    EXPECT_EQ(copyThrough(*engineWithClock(nullptr), big, scratch / "big.copy"), "timeLimit");
    EXPECT_EQ(testing::readFile(scratch / "big.copy"), "") << "refused before the first byte";

    // One second passes per look at the clock: the 30 s of the copy run out after a few chunks.
    const std::string content = patterned(40u << 20);
    const std::string slow = scratch / "slow.log";
    {
        const int fd = ::open(slow.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ::close(fd);
    }
    double clock = 0;
    // Each call to the clock adds one second, so time advances only as often as the engine reads
    // it.
    const auto ticking = engineWithClock([&] { return clock += 1; });
    EXPECT_EQ(copyThrough(*ticking, slow, scratch / "slow.copy"), "timeLimit");
    // Here clock holds the last reading of the first copy, so a deadline five seconds later stops
    // this copy before the engine's own 30 s run out.
    EXPECT_EQ(copyThrough(*ticking, slow, scratch / "late.copy", /*deadline=*/clock + 5), "timeLimit")
        << "the clean's own deadline is nearer";
    // Stopping sooner leaves a shorter partial copy behind.
    EXPECT_LT(testing::readFile(scratch / "late.copy").size(), testing::readFile(scratch / "slow.copy").size());
}

}  // namespace rootLogCopyTests
}  // namespace
}  // namespace corvane::rootlogtest
