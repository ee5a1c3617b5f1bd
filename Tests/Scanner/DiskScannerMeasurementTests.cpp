#include <gtest/gtest.h>
#include <algorithm>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/ToolPaths.h"
#include "Support/DiskScannerTesting.h"
#include "Support/Eventually.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace diskScannerMeasurementTests {

// A du that prints 1 KiB for every path and hangs (without a line for it) when a path contains
// "hang", once it has said so by making the file "hanging". The scanner's runner is the real one
// with the time limit of a run that will hang shortened to 0.3 s (or another limit); a run that
// will not keeps the scanner's own, so which runs time out does not depend on the machine's
// speed. The limits the scanner asked for are recorded.
class MeasurementFixture : public ::testing::Test {
protected:
    MeasurementFixture()
        : du_(dir_.path(), "du",
              "shift\nhang=no\nfor p in \"$@\"; do\n  case \"$p\" in\n    *hang*) hang=yes ;;\n"
              "    *) printf '1\\t%s\\n' \"$p\" ;;\n  esac\ndone\n"
              "if [ $hang = yes ]; then : > " + testing::shellQuoted(dir_ / "hanging") + "; exec sleep 30; fi\nexit 0"),
          tools_({{"/usr/bin/du", du_.path()}}) {}

    DiskScanner makeScanner(std::function<void()> afterEachRun = {}, double limit = 0.3) {
        return DiskScanner(DiskScanner::Dependencies{
            [this, afterEachRun, limit](const std::string& executable, const std::vector<std::string>& arguments,
                                        double timeout, std::stop_token stop) {
                {
                    std::lock_guard lock(mutex_);
                    requestedLimits_.push_back(timeout);
                    requestedRuns_.push_back(arguments);
                }
                const bool hangs = std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
                    return argument.find("hang") != std::string::npos;
                });
                auto result = runCommand(executable, arguments, hangs ? std::min(timeout, limit) : timeout, stop);
                if (afterEachRun) afterEachRun();
                return result;
            },
            dir_ / "home"});
    }

    std::vector<std::size_t> pathCountsPerRun() {
        std::vector<std::size_t> counts;
        // The runs as the scanner asked for them: a run ended at its limit on a busy machine may
        // be ended before the stand-in has written down that it started.
        std::lock_guard lock(mutex_);
        for (const auto& call : requestedRuns_) {
            EXPECT_EQ(call.front(), "-skx");
            counts.push_back(call.size() - 1);
        }
        return counts;
    }

    static std::vector<std::string> paths(int count, int hangAt = -1) {
        std::vector<std::string> result;
        for (int i = 0; i < count; ++i) {
            result.push_back("/m/" + std::string(i == hangAt ? "hang" : "p") + std::to_string(i));
        }
        return result;
    }

    testing::TempDir dir_;
    testing::FakeTool du_;
    ScopedToolOverrides tools_;
    std::mutex mutex_;
    std::vector<double> requestedLimits_;
    std::vector<std::vector<std::string>> requestedRuns_;
};

TEST_F(MeasurementFixture, EmptyListStartsNoRun) {
    DiskScanner scanner = makeScanner();
    EXPECT_EQ(DiskScannerTesting::measureDiskUsage(scanner, {}), DiskUsageResult{});
    EXPECT_TRUE(du_.calls().empty());
}

TEST_F(MeasurementFixture, FortyOnePathsRunAsFortyAndOne) {
    DiskScanner scanner = makeScanner();
    const auto requested = paths(41);
    const DiskUsageResult result = DiskScannerTesting::measureDiskUsage(scanner, requested);

    EXPECT_EQ(pathCountsPerRun(), (std::vector<std::size_t>{40, 1}));
    EXPECT_EQ(du_.calls()[1][1], requested.back());
    EXPECT_EQ(result.errors, 0);
    ASSERT_EQ(result.measurements.size(), 41u);
    for (const auto& path : requested) EXPECT_EQ(result.sizes.at(path), 1024) << path;
    EXPECT_EQ(requestedLimits_, (std::vector<double>{20, 20}));
}

TEST_F(MeasurementFixture, TimedOutRunIsHalvedUntilTheSlowPathStandsAlone) {
    DiskScanner scanner = makeScanner();
    const auto requested = paths(40, 17);
    const DiskUsageResult result = DiskScannerTesting::measureDiskUsage(scanner, requested);

    // 40 → 20 (0-19) → 10 + 10 → 5 + 5 → 2 + 3 → 1 + 2, then the untouched half 20-39.
    EXPECT_EQ(pathCountsPerRun(), (std::vector<std::size_t>{40, 20, 10, 10, 5, 5, 2, 3, 1, 2, 20}));
    EXPECT_EQ(result.measurements.size(), 40u);
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(result.measurements.at(requested[17]),
              (DiskUsageMeasurement{requested[17], 0, DiskMeasurementState::unavailable}));
    EXPECT_EQ(result.sizes.count(requested[17]), 0u);
    EXPECT_EQ(result.sizes.size(), 39u);
}

TEST_F(MeasurementFixture, StopBetweenRunsKeepsWhatWasMeasured) {
    std::stop_source source;
    DiskScanner scanner = makeScanner([&] { source.request_stop(); });
    const auto requested = paths(100);
    const DiskUsageResult result = DiskScannerTesting::measureDiskUsage(scanner, requested, source.get_token());

    EXPECT_EQ(pathCountsPerRun(), (std::vector<std::size_t>{40}));
    EXPECT_EQ(result.measurements.size(), 40u);
    EXPECT_EQ(result.measurements.count(requested[40]), 0u);
    EXPECT_EQ(result.errors, 0);
}

TEST_F(MeasurementFixture, StopDuringARunIsNotHalved) {
    std::stop_source source;
    // The stop comes once du has printed its lines and hangs; the runner's own limit is far
    // beyond it, however slow the machine.
    DiskScanner scanner = makeScanner({}, 60);
    std::thread stopper([&] {
        EXPECT_TRUE(testing::eventually([&] { return ::access((dir_ / "hanging").c_str(), F_OK) == 0; }));
        source.request_stop();
    });
    const auto requested = paths(4, 0);
    const DiskUsageResult result = DiskScannerTesting::measureDiskUsage(scanner, requested, source.get_token());
    stopper.join();

    EXPECT_EQ(pathCountsPerRun(), (std::vector<std::size_t>{4}));
    // The cancelled run's status marks every path: lines already printed become partial.
    EXPECT_EQ(result.errors, 4);
    EXPECT_EQ(result.measurements.at(requested[0]).state, DiskMeasurementState::unavailable);
    EXPECT_EQ(result.measurements.at(requested[1]), (DiskUsageMeasurement{requested[1], 1024, DiskMeasurementState::partial}));
}

}  // namespace diskScannerMeasurementTests
}  // namespace
}  // namespace corvane
