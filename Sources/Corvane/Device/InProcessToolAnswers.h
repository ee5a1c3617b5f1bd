#pragma once
// Tool runs answered in this process instead of a child. A process start costs more processor
// time than the readings of the device status take, every 4 s, so two kinds of tool never start
// one:
//
// - Our own stand-ins (CorvaneMacTools, ToolPaths' stand-in folder): when the resolved tool is
//   the link of a tool marked `answersInProcess` pointing at our program, its function runs
//   here with the same arguments, sources (the host's /proc, /sys, the system bus) and rules,
//   and the result is what the child would have given the runner: its exit status, and its
//   output and error text (each empty unless valid UTF-8, as the runner reads them). The
//   application's parsers then read the same text they read from the child; the text is a few
//   kilobytes, so answering the records directly would save nothing worth a second road.
//   The tool's own process is then this one, so ps leaves this process out of its listing.
//   The stand-in is told the Mac root as its process would be ("--mac-root DIR …" before the
//   arguments), so a Mac root's recorded answers for the tool (CorvaneMacTools/MacRootData.h)
//   are read here as data, the same text its process would print.
// - Our codesign: the link "codesign" of the stand-in folder, pointing at our verifier
//   (corvane-codesign, the bundle's own). The verifier's code (CodesignStandIn) runs here on the
//   same arguments: the integrity check runs it about twenty times an analysis, and each run
//   costs the verifier's start.
// - Our mdfind (CorvaneMacTools' Spotlight stand-in, told a Mac folder): the find expression it
//   answers is walked here (PersonalFindWalk, the same paths byte for byte, NUL-separated):
//   discovery asks it twice per application scan and cleanup scan. Output separated by line
//   feeds, and a walk that meets an error, start the program.
//
// A time-out applies only to the one answer that walks folders (mdfind's; the others are quick
// and bounded); a stop requested before the call gives the runner's cancelled result.
// Thread-safe.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"

namespace corvane::InProcessToolAnswers {

// The answer of `executable arguments` given here, or nullopt when the tool must run.
// `timeoutSeconds` bounds the one answer that walks folders (mdfind's).
// A program ToolPaths::refusal refuses (one that lies in the Mac root …) is answered with that
// refusal (status -1), as the runner would.
std::optional<CommandResult> answer(const std::string& executable, const std::vector<std::string>& arguments,
                                    std::stop_token stop = {}, double timeoutSeconds = 30);

// `run` with answer() in front of it.
CommandRunnerFunction answering(CommandRunnerFunction run);

}  // namespace corvane::InProcessToolAnswers
