#pragma once
// The root cache engine's own rules, shared by its scan and its cleaning (not by other engines).

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Corvane/Platform/GuardedFS.h"

namespace corvane::rootcache {

// The entry rules: on `device` (when given), owned by one of `owners`, none of the protected
// flags, a regular file or a folder, a folder writable by others never and by its group only
// when the group is in `writableGroups`, a regular file with exactly one link.
bool passesEntryRules(const fsx::Stat& st, const std::set<std::uint32_t>& owners,
                      const std::set<std::uint32_t>& writableGroups, std::optional<std::uint64_t> device);

// "uid=… gid=… mode=<octal> flags=… links=… device=…", for the safety log.
std::string metadata(const fsx::Stat& st);

// What a record's diagnostic or an outcome's error says: the case name of the engine's own
// errors, the description of anything else.
std::string errorText(const std::exception_ptr& exception);

// An absolute Mac path without NUL, "." or ".."; otherwise unsafeEntry.
void checkMacPath(std::string_view macPath);

}  // namespace corvane::rootcache
