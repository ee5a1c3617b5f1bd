// The root log scan on a real ext4 Mac root: which logs give records, what each plans, the
// ownership, mode, link and ACL checks of what would be touched, the limits and the tokens.

#include "RootLogTestSupport.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/PrivilegedWorkYield.h"

namespace corvane::rootlogtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootLogScanTests {

using Strings = std::vector<std::string>;

void layOutLogs(const MacScratch& mac) {
    mac.put("/var/log/asl/2024.01.31.G80.asl", std::string(9000, 'a'));
    mac.put("/var/log/asl/2024.02.01.G80.asl", "today");
    mac.put("/var/log/asl/StoreData", "index");
    mac.put("/var/log/cups/error_log", std::string(5000, 'e'));
    mac.put("/var/log/cups/error_log.1.gz", "gz");
    mac.put("/var/log/cups/error_log.old", "old");
    mac.put("/Library/Logs/Microsoft/autoupdate/install.log", "live");
    mac.put("/Library/Logs/Microsoft/autoupdate/install.log.old.gz", "rotated");
    mac.put("/Library/Logs/Microsoft/install.txt", "text");
    // The crash report folder is group-writable for the analytics group, which the production
    // roots admit for this log only; the second test shows that another group with the same mode
    // makes the log unsafe.
    mac.folder("/Library/Logs/DiagnosticReports", 0, 0775, kAnalyticsGID);
    // old.ips is 61 s old and new.ips 59 s old, and only old.ips is planned below, so the crash
    // report age cutoff lies between the two; notes.txt is a day old yet unplanned, so the name
    // matters as well as the age.
    mac.put("/Library/Logs/DiagnosticReports/old.ips", "old", 61);
    mac.put("/Library/Logs/DiagnosticReports/new.ips", "new", 59);
    mac.put("/Library/Logs/DiagnosticReports/notes.txt", "notes", 86400);
    // An empty live log still gives a record, but with zero bytes, no token and the diagnostic
    // "emptyOrCurrent".
    mac.put("/var/log/system.log", "");
    mac.put("/var/log/wifi.log.3.gz", std::string(3000, 'w'));
}

// The six expected ids are exactly the logs laid out by layOutLogs that hold a file a rule selects
// or an empty live log; every other production log finds nothing and gives no record.
TEST(RootLogScanTests, OnlyExistingLogsGiveRecordsAndEachPlansItsOwnFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    layOutLogs(mac);
    const auto engine = makeEngine(mac);
    const auto records = engine->scan();

    Strings ids;
    for (const auto& record : records) ids.push_back(record.id.rawValue());
    EXPECT_EQ(ids, (Strings{"asl", "cups", "diagnosticReports", "microsoft", "system", "wifiArchive3gz"}))
        << "catalogue order; missing logs give no record";

    // Dereferenced without a check: the ids test above already fails when the record is missing.
    const auto asl = *recordOf(records, "asl");
    EXPECT_TRUE(asl.complete && asl.canClean);
    EXPECT_TRUE(asl.token && isUUIDString(*asl.token));
    // Only the earlier asl archive counts, measured by allocated size rather than length; the
    // archive named for fixedNow's day and StoreData add nothing.
    EXPECT_EQ(asl.bytes, allocatedBytes(mac.host("/var/log/asl/2024.01.31.G80.asl")));
    // The system log is the empty one: zero bytes, complete, not cleanable, no token, diagnostic
    // "emptyOrCurrent".
    EXPECT_EQ(*recordOf(records, "system"),
              (PrivilegedLogRecord{logID("system"), 0, true, false, std::nullopt, "emptyOrCurrent"}));
    EXPECT_TRUE(recordOf(records, "wifiArchive3gz")->canClean);

    struct Case {
        const char* log;
        Strings plans;
    };
    // A live log is truncated and a rotated or dated archive removed; error_log.old, install.txt,
    // StoreData, new.ips and notes.txt match no rule and get no plan.
    const std::vector<Case> cases = {
        {"asl", {"2024.01.31.G80.asl remove"}},
        {"cups", {"error_log truncate", "error_log.1.gz remove"}},
        {"microsoft", {"autoupdate/install.log truncate", "autoupdate/install.log.old.gz remove"}},
        {"diagnosticReports", {"old.ips remove"}},
        {"wifiArchive3gz", {"wifi.log.3.gz remove"}},
        {"system", {}},
    };
    for (const auto& c : cases) {
        // The root is built by hand from the log id and its Mac path, with owner set {0}; the
        // group set holds kAnalyticsGID only for the crash report log, matching the folder's group
        // from layOutLogs.
        const PrivilegedLogRoot root{logID(c.log), logID(c.log).macPath(), {0},
                                     std::string(c.log) == "diagnosticReports" ? std::set<std::uint32_t>{kAnalyticsGID}
                                                                               : std::set<std::uint32_t>{}};
        const auto snapshot = engine->inventory(root);
        EXPECT_EQ(planSummary(snapshot), c.plans) << c.log;
        for (const auto& plan : snapshot.files) {
            // Each plan holds one parent identity per path component, starting with the root:
            // "autoupdate/install.log" has two components, so its identities are the root and
            // autoupdate.
            EXPECT_EQ(plan.parentIdentities.size(), plan.components.size()) << c.log;
            EXPECT_EQ(plan.parentIdentities.front(), snapshot.rootIdentity) << c.log;
            // rfind with position 0 is a prefix test, so this requires the fingerprint to begin
            // with movedFingerprint followed by a colon.
            EXPECT_EQ(plan.fingerprint.rfind(plan.movedFingerprint + ":", 0), 0u) << "the same identity plus the change time";
        }
    }
}

// Whatever a cleanup would touch must pass every check; the whole log is refused otherwise.
TEST(RootLogScanTests, AFileOrFolderThatBreaksARuleMakesItsLogUnsafe) {
    // Each case starts from the same cleanable layout, changes one thing and names the diagnostic
    // it expects. The pairs show that only entries a rule selects, and the folders on their way,
    // are checked: an unselected hard link or symlink leaves the log cleanable.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    struct Case {
        std::string label;
        const char* log;
        std::function<void(const MacScratch&)> arrange;
        std::optional<std::string> diagnostic;  // nullopt: cleanable
    };
    const std::vector<Case> cases = {
        {"a hard-linked archive", "asl",
         [](const MacScratch& m) {
             ::link(m.host("/var/log/asl/2024.01.30.asl").c_str(), m.host("/var/log/asl/2024.01.29.asl").c_str());
         },
         "unsafeEntry"},
        {"a hard-linked file no rule selects", "asl",
         [](const MacScratch& m) { ::link(m.host("/var/log/asl/StoreData").c_str(), m.host("/var/log/asl/.StoreData").c_str()); },
         std::nullopt},
        {"an archive writable by others", "asl",
         [](const MacScratch& m) { ::chmod(m.host("/var/log/asl/2024.01.30.asl").c_str(), 0646); }, "unsafeEntry"},
        {"an archive owned by a stranger", "asl",
         [](const MacScratch& m) { ::chown(m.host("/var/log/asl/2024.01.30.asl").c_str(), kStrangerUID, 0); },
         "unsafeEntry"},
        {"a link named like an old crash report", "diagnosticReports",
         [](const MacScratch& m) {
             // A symlink given a crash report name, so the age and name rules would select it if
             // links were taken.
             const std::string link = m.host("/Library/Logs/DiagnosticReports/passwd.ips");
             ::symlink("/etc/passwd", link.c_str());
             // lutimes sets the link's own times, not those of its target, so the walk sees an old
             // entry.
             const timeval old[2] = {{0, 0}, {0, 0}};  // 1970: old enough for any rule
             ::lutimes(link.c_str(), old);
         },
         "unsafeEntry"},
        {"a link no rule selects", "diagnosticReports",
         [](const MacScratch& m) { ::symlink("/etc/passwd", m.host("/Library/Logs/DiagnosticReports/passwd").c_str()); },
         std::nullopt},
        {"a group-writable log folder", "cups",
         [](const MacScratch& m) { ::chmod(m.host("/var/log/cups").c_str(), 0775); }, "unsafeEntry"},
        {"the analytics group may write crash reports", "diagnosticReports", [](const MacScratch&) {}, std::nullopt},
        {"another group may not", "diagnosticReports",
         [](const MacScratch& m) { ::chown(m.host("/Library/Logs/DiagnosticReports").c_str(), 0, 0); }, "unsafeEntry"},
        {"a subfolder of a stranger", "microsoft",
         [](const MacScratch& m) { m.folder("/Library/Logs/Microsoft/other", kStrangerUID); }, "unsafeEntry"},
        {"a subfolder with an ACL entry", "microsoft",
         [](const MacScratch& m) { setACL("-m u:4242:rx", m.host("/Library/Logs/Microsoft/autoupdate")); }, "unsafeEntry"},
        {"the standard read entry on a dated archive", "asl",
         [](const MacScratch& m) { setACL("-m g:sudo:r", m.host("/var/log/asl/2024.01.30.asl")); }, std::nullopt},
        {"the standard read entry on a live log", "cups",
         [](const MacScratch& m) { setACL("-m g:sudo:r", m.host("/var/log/cups/error_log")); }, "unsafeEntry"},
        {"the standard read entry on a cups archive", "cups",
         [](const MacScratch& m) { setACL("-m g:sudo:r", m.host("/var/log/cups/error_log.2")); }, "unsafeEntry"},
        {"another ACL entry on a dated archive", "asl",
         [](const MacScratch& m) { setACL("-m u:4242:r", m.host("/var/log/asl/2024.01.30.asl")); }, "unsafeEntry"},
        {"a log folder that is a link", "cups",
         [](const MacScratch& m) {
             ::rename(m.host("/var/log/cups").c_str(), m.host("/var/log/cups.real").c_str());
             ::symlink("cups.real", m.host("/var/log/cups").c_str());
         },
         std::strerror(ELOOP)},
        {"a single-file log that is a link", "install",
         [](const MacScratch& m) { ::symlink("system.log", m.host("/var/log/install.log").c_str()); }, "unsafeEntry"},
    };
    // A fresh scratch root for every case, so one arrangement cannot leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MacScratch mac;
        CORVANE_REQUIRE_LOG_SCRATCH(mac);
        mac.put("/var/log/asl/2024.01.30.asl", "archive");
        mac.put("/var/log/asl/StoreData", "index");
        mac.put("/var/log/cups/error_log", "live");
        mac.put("/var/log/cups/error_log.2", "rotated");
        mac.put("/var/log/system.log", "system");
        mac.put("/Library/Logs/Microsoft/autoupdate/install.log", "live");
        // The analytics-group case changes nothing, which shows that this baseline is cleanable as
        // it stands.
        mac.folder("/Library/Logs/DiagnosticReports", 0, 0775, kAnalyticsGID);
        mac.put("/Library/Logs/DiagnosticReports/old.ips", "old", 3600);
        c.arrange(mac);
        const auto record = recordOf(makeEngine(mac)->scan(), c.log);
        ASSERT_TRUE(record);
        // A failing check leaves the record present but not complete, not cleanable and without a
        // token. A log folder that is a link yields the text of ELOOP, the error an open that
        // refuses to follow a final link reports.
        EXPECT_EQ(record->diagnostic, c.diagnostic);
        EXPECT_EQ(record->canClean, !c.diagnostic.has_value());
        EXPECT_EQ(record->complete, !c.diagnostic.has_value());
        EXPECT_EQ(record->token.has_value(), !c.diagnostic.has_value());
    }
}

TEST(RootLogScanTests, LimitsEndTheLogsInventory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    struct Case {
        std::string label;
        const char* log;
        std::function<void(const MacScratch&)> arrange;
        std::optional<std::string> diagnostic;
    };
    // Puts deep.log under `levels` folders named d below the nested log: 31 levels pass and 32
    // give "unsafeEntry", so the depth limit lies between them.
    const auto nest = [](const MacScratch& m, int levels) {
        std::string path = "/Library/Logs/Microsoft";
        for (int i = 0; i < levels; ++i) path += "/d";
        m.put(path + "/deep.log", "deep");
    };
    // truncate extends an empty file to `size` without writing data, so a 256 MiB file costs the
    // scratch disk almost nothing.
    const auto sparse = [](const MacScratch& m, const std::string& path, off_t size) {
        m.put(path, "");
        ASSERT_EQ(::truncate(m.host(path).c_str(), size), 0);
    };
    // A selected file of exactly maximumFileBytes is accepted and one byte more ends the inventory
    // with "timeLimit", for a folder log and a single-file log alike. An oversized file that no
    // rule selects is ignored.
    const std::vector<Case> cases = {
        {"a file of 256 MiB", "cups",
         [&](const MacScratch& m) { sparse(m, "/var/log/cups/error_log", PrivilegedLogEngine::maximumFileBytes); },
         std::nullopt},
        {"a file of 256 MiB and one byte", "cups",
         [&](const MacScratch& m) { sparse(m, "/var/log/cups/error_log", PrivilegedLogEngine::maximumFileBytes + 1); },
         "timeLimit"},
        {"a single file of 256 MiB and one byte", "wifi",
         [&](const MacScratch& m) { sparse(m, "/var/log/wifi.log", PrivilegedLogEngine::maximumFileBytes + 1); },
         "timeLimit"},
        {"a big file no rule selects", "cups",
         [&](const MacScratch& m) { sparse(m, "/var/log/cups/error_log.old", PrivilegedLogEngine::maximumFileBytes + 1); },
         std::nullopt},
        {"31 folders deep", "microsoft", [&](const MacScratch& m) { nest(m, 31); }, std::nullopt},
        {"32 folders deep", "microsoft", [&](const MacScratch& m) { nest(m, 32); }, "unsafeEntry"},
        {"a name that is not UTF-8", "cups", [](const MacScratch& m) { m.put("/var/log/cups/x\xff", "x"); },
         "unsafeEntry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MacScratch mac;
        CORVANE_REQUIRE_LOG_SCRATCH(mac);
        // Baseline live logs, so the cups and nested log records exist in every case.
        mac.put("/var/log/cups/access_log", "live");
        mac.put("/Library/Logs/Microsoft/install.log", "live");
        c.arrange(mac);
        const auto record = recordOf(makeEngine(mac)->scan(), c.log);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->diagnostic, c.diagnostic);
        EXPECT_EQ(record->complete, !c.diagnostic.has_value());
    }
}

// Between entries the walk gives way to the waiting work its caller lets run, and that time is
// not the walk's: entries that each wait 40 s for others' work still fit its 30 s.
TEST(RootLogScanTests, AWalkGivesWayBetweenEntriesOnOthersTime) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    // Ten old asl archives, one entry each for the walk to give way after.
    for (int i = 0; i < 10; ++i) mac.put("/var/log/asl/2024.01." + std::to_string(10 + i) + ".G80.asl", "old");
    double clock = 1000;
    int yields = 0;
    // Each yield advances the fake uptime by 40 s and reports the same 40 s as spent on others'
    // work. After ten yields the clock reads 1400, yet the record is expected complete, so only
    // the walk's own time counts against its limit.
    const privilegedwork::YieldScope others([&] {
        ++yields;
        clock += 40;
        return 40.0;
    });
    const auto record = recordOf(makeEngine(mac, {.uptime = [&] { return clock; }})->scan(), "asl");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->diagnostic, std::nullopt);
    EXPECT_TRUE(record->complete);
    EXPECT_EQ(yields, 10);
}

TEST(RootLogScanTests, TheReplyHoldsAtMost128Records) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    // Two hundred single-file wifi logs, more than maximumRecords, so the reply is cut at that
    // count.
    for (int n = 0; n < 100; ++n) {
        mac.put("/var/log/wifi.log." + std::to_string(n), "w");
        mac.put("/var/log/wifi.log." + std::to_string(n) + ".gz", "w");
    }
    const auto records = makeEngine(mac)->scan();
    EXPECT_EQ(records.size(), PrivilegedLogID::maximumRecords);
}

TEST(RootLogScanTests, AnythingInTheStagingFolderBlocksEveryToken) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    mac.put("/var/log/asl/2024.01.30.asl", "archive");
    mac.put("/var/log/cups/error_log", "live");
    // A root-owned leftover in a closed staging folder.
    mac.put(std::string(kStaging) + "/left-over", "x", 0, 0, 0600);
    ::chmod(mac.host(kStaging).c_str(), 0700);
    const auto records = makeEngine(mac)->scan();
    ASSERT_EQ(records.size(), 2u);
    // Measurement goes on, so each record is complete with its bytes, but no log gets a token
    // while recovery is pending.
    for (const auto& record : records) {
        EXPECT_TRUE(record.complete);
        EXPECT_GT(record.bytes, 0);
        EXPECT_FALSE(record.canClean);
        EXPECT_EQ(record.diagnostic, "pendingRecovery");
    }
}

TEST(RootLogScanTests, EveryScanIssuesNewTokensAndVoidsTheOldOnes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_LOG_SCRATCH(mac);
    mac.put("/var/log/asl/2024.01.30.asl", "archive");
    const auto engine = makeEngine(mac);
    // Two scans in a row on one engine; the second must replace the first scan's tokens.
    const auto first = engine->scan();
    const auto second = engine->scan();
    EXPECT_NE(recordOf(first, "asl")->token, recordOf(second, "asl")->token);
    try {
        (void)engine->clean(requestFor(first, {"asl"}));
        ADD_FAILURE() << "an old token was accepted";
    } catch (const PrivilegedOperationError& error) {
        EXPECT_EQ(error.rawValue(), "staleScan");
    }
    // The archive's contents are unchanged, so the refused clean removed nothing.
    EXPECT_EQ(contentsOf(mac.host("/var/log/asl/2024.01.30.asl")), "archive");
}

}  // namespace rootLogScanTests
}  // namespace
}  // namespace corvane::rootlogtest
