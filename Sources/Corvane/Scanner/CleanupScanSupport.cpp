#include "Corvane/Scanner/CleanupScanSupport.h"

#include <sys/stat.h>

#include "Corvane/Platform/FileFlags.h"

namespace corvane::cleanupscan {

namespace {

Date dateOf(const timespec& time) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                           std::chrono::nanoseconds(time.tv_nsec)));
}

}  // namespace

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<Date> contentModificationDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return dateOf(st.st_mtim);
}

std::optional<Date> entryModificationDate(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return dateOf(st.st_mtim);
}

Date modificationDate(const struct stat& st) { return dateOf(st.st_mtim); }

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDataless(const std::string& path) {
    const auto flags = FileFlags::read(path);
    return flags && (*flags & MacFileFlag::SF_DATALESS) != 0;
}

bool isDataless(const std::string& path, const struct stat& st) {
    return (FileFlags::overlayFor(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), path) &
            MacFileFlag::SF_DATALESS) != 0;
}

bool isHiddenEntry(std::string_view name, const std::string& path) {
    if (!name.empty() && name.front() == '.') return true;
    const auto flags = FileFlags::read(path);
    return flags && (*flags & MacFileFlag::UF_HIDDEN) != 0;
}

}  // namespace corvane::cleanupscan
