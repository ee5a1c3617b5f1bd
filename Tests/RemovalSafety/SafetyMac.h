#pragma once
// A small Mac root on an ext4 scratch disk for the removal's safety tests, with a folder beside
// it ("outside") that nothing may ever reach through the root: its home, stand-ins for the tools
// the cleanup scan asks (getconf; xcrun and mdfind absent), a scanner over it, and readers that
// prove what changed on disk.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/FakeTool.h"
#include "Support/FolderTree.h"
#include "Support/ScopedMacRoot.h"
#include "Support/ScratchFileSystem.h"
#include "Support/TempDir.h"

namespace corvane::safetytest {

using testing::shell;
using testing::shellQuoted;
using testing::treeListing;

class SafetyMac : public ::testing::Test {
protected:
    void SetUp() override;

public:
    std::string mac(const std::string& relative = {}) const;
    std::string home(const std::string& relative = {}) const;
    std::string outside(const std::string& relative = {}) const;

    // Everything of the Mac root and the folder beside it removed, but an empty user Trash.
    void emptyMac();

    // Writes a file (its folders made); returns its path.
    static std::string write(const std::string& path, const std::string& contents = "x");
    static void link(const std::string& target, const std::string& at);

    DiskScanner::Dependencies dependencies() const;
    // A cleanup scan by a fresh scanner kept in `scanner`.
    CleanupScanResult scan();
    // The removable rows of a scan.
    static std::vector<std::string> removable(const CleanupScanResult& result);
    // Removes `paths` with `scanner`; the failure, when the removal failed.
    std::optional<CleanupRemovalFailure> remove(const std::vector<std::string>& paths);

    testing::ScratchFileSystem scratch{"corvane-safety"};
    testing::TempDir toolsDir{"corvane-safety-tools"};  // beside the scratch: its contents never change
    std::optional<testing::ScopedMacRoot> macRoot;
    std::optional<ScopedToolOverrides> tools;
    std::optional<DiskScanner> scanner;
};

// The error `body` throws (nullptr when none), with its dynamic type.
std::shared_ptr<const Error> thrownBy(const std::function<void()>& body);

}  // namespace corvane::safetytest

namespace corvane::safetytest {

// Everything below the scratch folder (the Mac root and the folder beside it), links not followed.
testing::Tree everything(const testing::ScratchFileSystem& scratch);

// `before` and `after` agree on every path that lies neither in one of `changed` (paths relative
// to the scratch folder, each with everything below it) nor in `trash`; failures name the paths.
void expectUnchangedOutside(const testing::Tree& before, const testing::Tree& after,
                            const std::vector<std::string>& changed, const std::string& trash);

// The real paths (relative to the scratch folder) of the rows a scan anchored, for `rows`.
std::vector<std::string> anchoredPaths(const DiskScanner& scanner, const std::vector<std::string>& rows,
                                       const std::string& scratch);

}  // namespace corvane::safetytest
