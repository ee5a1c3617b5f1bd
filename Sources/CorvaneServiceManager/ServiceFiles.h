#pragma once
// The small file and process steps of the service-management stand-in. Every function that
// opens a file refuses to follow a symbolic link at its last component; the checks that
// decide what runs as root demand root ownership and no write access for anyone else.

#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::serviceFiles {

// The whole file (regular, at most `maximumBytes`). Throws a POSIX error (EFBIG when larger).
std::string readSmallFile(const std::string& path, std::size_t maximumBytes);
// Writes a temporary file beside `path` (O_EXCL, `mode`), syncs it and renames it into place.
void writeFileAtomically(const std::string& path, const std::string& contents, mode_t mode);

// A real folder (not a link) owned by root that neither group nor others may write.
bool isRootOnlyFolder(const std::string& path);
// A regular file with one link, owned by root, that neither group nor others may write.
bool isRootOnlyFile(const std::string& path);
// Creates the folder and its missing parents (root, 0755); throws unless the folder is then
// root-only.
void makeRootFolder(const std::string& path);

// Copies `source` (a regular file) to `destination` (atomically, root, 0755) and returns the
// copy's lower-case hexadecimal SHA-256.
std::string installProgram(const std::string& source, const std::string& destination);
// Opens an installed program for execution after checking that it is root-only and that its
// SHA-256 is `digest`. Returns the descriptor (close-on-exec); throws otherwise.
int openVerifiedProgram(const std::string& path, const std::string& digest);

// Runs a program with arguments (no shell), waits, and returns its exit status; -1 when it
// could not be started or did not exit normally.
int runProgram(const std::string& path, const std::vector<std::string>& arguments);
// Starts a program in its own session with standard input from /dev/null and standard output
// and error appended to `logPath`; returns its pid, or -1.
pid_t startDetached(const std::string& path, const std::vector<std::string>& arguments, const std::string& logPath);

std::string parentFolder(const std::string& path);

}  // namespace corvane::serviceFiles
