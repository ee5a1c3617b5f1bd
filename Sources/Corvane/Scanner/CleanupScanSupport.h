#pragma once
// Small file facts shared by the cleanup scan's sources (scanner-internal).

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/Presence.h"

namespace corvane::cleanupscan {

// Seconds since `start` on the monotonic clock.
double secondsSince(std::chrono::steady_clock::time_point start);

// Paths are read inside the Mac root (InRoot.h): a link resolves there, never outside.
// The content modification date (links followed); nullopt when it cannot be read.
std::optional<Date> contentModificationDate(const std::string& path);
// The modification date of the entry itself (links not followed); nullopt when it cannot be read.
std::optional<Date> entryModificationDate(const std::string& path);
// The modification date a stat or lstat result carries.
Date modificationDate(const struct stat& st);

// Whether something is at `path` (links followed, inside the Mac root). Only a missing entry or a
// file where a folder should be on the way (ENOENT, ENOTDIR) is not there; any other failure (a
// link loop, a refused search, an I/O error) is not known, with its errno: the place may hold
// something that was never looked at, so callers count it as not accessible instead of skipping it.
Presence presence(const std::string& path);
// Why a place that could not be measured was not read: the system's error number that looking
// at `path` gives (inside the Mac root, links followed), and for a folder opening it for
// listing; 0 when both succeed. Nothing but a folder is opened for reading.
int listingError(const std::string& path);

// The entry carries SF_DATALESS (links not followed); false when its flags cannot be read.
bool isDataless(const std::string& path);
// The same for an entry already examined with lstat. Linux has no source for SF_DATALESS (only
// the injected flag overlay sets it), so no further system call is made: listings of thousands of
// cache entries stay one lstat each.
bool isDataless(const std::string& path, const struct stat& st);

// Runs `body(begin, end)` over [0, count): on this thread alone when `overlaps` is false or the
// count is small, else split over a few threads (1,024 items or more each, at most four; the
// first slice on this thread, and on this thread too whatever no thread could be had for).
// For work on independent items (system calls that only look) whose order does not matter.
void forEachSlice(std::size_t count, bool overlaps, const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace corvane::cleanupscan
