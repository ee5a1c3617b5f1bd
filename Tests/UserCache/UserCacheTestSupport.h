#pragma once
// A Mac root on an ext4 scratch disk with a user home, its container and runtime cache folders,
// and small readers that describe a folder tree so tests can prove nothing was lost or changed.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Corvane/Scanner/UserCacheCleanup.h"
#include "Support/FolderTree.h"
#include "Support/ScopedMacRoot.h"
#include "Support/ScratchFileSystem.h"

namespace corvane::usercachetest {

using testing::exists;
using testing::namesIn;
using testing::shell;
using testing::shellQuoted;
using testing::Tree;
using testing::treeOf;
using Location = CleanupCacheLocations::Location;

// Names in `folder` that begin with the recovery prefix.
std::vector<std::string> recoveryFoldersIn(const std::string& folder);
// `du -s -B1 -P` of a path: allocated bytes, hard links counted once.
std::int64_t duBytes(const std::string& path);

class UserCacheTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // "<home>/Library/Containers/<name>/Data/Library/Caches", created, with its location.
    Location container(const std::string& name = "com.example.Editor");
    // "<mac>/var/folders/ab/cd/C", created, with its location.
    Location runtime();

    // Writes a file below `folder` (parents created); returns its path.
    std::string put(const std::string& folder, const std::string& relative, const std::string& contents = "x") const;
    std::string mkdirs(const std::string& path) const;

    // The row / plan of entry `name` of a scan of `location`.
    static const CleanupItem* row(const UserCacheCleanup::Scan& scan, const Location& location, const std::string& name);
    static std::optional<UserCacheCleanup::Plan> plan(const UserCacheCleanup::Scan& scan, const Location& location,
                                                      const std::string& name);
    // Scans and returns the plan of `name`, failing the test when there is none.
    UserCacheCleanup::Plan planFor(const Location& location, const std::string& name) const;

    std::string trash() const { return home + "/.Trash"; }

    testing::ScratchFileSystem scratch{"corvane-usercache"};
    std::string mac;
    std::string home;
    std::optional<testing::ScopedMacRoot> macRoot;
};

}  // namespace corvane::usercachetest
