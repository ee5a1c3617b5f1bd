#pragma once
// Shared by the attack tests of the picture reader: files, processor time, and a decode in a
// forked child that a limit of its processor time ends, so that work no budget reaches fails a
// test instead of holding the test program for minutes. The limit is processor time, not time
// on the clock: a loaded machine makes the child wait longer, never spend more.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <string>
#include <unistd.h>

#include <QImage>

#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/ForkedRun.h"

namespace corvane::pictureAttack {

inline std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

inline long long milliseconds(std::chrono::nanoseconds time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

// `body` in a 200 x 200 SVG, padded with a comment to at least `size` bytes (the similar-image
// scan looks at files of 100 KB and more).
inline std::string svg(const std::string& body, std::size_t size = 110'000) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">" + body;
    if (svg.size() + 16 < size) svg += "<!-- " + std::string(size - svg.size() - 16, 'x') + " -->";
    return svg + "</svg>";
}

// Ends the calling process once it has spent `seconds` of processor time (SIGXCPU; SIGKILL a
// second later, should that be caught). Set in a forked child, whose count starts at zero.
inline void limitProcessorTime(unsigned seconds) {
    const rlimit limit{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &limit);
}

// Whether a child ended by its processor-time limit.
inline bool endedByProcessorLimit(int signal) { return signal == SIGXCPU || signal == SIGKILL; }

struct ChildDecode {
    bool alarmed = false;  // the processor-time limit ended the child: the decode was still running
    std::string failure;   // the child ended otherwise than by returning
    long long milliseconds = 0;  // the decode's processor time
};

// The reader's decode of `path` (200 pixels, no stop) in a forked child ended once it has spent
// `seconds` of processor time.
inline ChildDecode decodeInChild(const std::string& path, unsigned seconds) {
    const auto run = testing::runForked([&](int out) {
        limitProcessorTime(seconds);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return testing::writeString(out, "open failed");
        const auto startedAt = threadTime();
        const QImage image = QtImageThumbnailReader::image(fd, 200);
        testing::writeString(out, std::to_string(pictureAttack::milliseconds(threadTime() - startedAt)));
        ::close(fd);
    });
    ChildDecode decode;
    if (endedByProcessorLimit(run.signal)) {
        decode.alarmed = true;
    } else if (!run.exited || run.exitStatus != 0 || run.output.empty() ||
               run.output.find_first_not_of("0123456789") != std::string::npos) {
        decode.failure = "status " + std::to_string(run.exitStatus) + ", signal " + std::to_string(run.signal) + ": " +
                         run.output;
    } else {
        decode.milliseconds = std::stoll(run.output);
    }
    return decode;
}

}  // namespace corvane::pictureAttack
