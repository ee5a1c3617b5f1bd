#pragma once
// A `find` run of personal discovery answered in this process: what /usr/bin/find would write to
// its standard output for `find START <expression>` (NUL-separated paths, byte for byte and in
// find's order) and the exit status it would end with, under the run's own limits (time-out,
// stop, output cap) as OwnedScanProcess applies them to the real child. A seed that is a
// regular file costs one status read; a folder is walked without starting a process.
//
// What is matched (see PersonalFindExpression), and the walk find makes with -P (no link
// followed, the start point included):
// - every entry is read with getdents64 (readdir) and visited depth-first in find's order: the
//   folder's order, except that a batch of more than 10,000 entries (batches of up to 100,000)
//   is sorted by inode number on file systems other than tmpfs, NFS and SMB, as find does;
// - the start point and every folder (or entry of unknown type) get one status read, as find's
//   traversal makes them; a regular file's status is read only when -size asks for it;
// - a status that cannot be read, a folder that cannot be opened or read, and a folder that
//   contains itself end the run with status 1, as find reports them, and the walk goes on.
//
// While the walks of the process and their helpers are fewer than the processors, a walk hands the
// later entries of a folder with enough work left (and what lies below them) to helper threads,
// which walk them into outputs of their own, appended in order, so the output is still find's. A
// run with its own clock walks on one thread.
//
// Thread-safe; blocks the calling thread for the walk.

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Platform/OwnedScanProcess.h"

namespace corvane::PersonalFindWalk {

// True when `configuration` runs the host's own find (not a stand-in or a test's fake) with a
// start path and an expression the walk understands.
bool answers(const OwnedScanProcess::Configuration& configuration);

// When a stop request counts: during the walk (seed runs), or only before it starts (the
// planner's listings, which end by their own limits).
enum class StopScope { whileRunning, beforeStart };

// Seconds on a clock that does not jump; the time-out and the stop are checked at each folder
// and every 256 entries.
using Clock = std::function<double()>;

// The run's result as OwnedScanProcess would give it for the real child: `output` (at most the
// configuration's output cap), `exitStatus` 0 or 1 (15 when the time-out, a stop or the output
// cap ended it, as SIGTERM ends the child), and the time-out, stop and cap flags. A stop
// requested before the call starts nothing (`cancelled`), as the runner does; a configuration
// the walk does not answer gives a result with `launched` false. `now` empty: the steady clock.
// `printedStatuses`, when given, gets one element per printed path, in output order: the status
// the walk read of it (as LocalFileStatus::read gives it), or nullopt when it read none.
OwnedScanProcess::Result run(const OwnedScanProcess::Configuration& configuration, std::stop_token stop = {},
                             StopScope scope = StopScope::whileRunning, const Clock& now = {},
                             std::vector<std::optional<LocalFileStatus::Status>>* printedStatuses = nullptr);

}  // namespace corvane::PersonalFindWalk
