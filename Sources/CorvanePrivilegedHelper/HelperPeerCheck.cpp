/*
 * Decides whether the process behind a connected helper socket may be served. admit() takes the
 * peer's pid and uid from SO_PEERCRED, checks the uid against the policy, opens the peer's /proc
 * folder and, in checkProcess, refuses a traced peer, an executable of the wrong size or digest,
 * and any executable mapping that is anonymous, patched in memory or backed by a file others may
 * change. Digests are costly, so executableVerdict caches them by file identity in
 * HelperExecutableVerdicts, lets one executable per user be read at a time, and charges the bytes
 * to a per-user budget that refills over time. readingMutex_ guards the holds, the readers in
 * progress, the budgets and the byte counts, and readingChanged_ wakes threads waiting on any of
 * them. A refusal holds the user for a while, and a pidfd, when the kernel gives one, shows that
 * the /proc folder read belonged to the live peer.
 */
#include "CorvanePrivilegedHelper/HelperPeerCheck.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "CorvanePrivilegedCore/PrivilegedClientSeal.h"

#ifndef SO_PEERPIDFD
// Defined only where the system headers lack it; a kernel without the option fails the getsockopt
// in admit(), which then goes on without a pidfd.
#define SO_PEERPIDFD 77
#endif

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// A status file longer than this is refused, not cut short, so no field can be lost off its end.
constexpr std::size_t kMaximumStatusBytes = 1u << 16;
// smaps gives about 1 KiB per mapping: this holds some 16,000 of them, ten times what Corvane maps.
constexpr std::size_t kMaximumSmapsBytes = 16u << 20;

// Reads a whole /proc entry under `procFD`, retrying on EINTR; nullopt when it cannot be opened or
// read, or as soon as the text grows past `limit`.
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
    // The whole text must be the number: "12x" and an empty string both fail, so a malformed field
    // is never half-read.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// Device and inode name one file whatever path leads to it.
bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool rootOnlyFile(const struct stat& info) {
    // Owned by root and writable by neither group nor others, so only root can change its content.
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The file behind one executable mapping, or nullopt when it cannot be told for sure.
std::optional<struct stat> mappedFile(int procFD, const helperproc::Mapping& mapping) {
    struct stat info {};
    const std::string entry = "map_files/" + std::string(mapping.range);
    // The map_files entry is named by the mapping's address range and opens the mapped object
    // itself, whatever its path now names.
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
    // The smaps device is hex, e.g. "08:01" gives major 8 and minor 1, and must match the opened
    // file along with the inode.
    if (::major(info.st_dev) != mapping.major || ::minor(info.st_dev) != mapping.minor ||
        info.st_ino != mapping.inode) {
        return std::nullopt;
    }
    return info;
}

// Empty when every executable mapping is the executable or a root-only file holding no page
// of its own; the refusal otherwise.
std::string checkMappings(int procFD, const struct stat& executable) {
    // Refused when unreadable: without the full mapping list no mapping can be judged.
    const auto smaps = readProcFile(procFD, "smaps", kMaximumSmapsBytes);
    if (!smaps) return "peer mappings unreadable";
    const auto mappings = helperproc::parseSmaps(*smaps);
    if (!mappings) return "peer mappings unreadable";
    for (const auto& [mapping, anonymousKilobytes] : *mappings) {
        // Only executable mappings can run code; data mappings are not judged.
        if (!mapping.executable) continue;
        // Executable memory without a file: code that no check can see, unless the kernel's.
        if (mapping.inode == 0) {
            // The vdso and vsyscall pages are the kernel's; any other anonymous executable mapping
            // is refused.
            if (helperproc::isKernelMapping(mapping)) continue;
            return "peer maps anonymous executable memory at " + std::string(mapping.range);
        }
        // A page written over the file's code (made writable, patched, made executable again).
        if (anonymousKilobytes > 0) {
            return "peer changed the code of " + std::string(mapping.path) + " at " + std::string(mapping.range);
        }
        const auto file = mappedFile(procFD, mapping);
        if (!file) return "peer maps a file that cannot be checked: " + std::string(mapping.path);
        // The executable itself was already judged by its digest.
        if (sameObject(*file, executable)) continue;
        // Any other library must be changeable only by root, or its code could differ on the next
        // run.
        if (!rootOnlyFile(*file)) return "peer maps a file others may change: " + std::string(mapping.path);
    }
    return {};
}

// The status change time is part of the key, so a file rewritten in place gets a new key and its
// old verdict is not found.
HelperExecutableVerdicts::Key verdictKey(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

// Marks a refusal inside the string that otherwise carries a digest; checkProcess strips it before
// giving the reason.
constexpr std::string_view kRefused = "refused:";

bool processAlive(int pidFD) {
    // Signal 0 sends nothing: success only tells that the pidfd's process still exists.
    return ::syscall(SYS_pidfd_send_signal, pidFD, 0, nullptr, 0) == 0;
}

}  // namespace

namespace helperproc {

// Finds the line "name:" and returns its whitespace-separated field number `column`, counting from
// 0; "TracerPid:\t0" gives "0" for column 0, nullopt when the line or the field is missing.
std::optional<std::string_view> statusField(std::string_view status, std::string_view name, int column) {
    std::size_t start = 0;
    while (start < status.size()) {
        auto end = status.find('\n', start);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(start, end - start);
        start = end + 1;
        // The character after the name must be the colon, so "TracerPidX:" does not match
        // "TracerPid", and a line no longer than the name is skipped.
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

// Splits a maps line: range, permissions, offset, device, inode, then the rest as path (empty for
// anonymous memory, and it may hold spaces). "7f00-7f10 r-xp 00000000 08:01 1234 /usr/lib/a.so"
// gives major 8, minor 1, inode 1234, executable.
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
    // Permissions must be four characters, the third being 'x' for executable; the inode is
    // decimal while the device numbers are hex.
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

// smaps lists each mapping's header line followed by its "Name: value" fields; only Anonymous is
// kept, attached to the last mapping, and anything that fits neither form makes the whole list
// nullopt.
std::optional<std::vector<SmapsMapping>> parseSmaps(std::string_view text) {
    std::vector<SmapsMapping> mappings;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        // A field: "Name:" as the first word ("VmFlags: rd ex" included); a mapping begins
        // with its address range, which holds no colon.
        const auto gap = line.find_first_of(" \t");
        const std::string_view first = line.substr(0, gap);
        if (!first.empty() && first.back() == ':') {
            // A field before any mapping header cannot belong to one, so the text is not what
            // smaps gives.
            if (mappings.empty()) return std::nullopt;
            if (first != "Anonymous:") continue;
            std::string_view value = line.substr(first.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            const auto unit = value.find(' ');
            // The value must read exactly "<number> kB"; any other unit or form refuses the whole
            // list.
            if (unit == std::string_view::npos || value.substr(unit) != " kB" ||
                !parseNumber(value.substr(0, unit), mappings.back().anonymousKilobytes)) {
                return std::nullopt;
            }
            continue;
        }
        const auto mapping = parseMapping(line);
        if (!mapping) return std::nullopt;
        mappings.push_back({*mapping, 0});
    }
    return mappings;
}

// A process cannot give its own anonymous memory these names (its names read "[anon:…]").
bool isKernelMapping(const Mapping& mapping) {
    // The inode must be 0 as well, so a file that happens to carry one of these names is not taken
    // for kernel memory.
    return mapping.inode == 0 && (mapping.path == "[vdso]" || mapping.path == "[vsyscall]");
}

}  // namespace helperproc

std::optional<HelperPeer> helperPeerCredentials(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A short answer or a pid of 0 or less cannot name a process, so the peer counts as unknown.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials ||
        credentials.pid <= 0) {
        return std::nullopt;
    }
    return HelperPeer{credentials.pid, credentials.uid};
}

// Pinned-client verdicts serve every user and are looked at first; then the user's own recent
// list.
std::optional<std::string> HelperExecutableVerdicts::find(std::uint32_t uid, const Key& key) {
    std::lock_guard lock(mutex_);
    for (const auto& [pinnedKey, digest] : pinnedClients_) {
        if (pinnedKey == key) return digest;
    }
    const auto user = users_.find(uid);
    if (user == users_.end()) return std::nullopt;
    auto& recent = user->second.recent;
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->first != key) continue;
        // Moves the hit to the front, so the least recently used verdict is the one remember()
        // drops.
        recent.splice(recent.begin(), recent, it);
        return recent.front().second;
    }
    return std::nullopt;
}

void HelperExecutableVerdicts::remember(std::uint32_t uid, const Key& key, std::string digest, bool pinnedClient) {
    std::lock_guard lock(mutex_);
    // Only a pinned client goes to the shared list, and only while it has room for any; otherwise
    // the verdict is kept for this user alone.
    if (pinnedClient && pinned_ > 0) {
        for (const auto& [pinnedKey, known] : pinnedClients_) {
            if (pinnedKey == key) return;
        }
        pinnedClients_.emplace_front(key, std::move(digest));
        // The shared list holds at most pinned_ entries, losing its oldest.
        if (pinnedClients_.size() > pinned_) pinnedClients_.pop_back();
        return;
    }
    if (perUser_ == 0) return;
    auto& recent = users_[uid].recent;
    // A key is stored once per user: an older entry is replaced and the new one goes to the front.
    std::erase_if(recent, [&](const auto& entry) { return entry.first == key; });
    recent.emplace_front(key, std::move(digest));
    if (recent.size() > perUser_) recent.pop_back();
}

std::uint64_t HelperPeerChecker::executableBytesRead() const {
    std::lock_guard lock(readingMutex_);
    return bytesRead_;
}

std::uint64_t HelperPeerChecker::executableBytesRead(std::uint32_t uid) const {
    std::lock_guard lock(readingMutex_);
    const auto found = bytesReadByUser_.find(uid);
    return found == bytesReadByUser_.end() ? 0 : found->second;
}

void HelperPeerChecker::holdAfterRefusal(std::uint32_t uid) {
    // A zero or negative hold turns refusal holds off.
    if (refusalHold_ > Clock::duration::zero()) holdUser(uid, Clock::now() + refusalHold_);
}

void HelperPeerChecker::holdUser(std::uint32_t uid, Clock::time_point until) {
    std::lock_guard lock(readingMutex_);
    const auto now = Clock::now();
    // Expired holds are dropped on each new one, so the map holds only users held now.
    std::erase_if(holds_, [&](const auto& entry) { return entry.second <= now; });
    auto& hold = holds_[uid];
    // A hold is only ever lengthened: a shorter new hold leaves the later end in place.
    hold = std::max(hold, until);
}

std::optional<Clock::time_point> HelperPeerChecker::heldUntil(std::uint32_t uid) const {
    std::lock_guard lock(readingMutex_);
    const auto found = holds_.find(uid);
    // An expired hold reads as none, though holdUser prunes it only later.
    if (found == holds_.end() || found->second <= Clock::now()) return std::nullopt;
    return found->second;
}

// Waits until the user is neither held nor having another executable read, then claims the user's
// reading place; false at the deadline, or at once when the hold ends after it.
bool HelperPeerChecker::beginReading(std::uint32_t uid, Clock::time_point deadline) {
    std::unique_lock lock(readingMutex_);
    for (;;) {
        const auto now = Clock::now();
        const auto hold = holds_.find(uid);
        const bool held = hold != holds_.end() && hold->second > now;
        if (!held && reading_.count(uid) == 0) {
            reading_.insert(uid);
            return true;
        }
        // A hold that outlasts the check is not waited for.
        if (now >= deadline || (held && hold->second > deadline)) return false;
        // Woken by endReading, or at the hold's end or the deadline, and then everything is
        // checked again.
        readingChanged_.wait_until(lock, held ? hold->second : deadline);
    }
}

void HelperPeerChecker::endReading(std::uint32_t uid) {
    {
        std::lock_guard lock(readingMutex_);
        reading_.erase(uid);
    }
    // Every waiter is woken: a waiter of any user may have been waiting on this user's place.
    readingChanged_.notify_all();
}

// A token bucket per user: it holds at most two edge digests' worth of bytes and refills at
// executableBytesPerSecond, at least 1. Spending can push the balance below zero.
HelperPeerChecker::ByteAccount& HelperPeerChecker::accountLocked(std::uint32_t uid, Clock::time_point now) {
    const double capacity = static_cast<double>(2 * PrivilegedClientSeal::edgeBytes);
    const double rate = static_cast<double>(std::max<std::int64_t>(policy_.executableBytesPerSecond, 1));
    const auto refilled = [&](const ByteAccount& account) {
        return std::min(capacity, account.balance + rate * std::chrono::duration<double>(now - account.updated).count());
    };
    auto [found, made] = accounts_.try_emplace(uid);
    ByteAccount& account = found->second;
    if (made) {
        // A full account is what a new one is: those are forgotten, so users who come and go
        // leave nothing behind.
        std::erase_if(accounts_, [&](const auto& entry) { return entry.first != uid && refilled(entry.second) >= capacity; });
        account.balance = capacity;
    } else {
        account.balance = refilled(account);
    }
    account.updated = now;
    return account;
}

// A read may start once the balance is not negative, and may then run into debt. At 1,000,000
// bytes a second, a balance of -500,000 waits 0.5 s plus 1 ms; false when that wait would end
// after the deadline.
bool HelperPeerChecker::awaitBytes(std::uint32_t uid, Clock::time_point deadline) {
    std::unique_lock lock(readingMutex_);
    const double rate = static_cast<double>(std::max<std::int64_t>(policy_.executableBytesPerSecond, 1));
    for (;;) {
        const auto now = Clock::now();
        const double balance = accountLocked(uid, now).balance;
        if (balance >= 0) return true;
        const auto ready = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-balance / rate)) +
                           std::chrono::milliseconds(1);
        if (ready > deadline) return false;
        readingChanged_.wait_until(lock, ready);
    }
}

void HelperPeerChecker::spendLocked(std::uint32_t uid, std::uint64_t bytes) {
    bytesRead_ += bytes;
    bytesReadByUser_[uid] += bytes;
    accountLocked(uid, Clock::now()).balance -= static_cast<double>(bytes);
}

std::string HelperPeerChecker::executableVerdict(int exeFD, std::uint32_t uid, Clock::time_point deadline) {
    struct stat info {};
    if (::fstat(exeFD, &info) != 0 || !S_ISREG(info.st_mode)) return std::string(kRefused) + "peer executable unreadable";
    const auto key = verdictKey(info);
    // A known file is answered from the cache without reading a byte or taking the reading place.
    if (auto known = verdicts_.find(uid, key)) return *known;

    // One executable of this user at a time, none while the user is held; the one read meanwhile
    // may well be this one.
    if (!beginReading(uid, deadline)) return std::string(kRefused) + "peer executable took too long to check";
    struct Reading {
        HelperPeerChecker& checker;
        std::uint32_t uid;
        ~Reading() { checker.endReading(uid); }
    } reading{*this, uid};
    // Asked again: the user's read this thread waited for may have been this very file.
    if (auto known = verdicts_.find(uid, key)) return *known;

    std::uint64_t read = 0;
    // Charges the bytes just read to the user's budget and to the totals, then starts the next
    // count from zero.
    const auto count = [&] {
        std::lock_guard lock(readingMutex_);
        spendLocked(uid, read);
        read = 0;
    };
    const std::string tooLong = std::string(kRefused) + "peer executable took too long to check";
    std::string digest;
    // With an edge digest pinned, only the first and last parts are read first, so most other
    // files are refused without a full read.
    if (!policy_.clientEdgeDigest.empty()) {
        if (!awaitBytes(uid, deadline)) return tooLong;
        const std::string edge = PrivilegedClientSeal::edgeDigest(exeFD, info.st_size, &read);
        count();
        if (edge.empty()) {
            holdAfterRefusal(uid);
            return std::string(kRefused) + "peer executable unreadable";
        }
        // The refusal stands in for the digest: the full read is skipped and the refusal is cached
        // as this file's verdict.
        if (edge != policy_.clientEdgeDigest) digest = std::string(kRefused) + "peer is not the pinned client (first or last MiB)";
    }
    if (digest.empty()) {
        if (!awaitBytes(uid, deadline)) return tooLong;
        // An empty digest means failure; the clock tells whether the deadline or the file stopped
        // it.
        digest = PrivilegedClientSeal::fullDigest(exeFD, deadline, &read);
        count();
        if (digest.empty()) {
            holdAfterRefusal(uid);
            return std::string(kRefused) +
                   (Clock::now() >= deadline ? "peer executable took too long to check" : "peer executable unreadable");
        }
    }
    // Only a root-only file goes to the shared list; a copy the user could change is remembered
    // for that user alone.
    const bool pinnedClient = digest == policy_.clientDigest && rootOnlyFile(info);
    verdicts_.remember(uid, key, digest, pinnedClient);
    // Held before the next of the user's reads may start (they wait for this one to end).
    if (digest != policy_.clientDigest) holdAfterRefusal(uid);
    return digest;
}

std::string HelperPeerChecker::checkProcess(int procFD, std::uint32_t uid) {
    // One deadline covers the whole check, so waiting for the reading place and the budget eats
    // into the reading time.
    const auto deadline = Clock::now() + policy_.checkTimeLimit;
    const auto status = readProcFile(procFD, "status", kMaximumStatusBytes);
    if (!status) return "peer status unreadable";
    const auto tracer = helperproc::statusField(*status, "TracerPid");
    // A missing TracerPid line is refused as if traced.
    if (!tracer || *tracer != "0") return "peer is being traced";

    const int exeFD = ::openat(procFD, "exe", O_RDONLY | O_CLOEXEC);
    if (exeFD < 0) return "peer executable unreadable";
    const fsx::FD exe(exeFD);
    struct stat executable {};
    if (::fstat(exe.get(), &executable) != 0 || !S_ISREG(executable.st_mode)) return "peer executable unreadable";
    // Not one byte of a file that cannot be the client is read.
    if (policy_.clientSize >= 0 && executable.st_size != policy_.clientSize) {
        return "peer executable has " + std::to_string(executable.st_size) + " bytes, the pinned client " +
               std::to_string(policy_.clientSize);
    }
    const std::string digest = executableVerdict(exe.get(), uid, deadline);
    // A refusal cached or made by executableVerdict is shown without its prefix.
    if (digest.rfind(kRefused, 0) == 0) return digest.substr(kRefused.size());
    if (digest != policy_.clientDigest) return "peer is not the pinned client";
    // The mappings are judged only for the pinned client, after its digest matched.
    return checkMappings(procFD, executable);
}

std::string HelperPeerPolicy::userRefusal(std::uint32_t uid) const {
    // A uid above maximumUID passes only for an administrator, asked only then; one below
    // minimumUID never passes.
    if (uid >= minimumUID && uid <= maximumUID) return {};
    if (uid > maximumUID && uid >= minimumUID &&
        (isAdministrator ? isAdministrator(uid) : corvane_user_is_administrator(uid))) {
        return {};
    }
    return "user " + std::to_string(uid);
}

std::optional<HelperPeer> HelperPeerChecker::admit(int fd, std::string* refusal) {
    const auto peer = helperPeerCredentials(fd);
    const auto refuse = [&](std::string why) -> std::optional<HelperPeer> {
        // Every refusal with known credentials holds that user, whatever the reason.
        if (peer) holdAfterRefusal(peer->uid);
        if (refusal != nullptr) *refusal = std::move(why);
        return std::nullopt;
    };
    if (!peer) return refuse("no peer credentials");
    if (std::string why = policy_.userRefusal(peer->uid); !why.empty()) return refuse(std::move(why));
    if (policy_.clientDigest.empty()) return refuse("no client executable pinned");

    // Stays empty when the kernel gives no pidfd; the liveness checks below are then skipped.
    fsx::FD pidFD;
    {
        int value = -1;
        socklen_t length = sizeof value;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &value, &length) == 0 && value >= 0) pidFD = fsx::FD(value);
    }
    const std::string procPath = "/proc/" + std::to_string(peer->pid);
    // /proc is opened by pid; the pidfd check after it tells that the pid still names the peer and
    // not a later process.
    const int procFD = ::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFD < 0) return refuse("peer process gone");
    const fsx::FD proc(procFD);
    if (pidFD && !processAlive(pidFD.get())) return refuse("peer process gone");

    if (std::string why = checkProcess(proc.get(), peer->uid); !why.empty()) return refuse(std::move(why));
    // The folder read above was the peer's own only if the peer still runs now.
    if (pidFD && !processAlive(pidFD.get())) return refuse("peer process gone");
    return peer;
}

}  // namespace corvane
