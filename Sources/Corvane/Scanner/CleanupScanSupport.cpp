/*
 * Small filesystem probes and a work splitter for the cleanup scan. Each probe resolves its path
 * under MacRoot::current() and turns an fsx::SystemError into an empty date, a failure presence or
 * an errno instead of throwing. forEachSlice spreads index ranges over up to four threads.
 */
#include "Corvane/Scanner/CleanupScanSupport.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <vector>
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
        // Opens with O_PATH and stats the descriptor. entryModificationDate below stats the path
        // directly, without opening it.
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

Presence presence(const std::string& path) {
    try {
        (void)inroot::open(MacRoot::current(), path, O_PATH);
        return Presence::there();
    } catch (const fsx::SystemError& failure) {
        return Presence::ofFailure(failure.errnoValue());
    }
}

int listingError(const std::string& path) {
    try {
        const fsx::FD found = inroot::open(MacRoot::current(), path, O_PATH);
        // A directory must also open for reading, so an unreadable folder reports its errno. Other
        // objects pass once the O_PATH open works, and 0 means listing should succeed.
        if (fsx::statDescriptor(found.get()).isDirectory()) {
            (void)inroot::open(MacRoot::current(), path, O_RDONLY | O_DIRECTORY);
        }
        return 0;
    } catch (const fsx::SystemError& failure) {
        return failure.errnoValue();
    }
}

bool isDataless(const std::string& path) {
    const auto flags = FileFlags::read(path);
    // False both when the flags cannot be read and when SF_DATALESS is clear.
    return flags && (*flags & MacFileFlag::SF_DATALESS) != 0;
}

bool isDataless(const std::string& path, const struct stat& st) {
    return (FileFlags::overlayFor(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), path) &
            MacFileFlag::SF_DATALESS) != 0;
}

void forEachSlice(std::size_t count, bool overlaps, const std::function<void(std::size_t, std::size_t)>& body) {
    constexpr std::size_t kItemsPerThread = 1024;
    constexpr std::size_t kMaximumThreads = 4;
    // One thread per 1024 items, at most four, and only when overlaps is true. E.g. 3000 items
    // gives three threads and slices of 1000: helpers take [1000,2000) and [2000,3000), and this
    // thread takes [0,1000).
    const std::size_t threads = overlaps ? std::min(kMaximumThreads, (count + kItemsPerThread - 1) / kItemsPerThread) : 1;
    if (threads <= 1) {
        body(0, count);
        return;
    }
    const std::size_t slice = (count + threads - 1) / threads;
    std::vector<std::jthread> helpers;
    std::size_t begin = slice;  // the first slice runs on this thread
    for (; begin < count; begin += slice) {
        const std::size_t end = std::min(count, begin + slice);
        try {
            helpers.emplace_back([&body, begin, end] { body(begin, end); });
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest runs here
        }
    }
    // This thread runs the first slice while the helpers run theirs, so body sees concurrent calls
    // on disjoint ranges.
    body(0, std::min(count, slice));
    // If a helper could not be started, begin marks the first slice not handed out, and everything
    // from there to count runs here.
    if (begin < count) body(begin, count);
    // The helpers join as they go out of scope.
}

}  // namespace corvane::cleanupscan
