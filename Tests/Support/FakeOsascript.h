#pragma once
// A stand-in for /usr/bin/osascript in tests (point ToolPaths at it with toolOverrides()).
//
// It accepts exactly `-e 'do shell script "<literal>" with administrator privileges'`, undoes
// the AppleScript string escapes (\\ \" \n \r \t; anything else is a syntax error, as is an
// unescaped double quote), and runs the command with /bin/sh in a sandbox folder (the working
// folder and HOME), so a command that was quoted wrongly acts on the sandbox's files. It answers
// as osascript does: the command's output with line feeds turned into carriage returns; on a
// failure status 1 and "execution error: <stderr> (<status>)". A test can make it answer like a
// cancelled password dialog or a refused authorisation, or run a hook while the "dialog" is open
// (before the command).
// The fake is written in Python (/usr/bin/python3) so that the decoding is independent of ours.
// Its folder counts as root's own for the check of root's programs while the fake lives
// (TrustedToolFolders); a test may also have it only record, running nothing.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Support/TrustedToolFolders.h"

namespace corvane::testing {

class FakeOsascript {
public:
    // Writes the fake and its control files into `folder` (made when missing).
    FakeOsascript(const std::string& folder, const std::string& sandbox);

    const std::string& path() const noexcept { return path_; }
    const std::string& sandbox() const noexcept { return sandbox_; }
    std::map<std::string, std::string> toolOverrides() const { return {{"/usr/bin/osascript", path_}}; }

    // Every script received (the argument after -e), and every decoded command that ran.
    std::vector<std::string> scripts() const;
    std::vector<std::string> commands() const;

    // Answer every call like a dismissed password dialog ("User canceled. (-128)", status 1).
    void setCancelling(bool cancelling) const;
    // Answer every call like an authorisation the system refused ("(-60005)", status 1).
    void setRefusing(bool refusing) const;
    // A /bin/sh body run in the sandbox while the dialog is "open", before the command.
    void setPromptHook(const std::string& body) const;
    // Record every command and answer with status 0 and no output, running nothing.
    void setRecordingOnly(bool recordingOnly) const;

private:
    std::shared_ptr<TrustedToolFolders> trusted_;
    std::string folder_;
    std::string path_;
    std::string sandbox_;
};

}  // namespace corvane::testing
