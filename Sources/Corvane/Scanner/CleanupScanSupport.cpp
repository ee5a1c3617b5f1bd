#include "Corvane/Scanner/CleanupScanSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"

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
    try {
        const fsx::FD object = inroot::open(MacRoot::current(), path, O_PATH);
        const fsx::Stat st = fsx::statDescriptor(object.get());
        return dateOf(timespec{st.modificationSeconds, st.modificationNanoseconds});
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

std::optional<Date> entryModificationDate(const std::string& path) {
    try {
        const fsx::Stat st = inroot::statPath(MacRoot::current(), path);
        return dateOf(timespec{st.modificationSeconds, st.modificationNanoseconds});
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

Date modificationDate(const struct stat& st) { return dateOf(st.st_mtim); }

bool exists(const std::string& path) {
    try {
        (void)inroot::open(MacRoot::current(), path, O_PATH);
        return true;
    } catch (const fsx::SystemError&) {
        return false;
    }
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
