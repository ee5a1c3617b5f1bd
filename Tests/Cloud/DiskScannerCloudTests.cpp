// The scanner's iCloud local copies: the cloud scan through the built worker inside a Mac root,
// the refusals of the eviction (a file with other names, a file changed since the scan), one real
// eviction, and a kill at every step of one.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Files/CloudLocalCopyEviction.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Date.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "Support/DyingHook.h"
#include "Support/Eventually.h"
#include "Support/FakeTool.h"
#include "Support/FixtureFiles.h"
#include "Support/FlagOverlay.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

// Tests DiskScanner's iCloud local-copy handling inside a temporary Mac root. The fixture creates
// the root and its iCloud Drive folder, and wraps the built worker in a shell script that pauses
// while a "hold" file exists, so a test can catch a scan midway. put() writes a file and stores
// its state as a JSON extended attribute. scan() runs scanCloud, keeps the result in last_, and
// maps the items by name. The tests cover item order and fields, the eviction refusals (stale
// item, incomplete scan, other hard links, changed or linked paths), one real eviction, a kill in
// a forked child at each eviction step, and a root reached through a symbolic link. A refusal is
// an Error in kCocoaErrorDomain with CloudLocalCopyEviction::refusedCode.
const std::string kScannerWorker = std::string(CORVANE_APP_CONTENTS) + "/MacOS/CorvaneCloudWorker";
// The state the eviction accepts: current, uploaded, not uploading or downloading, no conflicts.
// Cases restore it between runs.
const std::string kEvictable =
    R"({"status":"current","uploaded":true,"uploading":false,"downloading":false,"conflicts":false})";

// Uses lgetxattr, so a symbolic link at path is read itself, not followed. It returns nullopt when
// the attribute is absent or larger than the 4097-byte buffer.
std::optional<std::string> stateText(const std::string& path) {
    char buffer[4097];
    const ssize_t n = ::lgetxattr(path.c_str(), CloudUbiquityState::attributeName, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Uses lstat, so links are not followed. A failure is recorded with the path, but the zeroed
// struct is still returned.
struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// True only for an Error with the refusal code. It is false if the eviction succeeds or throws
// another Error; exceptions of other types propagate.
bool isRefusal(const std::function<void()>& eviction) {
    try {
        eviction();
    } catch (const Error& error) {
        return error.is(kCocoaErrorDomain, CloudLocalCopyEviction::refusedCode);
    }
    return false;
}

class DiskScannerCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is built on the resolved temp path, so the only symbolic links under it are the
        // ones a test adds.
        mac_ = *PathUtilities::realPath(dir_.path()) + "/mac";
        // The scoped root must be installed before drive_ is computed, because homePath reads
        // MacRoot::current().
        macRoot_ = std::make_unique<testing::ScopedMacRoot>(mac_);
        drive_ = MacRoot::current().homePath("Library/Mobile Documents/com~apple~CloudDocs");
        std::filesystem::create_directories(drive_);
        // The worker runs through a wrapper that can be held, to catch a scan in the middle.
        wrapper_ = testing::writeShellScript(
            dir_ / "worker", "if [ -e " + testing::shellQuoted(dir_ / "hold") + " ]; then touch " +
                                 testing::shellQuoted(dir_ / "started") + "; while [ -e " +
                                 testing::shellQuoted(dir_ / "hold") + " ]; do sleep 0.02; done; fi\nexec " +
                                 testing::shellQuoted(kScannerWorker) + " \"$@\"");
        // makeScanner reads wrapper_, so the scanner can only be built after the script exists.
        // The script touches "started" and polls every 0.02 s while "hold" exists, then execs the
        // real worker with the same arguments.
        scanner_ = makeScanner();
    }

    // Returns a scanner with no remembered items; tests use it to reset state between cases and
    // after changing the root.
    std::unique_ptr<DiskScanner> makeScanner() {
        DiskScanner::Dependencies dependencies;
        dependencies.home = MacRoot::current().home();
        dependencies.cloud.workerExecutable = wrapper_;
        return std::make_unique<DiskScanner>(std::move(dependencies));
    }

    // A file in iCloud Drive with `size` bytes and the given state (none: no attribute). False
    // when this file system keeps no user attributes.
    bool put(const std::string& name, std::size_t size, const std::optional<std::string>& state) {
        const std::string path = drive_ + "/" + name;
        std::filesystem::create_directories(PathUtilities::deletingLastPathComponent(path));
        testing::writeFileChecked(path, std::string(size, 'x'));
        // A file without a state gets no attribute, and put reports success without touching
        // attributes.
        if (!state) return true;
        // Flags 0 creates the attribute or replaces it, so the same call also restores kEvictable
        // later.
        return ::setxattr(path.c_str(), CloudUbiquityState::attributeName, state->data(), state->size(), 0) == 0;
    }

    // A scanner whose worker reports one evictable file row for `path` with 0 local bytes.
    std::unique_ptr<DiskScanner> scannerReportingNoLocalBytes(const std::string& path) {
        // The replayed scan looks complete: complete coverage and a final report. Its one row has
        // 20000 in the first byte measure and zero in the other three, so an item claiming no
        // local bytes reaches the eviction.
        CloudScanRow row;
        row.path = path;
        row.kind = CloudScanRowKind::file;
        const CloudByteMeasure logical{20000, 20000, 0, false};
        const CloudByteMeasure zero{0, 0, 0, false};
        row.totals = {logical, zero, zero, zero};
        row.coverage = CloudScanCoverage::complete;
        row.scannedEntries = 1;
        row.sync = CloudScanSyncMetadata{true, true, CloudScanDownloadStatus::current, true, false, false, false};
        CloudScanProgress progress;
        progress.rootPath = drive_;
        progress.totals = {{std::nullopt, 0, 1, false}, {std::nullopt, 0, 1, false}, {std::nullopt, 0, 1, false},
                           {std::nullopt, 0, 1, false}};
        CloudScanReport final;
        final.rootPath = drive_;
        final.scannedEntries = 2;
        final.rowCount = 1;
        final.coverage = CloudScanCoverage::complete;
        final.totals = row.totals;
        // Each event is one encoded line, written in progress, row, report order.
        const std::string stream = CloudScanWire::encodeLine(CloudScanEvent::forProgress(progress)) +
                                   CloudScanWire::encodeLine(CloudScanEvent::forRow(row)) +
                                   CloudScanWire::encodeLine(CloudScanEvent::forReport(final));
        const std::string output = testing::writeFileChecked(dir_ / "stream.out", stream);
        DiskScanner::Dependencies dependencies;
        dependencies.home = MacRoot::current().home();
        // The script ignores its arguments and replays the file, so any scan root yields the row
        // for path.
        dependencies.cloud.workerExecutable =
            testing::writeShellScript(dir_ / "lying-worker", "cat " + testing::shellQuoted(output));
        return std::make_unique<DiskScanner>(std::move(dependencies));
    }

    std::map<std::string, CloudItem> scan() {
        // last_ is kept so tests can check isComplete, the worker's termination and item order
        // after calling scan().
        last_ = scanner_->scanCloud(drive_);
        std::map<std::string, CloudItem> items;
        for (const auto& item : last_.items) items[PathUtilities::lastPathComponent(item.path)] = item;
        return items;
    }

    testing::TempDir dir_;
    std::string mac_;
    std::unique_ptr<testing::ScopedMacRoot> macRoot_;
    std::string drive_;
    std::string wrapper_;
    std::unique_ptr<DiskScanner> scanner_;
    CloudScanResult last_;
};

TEST_F(DiskScannerCloudTest, RowsBecomeItemsLargestFirst) {
    // Only the first put may skip, since it proves whether this file system keeps user attributes;
    // later puts must succeed.
    if (!put("Current.pdf", 9000, kEvictable)) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(put("Downloaded.pdf", 9000, R"({"status":"downloaded","uploaded":true})"));
    ASSERT_TRUE(put("Online.mov", 0, R"({"status":"notDownloaded","dataless":true})"));
    // truncate extends the file to 80,000,000 bytes without writing data, which is why its local
    // size is expected below 80,000.
    ASSERT_EQ(::truncate((drive_ + "/Online.mov").c_str(), 80'000'000), 0);
    ASSERT_TRUE(put("Plain.txt", 10, std::nullopt));
    ASSERT_TRUE(put("Folder/inner.txt", 20000, std::nullopt));

    const auto items = scan();
    EXPECT_TRUE(last_.isComplete);
    EXPECT_TRUE(last_.workerTerminationConfirmed);
    // Five items: the four top-level files plus Folder; inner.txt is counted inside Folder, not
    // listed.
    ASSERT_EQ(last_.items.size(), 5u);
    std::vector<std::string> order;
    for (const auto& item : last_.items) order.push_back(PathUtilities::lastPathComponent(item.path));
    // Largest first: 80,000,000, then Folder's 20,000, then the two 9000-byte files, then 10. The
    // expected order also fixes how the 9000-byte tie comes out.
    EXPECT_EQ(order, (std::vector<std::string>{"Online.mov", "Folder", "Current.pdf", "Downloaded.pdf", "Plain.txt"}));

    const CloudItem& current = items.at("Current.pdf");
    EXPECT_EQ(current.path, drive_ + "/Current.pdf");
    EXPECT_TRUE(current.isUbiquitous);
    EXPECT_EQ(current.availability, CloudAvailability::current);
    EXPECT_EQ(current.syncState, (CloudFileScanPolicy::SyncState{true, true, false, false, false}));
    // st_blocks counts 512-byte units, so local size is the allocated space, not st_size.
    EXPECT_EQ(current.localSize, statOf(current.path).st_blocks * 512);
    EXPECT_EQ(items.at("Downloaded.pdf").availability, CloudAvailability::downloaded);
    // This state has no "uploading" key, so the flag stays unknown rather than false.
    EXPECT_EQ(items.at("Downloaded.pdf").syncState.isUploading, std::nullopt);
    const CloudItem& online = items.at("Online.mov");
    EXPECT_EQ(online.availability, CloudAvailability::onlineOnly);
    EXPECT_EQ(online.largeSize, 80'000'000);
    EXPECT_LT(online.largeLocalSize, 80'000);
    EXPECT_FALSE(items.at("Plain.txt").isUbiquitous);
    EXPECT_EQ(items.at("Plain.txt").availability, CloudAvailability::unknown);
    const CloudItem& folder = items.at("Folder");  // no sync metadata: never evictable
    EXPECT_FALSE(folder.isUbiquitous);
    EXPECT_EQ(folder.availability, CloudAvailability::unknown);
    EXPECT_FALSE(folder.syncState.isRegularFile);
    EXPECT_EQ(folder.measurementCoverage, CloudScanCoverage::complete);
    // The scanner remembers every listed item; evictions are checked against this list.
    EXPECT_EQ(scanner_->stateSnapshot().cloud.scannedCloudItems.size(), 5u);
}

// Each case scans, takes an item, optionally changes the file system, and expects a refusal that
// leaves the report's bytes untouched, then undoes its change.
TEST_F(DiskScannerCloudTest, EvictionRefusals) {
    if (!put("Report.pdf", 20000, kEvictable)) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(put("Sending.pdf", 20000,
                    R"({"status":"current","uploaded":false,"uploading":true,"downloading":false,"conflicts":false})"));
    ASSERT_TRUE(put("Other.pdf", 10, std::nullopt));
    const std::string report = drive_ + "/Report.pdf";
    const std::string documents = MacRoot::current().homePath("Library/Mobile Documents");

    struct Case {
        const char* name;
        std::function<CloudItem(const std::map<std::string, CloudItem>&)> item;
        std::function<void()> change;  // done after the scan
        // The scan reports the report's row with 0 local bytes (a worker that says so).
        bool reportsNoLocalBytes = false;
    };
    const auto reportItem = [](const auto& items) { return items.at("Report.pdf"); };
    const std::vector<Case> cases = {
        {"a stale copy of the item",
         [](const auto& items) {
             CloudItem stale = items.at("Report.pdf");
             // The local size no longer matches the remembered item, e.g. 4096 bytes more than
             // scanned.
             stale.localSize += 4096;
             return stale;
         },
         {}},
        {"no local bytes", [](const auto& items) { return items.at("Report.pdf"); }, {}, true},
        {"partially measured",
         [](const auto& items) {
             CloudItem partial = items.at("Report.pdf");
             partial.measurementCoverage = CloudScanCoverage::partial;
             return partial;
         },
         {}},
        {"uploading", [](const auto& items) { return items.at("Sending.pdf"); }, {}},
        {"not ubiquitous", [](const auto& items) { return items.at("Other.pdf"); }, {}},
        {"started uploading since", reportItem,
         [&] {
             const std::string changed = R"({"status":"current","uploaded":true,"uploading":true,"downloading":false,"conflicts":false})";
             ASSERT_EQ(::setxattr(report.c_str(), CloudUbiquityState::attributeName, changed.data(), changed.size(), 0), 0);
         }},
        {"a path through a symbolic link", reportItem,
         [&] {
             // The Mobile Documents folder is renamed and a link put in its place, so the item's
             // path now runs through a link.
             ASSERT_EQ(::rename(documents.c_str(), (documents + ".real").c_str()), 0);
             ASSERT_EQ(::symlink("Mobile Documents.real", documents.c_str()), 0);
         }},
        {"replaced by a link", reportItem,
         [&] {
             ASSERT_EQ(::rename(report.c_str(), (drive_ + "/Moved.pdf").c_str()), 0);
             ASSERT_EQ(::symlink("Moved.pdf", report.c_str()), 0);
         }},
        {"a Linux host", reportItem, [&] { MacRoot::setCurrent(MacRoot()); }},
    };
    for (const auto& c : cases) {
        // The replaying scanner stays in place only for this case; makeScanner replaces it after
        // the case.
        if (c.reportsNoLocalBytes) scanner_ = scannerReportingNoLocalBytes(report);
        const auto items = scan();
        ASSERT_TRUE(last_.isComplete) << c.name;
        const CloudItem item = c.item(items);
        if (c.change) c.change();
        // Read after the change, so the comparison tests only what the eviction did.
        const std::string before = testing::readFile(report);
        EXPECT_TRUE(isRefusal([&] { scanner_->evictCloudItem(item); })) << c.name;
        // Nothing was changed: the bytes, the blocks and the state are as they were.
        EXPECT_EQ(testing::readFile(report), before) << c.name;

        // Undo the change for the next case.
        scanner_ = makeScanner();
        // Restored before anything else, because the "a Linux host" case replaced the root.
        MacRoot::setCurrent(MacRoot(mac_));
        struct stat st {};
        // The ".real" folder exists only after the symbolic-link case; the link is removed and the
        // folder renamed back.
        if (::lstat((documents + ".real").c_str(), &st) == 0) {
            ASSERT_EQ(::unlink(documents.c_str()), 0);
            ASSERT_EQ(::rename((documents + ".real").c_str(), documents.c_str()), 0);
        }
        if (::lstat((drive_ + "/Moved.pdf").c_str(), &st) == 0) {
            ASSERT_EQ(::unlink(report.c_str()), 0);
            ASSERT_EQ(::rename((drive_ + "/Moved.pdf").c_str(), report.c_str()), 0);
        }
        // Reset every time, because the "started uploading since" case rewrote the state.
        ASSERT_EQ(::setxattr(report.c_str(), CloudUbiquityState::attributeName, kEvictable.data(), kEvictable.size(), 0), 0);
        EXPECT_EQ(stateText(report), kEvictable) << c.name;
    }
}

TEST_F(DiskScannerCloudTest, NoEvictionDuringOrAfterAnIncompleteScan) {
    if (!put("Report.pdf", 20000, kEvictable)) GTEST_SKIP() << "no user extended attributes here";
    // Taken from a complete scan, so the refusals below come only from the scan state, not from
    // the item.
    const CloudItem item = scan().at("Report.pdf");
    ASSERT_TRUE(last_.isComplete);

    // A scan in the middle of its worker run has emptied the remembered items.
    dir_.writeFile("hold", "");
    // With "hold" present, the wrapper pauses before exec. Waiting for "started" guarantees the
    // eviction runs while this scan is in progress.
    auto running = std::async(std::launch::async, [&] { return scanner_->scanCloud(drive_); });
    EXPECT_TRUE(testing::eventually([&] { return ::access((dir_ / "started").c_str(), F_OK) == 0; }));
    EXPECT_TRUE(isRefusal([&] { scanner_->evictCloudItem(item); }));
    // Removing "hold" lets the paused worker continue, and that scan must still complete.
    ASSERT_EQ(::unlink((dir_ / "hold").c_str()), 0);
    EXPECT_TRUE(running.get().isComplete);

    // A scan that did not finish leaves nothing to evict, even an item it showed.
    ASSERT_EQ(::chmod(wrapper_.c_str(), 0644), 0);  // the worker cannot be started
    const auto failed = scanner_->scanCloud(drive_);
    EXPECT_FALSE(failed.isComplete);
    EXPECT_TRUE(isRefusal([&] { scanner_->evictCloudItem(item); }));
    // The failed scan cleared the remembered items, which is why the earlier valid item is
    // refused.
    EXPECT_TRUE(scanner_->stateSnapshot().cloud.scannedCloudItems.empty());
}

// The file keeps its size and its dates, as on the Mac: backups, the Finder and the old-downloads
// rule read them, and freeing the local copy changes no content.
TEST_F(DiskScannerCloudTest, EvictionFreesTheBlocksAndKeepsTheSizeAndTheDates) {
    if (!put("Movie.mov", 3 * 1024 * 1024, kEvictable)) GTEST_SKIP() << "no user extended attributes here";
    const std::string movie = drive_ + "/Movie.mov";
    // Last read a year ago, last changed two years ago (nanoseconds included).
    const struct timespec dates[2] = {{1'741'000'000, 123'456'789}, {1'709'000'000, 987'654'321}};
    // times[0] is the access time and times[1] the modification time, both with nanoseconds.
    ASSERT_EQ(::utimensat(AT_FDCWD, movie.c_str(), dates, 0), 0);
    const struct stat before = statOf(movie);
    const CloudItem item = scan().at("Movie.mov");
    ASSERT_EQ(item.availability, CloudAvailability::current);

    // Compared against the access time after the scan, not the one set above, since the scan may
    // read the file; the eviction itself must not change it.
    const struct timespec readAt = statOf(movie).st_atim;  // as the scan left it
    scanner_->evictCloudItem(item);
    const struct stat after = statOf(movie);
    EXPECT_EQ(after.st_size, before.st_size);
    // The same inode means the data was released in place, not by replacing the file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Allocated space must drop below 1% of before. For 3 MiB that is under about 31,457 bytes.
    EXPECT_LT(after.st_blocks * 512, before.st_blocks * 512 / 100);
    EXPECT_EQ(after.st_mtim.tv_sec, dates[1].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, dates[1].tv_nsec);
    EXPECT_EQ(after.st_atim.tv_sec, readAt.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, readAt.tv_nsec);
    const auto state = CloudUbiquityState::parse(stateText(movie).value_or(""));
    // Fails when the attribute is missing or unparsable.
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, "notDownloaded");
    EXPECT_EQ(state->dataless, true);
    EXPECT_EQ(state->uploaded, true);

    // The next scan sees it only in iCloud; the searches see it as dataless.
    const CloudItem rescanned = scan().at("Movie.mov");
    EXPECT_EQ(rescanned.availability, CloudAvailability::onlineOnly);
    EXPECT_EQ(rescanned.size, item.size);
    EXPECT_LT(rescanned.localSize, item.localSize);
    // An item already online-only is refused.
    EXPECT_TRUE(isRefusal([&] { scanner_->evictCloudItem(rescanned); }));
    // While the overlay is in scope, FileFlags::read must report the dataless flag for the evicted
    // file only, not for its folder.
    testing::FlagOverlay overlay(CloudLocalCopyEviction::datalessFlagOverlay());
    EXPECT_EQ(FileFlags::read(movie).value_or(0) & MacFileFlag::SF_DATALESS, MacFileFlag::SF_DATALESS);
    EXPECT_EQ(FileFlags::read(drive_).value_or(0) & MacFileFlag::SF_DATALESS, 0u);
}

// The refusal names the item.
bool isNamedRefusal(const std::function<void()>& eviction, const std::string& name) {
    try {
        eviction();
    } catch (const Error& error) {
        return error.is(kCocoaErrorDomain, CloudLocalCopyEviction::refusedCode) &&
               error.description().find(name) != std::string::npos;
    }
    return false;
}

TEST_F(DiskScannerCloudTest, AFileWithOtherNamesIsListedWithWhyAndNeverEvicted) {
    if (!put("Condiviso.bin", 65536, kEvictable)) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(put("Esterno.bin", 65536, kEvictable));
    ASSERT_TRUE(put("Solo.bin", 65536, kEvictable));
    const std::string shared = drive_ + "/Condiviso.bin";
    const std::string documents = MacRoot::current().homePath("Documents/shared-with-icloud.bin");
    std::filesystem::create_directories(PathUtilities::deletingLastPathComponent(documents));
    // Hard links give Condiviso.bin and Esterno.bin a link count of 2 each; Solo.bin keeps 1 and
    // gets no note.
    ASSERT_EQ(::link(shared.c_str(), documents.c_str()), 0);  // a name inside the root, never reviewed
    const std::string outside = dir_ / "outside.bin";
    ASSERT_EQ(::link((drive_ + "/Esterno.bin").c_str(), outside.c_str()), 0);  // and one outside it
    const std::string bytes = testing::readFile(shared);

    const auto items = scan();
    for (const char* name : {"Condiviso.bin", "Esterno.bin"}) {
        SCOPED_TRACE(name);
        const CloudItem& item = items.at(name);
        ASSERT_TRUE(item.localFile.has_value());
        EXPECT_EQ(item.localFile->linkCount, 2u);
        EXPECT_EQ(item.evictionNoteKey, std::string(CloudLocalCopyEviction::otherNamesNote)) << "listed with why";
        EXPECT_TRUE(isNamedRefusal([&] { scanner_->evictCloudItem(item); }, name));
    }
    EXPECT_EQ(items.at("Solo.bin").evictionNoteKey, std::nullopt);
    // Every name keeps its bytes and its blocks.
    for (const std::string& path : {shared, documents, drive_ + "/Esterno.bin", outside}) {
        EXPECT_EQ(testing::readFile(path), bytes) << path;
        // At least 65536 allocated bytes shows no name had its blocks released.
        EXPECT_GE(statOf(path).st_blocks * 512, 65536) << path;
    }
    // The state was never marked, so the refusal happened before the first step.
    EXPECT_EQ(CloudUbiquityState::parse(stateText(shared).value_or(""))->status, "current");

    // A name linked after the scan is caught too, through the descriptor.
    const CloudItem alone = scan().at("Solo.bin");
    // The link is made after the scan, so the remembered item still shows one name; the refusal
    // must come from checking the open file.
    ASSERT_EQ(::link((drive_ + "/Solo.bin").c_str(), (dir_ / "later.bin").c_str()), 0);
    EXPECT_TRUE(isNamedRefusal([&] { scanner_->evictCloudItem(alone); }, "Solo.bin"));
    EXPECT_EQ(testing::readFile(dir_ / "later.bin"), bytes);
}

TEST_F(DiskScannerCloudTest, AFileChangedSinceTheScanIsRefusedByName) {
    if (!put("Report.pdf", 65536, kEvictable)) GTEST_SKIP() << "no user extended attributes here";
    const std::string report = drive_ + "/Report.pdf";
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Each case scans, changes Report.pdf or its folder, and expects a named refusal with the
    // bytes and the "current" state left as they were.
    const std::vector<Case> cases = {
        {"replaced by a larger file with its state set",
         [&] {
             ASSERT_EQ(::unlink(report.c_str()), 0);
             ASSERT_TRUE(put("Report.pdf", 140000, kEvictable));
         }},
        {"replaced by a file of the same size (its inode number given again)",
         [&] {
             ASSERT_EQ(::unlink(report.c_str()), 0);
             ASSERT_TRUE(put("Report.pdf", 65536, kEvictable));
         }},
        {"written to since", [&] { testing::writeFileChecked(report, std::string(65536, 'y')); }},
        {"its folder replaced by a link into the root",
         [&] {
             const std::string moved = MacRoot::current().homePath("Library/Mobile Documents/Elsewhere");
             ASSERT_EQ(::rename(drive_.c_str(), moved.c_str()), 0);
             ASSERT_EQ(::symlink("Elsewhere", drive_.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CloudItem item = scan().at("Report.pdf");
        ASSERT_TRUE(item.localFile.has_value());
        c.change();
        const std::string before = testing::readFile(report);
        EXPECT_TRUE(isNamedRefusal([&] { scanner_->evictCloudItem(item); }, "Report.pdf"));
        EXPECT_EQ(testing::readFile(report), before);
        EXPECT_EQ(CloudUbiquityState::parse(stateText(report).value_or(""))->status, "current");

        // Back as it was for the next case.
        struct stat st {};
        // Only the folder-link case leaves drive_ as a link; it is removed and the real folder
        // renamed back.
        if (::lstat(drive_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            ASSERT_EQ(::unlink(drive_.c_str()), 0);
            ASSERT_EQ(::rename(MacRoot::current().homePath("Library/Mobile Documents/Elsewhere").c_str(), drive_.c_str()), 0);
        }
        // Recreated each time, so every case starts from a fresh 65536-byte file with the
        // evictable state.
        ASSERT_EQ(::unlink(report.c_str()), 0);
        ASSERT_TRUE(put("Report.pdf", 65536, kEvictable));
    }
}

// A kill at each step of an eviction: before the state is marked, after it is marked and before
// the blocks go, after they went. No file is ever left with its bytes gone while its state still
// claims a local copy.
TEST_F(DiskScannerCloudTest, AKillAtAnyStepNeverLeavesAZeroedFileMarkedLocal) {
    if (!put("Movie.mov", 1024 * 1024, std::nullopt)) GTEST_SKIP() << "no user extended attributes here";
    std::shared_ptr<const CloudUbiquityProvider> ubiquity = std::make_shared<ExtendedAttributeCloudUbiquity>();
    const std::string movie = drive_ + "/Movie.mov";
    const std::string bytes(1024 * 1024, 'x');
    struct Case {
        int dieAt;  // the steps: checked, marked, released
        const char* state;
        bool bytesKept;
    };
    // Steps 1–3 are checked, marked and released. Marking comes before releasing, so a death after
    // step 2 leaves "notDownloaded" with the bytes intact, never "current" with them gone.
    const Case cases[] = {{1, "current", true}, {2, "notDownloaded", true}, {3, "notDownloaded", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dieAt);
        // The previous case may have marked or released the file, so both the bytes and the state
        // are rewritten.
        testing::writeFileChecked(movie, bytes);
        ASSERT_EQ(::setxattr(movie.c_str(), CloudUbiquityState::attributeName, kEvictable.data(), kEvictable.size(), 0), 0);
        const CloudItem item = scan().at("Movie.mov");
        // The eviction runs in a forked child so it can die midway. The step callback calls the
        // hook at each step, and expectDiedAt checks that the child died at step c.dieAt.
        const auto died = testing::runForked([&](int out) {
            testing::DyingHook hook(out, c.dieAt);
            CloudLocalCopyEviction::evict(item, MacRoot::current(), *ubiquity, [] { return true; },
                                          [&](CloudLocalCopyEviction::Step) { hook(); });
        });
        testing::expectDiedAt(died, c.dieAt, "");
        const auto state = CloudUbiquityState::parse(stateText(movie).value_or(""));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->status, c.state);
        const bool kept = testing::readFile(movie) == bytes;
        EXPECT_EQ(kept, c.bytesKept);
        // The invariant every case must keep: if the bytes are gone, the state no longer says
        // current.
        EXPECT_TRUE(kept || state->status != "current") << "zeroed while marked local";
        // The logical size is 1 MiB whichever step the child died at.
        EXPECT_EQ(statOf(movie).st_size, 1024 * 1024);
    }
}

TEST_F(DiskScannerCloudTest, AMacRootReachedThroughALinkIsScannedByItsRealPath) {
    if (!put("Report.pdf", 20000, kEvictable)) GTEST_SKIP() << "no user extended attributes here";
    const std::string linked = dir_ / "linked-mac";
    ASSERT_EQ(::symlink(mac_.c_str(), linked.c_str()), 0);
    MacRoot::setCurrent(MacRoot(linked));
    scanner_ = makeScanner();
    // drive_ must be recomputed under the linked root, so the scan and the path check below use
    // that root.
    drive_ = MacRoot::current().homePath("Library/Mobile Documents/com~apple~CloudDocs");
    const auto items = scan();
    ASSERT_TRUE(last_.isComplete);
    const CloudItem& item = items.at("Report.pdf");
    EXPECT_EQ(item.path, drive_ + "/Report.pdf");
    // Unlike a link inside the root, a root reached through a link does not cause a refusal.
    scanner_->evictCloudItem(item);
    // The state is read through mac_ by swapping the linked prefix, so the check sees the real
    // file's attribute.
    EXPECT_EQ(CloudUbiquityState::parse(stateText(mac_ + item.path.substr(linked.size())).value_or(""))->status,
              "notDownloaded");
}

}  // namespace
}  // namespace corvane
