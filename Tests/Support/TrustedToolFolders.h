#pragma once
// Tests keep their fake tools in temporary folders, which no administrator would trust (/tmp is
// writable by everyone). While one of these lives, the check of root's programs
// (PrivilegedTools) sees the given folders, everything in them and every folder above them as
// root's alone; everything else as it is. Instances nest; each restores what it changed.

#include <string>
#include <vector>

namespace corvane::testing {

class TrustedToolFolders {
public:
    explicit TrustedToolFolders(std::vector<std::string> folders);
    ~TrustedToolFolders();
    TrustedToolFolders(const TrustedToolFolders&) = delete;
    TrustedToolFolders& operator=(const TrustedToolFolders&) = delete;

private:
    std::vector<std::string> folders_;
};

// The build's own stand-in tools (Corvane.app/Contents/Library/Tools) as the bundle's tools
// folder for the scope, so that privileged steps find ours. Not trusted by this: they pass the
// real check only where the build tree is root's alone (as in CI), and `refusal()` says why not.
class BundleToolsFolder {
public:
    BundleToolsFolder();
    ~BundleToolsFolder();
    BundleToolsFolder(const BundleToolsFolder&) = delete;
    BundleToolsFolder& operator=(const BundleToolsFolder&) = delete;
    static std::string path();
    // Why root may not run the build's tools here (the check's message); empty when it may.
    static std::string refusal();

private:
    std::string previous_;
};

}  // namespace corvane::testing
