#pragma once
// The small file and process steps of the service-management stand-in.
//
// Root acts only inside folders that only root may change, reached from "/" by descriptor
// (PrivilegedHostPaths::openTrustedFolder), and then only relative to the descriptor it checked:
// a file is opened once without following a link, checked through that descriptor and used
// through it (read, hashed, executed, replaced by rename, removed by unlinkat in its folder).

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"

namespace corvane::serviceFiles {

// The folder at `path`, every folder on the way included, owned by root and writable by root
// only, reached without links; with `create`, missing folders are made (root, 0755). Throws
// fsx::SystemError (EPERM when a folder breaks the rule).
fsx::FD openRootFolder(const std::string& path, bool create);
// The same for one folder below `dirfd`.
fsx::FD openRootFolderAt(int dirfd, const std::string& name, bool create);
// A regular file below `dirfd` with one link, owned by root and writable by root only, opened
// for reading without following a link. Throws (EPERM when the file breaks the rule).
fsx::FD openRootFileAt(int dirfd, const std::string& name);

// The rest of an open file (at most `maximumBytes`; EFBIG when larger).
std::string readSmallFile(int fd, std::size_t maximumBytes);
// Writes a temporary file in `dirfd` (O_EXCL, root, `mode`), syncs it and renames it to `name`.
void writeFileAtomically(int dirfd, const std::string& name, const std::string& contents, mode_t mode);
// Removes `name` below `dirfd` and, when it is a folder, everything in it; links are removed,
// never followed. A missing `name` is no error.
void removeTreeAt(int dirfd, const std::string& name);

// Lower-case hexadecimal SHA-256 of a regular file (opened without blocking on a FIFO).
std::string fileDigest(const std::string& path);
// The same with the file's size and edge digest (PrivilegedClientSeal.h), all of the one file
// opened.
struct FileSeal {
    std::string digest;
    std::int64_t size = 0;
    std::string edgeDigest;
};
FileSeal fileSeal(const std::string& path);
// The same of a regular file already open for reading (read from its start with pread).
FileSeal fileSeal(int fd);
// Copies the regular file open for reading as `sourceFD` (read from its start) to `name` in
// `dirfd` (atomically, root, 0755) and returns the copy's lower-case hexadecimal SHA-256.
std::string installProgram(int sourceFD, int dirfd, const std::string& name);
// Opens an installed program below `dirfd` for execution after checking through the
// descriptor that it is root-only with one link and that its SHA-256 is `digest`. Throws
// otherwise.
fsx::FD openVerifiedProgramAt(int dirfd, const std::string& name, const std::string& digest);

// Runs a program with arguments (no shell), waits, and returns its exit status; -1 when it
// could not be started or did not exit normally.
int runProgram(const std::string& path, const std::vector<std::string>& arguments);
// Starts a program in its own session with standard input from /dev/null and standard output
// and error on `logFD`; returns its pid, or -1.
pid_t startDetached(const std::string& path, const std::vector<std::string>& arguments, int logFD);

}  // namespace corvane::serviceFiles
