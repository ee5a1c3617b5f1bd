#pragma once
// The root log engine's own checks, shared by its scan and its cleaning (not by other engines).

#include <cstdint>
#include <exception>
#include <string>

#include "Corvane/Platform/GuardedFS.h"
#include "CorvanePrivilegedCore/RootLogEngine.h"

namespace corvane::rootlog {

// A folder on `device`, owned by one of the root's owners, without protected flags, not
// writable by others, group-writable only for the root's writable groups, without extended
// ACL; otherwise unsafeEntry.
void checkDirectory(int fd, const PrivilegedLogRoot& root, std::uint64_t device);
// The same rules for a regular file's stat record, plus exactly one link and without the ACL
// test; otherwise unsafeEntry.
void checkFile(const fsx::Stat& st, const PrivilegedLogRoot& root, std::uint64_t device);
// No extended ACL, or (only for removing archived system logs) the one standard admin-read entry.
bool allowedACL(int fd, const PrivilegedLogID& id, PrivilegedLogEngine::Action action);

// The folder that holds the log (Mac path) and, for a single-file log, the file's name.
std::string logFolder(const PrivilegedLogRoot& root);
std::string lastComponent(const std::string& path);

// An outcome's error or a record's diagnostic: the case name of the engine's own errors, the
// description of anything else.
std::string errorText(const std::exception_ptr& exception);
// Whether the exception is a POSIX error with this code.
bool isPOSIXError(const std::exception_ptr& exception, int code);

}  // namespace corvane::rootlog
