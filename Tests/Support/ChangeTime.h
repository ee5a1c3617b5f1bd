#pragma once
// File systems stamp change times from a coarse clock, so two changes a moment apart may carry
// one time. A test that must tell a later change time from an earlier one first waits until
// the file system stamps times past the earlier one, by changing a probe file of its own.
// Header only; any thread.

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane::testing {

// True once a change made now in `folder` carries a change time later than `since`; false when
// `seconds` pass first or the probe cannot be made. Leaves no file behind.
inline bool waitForChangeTimeAfter(const std::string& folder, const timespec& since, double seconds = 30) {
    const std::string probe = folder + "/.change-time-probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool later = false;
    while (!later && std::chrono::steady_clock::now() < deadline) {
        struct stat st {};
        if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0) break;
        later = st.st_ctim.tv_sec > since.tv_sec ||
                (st.st_ctim.tv_sec == since.tv_sec && st.st_ctim.tv_nsec > since.tv_nsec);
        if (!later) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return later;
}

// The change time of `path` itself (a link is not followed); zero when it cannot be read.
inline timespec changeTimeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ctim : timespec{};
}

}  // namespace corvane::testing
