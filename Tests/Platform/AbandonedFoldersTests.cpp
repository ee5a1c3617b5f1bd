// The start sweeps of a killed run's private folder (the command runner's, the browser readings')
// against what another process may do between the sweep's checks and its removal: rename the
// folder away and put a link, another folder or a living run's folder in its place, or take the
// lock. Each interleaving is forced at the sweep's own moments, so no outcome depends on timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/AbandonedFolders.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace abandonedFoldersTests {

namespace fs = std::filesystem;

// Every path below `folder`, relative, with its kind (d, f, l), links not followed; sorted.
std::vector<std::string> treeOf(const std::string& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::file_status status = entry.symlink_status();
        const char kind = fs::is_symlink(status) ? 'l' : fs::is_directory(status) ? 'd' : 'f';
        lines.push_back(std::string(1, kind) + " " + entry.path().lexically_relative(folder).string());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// TMPDIR pointed at a folder while it lives.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderAt() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolderAt(const TemporaryFolderAt&) = delete;
    TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

private:
    std::optional<std::string> previous_;
};

// The probe set for one test.
class ProbeSet {
public:
    explicit ProbeSet(AbandonedFolderProbe probe) { setAbandonedFolderProbe(std::move(probe)); }
    ~ProbeSet() { setAbandonedFolderProbe({}); }
    ProbeSet(const ProbeSet&) = delete;
    ProbeSet& operator=(const ProbeSet&) = delete;
};

struct Sweep {
    const char* name;
    const char* prefix;
    mode_t mode;
    std::function<void(const std::string& temporary)> run;
};

const Sweep kSweeps[] = {
    {"Commands", "corvane-commands-", 0700,
     [](const std::string& temporary) { (void)removeAbandonedCommandFolders(temporary); }},
    {"Readings", "corvane-readings-", 0711,
     [](const std::string& temporary) {
         TemporaryFolderAt at(temporary);
         (void)BrowserReadingFolder::removeAbandoned();
     }},
};

// What the test does to the temporary folder at one moment of the sweep of the dead folder.
struct Scene {
    testing::TempDir& temporary;
    std::string dead;    // the dead run's folder name
    std::string living;  // a living run's folder name, locked by the test
    std::optional<int>* lockedByTheTest;
};

struct Interleaving {
    const char* name;
    AbandonedFolderMoment moment;
    std::function<void(Scene&)> act;
    // The tree left besides the other folder and the living run's folder ("DEAD" stands for the
    // dead folder's name).
    std::vector<std::string> left;
    // The living run's folder was renamed: it is in `left` under its new name.
    bool movesTheLivingFolder = false;
};

void PrintTo(const Sweep& sweep, std::ostream* os) { *os << sweep.name; }
void PrintTo(const Interleaving& interleaving, std::ostream* os) { *os << interleaving.name; }

void moveAway(Scene& scene) {
    ASSERT_EQ(::rename((scene.temporary / scene.dead).c_str(), (scene.temporary / "moved").c_str()), 0);
}

const Interleaving kInterleavings[] = {
    {"NothingHappens", AbandonedFolderMoment::checked, [](Scene&) {}, {}},
    {"RenamedAwayAndALinkPutInItsPlace", AbandonedFolderMoment::checked,
     [](Scene& scene) {
         moveAway(scene);
         ASSERT_EQ(::symlink((scene.temporary / "other").c_str(), (scene.temporary / scene.dead).c_str()), 0);
     },
     // The dead run's files are gone from where they were moved; the link stays.
     {"d moved", "l DEAD"}},
    {"RenamedAwayAndAnotherFolderPutInItsPlace", AbandonedFolderMoment::checked,
     [](Scene& scene) {
         moveAway(scene);
         ASSERT_EQ(::mkdir((scene.temporary / scene.dead).c_str(), 0700), 0);
         scene.temporary.writeFile(scene.dead + "/theirs", "theirs");
     },
     {"d DEAD", "d moved", "f DEAD/theirs"}},
    {"RenamedAwayAndALivingRunsFolderPutInItsPlace", AbandonedFolderMoment::checked,
     [](Scene& scene) {
         moveAway(scene);
         ASSERT_EQ(::rename((scene.temporary / scene.living).c_str(), (scene.temporary / scene.dead).c_str()), 0);
     },
     // The living run's folder, now under the dead one's name, keeps its output.
     {"d DEAD", "d moved", "f DEAD/live-output"},
     true},
    {"RenamedAwayAndNothingPut", AbandonedFolderMoment::checked, [](Scene& scene) { moveAway(scene); }, {"d moved"}},
    {"ALivingRunTriesTheLockAfterTheCheck", AbandonedFolderMoment::checked,
     [](Scene& scene) {
         const int fd = ::open((scene.temporary / scene.dead).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         // The sweep holds it: a run that made this folder a moment ago cannot take it, and
         // makes another one.
         EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
         EXPECT_EQ(errno, EWOULDBLOCK);
         ::close(fd);
     },
     {}},
    {"ALivingRunTakesTheLockBeforeTheSweep", AbandonedFolderMoment::opened,
     [](Scene& scene) {
         const int fd = ::open((scene.temporary / scene.dead).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
         *scene.lockedByTheTest = fd;
     },
     // Its run lives: nothing of it is removed.
     {"d DEAD", "d DEAD/sub", "f DEAD/output", "f DEAD/sub/copy"}},
};

class AbandonedFolderSweep : public ::testing::TestWithParam<std::tuple<Sweep, Interleaving>> {};

TEST_P(AbandonedFolderSweep, RemovesNothingButTheDeadRunsOwnFiles) {
    const auto& [sweep, interleaving] = GetParam();
    testing::TempDir temporary("corvane-sweep-race");
    const std::string dead = std::string(sweep.prefix) + "aaaaaa";
    const std::string living = std::string(sweep.prefix) + "bbbbbb";

    // The dead run's folder with what it left.
    temporary.makeDirectory(dead + "/sub");
    temporary.writeFile(dead + "/output", "private output");
    temporary.writeFile(dead + "/sub/copy", "private copy");
    ASSERT_EQ(::chmod((temporary / dead).c_str(), sweep.mode), 0);
    // A living run's folder, its lock held.
    temporary.makeDirectory(living);
    temporary.writeFile(living + "/live-output", "live");
    ASSERT_EQ(::chmod((temporary / living).c_str(), sweep.mode), 0);
    const int livingLock = ::open((temporary / living).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(livingLock, 0);
    ASSERT_EQ(::flock(livingLock, LOCK_EX), 0);
    // Another folder, another user's when the test may give it away.
    temporary.makeDirectory("other");
    temporary.writeFile("other/kept", "kept");
    ASSERT_EQ(::chmod((temporary / "other").c_str(), 0700), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((temporary / "other").c_str(), 4242, 4242), 0);
    }

    std::optional<int> lockedByTheTest;
    Scene scene{temporary, dead, living, &lockedByTheTest};
    bool acted = false;
    {
        ProbeSet probe([&](AbandonedFolderMoment moment, int, const std::string& name) {
            if (acted || moment != interleaving.moment || name != dead) return;
            acted = true;
            interleaving.act(scene);
        });
        sweep.run(temporary.path());
    }
    EXPECT_TRUE(acted) << "the sweep came to the dead folder's moment";
    if (lockedByTheTest) ::close(*lockedByTheTest);
    ::close(livingLock);

    std::vector<std::string> expected = {"d other", "f other/kept"};
    if (!interleaving.movesTheLivingFolder) {
        expected.push_back("d " + living);
        expected.push_back("f " + living + "/live-output");
    }
    for (std::string line : interleaving.left) {
        if (const auto at = line.find("DEAD"); at != std::string::npos) line.replace(at, 4, dead);
        expected.push_back(line);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(treeOf(temporary.path()), expected);
}

std::string interleavingName(const ::testing::TestParamInfo<std::tuple<Sweep, Interleaving>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Interleavings, AbandonedFolderSweep,
                         ::testing::Combine(::testing::ValuesIn(kSweeps), ::testing::ValuesIn(kInterleavings)),
                         interleavingName);

}  // namespace abandonedFoldersTests
}  // namespace
}  // namespace corvane
