#include "CorvanePrivilegedHelper/HelperPeerCheck.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Shared/SHA256.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaximumStatusBytes = 1u << 16;
constexpr std::size_t kMaximumMapsBytes = 16u << 20;
constexpr std::size_t kMaximumCachedDigests = 64;
constexpr std::size_t kDigestReadBytes = std::size_t{1} << 20;

std::optional<std::string> readProcFile(int procFD, const char* name, std::size_t limit) {
    const int fd = ::openat(procFD, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    const fsx::FD file(fd);
    std::string text;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() > limit) return std::nullopt;
    }
}

template <class Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool rootOnlyFile(const struct stat& info) {
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The file behind one executable mapping, or nullopt when it cannot be told for sure.
std::optional<struct stat> mappedFile(int procFD, const helperproc::Mapping& mapping) {
    struct stat info {};
    const std::string entry = "map_files/" + std::string(mapping.range);
    const int fd = ::openat(procFD, entry.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        const fsx::FD file(fd);
        if (::fstat(file.get(), &info) != 0) return std::nullopt;
        return info;
    }
    // map_files needs CAP_CHECKPOINT_RESTORE: fall back to the path, which must still be the
    // mapped object (a renamed or replaced file no longer is).
    if (mapping.path.empty() || mapping.path.front() != '/') return std::nullopt;
    const std::string path(mapping.path);
    const int byPath = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (byPath < 0) return std::nullopt;
    const fsx::FD file(byPath);
    if (::fstat(file.get(), &info) != 0) return std::nullopt;
    if (::major(info.st_dev) != mapping.major || ::minor(info.st_dev) != mapping.minor ||
        info.st_ino != mapping.inode) {
        return std::nullopt;
    }
    return info;
}

// Empty when every executable mapping is the executable or a root-only file; the refusal
// otherwise.
std::string checkMappings(int procFD, const struct stat& executable) {
    const auto maps = readProcFile(procFD, "maps", kMaximumMapsBytes);
    if (!maps) return "peer mappings unreadable";
    std::string_view rest = *maps;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) continue;
        const auto mapping = helperproc::parseMapping(line);
        if (!mapping) return "peer mappings unreadable";
        if (!mapping->executable) continue;
        // Executable memory without a file: code that no check can see, unless the kernel's.
        if (mapping->inode == 0) {
            if (helperproc::isKernelMapping(*mapping)) continue;
            return "peer maps anonymous executable memory at " + std::string(mapping->range);
        }
        const auto file = mappedFile(procFD, *mapping);
        if (!file) return "peer maps a file that cannot be checked: " + std::string(mapping->path);
        if (sameObject(*file, executable)) continue;
        if (!rootOnlyFile(*file)) return "peer maps a file others may change: " + std::string(mapping->path);
    }
    return {};
}

// Digests of executables read to their end, by device, inode, size and change time (every
// write, and every change of the times, moves the change time).
class DigestCache {
public:
    std::string digest(int fd, Clock::time_point deadline) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
        const std::string key = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
                                std::to_string(info.st_size) + ":" + std::to_string(info.st_ctim.tv_sec) + "." +
                                std::to_string(info.st_ctim.tv_nsec);
        {
            std::lock_guard lock(mutex_);
            if (const auto found = digests_.find(key); found != digests_.end()) return found->second;
        }
        SHA256 hash;
        std::vector<char> buffer(kDigestReadBytes);
        off_t offset = 0;
        for (;;) {
            if (Clock::now() >= deadline) return {};
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {};
            if (n == 0) break;
            hash.update(buffer.data(), static_cast<std::size_t>(n));
            offset += n;
        }
        std::string value = SHA256::hex(hash.finish());
        std::lock_guard lock(mutex_);
        if (digests_.size() >= kMaximumCachedDigests) digests_.clear();
        digests_[key] = value;
        return value;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> digests_;
};

DigestCache& digestCache() {
    static DigestCache* cache = new DigestCache;
    return *cache;
}

bool processAlive(int pidFD) {
    return ::syscall(SYS_pidfd_send_signal, pidFD, 0, nullptr, 0) == 0;
}

}  // namespace

namespace helperproc {

std::optional<std::string_view> statusField(std::string_view status, std::string_view name, int column) {
    std::size_t start = 0;
    while (start < status.size()) {
        auto end = status.find('\n', start);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(start, end - start);
        start = end + 1;
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
        line.remove_prefix(name.size() + 1);
        for (int i = 0;; ++i) {
            while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
            const auto gap = line.find_first_of("\t ");
            if (i == column) return line.substr(0, gap);
            if (gap == std::string_view::npos) return std::nullopt;
            line.remove_prefix(gap);
        }
    }
    return std::nullopt;
}

std::optional<Mapping> parseMapping(std::string_view line) {
    Mapping mapping;
    const auto field = [&]() -> std::string_view {
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        const auto gap = line.find(' ');
        const std::string_view value = line.substr(0, gap);
        line.remove_prefix(gap == std::string_view::npos ? line.size() : gap);
        return value;
    };
    mapping.range = field();
    const std::string_view perms = field();
    field();  // offset
    const std::string_view device = field();
    const std::string_view inode = field();
    const auto colon = device.find(':');
    if (mapping.range.empty() || perms.size() != 4 || colon == std::string_view::npos ||
        !parseNumber(device.substr(0, colon), mapping.major, 16) ||
        !parseNumber(device.substr(colon + 1), mapping.minor, 16) || !parseNumber(inode, mapping.inode)) {
        return std::nullopt;
    }
    mapping.executable = perms[2] == 'x';
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    mapping.path = line;
    return mapping;
}

// A process cannot give its own anonymous memory these names (its names read "[anon:…]").
bool isKernelMapping(const Mapping& mapping) {
    return mapping.inode == 0 && (mapping.path == "[vdso]" || mapping.path == "[vsyscall]");
}

}  // namespace helperproc

std::optional<HelperPeer> helperPeerCredentials(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials ||
        credentials.pid <= 0) {
        return std::nullopt;
    }
    return HelperPeer{credentials.pid, credentials.uid};
}

std::string helperExecutableDigest(int fd, std::chrono::steady_clock::time_point deadline) {
    return digestCache().digest(fd, deadline);
}

std::string checkHelperPeerProcess(int procFD, const HelperPeerPolicy& policy) {
    const auto deadline = Clock::now() + policy.checkTimeLimit;
    const auto status = readProcFile(procFD, "status", kMaximumStatusBytes);
    if (!status) return "peer status unreadable";
    const auto tracer = helperproc::statusField(*status, "TracerPid");
    if (!tracer || *tracer != "0") return "peer is being traced";

    const int exeFD = ::openat(procFD, "exe", O_RDONLY | O_CLOEXEC);
    if (exeFD < 0) return "peer executable unreadable";
    const fsx::FD exe(exeFD);
    struct stat executable {};
    if (::fstat(exe.get(), &executable) != 0 || !S_ISREG(executable.st_mode)) return "peer executable unreadable";
    // Not one byte of a file that cannot be the client is read.
    if (policy.clientSize >= 0 && executable.st_size != policy.clientSize) {
        return "peer executable has " + std::to_string(executable.st_size) + " bytes, the pinned client " +
               std::to_string(policy.clientSize);
    }
    const std::string digest = helperExecutableDigest(exe.get(), deadline);
    if (digest.empty()) {
        return Clock::now() >= deadline ? "peer executable took too long to check" : "peer executable unreadable";
    }
    if (digest != policy.clientDigest) return "peer is not the pinned client";
    return checkMappings(procFD, executable);
}

std::optional<HelperPeer> admitHelperPeer(int fd, const HelperPeerPolicy& policy, std::string* refusal) {
    const auto refuse = [&](std::string why) -> std::optional<HelperPeer> {
        if (refusal != nullptr) *refusal = std::move(why);
        return std::nullopt;
    };
    const auto peer = helperPeerCredentials(fd);
    if (!peer) return refuse("no peer credentials");
    if (peer->uid < policy.minimumUID) return refuse("user " + std::to_string(peer->uid));
    if (policy.clientDigest.empty()) return refuse("no client executable pinned");

    fsx::FD pidFD;
    {
        int value = -1;
        socklen_t length = sizeof value;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &value, &length) == 0 && value >= 0) pidFD = fsx::FD(value);
    }
    const std::string procPath = "/proc/" + std::to_string(peer->pid);
    const int procFD = ::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFD < 0) return refuse("peer process gone");
    const fsx::FD proc(procFD);
    if (pidFD && !processAlive(pidFD.get())) return refuse("peer process gone");

    if (std::string why = checkHelperPeerProcess(proc.get(), policy); !why.empty()) return refuse(std::move(why));
    // The folder read above was the peer's own only if the peer still runs now.
    if (pidFD && !processAlive(pidFD.get())) return refuse("peer process gone");
    return peer;
}

}  // namespace corvane
