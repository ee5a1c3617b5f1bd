// The cloud worker client on fake worker scripts, and on the built worker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CloudWorkerClient.h"
#include "Corvane/Shared/Date.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "Support/CloudScanStreamValidator.h"
#include "Support/Eventually.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

// Every fake stream is rooted here; rows are built as this root, a slash and a name, so a row's
// path is a direct child unless the test changes it.
const std::string kRoot = "/icloud/Drive";
const std::string kWorker = std::string(CORVANE_APP_CONTENTS) + "/MacOS/CorvaneCloudWorker";

// A measure whose bytes are known in full: the same value as both byte count and known count, with
// a missing count of zero.
CloudByteMeasure exact(std::int64_t bytes) { return {bytes, bytes, 0, false}; }
// A measure with no byte total, only the known part and how many values are missing; the partial
// cases compare against these.
CloudByteMeasure missing(std::int64_t known, std::int64_t count) { return {std::nullopt, known, count, false}; }
// Only the logical and local measures vary between tests; the two large-file measures are exact
// zeros, so a report made from these totals has every measure known.
CloudScanByteTotals totals(CloudByteMeasure logical, CloudByteMeasure local) {
    return {logical, local, exact(0), exact(0)};
}

// A finished, complete row for one file with sync metadata, which is the shape the client keeps
// once its snapshot has been replaced.
CloudScanRow fileRow(const std::string& name, std::int64_t logical, std::int64_t local) {
    CloudScanRow row;
    row.path = kRoot + "/" + name;
    row.kind = CloudScanRowKind::file;
    row.totals = totals(exact(logical), exact(local));
    row.coverage = CloudScanCoverage::complete;
    row.scannedEntries = 1;
    row.sync = CloudScanSyncMetadata{true, true, CloudScanDownloadStatus::current, true, false, false, false};
    return row;
}

// Each helper returns one encoded event line; a stream is built by concatenating them in the order
// the worker would print them.
std::string rowLine(const CloudScanRow& row) { return CloudScanWire::encodeLine(CloudScanEvent::forRow(row)); }

std::string progressLine(std::int64_t scanned, std::int64_t rows, const std::string& root = kRoot) {
    CloudScanProgress progress;
    progress.rootPath = root;
    progress.scannedEntries = scanned;
    progress.rowCount = rows;
    // Progress totals are all missing(0, 1), so the only byte totals that can make a run complete
    // come from the rows and the final report.
    progress.totals = totals(missing(0, 1), missing(0, 1));
    progress.totals.largeLogicalBytes = missing(0, 1);
    progress.totals.largeLocalAllocatedBytes = missing(0, 1);
    return CloudScanWire::encodeLine(CloudScanEvent::forProgress(progress));
}

// The report closes the stream; its row count and totals must agree with the rows before it, as
// the "sums that disagree" and "a row count that disagrees" cases show.
std::string finalLine(std::int64_t rows, CloudScanByteTotals sums, CloudScanCoverage coverage = CloudScanCoverage::complete,
                      CloudScanStopReason stop = CloudScanStopReason::completed) {
    CloudScanReport report;
    report.rootPath = kRoot;
    report.scannedEntries = rows + 1;
    report.rowCount = rows;
    report.elapsedSeconds = 0.25;
    report.coverage = coverage;
    report.stopReason = stop;
    report.totals = sums;
    return CloudScanWire::encodeLine(CloudScanEvent::forReport(report));
}

// The search includes the closing brace, so it matches only a version field that ends the object;
// replacing 11 characters rewrites the value and keeps that brace.
std::string versionTwo(std::string line) {
    const auto at = line.find("\"version\":1}");
    return line.replace(at, 11, "\"version\":2");
}

// A whole, well-formed stream of two files (100/4096 and 50/4096 bytes).
std::string goodStream() {
    // The final line's sums are the rows' sums: 100 + 50 = 150 logical bytes and 4096 + 4096 =
    // 8192 local bytes.
    return progressLine(0, 0) + rowLine(fileRow("a.txt", 100, 4096)) + rowLine(fileRow("b.txt", 50, 4096)) +
           finalLine(2, totals(exact(150), exact(8192)));
}

class CloudWorkerClientTest : public ::testing::Test {
protected:
    // A fake worker that logs its arguments, prints `output` and exits with `status`.
    std::string fakeWorker(const std::string& output, int status = 0) {
        // Each fake gets its own name and output file, so a test can make several; tool_ keeps
        // only the latest, and calls() reports that one.
        const std::string name = "worker" + std::to_string(++workers_);
        const std::string file = dir_.writeFile(name + ".out", output);
        tool_ = std::make_unique<testing::FakeTool>(
            dir_.path(), name, "cat " + testing::shellQuoted(file) + "\nexit " + std::to_string(status));
        return tool_->path();
    }

    testing::TempDir dir_;
    std::unique_ptr<testing::FakeTool> tool_;
    int workers_ = 0;
};

TEST_F(CloudWorkerClientTest, ACleanRunIsCompleteAndTakesTheReportsTotals) {
    // The root is passed with a trailing slash, yet the worker is called with kRoot and the rows
    // keep kRoot, so the client drops the slash before launching.
    const auto result = CloudWorkerClient::scan(kRoot + "/", {}, fakeWorker(goodStream()));
    EXPECT_TRUE(result.isComplete);
    EXPECT_TRUE(result.terminationConfirmed);
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.rows[0].path, kRoot + "/a.txt");
    EXPECT_EQ(result.totals.logicalBytes.bytes, 150);
    ASSERT_TRUE(result.report);
    // An empty configuration gives these arguments: a 50-second deadline and an entry limit of
    // 200000, the same limit the validator is given.
    EXPECT_EQ(tool_->calls(), (std::vector<std::vector<std::string>>{
                                  {"--root", kRoot, "--deadline-seconds", "50.0", "--maximum-entries", "200000"}}));
    EXPECT_TRUE(testing::validateCloudScanStream(goodStream(), kRoot, 200000).valid());
}

// Each case is the good stream with one defect; the validator agrees on which streams are sound.
TEST_F(CloudWorkerClientTest, TheCompletenessRule) {
    const CloudScanRow a = fileRow("a.txt", 100, 4096);
    const CloudScanRow b = fileRow("b.txt", 50, 4096);
    const std::string start = progressLine(0, 0);
    const std::string rows = rowLine(a) + rowLine(b);
    const std::string good = finalLine(2, totals(exact(150), exact(8192)));
    CloudScanRow grandchild = fileRow("a.txt/inner", 1, 1);
    CloudScanRow unnormalised = fileRow("./c", 1, 1);
    const CloudScanRow up = fileRow("..", 1, 1);
    const CloudScanRow here = fileRow(".", 1, 1);
    const CloudScanRow doubledSlash = fileRow("/c", 1, 1);
    const CloudScanRow trailingSlash = fileRow("c/", 1, 1);
    CloudScanRow beside = fileRow("c", 1, 1);
    beside.path = kRoot + "2/c";  // a sibling folder whose name begins with the root's
    CloudScanRow folderWithSync = fileRow("d", 1, 1);
    folderWithSync.kind = CloudScanRowKind::directory;
    CloudScanRow snapshot = a;
    // A partial snapshot of a.txt; in the "a snapshot then its finished row" case it is followed
    // by a's finished row, and the run is still complete.
    snapshot.totals = totals(missing(40, 1), missing(4096, 1));
    snapshot.totals.largeLogicalBytes = missing(0, 1);
    snapshot.totals.largeLocalAllocatedBytes = missing(0, 1);
    snapshot.coverage = CloudScanCoverage::partial;
    CloudScanByteTotals bytesMissing = totals(exact(150), exact(8192));
    // The report's own sums match the rows, but one large-file measure has no bytes, so the report
    // is rejected and the run is not complete.
    bytesMissing.largeLogicalBytes = missing(0, 1);

    struct Case {
        const char* name;
        std::string output;
        int status;
        bool complete;
        std::size_t rows;
        bool reportAccepted;
        bool soundStream;
    };
    // Columns: name, stream, exit status, whether the run is complete, rows kept, whether the
    // report is accepted, and whether the validator finds the stream sound. A report can be
    // accepted in a run that is still incomplete, as the "exit 75" and "sums that disagree" cases
    // show.
    const std::vector<Case> cases = {
        {"clean", start + rows + good, 0, true, 2, true, true},
        {"exit 75", start + rows + good, 75, false, 2, true, true},
        {"no final line feed", start + rows + good.substr(0, good.size() - 1), 0, false, 2, false, false},
        {"a line after the final report", start + rows + good + progressLine(3, 2), 0, false, 2, true, false},
        {"no final report", start + rows, 0, false, 2, false, false},
        {"a grandchild row", start + rowLine(a) + rowLine(grandchild) + finalLine(1, totals(exact(100), exact(4096))),
         0, false, 1, true, false},
        {"a row that is not normalised", start + rowLine(a) + rowLine(unnormalised) +
         finalLine(1, totals(exact(100), exact(4096))), 0, false, 1, true, false},
        {"a row named ..", start + rowLine(a) + rowLine(up) + finalLine(1, totals(exact(100), exact(4096))), 0, false, 1,
         true, false},
        {"a row named .", start + rowLine(a) + rowLine(here) + finalLine(1, totals(exact(100), exact(4096))), 0, false, 1,
         true, false},
        {"a row with a doubled slash", start + rowLine(a) + rowLine(doubledSlash) +
         finalLine(1, totals(exact(100), exact(4096))), 0, false, 1, true, false},
        {"a row ending in a slash", start + rowLine(a) + rowLine(trailingSlash) +
         finalLine(1, totals(exact(100), exact(4096))), 0, false, 1, true, false},
        {"a row beside the root", start + rowLine(a) + rowLine(beside) + finalLine(1, totals(exact(100), exact(4096))), 0,
         false, 1, true, false},
        {"a folder row with sync", start + rowLine(a) + rowLine(folderWithSync) +
         finalLine(1, totals(exact(100), exact(4096))), 0, false, 1, true, false},
        {"a snapshot then its finished row", start + rowLine(snapshot) + rows + good, 0, true, 2, true, true},
        {"progress of another root", start + progressLine(1, 0, "/elsewhere") + rows + good, 0, false, 2, true, false},
        {"a line that is not JSON", start + rowLine(a) + "{not json\n" + rowLine(b) + good, 0, false, 1, false, false},
        {"an empty line", start + rowLine(a) + "\n" + rowLine(b) + good, 0, false, 1, false, false},
        {"a complete report without bytes", start + rows + finalLine(2, bytesMissing), 0, false, 2, false, false},
        {"sums that disagree", start + rows + finalLine(2, totals(exact(151), exact(8192))), 0, false, 2, true, false},
        {"a row count that disagrees", start + rows + finalLine(3, totals(exact(150), exact(8192))), 0, false, 2, false,
         false},
        {"version 2", start + rowLine(a) + versionTwo(rowLine(b)) + good, 0, false, 1, false, false},
    };
    for (const auto& c : cases) {
        const auto result = CloudWorkerClient::scan(kRoot, {}, fakeWorker(c.output, c.status));
        EXPECT_EQ(result.isComplete, c.complete) << c.name;
        EXPECT_EQ(result.rows.size(), c.rows) << c.name;
        EXPECT_EQ(result.report.has_value(), c.reportAccepted) << c.name;
        if (!c.complete) {
            // Partial totals: the rows' known bytes, one more missing value than the rows carry.
            EXPECT_FALSE(result.totals.logicalBytes.bytes) << c.name;
            EXPECT_EQ(result.totals.logicalBytes.missingCount, 1) << c.name;
        }
        // The validator reads only the text, so the "exit 75" stream counts as sound even though
        // the client marks that run incomplete.
        EXPECT_EQ(testing::validateCloudScanStream(c.output, kRoot, 200000).valid(), c.soundStream) << c.name;
    }
}

TEST_F(CloudWorkerClientTest, PartialTotalsAddMissingCountsUpToACap) {
    CloudScanRow a = fileRow("a", 10, 20);
    a.totals.logicalBytes = missing(10, 3);
    a.coverage = CloudScanCoverage::partial;
    CloudScanRow b = fileRow("b", 5, 20);
    b.totals.logicalBytes = missing(5, 4);
    b.coverage = CloudScanCoverage::partial;
    auto result = CloudWorkerClient::scan(kRoot, {}, fakeWorker(progressLine(0, 0) + rowLine(a) + rowLine(b)));
    // Logical: 10 + 5 = 15 known bytes and 3 + 4 + 1 = 8 missing values. Local: both rows are
    // exact, so 20 + 20 = 40 bytes with only the added missing value.
    EXPECT_EQ(result.totals.logicalBytes, missing(15, 8));
    EXPECT_EQ(result.totals.localAllocatedBytes, missing(40, 1));

    a.totals.logicalBytes = missing(10, 799'999);
    result = CloudWorkerClient::scan(kRoot, {}, fakeWorker(progressLine(0, 0) + rowLine(a) + rowLine(b)));
    // 799999 + 4 + 1 = 800004 missing values, held at 800000.
    EXPECT_EQ(result.totals.logicalBytes.missingCount, 800'000);
}

// Rows come in the worker's order, a path again when its snapshot is finished; the result has
// one row per path, the last one read, in byte order of the paths, and counts each path once.
TEST_F(CloudWorkerClientTest, ALaterRowOfAPathReplacesTheEarlierAndRowsComeInByteOrder) {
    CloudScanRow zSnapshot = fileRow("z", 1, 4096);
    zSnapshot.totals = totals(missing(1, 1), missing(0, 1));
    zSnapshot.totals.largeLogicalBytes = missing(0, 1);
    zSnapshot.totals.largeLocalAllocatedBytes = missing(0, 1);
    zSnapshot.coverage = CloudScanCoverage::partial;
    // Six rows arrive but only five paths: "z" comes first as a partial snapshot and later as a
    // finished row.
    const std::vector<CloudScanRow> arriving = {fileRow("b", 2, 4096),        zSnapshot,
                                                fileRow("\xC3\xA9t\xC3\xA9", 3, 4096), fileRow("B", 4, 4096),
                                                fileRow("z", 5, 4096),        fileRow("a b", 6, 4096)};
    std::string output = progressLine(0, 0);
    for (const CloudScanRow& row : arriving) output += rowLine(row);
    // The report counts paths, not lines: 5 rows and 2 + 3 + 4 + 5 + 6 = 20 logical bytes, leaving
    // out the snapshot's 1 byte.
    output += finalLine(5, totals(exact(20), exact(5 * 4096)));
    // parse is given a hand-made process result, so ordering and replacement are checked without
    // launching anything; every flag is set to a clean, confirmed exit.
    OwnedScanProcess::Result run;
    run.output = output;
    run.launched = run.terminationConfirmed = run.stdoutComplete = true;
    run.exitStatus = 0;
    const auto result = CloudWorkerClient::parse(run, CloudScanConfiguration(kRoot, 50, 200000));
    EXPECT_TRUE(result.isComplete);
    std::vector<std::string> paths;
    for (const CloudScanRow& row : result.rows) paths.push_back(row.path.substr(kRoot.size() + 1));
    // Byte order puts uppercase "B" (0x42) before "a b" (0x61), "b" and "z", and the name whose
    // first byte is 0xC3 after them all.
    EXPECT_EQ(paths, (std::vector<std::string>{"B", "a b", "b", "z", "\xC3\xA9t\xC3\xA9"}));
    ASSERT_EQ(result.rows.size(), 5u);
    EXPECT_EQ(result.rows[3], arriving[4]);  // the finished row of "z", not its snapshot
}

TEST_F(CloudWorkerClientTest, NothingIsStartedWithoutAWorkerOrAnAbsoluteRoot) {
    const CloudWorkerClient::Result empty = CloudWorkerClient::emptyResult();
    // An absent executable and a relative root each give the empty result without a run; the fake
    // made for the second case is never called.
    for (const auto& result : {CloudWorkerClient::scan(kRoot, {}, dir_ / "absent"),
                               CloudWorkerClient::scan("relative/root", {}, fakeWorker(goodStream()))}) {
        EXPECT_FALSE(result.isComplete);
        EXPECT_TRUE(result.rows.empty());
        EXPECT_TRUE(result.terminationConfirmed);
        EXPECT_EQ(result.totals, empty.totals);
        // Even the empty result reports one missing logical value rather than a known zero.
        EXPECT_EQ(result.totals.logicalBytes, missing(0, 1));
    }
    EXPECT_TRUE(tool_->calls().empty());
    // Test programs are not inside the application bundle: no worker beside them.
    EXPECT_EQ(CloudWorkerClient::executableURL(), std::nullopt);
}

TEST_F(CloudWorkerClientTest, OneWorkerAtATime) {
    const std::string release = dir_ / "release";
    const std::string started = dir_ / "started";
    // The fake is made for its path and then rewritten so that it marks that it started and waits
    // for the release file before exiting without printing.
    const std::string held = fakeWorker("");
    testing::writeShellScript(held, "touch " + testing::shellQuoted(started) + "; while [ ! -e " +
                                        testing::shellQuoted(release) + " ]; do sleep 0.02; done");
    auto first = std::async(std::launch::async, [&] { return CloudWorkerClient::scan(kRoot, {}, held); });
    // The second scan has to start only once the first worker is surely running, or it might not
    // be refused.
    EXPECT_TRUE(testing::eventually([&] { return ::access(started.c_str(), F_OK) == 0; }));
    const auto refused = CloudWorkerClient::scan(kRoot, {}, fakeWorker(goodStream()));
    EXPECT_FALSE(refused.isComplete);
    EXPECT_TRUE(refused.rows.empty());
    // Creating the file ends the held worker's loop; since it printed nothing, the first scan is
    // still incomplete.
    dir_.writeFile("release", "");
    EXPECT_FALSE(first.get().isComplete);
}

TEST_F(CloudWorkerClientTest, TheBuiltWorkerIsTrustedWhenItsStreamIsSound) {
    const std::string root = *PathUtilities::realPath(dir_.path()) + "/Drive";
    dir_.writeFile("Drive/a.txt", std::string(1000, 'a'));
    dir_.writeFile("Drive/Folder/b.bin", std::string(70000, 'b'));
    dir_.writeFile("Drive/Folder/Deeper/c.bin", std::string(10, 'c'));
    // Only direct children of the root become rows: a.txt, and Folder with everything beneath it.
    const auto result = CloudWorkerClient::scan(root, {}, kWorker);
    EXPECT_TRUE(result.isComplete);
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.rows[1].path, root + "/a.txt");
    // Folder sorts first ("F" is 0x46, "a" is 0x61) and totals 70000 + 10 = 70010 bytes; the whole
    // tree is 1000 + 70010 = 71010.
    EXPECT_EQ(result.rows[0].totals.logicalBytes.bytes, 70010);
    EXPECT_EQ(result.totals.logicalBytes.bytes, 71010);

    // The same run's output, read by the validator, gives the same rows.
    const auto run = OwnedScanProcess::run(
        {kWorker, CloudWorkerClient::arguments(CloudScanConfiguration(root, 50, 200000)), 10});
    const auto stream = testing::validateCloudScanStream(run.output, root, 200000);
    EXPECT_TRUE(stream.valid()) << stream.describe();
    EXPECT_EQ(stream.finishedRows.size(), result.rows.size());
}

TEST_F(CloudWorkerClientTest, AFolderWithinTheEntryLimitIsReadWholeHoweverManyItsLooseFiles) {
    // 30,000 files directly in the folder, each with its iCloud state: one long row each, more
    // rows than 16 MiB holds.
    constexpr int kLooseFiles = 30000;
    const std::string root = *PathUtilities::realPath(dir_.path()) + "/Drive";
    dir_.makeDirectory("Drive");
    const std::string state =
        R"({"status":"current","uploaded":true,"uploading":false,"downloading":false,"conflicts":false})";
    // Files are created relative to one open descriptor of the folder; each file is closed before
    // the next, and the folder is closed once the loop ends.
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int i = 0; i < kLooseFiles; ++i) {
        const std::string name = "documento " + std::to_string(i) + ".txt";
        const int file = ::openat(folder, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, "x", 1), 1);
        // Each file gets the iCloud state attribute, so every row carries sync metadata and its
        // encoded line is longer, which the size check below relies on.
        ASSERT_EQ(::fsetxattr(file, CloudUbiquityState::attributeName, state.data(), state.size(), 0), 0);
        ::close(file);
    }
    ::close(folder);

    const auto result = CloudWorkerClient::scan(root, {}, kWorker);
    EXPECT_TRUE(result.isComplete);
    ASSERT_EQ(result.rows.size(), static_cast<std::size_t>(kLooseFiles));
    // Each file holds one byte, so the logical total equals the file count.
    EXPECT_EQ(result.totals.logicalBytes.bytes, kLooseFiles);
    EXPECT_TRUE(result.rows.front().sync.has_value());
    std::size_t rowBytes = 0;
    for (const auto& row : result.rows) rowBytes += CloudScanWire::encodeLine(CloudScanEvent::forRow(row)).size();
    // The rows together exceed the progress output size but stay within the maximum output the
    // client allows for this configuration, so the whole folder is read and kept.
    EXPECT_GT(rowBytes, static_cast<std::size_t>(CloudWorkerClient::progressOutputBytes));
    EXPECT_LE(static_cast<std::int64_t>(rowBytes),
              CloudWorkerClient::maximumOutputBytes(CloudScanConfiguration(root, 50, 200000)));
}

}  // namespace
}  // namespace corvane
