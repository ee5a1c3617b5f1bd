#pragma once
// How the scanner's runners start a system tool: posix_spawn of an absolute path with an
// argument vector (no shell), the caller's descriptor plumbing, and in the child no blocked
// signals and every signal at its default action, whatever the calling thread blocks or ignores.
// A program ToolPaths refuses for the current Mac root (one that lies in it, or an untrusted one
// for a Mac root the process does not own) is not started (EACCES). Our stand-ins are told the
// Mac root (ToolPaths::argumentsFor).
// Thread-safe.

#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane {

// Starts `executable` with argv = executable, arguments...; sets `pid` on success. Returns 0 or
// the error number posix_spawn gave.
int spawnTool(pid_t& pid, const std::string& executable, const std::vector<std::string>& arguments,
              const posix_spawn_file_actions_t& actions);
// The same with exactly `environment` ("NAME=value" entries) in place of the caller's.
int spawnTool(pid_t& pid, const std::string& executable, const std::vector<std::string>& arguments,
              const posix_spawn_file_actions_t& actions, const std::vector<std::string>& environment);

}  // namespace corvane
