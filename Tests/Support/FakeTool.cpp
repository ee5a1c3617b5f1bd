/*
 * Writes executable /bin/sh scripts, and builds FakeTool scripts whose preamble appends each
 * call's arguments to "<name>.calls" before the test's body runs. calls() parses that log back
 * into one argument list per call.
 */
#include "Support/FakeTool.h"

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

#include "Support/TempDir.h"

namespace corvane::testing {

// Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

std::string writeShellScript(const std::string& path, const std::string& body) {
    {
        // The inner scope closes the stream, flushing the script to disk before chmod makes it
        // executable.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out << "#!/bin/sh\n" << body << "\n";
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

FakeTool::FakeTool(const std::string& folder, const std::string& name, const std::string& body)
    : path_(folder + "/" + name), log_(folder + "/" + name + ".calls") {
    // Arguments end with US (0x1f), calls with RS (0x1e). Calls may run in flight together, so
    // each record is written under a lock on the log: printf writes piece by piece.
    writeShellScript(path_, "{ /usr/bin/flock 9; for argument in \"$@\"; do printf '%s\\037' \"$argument\"; done; printf '\\036'; } 9>> " +
                                shellQuoted(log_) + " >&9\n" + body);
}

// A missing log means the tool has not run yet and reads as no calls. Example: "a US b US RS RS"
// parses to [["a","b"],[]]. An empty argument is a lone US and comes back as "". Bytes after the
// last RS belong to an unfinished record and are dropped.
std::vector<std::vector<std::string>> FakeTool::calls() const {
    std::string log;
    try {
        log = readFile(log_);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> current;
    std::string argument;
    for (const char c : log) {
        if (c == '\x1f') {
            current.push_back(argument);
            argument.clear();
        } else if (c == '\x1e') {
            calls.push_back(current);
            current.clear();
        } else {
            argument += c;
        }
    }
    return calls;
}

}  // namespace corvane::testing
