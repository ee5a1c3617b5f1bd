// The scan engine on a fake metadata source and a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "CorvaneCloudCore/CloudScanEngine.h"
#include "Support/CloudScanStreamValidator.h"

namespace corvane {
namespace {

using Detail = CloudMetadataSource::Detail;
using Kind = CloudFilesystemKind;

// A name the fake cursor refuses as not UTF-8.
const std::string kUndecodableName = "<not UTF-8>";

// One path in the fake source. Names in a listing are not checked against the entry map, so a
// listed name with no entry, or with empty metadata, fails inspection with ENOENT. openFails makes
// opening fail with EACCES.
struct FakeEntry {
    std::optional<CloudEntryMetadata> metadata;  // none: inspecting fails
    std::vector<std::string> names;              // a directory's listing
    bool openFails = false;
};

// Hands out the listing in order, then nullopt. The undecodable name throws EILSEQ after next_ has
// already moved past it.
class FakeCursor final : public CloudDirectoryCursor {
public:
    explicit FakeCursor(std::vector<std::string> names) : names_(std::move(names)) {}
    // The returned view points into names_, so it stays valid only while the cursor lives.
    std::optional<std::string_view> nextName() override {
        if (next_ == names_.size()) return std::nullopt;
        const std::string& name = names_[next_++];
        if (name == kUndecodableName) throw std::system_error(EILSEQ, std::generic_category());
        return name;
    }

private:
    std::vector<std::string> names_;
    std::size_t next_ = 0;
};

// Records every call before answering it, so failed calls are recorded too. inspected and opened
// keep call order and repeats, while details keeps only the last Detail asked for each path. The
// tests read these records to prove the engine never touched a path.
class FakeSource final : public CloudMetadataSource {
public:
    CloudEntryMetadata inspect(const std::string& path, Detail detail) override {
        inspected.push_back(path);
        details[path] = detail;
        const auto found = entries.find(path);
        if (found == entries.end() || !found->second.metadata) throw std::system_error(ENOENT, std::generic_category());
        return *found->second.metadata;
    }
    std::unique_ptr<CloudDirectoryCursor> openDirectory(const std::string& path) override {
        opened.push_back(path);
        const auto found = entries.find(path);
        // A path absent from the map also fails to open, so a root left out of entries is both
        // uninspectable and unopenable.
        if (found == entries.end() || found->second.openFails) throw std::system_error(EACCES, std::generic_category());
        return std::make_unique<FakeCursor>(found->second.names);
    }

    std::map<std::string, FakeEntry> entries;
    std::vector<std::string> inspected;
    std::vector<std::string> opened;
    std::map<std::string, Detail> details;
};

// Sets the hidden, alias and package flags to false explicitly; other fields keep
// CloudEntryMetadata's defaults. The tests copy the result and then set isDataless or reset an
// optional flag.
CloudEntryMetadata directoryMetadata(bool package = false) {
    CloudEntryMetadata metadata;
    metadata.kind = Kind::directory;
    metadata.isHidden = false;
    metadata.isAlias = false;
    metadata.isPackage = package;
    return metadata;
}

// A visible plain file with both sizes and a sync record. The file-row test expects that record to
// reach the row of a top-level file.
CloudEntryMetadata fileMetadata(std::int64_t logical, std::int64_t local) {
    CloudEntryMetadata metadata;
    metadata.kind = Kind::file;
    metadata.isHidden = false;
    metadata.isAlias = false;
    metadata.isPackage = false;
    metadata.logicalBytes = logical;
    metadata.localAllocatedBytes = local;
    CloudScanSyncMetadata sync;
    sync.isRegularFile = true;
    metadata.sync = sync;
    return metadata;
}

const std::string kRoot = "/cloud";

// Holds what one scan produced: the returned report, every event in emission order, and those
// events encoded as wire lines.
struct ScanRun {
    CloudScanReport report;
    std::vector<CloudScanEvent> events;
    std::string output;

    std::vector<CloudScanEvent::Kind> kinds() const {
        std::vector<CloudScanEvent::Kind> result;
        for (const auto& event : events) result.push_back(event.kind);
        return result;
    }
    // Re-reads the encoded output through the stream validator rather than using events directly.
    // It passes the configuration's entry limit, not the limit the run used.
    std::vector<CloudScanRow> finishedRows() const {
        return testing::validateCloudScanStream(output, kRoot, CloudScanConfiguration::entryLimit).finishedRows;
    }
};

class CloudScanEngineTest : public ::testing::Test {
protected:
    // Every test starts with an empty, valid root directory. addDirectory(kRoot, ...) replaces it.
    CloudScanEngineTest() { source_->entries[kRoot] = {directoryMetadata(), {}}; }

    void addDirectory(const std::string& path, std::vector<std::string> names, bool package = false) {
        source_->entries[path] = {directoryMetadata(package), std::move(names)};
    }
    void addFile(const std::string& path, std::int64_t logical, std::int64_t local) {
        source_->entries[path] = {fileMetadata(logical, local), {}};
    }
    void addEntry(const std::string& path, std::optional<CloudEntryMetadata> metadata) {
        source_->entries[path] = {std::move(metadata), {}};
    }

    // The default clock always returns 100.0, so no time passes and the deadline never fires. The
    // engine gets source_ as it is at call time, which lets a test swap in a fresh source before
    // calling run again.
    ScanRun run(std::int64_t maximumEntries = 200'000, CloudScanEngine::Clock clock = [] { return 100.0; },
            double deadline = 50) {
        const CloudScanConfiguration configuration(kRoot, deadline, maximumEntries);
        const CloudScanEngine engine(source_, std::move(clock));
        ScanRun result;
        // Each event is both kept and encoded, so the report can be checked against the wire text.
        result.report = engine.run(configuration, [&](const CloudScanEvent& event) {
            result.events.push_back(event);
            result.output += CloudScanWire::encodeLine(event);
        });
        // Every test also checks the wire format. The stream must pass the validator, and the
        // report decoded from it must equal the report the engine returned.
        const auto stream = testing::validateCloudScanStream(result.output, kRoot, maximumEntries);
        EXPECT_TRUE(stream.valid()) << stream.describe();
        EXPECT_EQ(stream.report, result.report);
        return result;
    }

    std::shared_ptr<FakeSource> source_ = std::make_shared<FakeSource>();
};

// The root itself counts as one scanned entry. The only events are the opening progress event and
// the final one.
TEST_F(CloudScanEngineTest, EmptyRootWritesTwoEventsAndACompleteReport) {
    const ScanRun result = run();
    EXPECT_EQ(result.kinds(), (std::vector{CloudScanEvent::Kind::progress, CloudScanEvent::Kind::final}));
    EXPECT_EQ(result.report.scannedEntries, 1);
    EXPECT_EQ(result.report.rowCount, 0);
    EXPECT_EQ(result.report.coverage, CloudScanCoverage::complete);
    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::completed);
    EXPECT_EQ(result.report.totals.logicalBytes.bytes, 0);
    EXPECT_EQ(result.report.totals.largeLocalAllocatedBytes.bytes, 0);
}

// A limit of 1 is used up by the root, so the scan stops before a.txt is inspected. Because
// nothing was measured, the coverage is unavailable rather than partial.
TEST_F(CloudScanEngineTest, EntryLimitOneCountsOnlyTheRoot) {
    addDirectory(kRoot, {"a.txt"});
    addFile(kRoot + "/a.txt", 10, 4096);
    const ScanRun result = run(1);
    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::entryLimit);
    EXPECT_EQ(result.report.scannedEntries, 1);
    EXPECT_EQ(result.report.rowCount, 0);
    EXPECT_EQ(result.report.coverage, CloudScanCoverage::unavailable);
    EXPECT_EQ(source_->inspected, (std::vector<std::string>{kRoot}));
}

// The root must be a visible directory that is known not to be an alias and is not dataless; an
// unknown alias flag is also rejected. A package root is scanned like any folder. A root that is
// missing or cannot be opened gives rootUnavailable instead of rootRejected.
TEST_F(CloudScanEngineTest, RootsThatCannotBeScanned) {
    auto withRoot = [](auto change) {
        auto metadata = directoryMetadata();
        change(metadata);
        return std::optional<CloudEntryMetadata>(metadata);
    };
    struct Case {
        const char* name;
        std::optional<CloudEntryMetadata> root;
        bool openFails;
        CloudScanStopReason expected;
    };
    const Case cases[] = {
        {"a regular file", fileMetadata(1, 1), false, CloudScanStopReason::rootRejected},
        {"a symbolic link", withRoot([](auto& m) { m.kind = Kind::symbolicLink; }), false,
         CloudScanStopReason::rootRejected},
        {"hidden", withRoot([](auto& m) { m.isHidden = true; }), false, CloudScanStopReason::rootRejected},
        {"an alias", withRoot([](auto& m) { m.isAlias = true; }), false, CloudScanStopReason::rootRejected},
        {"alias unknown", withRoot([](auto& m) { m.isAlias.reset(); }), false, CloudScanStopReason::rootRejected},
        {"dataless", withRoot([](auto& m) { m.isDataless = true; }), false, CloudScanStopReason::rootRejected},
        {"a package is scanned", withRoot([](auto& m) { m.isPackage = true; }), false, CloudScanStopReason::completed},
        {"missing", std::nullopt, false, CloudScanStopReason::rootUnavailable},
        {"cannot be opened", directoryMetadata(), true, CloudScanStopReason::rootUnavailable},
    };
    for (const auto& c : cases) {
        // A fresh source drops the fixture's root entry, so each case defines the root alone.
        source_ = std::make_shared<FakeSource>();
        source_->entries[kRoot] = {c.root, {}, c.openFails};
        const ScanRun result = run();
        EXPECT_EQ(result.report.stopReason, c.expected) << c.name;
        EXPECT_EQ(result.report.rowCount, 0) << c.name;
        // Coverage must be complete exactly when the scan completed, and in no other case.
        EXPECT_EQ(result.report.coverage == CloudScanCoverage::complete,
                  c.expected == CloudScanStopReason::completed) << c.name;
    }
}

// Names starting with a dot, and names ending in ".DS_Store" in any letter case, are skipped
// without inspection. Links, hidden entries and aliases are inspected but give no row. Entries
// that cannot be read or are dataless give unknown rows with unavailable coverage.
TEST_F(CloudScanEngineTest, TopLevelEntriesBecomeRowsOrAreLeftOut) {
    auto hidden = directoryMetadata();
    hidden.isHidden = true;
    auto alias = fileMetadata(5, 5);
    alias.isAlias = true;
    auto link = CloudEntryMetadata{};
    link.kind = Kind::symbolicLink;
    auto datalessTop = directoryMetadata();
    datalessTop.isDataless = true;
    datalessTop.isAlias.reset();  // the system source answers a dataless folder without asking more
    datalessTop.isPackage.reset();
    addDirectory(kRoot, {"link", "flagged", "alias", ".hidden", "Notes.DS_Store", "x.ds_store", "unreadable",
                         "file.txt", "Folder", "Doc.pages", "Offline", "pipe"});
    addEntry(kRoot + "/link", link);
    addEntry(kRoot + "/flagged", hidden);
    addEntry(kRoot + "/alias", alias);
    addEntry(kRoot + "/unreadable", std::nullopt);
    addFile(kRoot + "/file.txt", 10, 4096);
    addDirectory(kRoot + "/Folder", {"inner.bin", "Gone"});
    addFile(kRoot + "/Folder/inner.bin", 60'000'000, 60'002'304);
    auto gone = directoryMetadata();
    gone.isDataless = true;
    addEntry(kRoot + "/Folder/Gone", gone);
    addDirectory(kRoot + "/Doc.pages", {"index.xml"}, true);
    addFile(kRoot + "/Doc.pages/index.xml", 300, 4096);
    addEntry(kRoot + "/Offline", datalessTop);
    auto pipe = CloudEntryMetadata{};
    pipe.kind = Kind::other;
    pipe.isHidden = false;
    pipe.isAlias = false;
    addEntry(kRoot + "/pipe", pipe);

    // Six rows remain from twelve names: unreadable, file.txt, Folder, Doc.pages, Offline and
    // pipe.
    const ScanRun result = run();
    for (const char* never : {"/.hidden", "/Notes.DS_Store", "/x.ds_store"}) {
        EXPECT_EQ(std::count(source_->inspected.begin(), source_->inspected.end(), kRoot + never), 0) << never;
    }
    std::map<std::string, CloudScanRow> rows;
    for (const auto& row : result.finishedRows()) rows[row.path.substr(kRoot.size() + 1)] = row;
    EXPECT_EQ(rows.size(), 6u);
    // Every listed name counts, skipped ones included: the root, 12 top-level names, 2 inside
    // Folder and 1 inside Doc.pages, 16 in all.
    EXPECT_EQ(result.report.scannedEntries, 1 + 12 + 2 + 1);
    for (const char* absent : {"link", "flagged", "alias"}) EXPECT_EQ(rows.count(absent), 0u) << absent;

    const CloudScanRow& unreadable = rows.at("unreadable");
    EXPECT_EQ(unreadable.kind, CloudScanRowKind::unknown);
    EXPECT_EQ(unreadable.coverage, CloudScanCoverage::unavailable);
    // Reading each measure in the order the tests use it: no byte total, a known part of 0, one
    // missing, and no overflow.
    EXPECT_EQ(unreadable.totals.localAllocatedBytes, (CloudByteMeasure{std::nullopt, 0, 1, false}));

    const CloudScanRow& file = rows.at("file.txt");
    EXPECT_EQ(file.kind, CloudScanRowKind::file);
    EXPECT_EQ(file.coverage, CloudScanCoverage::complete);
    EXPECT_EQ(file.totals.logicalBytes.bytes, 10);
    EXPECT_EQ(file.totals.localAllocatedBytes.bytes, 4096);
    ASSERT_TRUE(file.sync);
    EXPECT_EQ(file.sync->isRegularFile, true);

    const CloudScanRow& folder = rows.at("Folder");  // a dataless folder inside is never listed
    EXPECT_EQ(folder.kind, CloudScanRowKind::directory);
    EXPECT_EQ(folder.coverage, CloudScanCoverage::partial);
    // inner.bin's 60,000,000 bytes exceed the 50 MiB large-file threshold. The dataless Gone adds
    // a missing count, so the folder gets no byte total, only the known 60,000,000.
    EXPECT_EQ(folder.totals.largeLogicalBytes, (CloudByteMeasure{std::nullopt, 60'000'000, 1, false}));
    EXPECT_FALSE(folder.sync);
    EXPECT_EQ(std::count(source_->opened.begin(), source_->opened.end(), kRoot + "/Folder/Gone"), 0);
    // Files inside a folder are asked only for sizes, while a top-level file is asked for full
    // detail, including sync data.
    EXPECT_EQ(source_->details.at(kRoot + "/Folder/inner.bin"), Detail::sizes);
    EXPECT_EQ(source_->details.at(kRoot + "/file.txt"), Detail::full);

    EXPECT_EQ(rows.at("Doc.pages").kind, CloudScanRowKind::package);
    EXPECT_EQ(rows.at("Doc.pages").coverage, CloudScanCoverage::complete);
    EXPECT_EQ(rows.at("Offline").kind, CloudScanRowKind::unknown);
    EXPECT_EQ(rows.at("Offline").coverage, CloudScanCoverage::unavailable);
    EXPECT_EQ(rows.at("pipe").kind, CloudScanRowKind::other);
    EXPECT_EQ(rows.at("pipe").coverage, CloudScanCoverage::complete);

    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::completed);
    EXPECT_EQ(result.report.coverage, CloudScanCoverage::partial);
}

// Starting a top-level folder emits a row snapshot and a progress event. Each further 256 entries
// inside it emits another pair, and the row is emitted once more when the folder ends.
TEST_F(CloudScanEngineTest, ProgressComesAtTopLevelFoldersAndEvery256Entries) {
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) {
        names.push_back("f" + std::to_string(i));
        addFile(kRoot + "/dir/f" + std::to_string(i), 1, 4096);
    }
    addDirectory(kRoot, {"dir"});
    addDirectory(kRoot + "/dir", names);
    const ScanRun result = run();
    using K = CloudScanEvent::Kind;
    // start; the folder opened (snapshot + progress); 256 and 512 entries later; the row; the end.
    EXPECT_EQ(result.kinds(), (std::vector{K::progress, K::row, K::progress, K::row, K::progress, K::row, K::progress,
                                           K::row, K::final}));
    // The root and dir are the first two entries. After 256 files the count is 258; the next pair
    // comes at 514 of the 602 entries.
    EXPECT_EQ(result.events[2].progress->scannedEntries, 2);
    EXPECT_EQ(result.events[4].progress->scannedEntries, 258);
    // The snapshot taken when dir opens has measured nothing yet. The later snapshots are partial
    // until the folder is finished.
    EXPECT_EQ(result.events[1].row->coverage, CloudScanCoverage::unavailable);  // nothing measured yet
    EXPECT_EQ(result.events[3].row->coverage, CloudScanCoverage::partial);
    EXPECT_EQ(result.report.totals.logicalBytes.bytes, 600);
    EXPECT_EQ(result.report.coverage, CloudScanCoverage::complete);
}

// A chain of 300 nested folders under "deep" passes the depth limit. That stops the entire scan,
// not just this branch, so "after" is never inspected.
TEST_F(CloudScanEngineTest, ATreeDeeperThanTheLimitStopsTheWholeScan) {
    addDirectory(kRoot, {"deep", "after"});
    std::string path = kRoot + "/deep";
    for (int depth = 1; depth <= 300; ++depth) {
        addDirectory(path, {"d"});
        path += "/d";
    }
    addFile(kRoot + "/after", 1, 1);
    const ScanRun result = run();
    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::depthLimit);
    EXPECT_EQ(result.report.rowCount, 1);
    const auto rows = result.finishedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, CloudScanRowKind::directory);
    // The unfinished branch leaves the row without a logical byte total and with at least one
    // missing count.
    EXPECT_FALSE(rows[0].totals.logicalBytes.bytes);
    EXPECT_GE(rows[0].totals.logicalBytes.missingCount, 1);
    // Depth 256 is the last one opened; the folder at depth 257 is not.
    EXPECT_EQ(source_->opened.size(), 1u + 256u);
    EXPECT_EQ(std::count(source_->inspected.begin(), source_->inspected.end(), kRoot + "/after"), 0);
}

// The bad name stops only a's listing. "x" is measured, "never" is never reached, a becomes
// partial, and b and the scan still finish normally.
TEST_F(CloudScanEngineTest, ANameThatIsNotUTF8EndsOnlyItsOwnListing) {
    addDirectory(kRoot, {"a", "b"});
    addDirectory(kRoot + "/a", {"x", kUndecodableName, "never"});
    addFile(kRoot + "/a/x", 5, 8);
    addFile(kRoot + "/a/never", 5, 8);
    addFile(kRoot + "/b", 7, 8);
    ScanRun result = run();
    auto rows = result.finishedRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].coverage, CloudScanCoverage::partial);
    EXPECT_EQ(rows[0].totals.logicalBytes, (CloudByteMeasure{std::nullopt, 5, 1, false}));
    EXPECT_EQ(rows[1].coverage, CloudScanCoverage::complete);
    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::completed);

    // At the top level it ends the root's listing: the report is not complete.
    source_ = std::make_shared<FakeSource>();
    // Here the bad name sits in the root's listing, so "c" is never reached. The scan still
    // reports completed, but with only one row and partial coverage.
    addDirectory(kRoot, {"b", kUndecodableName, "c"});
    addFile(kRoot + "/b", 7, 8);
    addFile(kRoot + "/c", 7, 8);
    result = run();
    EXPECT_EQ(result.report.rowCount, 1);
    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::completed);
    EXPECT_EQ(result.report.coverage, CloudScanCoverage::partial);
    EXPECT_EQ(result.report.totals.logicalBytes, (CloudByteMeasure{std::nullopt, 7, 1, false}));
}

TEST_F(CloudScanEngineTest, ClocksThatMisbehave) {
    addDirectory(kRoot, {"a"});
    addFile(kRoot + "/a", 5, 8);

    // Not a number: every deadline check fails at once; the elapsed time reads as the deadline.
    ScanRun result = run(200'000, [] { return std::nan(""); }, 12.5);
    // The scan stops before the root is even inspected.
    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::deadline);
    EXPECT_EQ(result.report.elapsedSeconds, 12.5);
    EXPECT_EQ(result.report.scannedEntries, 0);
    EXPECT_TRUE(source_->inspected.empty());

    // Going backwards by any amount counts as no time at all.
    double backwards = 1000;
    // The clock drops by 7 on every reading, yet elapsed time stays at 0 and the scan completes.
    result = run(200'000, [&] { return backwards -= 7; });
    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::completed);
    EXPECT_EQ(result.report.elapsedSeconds, 0);
    EXPECT_EQ(result.report.coverage, CloudScanCoverage::complete);

    // A clock that passes the deadline in the middle of the walk.
    double forwards = 0;
    source_ = std::make_shared<FakeSource>();
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) {
        names.push_back("f" + std::to_string(i));
        addFile(kRoot + "/f" + std::to_string(i), 1, 1);
    }
    addDirectory(kRoot, names);
    // The clock gains 0.1 per reading against a 5-second deadline, so the walk runs out partway
    // through the 50 files. The checks require only that some rows, but not all, were written,
    // with incomplete coverage.
    result = run(200'000, [&] { return forwards += 0.1; }, 5);
    EXPECT_EQ(result.report.stopReason, CloudScanStopReason::deadline);
    EXPECT_GT(result.report.rowCount, 0);
    EXPECT_LT(result.report.rowCount, 50);
    EXPECT_NE(result.report.coverage, CloudScanCoverage::complete);
}

}  // namespace
}  // namespace corvane
