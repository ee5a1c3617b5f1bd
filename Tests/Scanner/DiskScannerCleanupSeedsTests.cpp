/*
 * Tests how cleanup seeds are measured into rows, how a folder's top-level entries become seeds,
 * how the per-user runtime cache folder is read from getconf, how cache folders are classified,
 * resolved and listed without following links, and how lists are cut into chunks. A fake du
 * answers by each path's last component and records its argument lists, so tests check both the
 * rows built and the runs started. Scoped tool overrides point /usr/bin/du and /usr/bin/getconf at
 * the fakes for as long as each fixture or test lives, and flag overlays supply file flags such as
 * hidden or dataless.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/Chunked.h"
#include "Support/DiskScannerTesting.h"
#include "Support/FakeTool.h"
#include "Support/FlagOverlay.h"
#include "Support/PatientRunner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace diskScannerCleanupSeedsTests {

using Seed = DiskScannerTesting::CleanupSeed;
using State = DiskMeasurementState;


// ---- Measuring seeds ----

// A du that answers by the last component of each path: "empty" 0 KiB, "partial" 8 KiB with an
// error below it, "partial-empty" 0 KiB with an error, "missing" only an error, anything else 4 KiB.
const char* const kSeedDu = R"(shift
status=0
for p in "$@"; do
  case "$p" in
    */partial-empty) printf '0\t%s\n' "$p"; printf 'du: %s/x: Permission denied\n' "$p" >&2; status=1 ;;
    */partial) printf '8\t%s\n' "$p"; printf 'du: %s/x: Permission denied\n' "$p" >&2; status=1 ;;
    */missing) printf 'du: %s: No such file or directory\n' "$p" >&2; status=1 ;;
    */empty*) printf '0\t%s\n' "$p" ;;
    *) printf '4\t%s\n' "$p" ;;
  esac
done
exit $status)";

// Creates every folder a seed names except "missing", so that seed alone has nothing on disk;
// "cross/x" exists so "cross/x/../partial" can resolve.
class SeedFixture : public ::testing::Test {
protected:
    // dir_ is declared before du_ and tools_, so it is built first and the fake du can be written
    // inside it before the override points at it.
    SeedFixture() : du_(dir_.path(), "du", kSeedDu), tools_({{"/usr/bin/du", du_.path()}}) {
        for (const char* name : {"full", "empty", "empty-kept", "partial", "partial-empty", "locked", "cross/partial", "cross/x",
                                 "cross/full"}) {
            dir_.makeDirectory(std::string("r/") + name);
        }
    }

    // Paths are relative to r/; by default a seed stays on one file system, is removable, is not
    // kept when empty and has no display key.
    Seed seed(const std::string& relative, bool crosses = false, bool removable = true, bool keepEmpty = false) {
        return Seed{dir_ / ("r/" + relative), CleanupCategory::logs, crosses, removable, keepEmpty, std::nullopt};
    }

    testing::TempDir dir_;
    testing::FakeTool du_;
    ScopedToolOverrides tools_;
    // A PatientRunner is used, as in the getconf tests below, so the fake's answers are the
    // subject and not the product's time limit.
    DiskScanner scanner_{DiskScanner::Dependencies{testing::PatientRunner(), dir_ / "home"}};
};

struct RowExpectation {
    std::string relative;
    std::int64_t size;
    State state;
    bool removable;
};

// Traced from the fake: "empty" gives 0 KiB and no error, so it has no row, while "empty-kept"
// also gives 0 KiB but keeps its row, shown as not removable. "partial" keeps its 8 KiB but loses
// removability, while the crossing "cross/partial" stays removable.
TEST_F(SeedFixture, MeasuredSeedsBecomeRowsByTheirMeasurement) {
    std::vector<Seed> seeds = {
        seed("full"),
        seed("empty"),
        seed("empty-kept", false, true, true),
        seed("partial"),
        seed("partial-empty"),
        seed("missing"),
        seed("locked", false, false),
        seed("cross/x/../partial", true),
        seed("cross/full", true, false),
    };
    // The display key set on a seed is expected unchanged on its row.
    seeds[0].displayNameKey = "Chiave";
    const auto [items, errors] = DiskScannerTesting::measureCleanupSeeds(scanner_, seeds);

    const std::vector<RowExpectation> expected = {
        {"full", 4096, State::complete, true},
        // "empty": complete and 0 bytes, no row
        {"empty-kept", 0, State::complete, false},
        {"partial", 8192, State::partial, false},
        {"partial-empty", 0, State::unavailable, false},
        {"missing", 0, State::unavailable, false},
        {"locked", 4096, State::complete, false},
        {"cross/partial", 8192, State::partial, true},
        {"cross/full", 4096, State::complete, false},
    };
    // ASSERT, not EXPECT, so the indexing in the loop below stays in range.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].relative);
        EXPECT_EQ(items[i].path, dir_ / ("r/" + expected[i].relative));
        EXPECT_EQ(items[i].size, expected[i].size);
        EXPECT_EQ(items[i].measurementState, expected[i].state);
        EXPECT_EQ(items[i].isRemovable, expected[i].removable);
        EXPECT_EQ(items[i].category, CleanupCategory::logs);
        // Only "missing" has no folder on disk, so only its row lacks a modification time.
        EXPECT_EQ(items[i].modifiedAt.has_value(), expected[i].relative != "missing");
    }
    EXPECT_EQ(items[0].displayNameKey, std::optional<std::string>("Chiave"));
    // One error per seed whose du answer carried an error line.
    EXPECT_EQ(errors, 4);  // partial, partial-empty, missing, cross/partial

    // Seeds on one file system share one "-skx" run with standardized paths; each crossing seed
    // gets its own "-sk" run. Each run is given the real paths (their folders' links resolved).
    // The runs may be in flight together, so they are compared in argument order.
    auto calls = du_.calls();
    std::sort(calls.begin(), calls.end());
    // Seven seeds share one run and the two crossing seeds get one run each. Sorted, "-sk" comes
    // before "-skx", and "cross/full" before "cross/partial".
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-sk", dir_ / "r/cross/full"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"-sk", dir_ / "r/cross/partial"}));
    EXPECT_EQ(calls[2].front(), "-skx");
    // Eight arguments: the flag plus full, empty, empty-kept, partial, partial-empty, missing and
    // locked.
    EXPECT_EQ(calls[2].size(), 8u);
}

// A stop requested before the call starts no du run, not even for a crossing seed, and counts no
// errors.
TEST_F(SeedFixture, StopRequestedBeforehandMeasuresNothing) {
    std::stop_source source;
    source.request_stop();
    const auto [items, errors] =
        DiskScannerTesting::measureCleanupSeeds(scanner_, {seed("full"), seed("cross/full", true)}, source.get_token());
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(du_.calls().empty());
}

// ---- Top-level seeds ----

TEST(TopLevelSeeds, ListVisibleEntriesThatAreNotLinks) {
    // Five entries are skipped for different reasons: a dot-hidden file, a file hidden by flag, an
    // excluded name, and a symbolic link. Only a-file.log and b-folder remain, in that order.
    testing::TempDir dir;
    dir.makeDirectory("Logs/b-folder");
    dir.writeFile("Logs/a-file.log", "x");
    dir.writeFile("Logs/.hidden", "x");
    dir.makeDirectory("Logs/DiagnosticReports");
    dir.writeFile("Logs/flagged-hidden", "x");
    ASSERT_EQ(::symlink((dir / "Logs/b-folder").c_str(), (dir / "Logs/c-link").c_str()), 0);
    testing::FlagOverlay overlay({{dir / "Logs/flagged-hidden", MacFileFlag::UF_HIDDEN}});

    DiskScanner scanner(DiskScanner::Dependencies{{}, dir / "home"});
    const auto seeds =
        DiskScannerTesting::topLevelSeeds(scanner, dir / "Logs", CleanupCategory::logs, {"DiagnosticReports"});
    EXPECT_EQ(seeds, (std::vector<Seed>{
                         {dir / "Logs/a-file.log", CleanupCategory::logs, false, true, false, std::nullopt},
                         {dir / "Logs/b-folder", CleanupCategory::logs, false, true, false, std::nullopt},
                     }));
}

// A folder that is not there holds nothing; one that is there but cannot be listed is named as
// not read, never taken for an empty one.
TEST(TopLevelSeeds, AFolderThatCannotBeListedIsNamedNotEmpty) {
    testing::TempDir dir;
    dir.writeFile("Logs/a-file.log", "x");
    // The target "loop" is resolved relative to the link's own folder, so the link points at
    // itself and never resolves.
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    DiskScanner scanner(DiskScanner::Dependencies{{}, dir / "home"});
    struct Row {
        const char* name;
        std::string folder;
        bool unlisted;
    };
    // An absent folder and a plain file both give no seeds and no unlisted name. Only the
    // unresolvable link is reported as unlisted.
    const Row rows[] = {
        {"missing", dir / "absent", false},
        {"a file where the folder would be", dir / "Logs/a-file.log", false},
        {"a link that never resolves", dir / "loop", true},
    };
    for (const Row& row : rows) {
        std::vector<std::string> unlisted;
        EXPECT_TRUE(
            DiskScannerTesting::topLevelSeeds(scanner, row.folder, CleanupCategory::trash, {}, &unlisted).empty())
            << row.name;
        EXPECT_EQ(unlisted, row.unlisted ? std::vector<std::string>{row.folder} : std::vector<std::string>{})
            << row.name;
    }
}

// ---- The runtime cache folder ----

struct GetconfCase {
    const char* name;
    std::string script;  // body of the fake getconf
    bool insideMacRoot;  // the printed path is prefixed with the Mac root folder
    std::optional<std::string> expected;  // relative to the Mac root when insideMacRoot
};

// Makes gtest print a case by its name in failure output rather than by its bytes.
void PrintTo(const GetconfCase& c, std::ostream* os) { *os << c.name; }

class RuntimeCacheQuery : public ::testing::TestWithParam<GetconfCase> {};

TEST_P(RuntimeCacheQuery, AcceptsOneAbsolutePathOfThePerUserLayout) {
    const GetconfCase& c = GetParam();
    testing::TempDir dir;
    testing::TempDir mac;
    // The Mac root is set only for cases that need it; otherwise prefix stays empty and expected
    // values are compared as bare paths.
    std::optional<testing::ScopedMacRoot> root;
    std::string prefix;
    if (c.insideMacRoot) {
        root.emplace(mac.path());
        prefix = mac.path();
    }
    // ROOT is exported to the script so cases can print a path that starts with the Mac root
    // folder.
    testing::FakeTool getconf(dir.path(), "getconf", "ROOT=" + testing::shellQuoted(prefix) + "\n" + c.script);
    ScopedToolOverrides tools({{"/usr/bin/getconf", getconf.path()}});
    // The fake's answer is the subject, not the product's 2-second limit.
    DiskScanner scanner(DiskScanner::Dependencies{testing::PatientRunner(), dir / "Users/me"});

    const auto [url, failed] = DiskScannerTesting::cleanupRuntimeUserCacheDirectory(scanner);
    // Exactly one getconf run, asking for DARWIN_USER_CACHE_DIR, whatever the outcome.
    EXPECT_EQ(getconf.calls(), (std::vector<std::vector<std::string>>{{"DARWIN_USER_CACHE_DIR"}}));
    if (c.expected) {
        EXPECT_FALSE(failed);
        EXPECT_EQ(url, prefix + *c.expected);
    } else {
        EXPECT_TRUE(failed);
        EXPECT_EQ(url, std::nullopt);
    }
}

// Accepted cases: a trailing slash is trimmed, a /private prefix is kept, and a path printed with
// or without the Mac root comes back under that root. Rejected cases: two lines, a relative path,
// the T folder instead of C, a layout one level short, and a failing status even when a path was
// printed.
INSTANTIATE_TEST_SUITE_P(
    Outputs, RuntimeCacheQuery,
    ::testing::Values(
        GetconfCase{"MacOutputWithTrailingSlash", "echo /var/folders/ab/xyz/C/", false, "/var/folders/ab/xyz/C"},
        GetconfCase{"PrivatePrefix", "echo /private/var/folders/ab/xyz/C", false, "/private/var/folders/ab/xyz/C"},
        GetconfCase{"InsideTheMacRoot", "echo \"$ROOT/private/var/folders/ab/xyz/C/\"", true,
                    "/private/var/folders/ab/xyz/C"},
        GetconfCase{"MacPathMappedIntoTheMacRoot", "echo /var/folders/ab/xyz/C/", true, "/var/folders/ab/xyz/C"},
        GetconfCase{"TwoLines", "echo /var/folders/ab/xyz/C; echo /var/folders/ab/xyz/C", false, std::nullopt},
        GetconfCase{"RelativePath", "echo var/folders/ab/xyz/C", false, std::nullopt},
        GetconfCase{"TemporaryFolderInstead", "echo /private/var/folders/ab/xyz/T", false, std::nullopt},
        GetconfCase{"ShortLayout", "echo /var/folders/ab/C", false, std::nullopt},
        GetconfCase{"UnknownVariable", "echo 'getconf: Unrecognized variable' >&2; exit 1", false, std::nullopt},
        GetconfCase{"FailingStatusWithPath", "echo /var/folders/ab/xyz/C; exit 1", false, std::nullopt}));

// ---- Folder helpers ----

TEST(CleanupFolderHelpers, ClassifyResolveAndListWithoutFollowingLinks) {
    testing::TempDir dir;
    dir.makeDirectory("real/sub");
    dir.writeFile("real/.hidden", "x");
    dir.writeFile("file", "x");
    dir.makeDirectory("dataless");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    testing::FlagOverlay overlay({{dir / "dataless", MacFileFlag::SF_DATALESS}});
    using DirectoryState = DiskScannerTesting::CleanupCacheDirectoryState;

    // A path below a plain file counts as absent. A file, a link, a dataless folder and a relative
    // path are all unusable; only a real folder is a directory.
    const std::vector<std::pair<std::string, DirectoryState>> states = {
        {dir / "real", DirectoryState::directory},   {dir / "absent", DirectoryState::absent},
        {dir / "file/below", DirectoryState::absent}, {dir / "file", DirectoryState::unusable},
        {dir / "link", DirectoryState::unusable},     {dir / "dataless", DirectoryState::unusable},
        {"relative/path", DirectoryState::unusable},
    };
    for (const auto& [path, state] : states) {
        EXPECT_EQ(DiskScannerTesting::cleanupCacheDirectoryState(path), state) << path;
    }

    // The link is resolved to its target and the trailing slash dropped; an absent or relative
    // path gives no result.
    EXPECT_EQ(DiskScannerTesting::resolvedCleanupCacheURL(dir / "link/sub/"), dir / "real/sub");
    EXPECT_EQ(DiskScannerTesting::resolvedCleanupCacheURL(dir / "absent"), std::nullopt);
    EXPECT_EQ(DiskScannerTesting::resolvedCleanupCacheURL("real"), std::nullopt);

    // Hidden names are listed too; the order is not fixed, so the names are sorted before
    // comparing.
    auto [names, failed] = DiskScannerTesting::cleanupCacheDirectoryNames(dir / "real");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "sub"}));
    EXPECT_FALSE(failed);
    // An absent folder gives no names and is marked as failed, unlike an empty one.
    EXPECT_EQ(DiskScannerTesting::cleanupCacheDirectoryNames(dir / "absent"),
              (std::pair<std::vector<std::string>, bool>{{}, true}));
}

// 41 items cut by 40 give one chunk of 40 and a last chunk holding item 40 alone.
TEST(Chunked, CutsInOrderWithTheLastChunkShorter) {
    std::vector<int> fortyOne(41);
    for (int i = 0; i < 41; ++i) fortyOne[static_cast<std::size_t>(i)] = i;
    const auto chunks = chunked(fortyOne, 40);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 40u);
    EXPECT_EQ(chunks[1], std::vector<int>{40});
    // Empty input gives no chunks. A size of zero or below gives the whole input as one chunk,
    // even an empty one.
    EXPECT_TRUE(chunked(std::vector<int>{}, 40).empty());
    EXPECT_EQ(chunked(std::vector<int>{1, 2, 3}, 0), (std::vector<std::vector<int>>{{1, 2, 3}}));
    EXPECT_EQ(chunked(std::vector<int>{}, -1), (std::vector<std::vector<int>>{{}}));
}

}  // namespace diskScannerCleanupSeedsTests
}  // namespace
}  // namespace corvane
