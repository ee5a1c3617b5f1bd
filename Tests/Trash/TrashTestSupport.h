#pragma once
// Trash folders on an ext4 scratch disk, engines over them, and small readers of reports.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Scanner/TrashInventoryEngine.h"
#include "Support/FixtureFiles.h"
#include "Support/FlagOverlay.h"
#include "Support/FolderTree.h"
#include "Support/ScratchFileSystem.h"
#include "Support/TempDir.h"

#define CORVANE_REQUIRE_TRASH_SCRATCH(t)                                                   \
    do {                                                                                   \
        if (!(t).available()) GTEST_SKIP() << (t).disk().skipReason();                     \
    } while (false)

namespace corvane::trashtest {

using testing::allocatedBytes;
using testing::exists;
using testing::FlagOverlay;
using testing::namesIn;
using testing::shell;
using testing::shellQuoted;
using testing::treeListing;

// One trash folder: <scratch>/<volume>/<trash>, owned by the running user, mode 0700.
struct TrashFolder {
    std::string volume;
    std::string path;
    TrashRootSpecification root;

    std::string operator/(const std::string& relative) const { return path + "/" + relative; }

    // Writes a file inside the trash folder, creating the folders on the way.
    std::string put(const std::string& relative, const std::string& contents) const {
        const std::string full = path + "/" + relative;
        const auto slash = full.rfind('/');
        shell("mkdir -p " + shellQuoted(full.substr(0, slash)));
        return testing::writeFileChecked(full, contents);
    }
    std::string folder(const std::string& relative) const {
        const std::string full = path + "/" + relative;
        EXPECT_TRUE(shell("mkdir -p " + shellQuoted(full)));
        return full;
    }
    // Names in the folder that begin with the recovery prefix.
    std::vector<std::string> recoveryFolders() const {
        return testing::namesWithPrefix(path, TrashInventoryEngine::recoveryPrefix);
    }
};

class TrashScratch {
public:
    TrashScratch() = default;

    bool available() const { return scratch.available(); }
    const testing::ScratchFileSystem& disk() const { return scratch; }

    // A trash folder at <scratch>/<volumeName>/<trashRelative>.
    TrashFolder makeTrash(const std::string& volumeName, const std::string& trashRelative = ".Trash",
                          TrashSource::Kind kind = TrashSource::Kind::home) const;

    testing::ScratchFileSystem scratch;
};

// A test with its own trash scratch; skipped when the scratch is unavailable.
class TrashScratchTest : public ::testing::Test {
protected:
    void SetUp() override { CORVANE_REQUIRE_TRASH_SCRATCH(t); }
    TrashScratch t;
};

std::unique_ptr<TrashInventoryEngine> makeEngine(const std::vector<TrashFolder>& folders,
                                                 TrashInventoryEngine::BeforeStage beforeStage = {},
                                                 TrashInventoryEngine::BeforeDelete beforeDelete = {},
                                                 int maximumEntries = TrashInventoryEngine::defaultMaximumEntries);

const TrashEntry* entryNamed(const TrashScanReport& report, const std::string& name,
                             const std::string& sourceID = {});
const TrashSource* sourceWithID(const TrashScanReport& report, const std::string& id);
std::string idOf(const TrashScanReport& report, const std::string& name);

// The kind of the TrashEmptyingError `call` throws; nullopt when it throws none.
std::optional<TrashEmptyingError::Kind> trashErrorOf(const std::function<void()>& call);

}  // namespace corvane::trashtest
