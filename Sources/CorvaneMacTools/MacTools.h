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
// remembered Wi-Fi networks. Tools about this computer itself (memory, services) ignore it.
//
// Tools an administrator script runs as root (sfltool, networksetup's removal, purge, periodic,
// corvane-trash-move) trust nothing in such a folder: every file is reached inside it (links
// resolve within it), must belong to the folder's owner, and is rewritten keeping that owner.
//
// Adding a tool: write one function `int name(ToolRun&)` in a file of this folder and add one
// line to the table in MacToolTable.cpp; `CorvaneMacTools --install-links DIR` (run by the build)
// makes the link, and ToolPaths then resolves the Mac tool of that name to it.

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
    std::string out;
    std::string err;
};

// Runs one tool; returns its exit status, as the Mac's tool would.
using ToolFunction = int (*)(ToolRun&);

struct MacTool {
    std::string_view name;  // the Mac tool's file name ("vm_stat", "pmset")
    ToolFunction run;
};

// Every tool of the program, in the order of its table.
std::span<const MacTool> macTools();
const MacTool* findMacTool(std::string_view name);

// The program's entry: dispatches, writes the run's output to standard output and error.
int runMacTools(int argc, char** argv);

// Makes (or renews) a link named after each tool in `folder`, pointing at "CorvaneMacTools";
// 0 on success.
int installToolLinks(const std::string& folder);

}  // namespace corvane::mactools
