#pragma once
// A Mac folder's files read (and changed) as data by our stand-ins: the one way a stand-in tool
// reaches a Mac root (--mac-root DIR). Nothing in a Mac root is ever run, loaded or interpreted
// as code; the stand-ins print what the Mac's tool would from the folder's files.
//
// The folder is opened once, from "/" with no link on any component, and must belong to the user
// the step serves (--mac-root-owner UID, else whoever runs the tool). Every file is reached below
// that descriptor (links resolve within the folder, never outside) through folders nobody else
// may change, must be a regular file of the folder's owner, is read with a size limit, and is
// rewritten in its own folder (a new file, the owner and mode kept, then renamed over the old one).
//
// Using it from a tool function (int tool(ToolRun& run)):
//
//   Every tool of the table is first answered from the Mac folder's recorded answers for its
//   name (see below) when the folder has them (answer() in MacTools.cpp calls
//   answerFromRecording before the tool's function): a tool function need not, and runs only
//   when there are none (its own reading of this computer, or of the folder's other files).
//
//   // A file of the Mac root, read and rewritten:
//   const MacRootFile file = openMacRootFile(openMacRootFolder(run), "/Library/Preferences/x.plist");
//   std::string bytes = macRootFileContents(file);
//   rewriteMacRootFile(file, changed);
//
// The openers throw corvane::Error (fsx::SystemError): a tool prints its description on its error
// output and ends with status 1 (macRootToolFailure).
//
// Recorded answers: a Mac folder may hold, for a tool named NAME,
//   <Mac root>/private/var/db/io.corvane.demo/tools/NAME.json
//   {"answers": [{"arguments": ["-g", "batt"], "output": "…", "status": 0, "error": ""}, …]}
// The answer whose "arguments" equal the run's is printed ("output" on standard output, "error"
// on standard error, the run ends with "status"); an answer without "arguments" answers any
// arguments no other answer names. Arguments no answer names are the tool's own function's. "status" and "error" may be left out (0, ""). A folder with no
// such file answers nothing (the tool does its own reading); a file that is not of the folder's
// owner, not a regular file, too large or not of this shape is an error the tool prints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Shared/Error.h"
#include "CorvaneMacTools/MacTools.h"

namespace corvane::mactools {

// Where a Mac folder keeps its tools' recorded answers.
inline constexpr std::string_view kRecordedAnswersFolder = "/private/var/db/io.corvane.demo/tools";
// The most a Mac folder's data file may hold.
inline constexpr std::size_t kMaximumMacRootDataBytes = 16u << 20;

// The Mac folder, opened once by descriptor: everything the run reads or changes is reached
// below it, so a folder its owner swaps for a link (or for another user's folder) afterwards
// leads nowhere.
struct MacRootFolder {
    fsx::FD fd;  // O_PATH
    std::uint32_t owner = 0;
};

// A file of the Mac folder, opened as data.
struct MacRootFile {
    fsx::FD folder;  // the folder holding it (O_PATH)
    fsx::FD file;    // O_RDONLY
    fsx::Stat stat;
    std::string name;
};

// The run's Mac folder (run.macRoot, which must be set and absolute), reached from "/" with no link
// on any component, belonging to run.macRootOwner (else the user running the tool).
MacRootFolder openMacRootFolder(const ToolRun& run);
// The folder `macPath` below `root` (O_PATH), reached only through folders nobody but the
// folder's owner may change: where a stand-in writes a file in place of its own.
fsx::FD openMacRootDataFolder(const MacRootFolder& root, const std::string& macPath);
// `macPath` as the Mac names it ("/Library/Preferences/…"), below `root`: a regular file of the
// folder's owner, at most kMaximumMacRootDataBytes.
MacRootFile openMacRootFile(const MacRootFolder& root, const std::string& macPath);
std::string macRootFileContents(const MacRootFile& opened);
// Replaces the file by `bytes`: a new file beside it with its owner and mode, synced, renamed over it.
void rewriteMacRootFile(const MacRootFile& opened, const std::string& bytes);

// The contents of `macPath` in the run's Mac folder; nullopt when the run has no Mac folder or the
// file (or a folder on its way) does not exist. Throws as the openers for anything else.
std::optional<std::string> macRootDataIfPresent(const ToolRun& run, const std::string& macPath);

// What a tool that has nothing but a Mac folder's recorded answers prints when none answers the
// run (or the run has no Mac folder); returns 1.
int noMacRootAnswer(ToolRun& run, std::string_view tool);

// "TOOL: <description>" on the run's error output; returns 1.
int macRootToolFailure(ToolRun& run, std::string_view tool, const Error& error);

struct RecordedAnswer {
    std::optional<std::vector<std::string>> arguments;  // none: any arguments
    std::string output;
    std::string error;
    int status = 0;
};

// The answers recorded for `tool` in the run's Mac folder; nullopt when it has none (no Mac folder,
// or no file for the tool). Throws for a file that is there but cannot be read as data or is not
// of the shape above.
std::optional<std::vector<RecordedAnswer>> recordedAnswers(const ToolRun& run, std::string_view tool);
// The answer for `arguments`: the one naming exactly them, else the first naming none.
const RecordedAnswer* findRecordedAnswer(const std::vector<RecordedAnswer>& answers, const std::vector<std::string>& arguments);

// Answers the run from the Mac folder's recorded answers for `tool`: prints the answer and gives its
// status; a file that cannot be read prints why and gives 1. nullopt when the run has no Mac folder,
// it records nothing for the tool, or no answer for these arguments: the tool's own function runs.
std::optional<int> answerFromRecording(ToolRun& run, std::string_view tool);

}  // namespace corvane::mactools
