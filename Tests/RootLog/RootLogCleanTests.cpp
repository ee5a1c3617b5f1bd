// Root log cleaning on a real ext4 Mac root: archives removed and live logs truncated through
// transaction folders, the check pass before anything changes, the byte limit, failures that
// put files back, failures that keep a copy, and the pending recoveries.

#include "RootLogTestSupport.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "Support/HelperOutcome.h"

namespace corvane::rootlogtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootLogCleanTests {

using Strings = std::vector<std::string>;
using testing::outcomeOf;

// The three archives are sized by their allocated bytes, which the scan's asl record must report.
// The fourth dated file and StoreData are expected to survive. error_log's inode is kept to prove
// the file is emptied in place. cupsBytes sums error_log and its rotated .gz, and both count as
// freed.
TEST(RootLogCleanTests, ArchivesAreRemovedAndLiveLogsEmptiedInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    const Strings archives = {"2024.01.28.G80.asl", "2024.01.29.G80.asl", "2024.01.30.U501.G80.asl"};
    std::int64_t archiveBytes = 0;
    for (const auto& name : archives) {
        archiveBytes += allocatedBytes(mac.put("/var/log/asl/" + name, std::string(6000, 'a')));
    }
    mac.put("/var/log/asl/2024.02.01.G80.asl", "today");
    mac.put("/var/log/asl/StoreData", "index");
    const std::string errorLog = mac.put("/var/log/cups/error_log", std::string(9000, 'e'));
    const std::uint64_t errorLogInode = inodeOf(errorLog);
    const std::int64_t cupsBytes = allocatedBytes(errorLog) + allocatedBytes(mac.put("/var/log/cups/error_log.1.gz", "gz"));

    const auto engine = makeEngine(mac);
    const auto records = engine->scan();
    EXPECT_EQ(recordOf(records, "asl")->bytes, archiveBytes);
    // The outcomes follow the request order, cups then asl, each one finished with its bytes and
    // with no error or recovery path.
    const auto outcomes = engine->clean(requestFor(records, {"cups", "asl"}));
    EXPECT_EQ(outcomes, (std::vector<PrivilegedLogOutcome>{
                            {logID("cups"), true, true, cupsBytes, std::nullopt, std::nullopt},
                            {logID("asl"), true, true, archiveBytes, std::nullopt, std::nullopt}}));
    EXPECT_EQ(namesIn(mac.host("/var/log/asl")), (Strings{"2024.02.01.G80.asl", "StoreData"}));
    EXPECT_EQ(namesIn(mac.host("/var/log/cups")), Strings{"error_log"});
    EXPECT_EQ(contentsOf(errorLog), "");
    EXPECT_EQ(inodeOf(errorLog), errorLogInode) << "emptied in place, not replaced";
    EXPECT_EQ(namesIn(mac.host(kStaging)), Strings{}) << "no transaction folder left";
    EXPECT_TRUE(engine->pendingRecoveries().empty());

    // The tokens were used up.
    EXPECT_EQ(outcomeOf([&] { (void)engine->clean(requestFor(records, {"asl"})); }), "staleScan");
}

// Each case scans and then changes one thing. clean must then throw the expected error and leave
// both the archive and the live log as they were, with no staging folder. This shows that the
// check covers every requested log before any of them is touched.
TEST(RootLogCleanTests, ALogThatChangedSinceTheScanFailsTheWholeCallUntouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    struct Case {
        std::string label;
        std::function<void(const MacScratch&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a live log grew",
         [](const MacScratch& m) {
             // Appending 4 bytes after the scan changes the live log's size.
             const int fd = ::open(m.host("/var/log/cups/error_log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "more", 4), 4);
             ::close(fd);
         },
         "staleScan"},
        {"an archive was replaced",
         [](const MacScratch& m) {
             ::unlink(m.host("/var/log/asl/2024.01.30.asl").c_str());
             // The new file has the same name and contents but a new inode, so only its identity
             // differs from the scan.
             m.put("/var/log/asl/2024.01.30.asl", "archive");
         },
         "staleScan"},
        {"the log folder was replaced",
         [](const MacScratch& m) {
             ::rename(m.host("/var/log/asl").c_str(), m.host("/var/log/asl.old").c_str());
             // The old folder is renamed aside and a new one takes its name, holding an archive
             // with identical contents.
             m.put("/var/log/asl/2024.01.30.asl", "archive");
         },
         "staleScan"},
        {"an archive became others-writable",
         [](const MacScratch& m) { ::chmod(m.host("/var/log/asl/2024.01.30.asl").c_str(), 0666); }, "unsafeEntry"},
    };
    // Each case gets a fresh MacScratch, so one case's change cannot leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MacScratch mac;
        CORVANE_REQUIRE_LOG_SCRATCH(mac);
        mac.put("/var/log/asl/2024.01.30.asl", "archive");
        mac.put("/var/log/cups/error_log", "live");
        const auto engine = makeEngine(mac);
        const auto records = engine->scan();
        c.change(mac);
        EXPECT_EQ(outcomeOf([&] { (void)engine->clean(requestFor(records, {"asl", "cups"})); }), c.error);
        EXPECT_EQ(contentsOf(mac.host("/var/log/asl/2024.01.30.asl")), "archive");
        // The live log must not have been truncated.
        EXPECT_NE(contentsOf(mac.host("/var/log/cups/error_log")), "");
        EXPECT_EQ(namesIn(mac.host("/private/var/db")), Strings{}) << "no staging folder made";
    }
}

// The hook throws after cups's error_log has been emptied. Truncation cannot be undone by moving a
// file back, so the cut-off content is expected to stay in a recovery folder in staging.
TEST(RootLogCleanTests, AFailureAfterTheTruncationKeepsTheCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    const std::string content = std::string(7000, 'c') + "last line\n";
    const std::string errorLog = mac.put("/var/log/cups/error_log", content);
    mac.put("/var/log/asl/2024.01.30.asl", "archive");
    const auto engine = makeEngine(mac, {.afterTruncate = [](const PrivilegedLogID&) {
                                             throw PrivilegedOperationError(PrivilegedOperationErrorCode::timeLimit);
                                         }});
    const auto records = engine->scan();
    const auto outcomes = engine->clean(requestFor(records, {"cups", "asl"}));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].completed);
    EXPECT_TRUE(outcomes[0].changed);
    EXPECT_EQ(outcomes[0].error, "timeLimit");
    ASSERT_TRUE(outcomes[0].recoveryPath);
    // A failure on one log does not stop the logs after it.
    EXPECT_TRUE(outcomes[1].completed) << "the next log is still cleaned";

    const std::string kept = *outcomes[0].recoveryPath;
    // The kept path is kStaging, a slash, then a UUID folder name.
    EXPECT_EQ(kept.rfind(std::string(kStaging) + "/", 0), 0u);
    EXPECT_TRUE(isUUIDString(kept.substr(std::string(kStaging).size() + 1)));
    // "0" is the copy of the first file in the plan, and transaction.json is the journal checked
    // below.
    EXPECT_EQ(namesIn(mac.host(kept)), (Strings{"0", "transaction.json"}));
    EXPECT_EQ(contentsOf(mac.host(kept + "/0")), content) << "the cut-off content survives";
    EXPECT_EQ(contentsOf(errorLog), "");

    const auto journal = nlohmann::json::parse(contentsOf(mac.host(kept + "/transaction.json")));
    EXPECT_EQ(journal["log"], "cups");
    EXPECT_EQ(journal["rootPath"], "/var/log/cups");
    ASSERT_EQ(journal["files"].size(), 1u);
    EXPECT_EQ(journal["files"][0]["components"], nlohmann::json::array({"error_log"}));
    EXPECT_EQ(journal["files"][0]["action"], "truncate");
    EXPECT_EQ(journal["files"][0]["parentIdentities"].size(), 1u);
    EXPECT_TRUE(journal["files"][0]["bytes"].is_number_integer());

    EXPECT_EQ(engine->pendingRecoveries(), Strings{kept});
    mac.put("/var/log/cups/error_log.1", "rotated");
    // A newly rotated file does not lift the block: every record still carries the pendingRecovery
    // diagnostic.
    for (const auto& record : engine->scan()) EXPECT_EQ(record.diagnostic, "pendingRecovery") << record.id.rawValue();
    // The token is freshly generated and was never issued by a scan, yet the refusal is
    // pendingRecovery rather than staleScan, so the pending check comes first.
    const PrivilegedLogRequest any({{logID("cups"), newUUIDString()}}, 4);
    EXPECT_EQ(outcomeOf([&] { (void)engine->clean(any); }), "pendingRecovery");
}

// beforeMutation throws only for asl. asl's outcome shows nothing done and 0 bytes, cups is still
// cleaned after it, and staging ends empty.
TEST(RootLogCleanTests, AFailingHookBeforeTheTransactionLeavesNothingBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    mac.put("/var/log/asl/2024.01.30.asl", "archive");
    mac.put("/var/log/cups/error_log", "live");
    const auto engine = makeEngine(mac, {.beforeMutation = [](const PrivilegedLogID& id) {
                                             if (id == PrivilegedLogID::asl()) {
                                                 throw PrivilegedOperationError(PrivilegedOperationErrorCode::staleScan);
                                             }
                                         }});
    const auto outcomes = engine->clean(requestFor(engine->scan(), {"asl", "cups"}));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], (PrivilegedLogOutcome{logID("asl"), false, false, 0, "staleScan", std::nullopt}));
    EXPECT_TRUE(outcomes[1].completed);
    EXPECT_EQ(contentsOf(mac.host("/var/log/asl/2024.01.30.asl")), "archive");
    EXPECT_EQ(namesIn(mac.host(kStaging)), Strings{});
}

TEST(RootLogCleanTests, AStagedArchiveThatFailsItsCheckGoesBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    const std::int64_t first = allocatedBytes(mac.put("/var/log/asl/2024.01.29.asl", std::string(5000, '1')));
    mac.put("/var/log/asl/2024.01.30.asl", "second");
    // Going by the expectations, the .29 archive is staged first and .30 second. Failing at
    // "staged 1" sends .30 back while .29 stays removed, so the outcome counts first's bytes and
    // reports a change.
    const auto engine = makeEngine(mac, {.checkpoint = [](std::string_view step) {
                                             if (step == "staged 1") {
                                                 throw PrivilegedOperationError(PrivilegedOperationErrorCode::unsafeEntry);
                                             }
                                         }});
    const auto outcomes = engine->clean(requestFor(engine->scan(), {"asl"}));
    EXPECT_EQ(outcomes, (std::vector<PrivilegedLogOutcome>{{logID("asl"), false, true, first, "unsafeEntry", std::nullopt}}));
    EXPECT_EQ(namesIn(mac.host("/var/log/asl")), Strings{"2024.01.30.asl"});
    EXPECT_EQ(contentsOf(mac.host("/var/log/asl/2024.01.30.asl")), "second");
    EXPECT_EQ(namesIn(mac.host(kStaging)), Strings{});
}

TEST(RootLogCleanTests, AnArchiveThatCannotGoBackStaysForRecovery) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    mac.put("/var/log/asl/2024.01.30.asl", "archive");
    // While the archive is staged, a new file takes its name; then the step fails.
    const auto engine = makeEngine(mac, {.checkpoint = [&](std::string_view step) {
                                             if (step != "staged 0") return;
                                             // The newcomer takes the archive's name, so the
                                             // staged archive cannot go back without overwriting
                                             // it.
                                             mac.put("/var/log/asl/2024.01.30.asl", "newcomer");
                                             throw PrivilegedOperationError(PrivilegedOperationErrorCode::staleScan);
                                         }});
    const auto outcomes = engine->clean(requestFor(engine->scan(), {"asl"}));
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].recoveryPath);
    // changed is false even though the archive now sits only in the recovery folder.
    EXPECT_FALSE(outcomes[0].changed);
    EXPECT_EQ(namesIn(mac.host(*outcomes[0].recoveryPath)), (Strings{"0", "transaction.json"}));
    EXPECT_EQ(contentsOf(mac.host(*outcomes[0].recoveryPath + "/0")), "archive");
    EXPECT_EQ(contentsOf(mac.host("/var/log/asl/2024.01.30.asl")), "newcomer");
    EXPECT_EQ(engine->pendingRecoveries(), Strings{*outcomes[0].recoveryPath});
}

// Plans of up to 512 MiB pass; one block more fails before the staging folder exists.
TEST(RootLogCleanTests, ACleanupMayFreeAtMost512MiB) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    constexpr std::int64_t limit = PrivilegedLogEngine::maximumCleanBytes;
    const auto allocate = [](const std::string& path, std::int64_t bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        // Truncating to 0 and then calling fallocate reserves blocks without writing them, so a
        // file's allocated size can be set again on each attempt.
        const bool done = ::ftruncate(fd, 0) == 0 && ::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0;
        ::close(fd);
        return done;
    };
    for (const bool oneBlockMore : {true, false}) {
        SCOPED_TRACE(oneBlockMore ? "512 MiB and one block" : "512 MiB");
        MacScratch mac;
        CORVANE_REQUIRE_LOG_SCRATCH(mac);
        const std::string first = mac.put("/var/log/asl/2024.01.28.asl", "");
        const std::string second = mac.put("/var/log/asl/2024.01.29.asl", "");
        Strings names = {"2024.01.28.asl", "2024.01.29.asl"};
        // The first file is filled to the engine's per-file maximum.
        if (!allocate(first, PrivilegedLogEngine::maximumFileBytes)) GTEST_SKIP() << "the scratch disk cannot hold 512 MiB";
        // The file system may add a block of its own for the extent tree: aim the second file so
        // that the two together hold exactly 512 MiB.
        std::int64_t wanted = limit - allocatedBytes(first);
        // Suppose first holds F bytes, so wanted starts at limit minus F. If second then holds
        // wanted plus one 4096-byte extent block, the sum overshoots by 4096. wanted drops by 4096
        // and second is reallocated, for up to four tries.
        for (int attempt = 0; attempt < 4 && allocatedBytes(first) + allocatedBytes(second) != limit; ++attempt) {
            if (!allocate(second, wanted)) GTEST_SKIP() << "the scratch disk cannot hold 512 MiB";
            wanted -= allocatedBytes(first) + allocatedBytes(second) - limit;
        }
        // A busy file system may keep moving its own extent blocks; without exactly 512 MiB on
        // disk the case cannot be built.
        if (allocatedBytes(first) + allocatedBytes(second) != limit) GTEST_SKIP() << "512 MiB could not be laid out exactly";
        if (oneBlockMore) {
            names.push_back("2024.01.30.asl");
            // The third file adds one 4096-byte block past the limit.
            ASSERT_TRUE(allocate(mac.put("/var/log/asl/2024.01.30.asl", ""), 4096));
        }
        std::int64_t total = 0;
        for (const auto& name : names) total += allocatedBytes(mac.host("/var/log/asl/" + name));
        if (oneBlockMore) {
            ASSERT_GT(total, limit);
        } else {
            ASSERT_EQ(total, limit);
        }
        const auto engine = makeEngine(mac);
        const auto records = engine->scan();
        ASSERT_EQ(recordOf(records, "asl")->bytes, total);
        if (oneBlockMore) {
            // A plan over the limit is refused with timeLimit: all three files stay and no staging
            // folder is made under /private/var/db.
            EXPECT_EQ(outcomeOf([&] { (void)engine->clean(requestFor(records, {"asl"})); }), "timeLimit");
            EXPECT_EQ(namesIn(mac.host("/var/log/asl")), names);
            EXPECT_EQ(namesIn(mac.host("/private/var/db")), Strings{}) << "refused before the staging folder";
        } else {
            const auto outcomes = engine->clean(requestFor(records, {"asl"}));
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_TRUE(outcomes[0].completed);
            // A plan of exactly the limit frees every archive and reports the full total.
            EXPECT_EQ(outcomes[0].removedBytes, total);
            EXPECT_EQ(namesIn(mac.host("/var/log/asl")), Strings{});
        }
    }
}

// With no staging folder, or an empty one, nothing is pending. A dropped file is listed by its own
// path. A staging folder with the wrong mode, the wrong owner, or one that is a symlink is listed
// as the folder itself. Any pending entry turns canClean off, and a clean with a fresh token is
// refused while the archive stays.
TEST(RootLogCleanTests, EverythingInTheStagingFolderIsPending) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    struct Case {
        std::string label;
        std::function<void(const MacScratch&)> arrange;
        Strings expected;
    };
    const std::string staging = kStaging;
    const std::vector<Case> cases = {
        {"no staging folder", [](const MacScratch&) {}, {}},
        {"an empty staging folder", [&](const MacScratch& m) { m.folder(staging, 0, 0700); }, {}},
        {"a file dropped into it",
         [&](const MacScratch& m) {
             m.folder(staging, 0, 0700);
             m.put(staging + "/dropped", "x");
         },
         {staging + "/dropped"}},
        {"a staging folder open to others", [&](const MacScratch& m) { m.folder(staging, 0, 0755); }, {staging}},
        {"a staging folder of a stranger", [&](const MacScratch& m) { m.folder(staging, kStrangerUID, 0700); }, {staging}},
        {"a staging folder that is a link",
         [&](const MacScratch& m) {
             // The link target is a real 0700 root folder, so only the fact that it is a link is
             // wrong.
             m.folder("/private/var/db/elsewhere", 0, 0700);
             ::symlink("elsewhere", m.host(staging).c_str());
         },
         {staging}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MacScratch mac;
        CORVANE_REQUIRE_LOG_SCRATCH(mac);
        c.arrange(mac);
        mac.put("/var/log/asl/2024.01.30.asl", "archive");
        const auto engine = makeEngine(mac);
        EXPECT_EQ(engine->pendingRecoveries(), c.expected);
        const auto records = engine->scan();
        EXPECT_EQ(recordOf(records, "asl")->canClean, c.expected.empty());
        if (!c.expected.empty()) {
            const PrivilegedLogRequest any({{logID("asl"), newUUIDString()}}, 4);
            EXPECT_EQ(outcomeOf([&] { (void)engine->clean(any); }), "pendingRecovery");
            EXPECT_EQ(contentsOf(mac.host("/var/log/asl/2024.01.30.asl")), "archive");
        }
    }
}

// The daemon stages logs at the top of the Mac root's file system, out of the Mac root's
// owner's reach: her folder at the Mac's staging place neither shows as a pending recovery nor
// blocks cleaning, and a transaction left at the top is listed and blocks every clean.
TEST(RootLogCleanTests, StagingAtTheTopOfTheFileSystemIsOutOfTheOwnersReach) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    // The Mac root and a folder at kStaging holding a stray file are handed to a stranger, as an
    // owner could arrange them.
    ASSERT_EQ(::chown(mac.mac.c_str(), kStrangerUID, kStrangerUID), 0);
    mac.folder(kStaging, kStrangerUID, 0755);
    mac.put(std::string(kStaging) + "/stray", "x", 3600, kStrangerUID);
    mac.put("/var/log/asl/2024.01.28.G80.asl", std::string(6000, 'a'));

    const PrivilegedStagingArea area =
        PrivilegedStagingArea::atFileSystemTop(mac.macRoot(), PrivilegedHostPaths::logStagingFolderName);
    const testing::FolderRemovedAtScopeEnd removeArea{area.path};
    EXPECT_NE(area.path.rfind(mac.mac, 0), 0u) << area.path << " lies inside the Mac root";
    PrivilegedLogEngine::Environment environment;
    environment.macRoot = mac.macRoot();
    // The engine gets the production roots with the fake accounts, the top-level area and a fixed
    // clock; the other hooks are left empty.
    PrivilegedLogEngine engine(PrivilegedLogRoot::production(fakeAccounts()), area, 0, [] { return fixedNow(); }, {}, {},
                               environment);
    EXPECT_EQ(engine.pendingRecoveries(), Strings{});
    const auto outcomes = engine.clean(requestFor(engine.scan(), {"asl"}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].completed) << outcomes[0].error.value_or("");
    EXPECT_EQ(namesIn(mac.host("/var/log/asl")), Strings{});
    // The stranger's stray file is left untouched, and the area ends empty after the successful
    // clean.
    EXPECT_EQ(namesIn(mac.host(kStaging)), Strings{"stray"});
    EXPECT_EQ(namesIn(area.path), Strings{});

    // A folder made directly in the area stands in for a transaction left behind.
    ASSERT_EQ(::mkdir((area.path + "/left").c_str(), 0700), 0);
    EXPECT_EQ(engine.pendingRecoveries(), Strings{area.path + "/left"});
    mac.put("/var/log/asl/2024.01.29.G80.asl", std::string(6000, 'a'));
    // Once the leftover is listed, a new archive does not earn asl a token, so no clean can be
    // requested for it.
    EXPECT_FALSE(recordOf(engine.scan(), "asl")->token);
}

}  // namespace rootLogCleanTests
}  // namespace
}  // namespace corvane::rootlogtest
