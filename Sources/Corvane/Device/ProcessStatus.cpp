/*
 * Reads small files below a caller-supplied proc-folder descriptor and turns them into values:
 * readText is the one raw reader, readStat and parseStat turn "<pid>/stat" into a Stat,
 * isKernelThread builds on readStat, bootTime reads the folder's own "stat", and
 * processIdentifiers lists the folder. The caller's descriptor is only read through and is never
 * closed here. Any failed read or parse ends in nullopt, false or an empty list rather than an
 * error.
 */
#include "Corvane/Device/ProcessStatus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "Corvane/Platform/ProcStat.h"

namespace corvane {

// Loops because read may return fewer bytes than asked; EINTR is retried, and any other error
// drops the whole text. Bytes past `limit` are never read, so a longer file is cut. For example,
// with limit 1024 and a 300-byte file, it reads 300, then 0, and resizes to 300. O_NOFOLLOW makes
// the open fail when the last component is a symbolic link.
std::optional<std::string> ProcessStatus::readText(int folder, const std::string& relative, std::size_t limit) {
    const int fd = ::openat(folder, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string text(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t count = ::read(fd, text.data() + filled, limit - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    text.resize(filled);
    return text;
}

namespace {

// The whole text must be the number: for "12a", from_chars stops before 'a', so the end check
// fails. Overflow also fails, through a non-zero errc.
template <typename Number>
bool parseDecimal(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

constexpr std::size_t kFlagsField = 6;  // field 9 of stat, counted after the name

}  // namespace

std::optional<ProcessStatus::Stat> ProcessStatus::parseStat(std::string_view line) {
    // "<pid> (<comm>) <state> <ppid> ..." where comm may itself hold ") (": it ends at the last ")".
    const std::size_t open = line.find(" (");
    // rfind, so a name holding ")" stays whole: in "42 (a) b) S 1 …" the name is "a) b".
    const std::size_t close = line.rfind(')');
    const auto fields = procstat::fields(line);
    // Also rejects a ")" that comes before the name's first byte.
    if (!fields || open == std::string_view::npos || close < open + 2) return std::nullopt;
    Stat stat;
    // The pid is the text before " (", and it must be a full decimal number.
    if (!parseDecimal(line.substr(0, open), stat.pid)) return std::nullopt;
    stat.name = std::string(line.substr(open + 2, close - open - 2));
    const std::string_view state = (*fields)[procstat::kState];
    // The state field must be exactly one character, such as "S".
    if (state.size() != 1) return std::nullopt;
    stat.state = state[0];
    if (!parseDecimal((*fields)[procstat::kParent], stat.parentPID) ||
        !parseDecimal((*fields)[procstat::kStartTime], stat.startTicks) ||
        !parseDecimal((*fields)[kFlagsField], stat.flags)) {
        return std::nullopt;
    }
    return stat;
}

std::optional<ProcessStatus::Stat> ProcessStatus::readStat(int procDescriptor, std::int32_t pid) {
    // Non-positive pids are rejected before a path such as "0/stat" is built.
    if (procDescriptor < 0 || pid < 1) return std::nullopt;
    const std::optional<std::string> text = readText(procDescriptor, std::to_string(pid) + "/stat", 1024);
    if (!text) return std::nullopt;
    return parseStat(*text);
}

// Example: pid 57 without the flag but with parent 2 counts only if process 2 carries the flag
// itself. This costs up to two stat reads, and an unreadable process 2 gives false.
bool ProcessStatus::isKernelThread(int procDescriptor, std::int32_t pid) {
    const std::optional<Stat> stat = readStat(procDescriptor, pid);
    if (!stat) return false;
    if (stat->isKernelThread()) return true;
    if (stat->parentPID != kKernelThreadDaemon) return false;
    const std::optional<Stat> parent = readStat(procDescriptor, kKernelThreadDaemon);
    return parent && parent->isKernelThread();
}

std::optional<std::uint64_t> ProcessStatus::bootTime(int procDescriptor) {
    const std::optional<std::string> text = readText(procDescriptor, "stat", 1 << 20);
    if (!text) return std::nullopt;
    const std::string_view all(*text);
    // The leading "\n" makes the key match only at the start of a line that is not the first.
    std::size_t at = all.find("\nbtime ");
    if (at == std::string_view::npos) return std::nullopt;
    // Skips the 7 characters of "\nbtime ".
    at += 7;
    const std::size_t end = all.find('\n', at);
    std::uint64_t value = 0;
    // Without a final newline the value runs to the end of the text; trailing spaces make the
    // parse fail.
    if (!parseDecimal(all.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at), value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::int32_t> ProcessStatus::processIdentifiers(int procDescriptor) {
    std::vector<std::int32_t> pids;
    if (procDescriptor < 0) return pids;
    // Opens a fresh descriptor because closedir closes the one fdopendir took, so the caller's
    // descriptor stays open.
    const int listing = ::openat(procDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return pids;
    DIR* folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return pids;
    }
    while (const dirent* entry = ::readdir(folder)) {
        std::int32_t pid = 0;
        // Entries that are not numbers, such as "self", ".", or "..", fail parseDecimal and are
        // skipped.
        if (parseDecimal(std::string_view(entry->d_name), pid) && pid > 0) pids.push_back(pid);
    }
    ::closedir(folder);
    // Sorted because readdir gives no order.
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace corvane
