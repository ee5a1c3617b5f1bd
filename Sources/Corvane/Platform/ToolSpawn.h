#pragma once
// How the scanner's runners start a system tool: posix_spawn of an absolute path with an
// argument vector (no shell), the caller's descriptor plumbing, and in the child no blocked
// signals and every signal at its default action, whatever the calling thread blocks or ignores.
// A program ToolPaths refuses for the current Mac root (one that lies in it, or an untrusted one
// for a Mac root the process does not own) is not started (EACCES). Our stand-ins are told the
// Mac root (ToolPaths::argumentsFor).
// Thread-safe.

#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane {

// Every start of a child in this process holds this lock until the child has exec'd or ended
// (spawnTool takes it), or, for a runner that clones its own child, around the clone, where the
// child's copy of the descriptors is made. Never while a child drops what it copied (a close may
// wait on a user's own file system server) nor while it runs as another account (that account
// may stop it before its exec for as long as it likes). A child holds copies of all the parent's
// descriptors from its start until its exec (or its own closing) drops them. A
// runner that takes a write end still open after its child's exit for a descendant holding the
// pipe therefore holds the lock from creating the pipe until it has closed the child's ends in
// the parent: no other child then starts with a copy of them. Reentrant: the holder may spawn.
std::recursive_mutex& childStarts();

// Starts `executable` with argv = executable, arguments...; sets `pid` on success. Returns 0 or
// the error number posix_spawn gave.
int spawnTool(pid_t& pid, const std::string& executable, const std::vector<std::string>& arguments,
              const posix_spawn_file_actions_t& actions);
// The same with exactly `environment` ("NAME=value" entries) in place of the caller's.
int spawnTool(pid_t& pid, const std::string& executable, const std::vector<std::string>& arguments,
              const posix_spawn_file_actions_t& actions, const std::vector<std::string>& environment);

}  // namespace corvane
