/*
 * Pins one process with a pidfd and reads its /proc entries through a descriptor of its /proc
 * folder. open() takes the pidfd first, then the folder, and only then asks the pidfd whether the
 * process still runs; if it does, the folder belonged to that same process. identity() reads stat,
 * status and the exe link through that folder and checks again afterwards. send() and hasExited()
 * act only on the pidfd. reset() closes both descriptors for the destructor and for move
 * assignment, and a moved-from handle holds -1 in both.
 */
#include "Corvane/Platform/ProcessHandle.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "Corvane/Platform/KernelCalls.h"
#include "Corvane/Platform/ProcStat.h"

namespace corvane {

namespace {

// Field 9 of stat counted as in procstat, minus the 3 fields before the name; the mask is tested
// against that number.
constexpr std::size_t kFlagsField = 6;                      // field 9 of stat, counted after the name
constexpr std::uint64_t kKernelThreadFlag = 0x00200000;     // PF_KTHREAD

// Reads the file `name` below the folder descriptor until end of file, retrying reads cut short by
// EINTR. Once `limit` bytes are reached it stops and returns exactly `limit` bytes. Open or read
// errors give nullopt; an empty file gives an empty string.
std::optional<std::string> readBelow(int folder, const char* name, std::size_t limit) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0) return std::nullopt;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() >= limit) {
            ::close(fd);
            return text.substr(0, limit);
        }
    }
}

template <class Number>
std::optional<Number> number(std::string_view text) {
    // Empty text fails too: from_chars finds no digits there.
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The first two numbers after "\nUid:" (real and effective user).
std::optional<std::pair<uid_t, uid_t>> users(std::string_view status) {
    const auto line = status.find("\nUid:");
    if (line == std::string_view::npos) return std::nullopt;
    // The offset 5 skips "\nUid:" itself; the leading newline makes the key match only at the
    // start of a line.
    std::string_view rest = status.substr(line + 5);
    uid_t ids[2] = {};
    for (uid_t& id : ids) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        std::size_t end = 0;
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
        // A field without digits gives empty text, which number() refuses. "\nUid:\t501\t0\t..."
        // yields (501, 0).
        const auto value = number<unsigned long>(rest.substr(0, end));
        if (!value) return std::nullopt;
        id = static_cast<uid_t>(*value);
        rest.remove_prefix(end);
    }
    return std::pair{ids[0], ids[1]};
}

}  // namespace

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid, int* error) {
    const auto failed = [error](int value) -> std::optional<ProcessHandle> {
        if (error != nullptr) *error = value;
        return std::nullopt;
    };
    // `*error` is cleared first, so a caller can tell success from a failure by reading it alone.
    if (error != nullptr) *error = 0;
    if (pid < 1) return failed(ESRCH);
    // No fallback of equal safety: a process id alone may name a later process by the time it
    // is read or signalled. Without a pidfd the caller is told so (ENOSYS), never "no process".
    const int pidfd = kernel::pidfdOpen(pid);
    // errno from the pidfd call is passed on as it is (ENOSYS where the kernel has none), never
    // turned into "no such process".
    if (pidfd < 0) return failed(errno);
    const std::string folder = "/proc/" + std::to_string(pid);
    const int procfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The open's errno is saved now: the calls made before it is reported may overwrite errno.
    const int procError = procfd < 0 ? errno : 0;
    // The handle owns both descriptors from here on, so each early return below closes them
    // through its destructor.
    ProcessHandle handle(pid, pidfd, procfd);
    // Opened while the pidfd's process still ran: the folder is that process's.
    if (handle.hasExited()) return failed(ESRCH);
    if (procfd < 0) return failed(procError);
    return handle;
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      procfd_(std::exchange(other.procfd_, -1)) {}

// The self check matters: reset() would close the very descriptors about to be kept.
ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        reset();
        pid_ = std::exchange(other.pid_, 0);
        pidfd_ = std::exchange(other.pidfd_, -1);
        procfd_ = std::exchange(other.procfd_, -1);
    }
    return *this;
}

ProcessHandle::~ProcessHandle() { reset(); }

// pid_ is left as it is; only the descriptors are released.
void ProcessHandle::reset() noexcept {
    if (pidfd_ >= 0) ::close(pidfd_);
    if (procfd_ >= 0) ::close(procfd_);
    pidfd_ = -1;
    procfd_ = -1;
}

std::optional<ProcessHandle::Identity> ProcessHandle::identity() const {
    if (procfd_ < 0) return std::nullopt;
    const auto stat = readBelow(procfd_, "stat", 4096);
    const auto status = readBelow(procfd_, "status", 65536);
    if (!stat || !status) return std::nullopt;
    const auto fields = procstat::fields(*stat);
    if (!fields) return std::nullopt;
    const auto start = number<std::uint64_t>((*fields)[procstat::kStartTime]);
    const auto flags = number<std::uint64_t>((*fields)[kFlagsField]);
    const auto owners = users(*status);
    if (!start || !flags || !owners) return std::nullopt;
    Identity identity;
    identity.startTicks = *start;
    identity.kernelThread = (*flags & kKernelThreadFlag) != 0;
    identity.realUser = owners->first;
    identity.effectiveUser = owners->second;
    char link[4096];
    const ssize_t length = ::readlinkat(procfd_, "exe", link, sizeof link);
    // A length that fills the buffer may be truncated, so the executable is then left unset, as it
    // is when the link cannot be read at all.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof link) {
        std::string executable(link, static_cast<std::size_t>(length));
        constexpr std::string_view deleted = " (deleted)";
        if (executable.ends_with(deleted)) executable.resize(executable.size() - deleted.size());
        identity.executable = std::move(executable);
    }
    // Read while it still ran: otherwise the folder may describe nothing any more.
    if (hasExited()) return std::nullopt;
    return identity;
}

int ProcessHandle::send(int signal) const {
    if (pidfd_ < 0) return ESRCH;
    if (kernel::pidfdSendSignal(pidfd_, signal) == 0) return 0;
    return errno;
}

// A timeout of 0 means poll never waits. A handle without a pidfd (moved from) counts as ended,
// and so does an error reported on the descriptor.
bool ProcessHandle::hasExited() const {
    if (pidfd_ < 0) return true;
    pollfd entry{pidfd_, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        return ready != 0;  // readable (ended), or an error on the descriptor
    }
}

}  // namespace corvane
