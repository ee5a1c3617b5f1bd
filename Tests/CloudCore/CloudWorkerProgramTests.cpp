// The worker program: its arguments, its writes, and the built CorvaneCloudWorker on fixtures.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "CorvaneCloudCore/CloudWorkerMain.h"
#include "Support/CloudScanStreamValidator.h"
#include "Support/DemoMac.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Main = CorvaneCloudWorkerMain;

// The built worker inside the app's contents folder, which the built-worker tests below run as a
// separate process.
const std::string kWorker = std::string(CORVANE_APP_CONTENTS) + "/MacOS/CorvaneCloudWorker";

// The defaults are the largest values the arguments accept: a deadline above 50 or more than
// 200000 entries is refused.
std::vector<std::string> workerArguments(const std::string& root, const std::string& deadline = "50.0",
                                         const std::string& entries = "200000") {
    return {"--root", root, "--deadline-seconds", deadline, "--maximum-entries", entries};
}

// Exactly three flag and value pairs are accepted, each flag once, in any order. The word after a
// flag is always taken as its value, even when it starts with "--", and the root must be absolute
// and contain no NUL.
TEST(CloudWorkerArgumentsTests, SixArgumentsInPairsAnyOrder) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
    };
    const Case cases[] = {
        {workerArguments("/x"), true},
        {{"--maximum-entries", "1", "--deadline-seconds", "1", "--root", "/x"}, true},
        {{"--root", "--root", "--deadline-seconds", "1", "--maximum-entries", "1"}, false},  // "--root" is no absolute path
        {{"--root", "/--x", "--deadline-seconds", "1", "--maximum-entries", "1"}, true},     // a value may begin with --
        {{}, false},
        {{"--root", "/x", "--deadline-seconds", "1", "--maximum-entries"}, false},
        {{"--root", "/x", "--deadline-seconds", "1", "--maximum-entries", "1", "--root"}, false},
        {{"--root", "/x", "--root", "/y", "--deadline-seconds", "1"}, false},
        {{"--root", "/x", "--deadline", "1", "--maximum-entries", "1"}, false},
        {{"/x", "--root", "--deadline-seconds", "1", "--maximum-entries", "1"}, false},
        {workerArguments("relative/x"), false},
        {workerArguments(std::string("/x\0y", 4)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Main::configuration(c.arguments).has_value(), c.accepted) << ::testing::PrintToString(c.arguments);
    }
    // The root is normalised by dropping the doubled slash, the "." and the trailing slash. The
    // hex float is 1.5625 times 2^5, which is 50, and a leading plus is allowed for the entry
    // count.
    const auto configuration = Main::configuration(workerArguments("/x//y/./", "0x1.9p5", "+200000"));
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->rootPath(), "/x/y");
    EXPECT_EQ(configuration->deadlineSeconds(), 50.0);
    EXPECT_EQ(configuration->maximumEntries(), 200000);
}

TEST(CloudWorkerArgumentsTests, NumbersAreReadStrictly) {
    for (const char* deadline : {"50", "50.0", "5e1", "0x1.9p5", "0.001"}) {
        EXPECT_TRUE(Main::configuration(workerArguments("/x", deadline))) << deadline;
    }
    // The deadline must be a whole-text number greater than 0 and at most 50, with no spaces, no
    // comma decimal mark and no infinity or NaN.
    for (const char* deadline : {" 50", "50 ", "", "fifty", "inf", "-infinity", "nan", "51", "0", "50.000001", "5,0"}) {
        EXPECT_FALSE(Main::configuration(workerArguments("/x", deadline))) << deadline;
    }
    // Parsing alone accepts "inf"; it is the range check in configuration that rejects it.
    EXPECT_EQ(Main::parseDeadline("inf"), std::numeric_limits<double>::infinity());  // parses; the limits refuse it
    for (const char* entries : {"200000", "+200000", "1", "0000001"}) {
        EXPECT_TRUE(Main::configuration(workerArguments("/x", "1", entries))) << entries;
    }
    // The entry limit is a decimal integer from 1 to 200000 with an optional plus and leading
    // zeros; fractions, exponents, hex and spaces are refused.
    for (const char* entries : {"200000.0", "2e5", "", "+", "-", "0", "-5", "200001", " 1", "1 ", "0x10"}) {
        EXPECT_FALSE(Main::configuration(workerArguments("/x", "1", entries))) << entries;
    }
    // parseEntryLimit reads the full int64 range, including its minimum, and gives nothing when
    // the value overflows.
    EXPECT_EQ(Main::parseEntryLimit("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Main::parseEntryLimit("9223372036854775808"), std::nullopt);
}

// Every third call fails with EINTR and must be retried; the other calls take at most 7 bytes. All
// 1000 bytes must still arrive in order.
TEST(CloudWorkerOutputTests, PartialWritesAndInterruptionsStillWriteEveryByte) {
    std::string written;
    int calls = 0;
    const Main::WriteFunction stingy = [&](int, const void* bytes, std::size_t count) -> ssize_t {
        if (++calls % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        const std::size_t n = std::min<std::size_t>(count, 7);
        written.append(static_cast<const char*>(bytes), n);
        return static_cast<ssize_t>(n);
    };
    const std::string line(1000, 'x');
    EXPECT_TRUE(Main::writeAll(1, line, stingy));
    EXPECT_EQ(written, line);

    const Main::WriteFunction failing = [](int, const void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    // Any other error ends the write with false.
    EXPECT_FALSE(Main::writeAll(1, line, failing));
    const Main::WriteFunction stuck = [](int, const void*, std::size_t) -> ssize_t { return 0; };
    // A write that takes zero bytes also gives false, so writeAll cannot spin forever on a stuck
    // output.
    EXPECT_FALSE(Main::writeAll(1, line, stuck));
}

TEST(CloudWorkerOutputTests, AFailedWriteEndsTheRunWithoutAFinalEvent) {
    testing::TempDir dir;
    const std::string root = *PathUtilities::realPath(dir.path());
    for (int i = 0; i < 5; ++i) dir.makeDirectory("d" + std::to_string(i));
    std::string written;
    int calls = 0;
    // The third write fails with EPIPE. The five subfolders make sure there is more output to
    // write after that point.
    const Main::WriteFunction failsThird = [&](int, const void* bytes, std::size_t count) -> ssize_t {
        if (++calls == 3) {
            errno = EPIPE;
            return -1;
        }
        written.append(static_cast<const char*>(bytes), count);
        return static_cast<ssize_t>(count);
    };
    const auto outcome =
        Main::run(workerArguments(root), std::make_shared<SystemCloudMetadataSource>(), {}, 1, failsThird);
    EXPECT_EQ(outcome, (Main::Outcome{Main::exitOutputFailure, Main::outputFailedMessage}));
    // Once a write has failed, nothing more is written, so there is never a final event.
    EXPECT_EQ(written.find("\"final\""), std::string::npos);

    // Refused arguments give the usage outcome before anything is written.
    EXPECT_EQ(Main::run({"--root"}, std::make_shared<SystemCloudMetadataSource>(), {}, 1, failsThird),
              (Main::Outcome{Main::exitUsage, Main::argumentsMessage}));
}

// ---- The built worker ----

class CloudWorkerProgramTest : public ::testing::Test {
protected:
    // The root is resolved once so the paths the worker reports can be compared with the paths
    // expected here.
    void SetUp() override { root_ = *PathUtilities::realPath(dir_.path()); }
    testing::ProgramRun worker(const std::vector<std::string>& arguments) { return testing::runProgram(kWorker, arguments); }
    testing::CloudScanStream validated(const testing::ProgramRun& run, const std::string& root,
                                       std::int64_t maximumEntries = 200000) {
        // The validator checks the whole stream against the root and the entry limit; describe()
        // explains any failure.
        auto stream = testing::validateCloudScanStream(run.output, root, maximumEntries);
        EXPECT_TRUE(stream.valid()) << stream.describe();
        return stream;
    }

    testing::TempDir dir_;
    std::string root_;
};

TEST_F(CloudWorkerProgramTest, RefusedArgumentsGive64AndNoOutput) {
    // This covers no arguments, a zero deadline and a relative root.
    for (const auto& arguments : {std::vector<std::string>{}, workerArguments("/x", "0"), workerArguments("rel")}) {
        const auto run = worker(arguments);
        EXPECT_EQ(run.status, 64);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, "Invalid cloud worker arguments.\n");
    }
}

TEST_F(CloudWorkerProgramTest, AnEmptyFolderGivesTwoLinesAndExit0) {
    const auto run = worker(workerArguments(root_, "5", "1000"));
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.error, "");
    const auto stream = validated(run, root_, 1000);
    // Even an empty folder gives two events.
    EXPECT_EQ(stream.events.size(), 2u);
}

TEST_F(CloudWorkerProgramTest, AnICloudDriveFolderIsReportedRowByRow) {
    const std::string drive = "Users/me/Library/Mobile Documents/com~apple~CloudDocs";
    const std::string driveRoot = root_ + "/" + drive;
    // The name holds a quote and a line feed, which the output must escape within one line.
    const std::string report = dir_.writeFile(drive + "/Report \"final\"\n.txt", std::string(5000, 'r'));
    dir_.writeFile(drive + "/Photos/2024/a.jpg", std::string(3000, 'p'));
    dir_.writeFile(drive + "/Photos/.DS_Store", "x");
    dir_.writeFile(drive + "/Talk.key/Index.zip", std::string(100, 'k'));
    dir_.writeFile(drive + "/.hidden", "x");
    ASSERT_EQ(::symlink("Photos", (driveRoot + "/Shortcut").c_str()), 0);
    const std::string state = R"({"status":"current","uploaded":true,"uploading":false,"downloading":false,"conflicts":false})";
    // Setting the attribute may fail on file systems without user attributes, so the sync check
    // further down depends on whether it worked.
    const bool attributes = ::setxattr(report.c_str(), CloudUbiquityState::attributeName, state.data(), state.size(), 0) == 0;

    const auto run = worker(workerArguments(driveRoot));
    EXPECT_EQ(run.status, 0) << run.error;
    const auto stream = validated(run, driveRoot);
    // Only Photos, Talk.key and the report file become rows, and Photos counts 3000 bytes even
    // though its .DS_Store holds one byte.
    ASSERT_EQ(stream.finishedRows.size(), 3u);
    std::map<std::string, CloudScanRow> rows;
    // Rows are keyed by their name relative to the drive root, which drops the root and the slash
    // after it.
    for (const auto& row : stream.finishedRows) rows[row.path.substr(driveRoot.size() + 1)] = row;
    EXPECT_EQ(rows.at("Photos").kind, CloudScanRowKind::directory);
    EXPECT_EQ(rows.at("Photos").totals.logicalBytes.bytes, 3000);
    EXPECT_EQ(rows.at("Talk.key").kind, CloudScanRowKind::package);
    const CloudScanRow& file = rows.at("Report \"final\"\n.txt");
    EXPECT_EQ(file.totals.logicalBytes.bytes, 5000);
    ASSERT_TRUE(file.sync);
    if (attributes) {
        // The attribute's state maps to a regular, ubiquitous, current file that is uploaded, with
        // no transfer running and no conflicts.
        EXPECT_EQ(*file.sync, (CloudScanSyncMetadata{true, true, CloudScanDownloadStatus::current, true, false, false, false}));
    }
    EXPECT_NE(run.output.find(R"(Report \"final\"\n.txt)"), std::string::npos);  // escaped on one line
    EXPECT_NE(run.output.find("/Users/me/Library/Mobile Documents/"), std::string::npos);  // "/" unescaped
}

TEST_F(CloudWorkerProgramTest, AnIncompleteScanExits75AfterItsFinalEvent) {
    // Three files against a limit of two entries stop the scan with entryLimit and exit 75, after
    // the final event.
    for (const char* name : {"a", "b", "c"}) dir_.writeFile(name, "x");
    auto run = worker(workerArguments(root_, "5", "2"));
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(validated(run, root_, 2).report->stopReason, CloudScanStopReason::entryLimit);

    // A name that is not UTF-8 leaves the root's listing unfinished.
    const int fd = ::open((root_ + "/caf\xe9").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    run = worker(workerArguments(root_));
    EXPECT_EQ(run.status, 75);
    const auto stream = validated(run, root_);
    // The scan still runs to the end, but its coverage is not complete, so the exit status is 75.
    EXPECT_EQ(stream.report->stopReason, CloudScanStopReason::completed);
    EXPECT_NE(stream.report->coverage, CloudScanCoverage::complete);

    // A root that is a file is rejected, and the run still ends with a final event and status 75.
    run = worker(workerArguments(root_ + "/a"));
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(validated(run, root_ + "/a").report->stopReason, CloudScanStopReason::rootRejected);
}

TEST_F(CloudWorkerProgramTest, AnOutputThatCannotBeWrittenExits74) {
    // The shell execs the worker, so the exit status is the worker's own. Writes to /dev/full
    // fail, which gives status 74 and the output failure message.
    const auto run = testing::runProgram(
        "/bin/sh", {"-c", "exec " + testing::shellQuoted(kWorker) + " --root " + testing::shellQuoted(root_) +
                              " --deadline-seconds 5 --maximum-entries 10 >/dev/full"});
    EXPECT_EQ(run.status, 74);
    EXPECT_EQ(run.error, "Cloud worker output failed.\n");
}

}  // namespace
}  // namespace corvane
