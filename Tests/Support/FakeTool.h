#pragma once
// Stand-in system tools for tests: small /bin/sh scripts that log every call's arguments and then
// run a body given by the test. Point ToolPaths at them with ScopedToolOverrides.

#include <string>
#include <vector>

namespace corvane::testing {

class FakeTool {
public:
    // Writes `folder`/`name` (mode 0755). The body runs after the call is logged, with the
    // original arguments in "$@".
    FakeTool(const std::string& folder, const std::string& name, const std::string& body);

    const std::string& path() const noexcept { return path_; }
    // The arguments of every call so far, in order (argv[0] not included).
    std::vector<std::vector<std::string>> calls() const;

private:
    std::string path_;
    std::string log_;
};

// Writes an executable /bin/sh script with `body` after the "#!/bin/sh" line; returns its path.
std::string writeShellScript(const std::string& path, const std::string& body);

// A text in single quotes for /bin/sh ("'" becomes '\'').
std::string shellQuoted(const std::string& text);

}  // namespace corvane::testing
