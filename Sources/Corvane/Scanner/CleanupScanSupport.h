#pragma once
// Small file facts shared by the cleanup scan's sources (scanner-internal).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Shared/Date.h"

namespace corvane::cleanupscan {

// Seconds since `start` on the monotonic clock.
double secondsSince(std::chrono::steady_clock::time_point start);

// The content modification date (links followed); nullopt when it cannot be read.
std::optional<Date> contentModificationDate(const std::string& path);
// The modification date of the entry itself (links not followed); nullopt when lstat fails.
std::optional<Date> entryModificationDate(const std::string& path);

// The file manager's existence test (links followed).
bool exists(const std::string& path);

// The entry carries SF_DATALESS (links not followed); false when its flags cannot be read.
bool isDataless(const std::string& path);

// Hidden as the file manager's listing sees it: a leading "." or the UF_HIDDEN flag.
bool isHiddenEntry(std::string_view name, const std::string& path);

}  // namespace corvane::cleanupscan
