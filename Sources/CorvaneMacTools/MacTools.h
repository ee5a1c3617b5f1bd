#pragma once
// CorvaneMacTools: one program standing in for the macOS command-line tools whose readings Linux
// has under other names (vm_stat, pmset, ps …). Each tool prints what the Mac's tool prints, in
// its format, from the Linux sources it documents, so the application's parsers run unchanged
// on real readings. A reading whose source is missing prints nothing (or the Mac's own "not
// present" answer), so the application shows that field as unavailable: nothing is invented.
//
// Multi-call: the tool is chosen by the program's name (argv[0]'s last component, as the links
// beside it are named) or, when run as CorvaneMacTools, by its first argument. "--mac-root DIR"
// before the tool's own arguments names a folder laid out like a Mac whose data the tool reads
// (and, run by an administrator script, changes) as data: the Mac's background-task records, its
// remembered Wi-Fi networks; "--mac-root-owner UID" right after it names whom the folder must
// belong to. Tools about this computer itself (memory, services) ignore both.
//
// Tools an administrator script runs as root (sfltool, networksetup's removal, purge, periodic,
// corvane-trash-move) trust nothing in such a folder: it is opened once, by descriptor, from "/"
// with no link on any component, and must belong to the user the step serves; every file is reached below that
// descriptor (links resolve within it), must belong to the folder's owner, and is rewritten
// keeping that owner.
//
// The program is light (the C++ runtime and libsystemd for D-Bus): it is started for every
// reading that stays a process, and may run as root. The one tool that needs an HTTP stack,
// networkQuality, is its own program (CorvaneNetworkQuality, linked beside the others). The
// readings marked `answersInProcess` are bounded and change nothing, so the application links
// this library and answers them itself, with the same text (Device/InProcessToolAnswers).
//
// Adding a tool: write one function `int name(ToolRun&)` in a file of this folder and add one
// line to the table in MacToolTable.cpp; `CorvaneMacTools --install-links DIR` (run by the build)
// makes the link, and ToolPaths then resolves the Mac tool of that name to it.
//
// A Mac folder is data: these tools read its files (MacRootData.h) and never run, load or
// interpret anything in it as code. Every tool first prints the folder's recorded answers for
// its name and arguments when the folder has them (the demo Mac's readings), so a Mac folder
// shows what its own tools would print without any of them running.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/DBus/SdBus.h"

namespace corvane::mactools {

// Where the readings come from: the host's own files ("/"), or a fixture tree laid out the
// same way (tests). `path("/proc/meminfo")` is the file to read.
struct SystemSources {
    std::string root = "/";

    std::string path(std::string_view absolute) const;
};

// One run: the tool's arguments (without its name), and what it prints.
struct ToolRun {
    std::vector<std::string> arguments;
    SystemSources sources;
    dbus::BusOpener bus;  // empty: the system bus
    std::string macRoot;  // the Mac folder given with --mac-root; empty: this computer
    // Whom that folder must belong to ("--mac-root-owner UID" right after it); none: the user
    // running the tool.
    std::optional<std::uint32_t> macRootOwner;
    std::string out;
    std::string err;
};

// Runs one tool; returns its exit status, as the Mac's tool would.
using ToolFunction = int (*)(ToolRun&);

inline constexpr std::string_view kMacToolsProgram = "CorvaneMacTools";
inline constexpr std::string_view kNetworkQualityProgram = "CorvaneNetworkQuality";
// Our code signature verifier, in the bundle's MacOS folder: the codesign link points at it.
inline constexpr std::string_view kCodesignProgram = "../../MacOS/corvane-codesign";

// A demo Mac's network agent: a process of ours standing for a program of the Mac folder, which
// never runs here (NettopAgents.cpp). Started as "CorvaneMacTools corvane-demo-agent PROGRAM
// SECONDS"; `demoAgentProgram` gives PROGRAM (the Mac path) of such a command line, nullopt for
// any other.
inline constexpr std::string_view kDemoAgentTool = "corvane-demo-agent";
std::optional<std::string> demoAgentProgram(const std::vector<std::string>& commandLine);

struct MacTool {
    std::string_view name;  // the Mac tool's file name ("vm_stat", "pmset")
    ToolFunction run;       // null: `program` implements it
    std::string_view program = kMacToolsProgram;  // the program its link points at
    // Quick, bounded work that no time-out needs to stop (file readings, and D-Bus calls that
    // each have their own limit): the application answers it in its own process.
    bool answersInProcess = false;
    // Answers only a Mac folder's recorded answers (this computer has no counterpart): its link
    // lies in the tools folder's kMacRootOnlyFolder, consulted only while a Mac root is looked at.
    bool macRootOnly = false;
};

// The subfolder of the tools folder that holds the links of the tools marked macRootOnly.
inline constexpr std::string_view kMacRootOnlyFolder = "MacRoot";

// What one run of a tool gave: its exit status, as the Mac's tool would end, and its output.
struct ToolAnswer {
    int status = 0;
    std::string out;
    std::string err;
};

// Every tool name of the folder, in the order of the table (with the ones another program
// implements).
std::span<const MacTool> macTools();
const MacTool* findMacTool(std::string_view name);

// One run of `tool` (which has a function) with `arguments` (a leading "--mac-root DIR" taken as
// the program takes it), reading the host's own sources and the system bus, in the calling
// process: what its program prints and the status it ends with.
ToolAnswer answer(const MacTool& tool, std::vector<std::string> arguments);

// A program's entry over its table: dispatches by argv[0]'s name or, when that is `program`, by
// the first argument; writes the run's output to standard output and error.
int runToolProgram(std::span<const MacTool> tools, std::string_view program, int argc, char** argv);
// CorvaneMacTools' entry, with "--install-links FOLDER".
int runMacTools(int argc, char** argv);

// Makes (or renews) a link named after each tool in `folder` (a macRootOnly tool's in its
// kMacRootOnlyFolder subfolder), pointing at its program; 0 on success.
int installToolLinks(const std::string& folder);

}  // namespace corvane::mactools
