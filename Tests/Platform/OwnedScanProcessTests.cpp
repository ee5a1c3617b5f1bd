#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/OwnedScanProcess.h"
#include "Corvane/Platform/ToolSpawn.h"
#include "Corvane/Shared/Date.h"
#include "Support/Eventually.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"
#include "Support/ThreadState.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace ownedScanProcessTests {

using Workload = OwnedScanProcess::Workload;

OwnedScanProcess::Configuration shell(const std::string& script, Workload workload = Workload::personalDiscovery,
                                      double timeout = 10) {
    OwnedScanProcess::Configuration configuration;
    configuration.executable = "/bin/sh";
    configuration.arguments = {"-c", script};
    configuration.timeout = timeout;
    configuration.workload = workload;
    return configuration;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Each test leaves the lease table empty; a leftover would block the next test's workload.
class OwnedScanProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        OwnedScanProcess::setSignalSenderForTesting(nullptr);
        OwnedScanProcess::setBeforeReadForTesting(nullptr);
        OwnedScanProcess::setAfterSpawnForTesting(nullptr);
        EXPECT_TRUE(testing::eventually([] {
            return OwnedScanProcess::leaseCountForTesting(Workload::cloud) == 0 &&
                   OwnedScanProcess::leaseCountForTesting(Workload::personalDiscovery) == 0;
        }));
    }
    // A script that marks its start in `name` and runs until `release` exists.
    std::string heldScript(const std::string& name) const {
        return "touch " + testing::shellQuoted(dir_ / name) + "; while [ ! -e " + testing::shellQuoted(dir_ / "release") +
               " ]; do sleep 0.02; done";
    }
    void release() const { dir_.writeFile("release", ""); }

    testing::TempDir dir_;
};

TEST(OwnedScanProcessLimits, AreClampedAsTheRunUsesThem) {
    struct Case {
        double timeout, grace, kill, drain;
        std::int64_t cap;
        double expectedTimeout, expectedGrace, expectedKill, expectedDrain;
        std::int64_t expectedCap;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {0, -1, -1, -1, 0, 0.01, 0, 0, 0, 1},
        {-5, nan, nan, nan, -7, 0.01, 0, 0, 0, 1},
        {nan, 0.3, 1, 0.25, 16, 0.01, 0.3, 1, 0.25, 16},
        {600, 3, 5, 2, 1 << 24, 55, 1, 2, 1, 1 << 24},
    };
    for (const auto& c : cases) {
        OwnedScanProcess::Configuration configuration;
        configuration.timeout = c.timeout;
        configuration.terminationGrace = c.grace;
        configuration.killConfirmationTimeout = c.kill;
        configuration.drainTimeout = c.drain;
        configuration.maximumOutputBytes = c.cap;
        const auto clamped = configuration.clamped();
        EXPECT_EQ(clamped.timeout, c.expectedTimeout);
        EXPECT_EQ(clamped.terminationGrace, c.expectedGrace);
        EXPECT_EQ(clamped.killConfirmationTimeout, c.expectedKill);
        EXPECT_EQ(clamped.drainTimeout, c.expectedDrain);
        EXPECT_EQ(clamped.maximumOutputBytes, c.expectedCap);
    }
}

// Another runner of the process starts a child while this run's child is running: until its
// exec, that child holds copies of every descriptor of the parent. Here it is held there until
// the run is over, as a busy machine may hold it. The run's output is still read to its end.
TEST_F(OwnedScanProcessTest, AnotherChildStartingMeanwhileDoesNotHoldTheOutputOpen) {
    int gate[2] = {-1, -1};
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    std::promise<void> tried;  // the other start has its child, or waits for its turn
    std::thread other;
    OwnedScanProcess::setAfterSpawnForTesting([&] {
        OwnedScanProcess::setAfterSpawnForTesting(nullptr);
        other = std::thread([&] {
            std::unique_lock starting(childStarts(), std::try_to_lock);
            const bool waits = !starting.owns_lock();
            if (waits) {
                tried.set_value();
                starting.lock();
            }
            // A starter keeps the lock until its child has exec'd or ended.
            const pid_t child = ::fork();
            if (child == 0) {
                char byte = 0;
                (void)!::read(gate[0], &byte, 1);
                ::_exit(0);
            }
            if (!waits) tried.set_value();
            if (child > 0) {
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
        });
        tried.get_future().wait();
    });
    auto configuration = shell("printf hello");
    configuration.drainTimeout = 1;
    const auto result = OwnedScanProcess::run(configuration);
    EXPECT_EQ(::write(gate[1], "x", 1), 1);
    if (other.joinable()) other.join();
    ::close(gate[0]);
    ::close(gate[1]);
    EXPECT_TRUE(result.terminationConfirmed);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.stdoutComplete);
    EXPECT_EQ(result.output, "hello");
}

TEST_F(OwnedScanProcessTest, CapturesOnlyStandardOutputWithTheExitStatus) {
    const auto result = OwnedScanProcess::run(shell("printf hello; echo noise >&2; exit 4"));
    OwnedScanProcess::Result expected;
    expected.output = "hello";
    expected.launched = true;
    expected.terminationConfirmed = true;
    expected.exitStatus = 4;
    expected.stdoutComplete = true;
    EXPECT_EQ(result, expected);
}

// A reader that a busy machine schedules late still reads a finished child's output whole; the
// drain limit only ends the wait for a descendant that keeps the pipe open.
TEST_F(OwnedScanProcessTest, AFinishedChildsOutputIsReadWholeHoweverLateTheReaderRuns) {
    struct Case {
        const char* name;
        std::string script;
        bool complete;
    };
    const std::string output = "head -c 40000 /dev/zero | tr '\\0' x";
    const std::vector<Case> cases = {
        {"the child alone", output, true},
        {"a descendant holding the pipe", output + "; (sleep 5 &)", false},
    };
    std::atomic<int> reads{0};
    OwnedScanProcess::setBeforeReadForTesting([&] {
        reads += 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = shell(c.script);
        configuration.drainTimeout = 0.05;
        const double start = systemUptime();
        const auto result = OwnedScanProcess::run(configuration);
        EXPECT_TRUE(result.terminationConfirmed);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.stdoutComplete, c.complete);
        if (c.complete) {
            EXPECT_EQ(result.output.size(), 40000u);
            EXPECT_EQ(result.output.find_first_not_of('x'), std::string::npos);
        } else {
            EXPECT_LT(systemUptime() - start, 4.0);  // not held for the descendant's 5 s
        }
    }
    OwnedScanProcess::setBeforeReadForTesting(nullptr);
    EXPECT_GT(reads.load(), 0);
}

TEST_F(OwnedScanProcessTest, OutputIsCutAtTheCapExactly) {
    const auto result = OwnedScanProcess::run(shell("head -c 20971520 /dev/zero", Workload::cloud));
    EXPECT_EQ(result.output.size(), 16777216u);
    EXPECT_TRUE(result.outputLimitExceeded);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.terminationConfirmed);

    auto tiny = shell("printf abc");
    tiny.maximumOutputBytes = 0;
    const auto one = OwnedScanProcess::run(tiny);
    EXPECT_EQ(one.output, "a");
    EXPECT_TRUE(one.outputLimitExceeded);
}

TEST_F(OwnedScanProcessTest, ChildIgnoringTerminationIsKilledAfterTheGrace) {
    // The time limit must come after the shell has set its trap: a second is room for a loaded
    // machine.
    auto configuration = shell("trap '' TERM; exec sleep 30", Workload::cloud, 1.0);
    configuration.terminationGrace = 0.1;
    const auto result = OwnedScanProcess::run(configuration);
    EXPECT_TRUE(result.launched);
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.sentSIGKILL);
    EXPECT_TRUE(result.terminationConfirmed);
    EXPECT_EQ(result.exitStatus, SIGKILL);
    EXPECT_FALSE(result.cancelled);
}

TEST_F(OwnedScanProcessTest, StopDuringTheRunEndsTheChild) {
    std::stop_source source;
    double stopped = 0;
    std::thread stopper([&] {
        EXPECT_TRUE(testing::eventually([&] { return exists(dir_ / "started"); }));
        stopped = systemUptime();
        source.request_stop();
    });
    const auto result =
        OwnedScanProcess::run(shell("touch " + testing::shellQuoted(dir_ / "started") + "; exec sleep 30"),
                              source.get_token());
    stopper.join();
    // Ended by the stop, not by the child's 30 s nor the run's 10 s limit; the bound leaves room
    // for a loaded machine.
    EXPECT_LT(systemUptime() - stopped, 5.0);
    EXPECT_TRUE(result.launched);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.terminationConfirmed);
    EXPECT_FALSE(result.sentSIGKILL);
}

TEST_F(OwnedScanProcessTest, StopBeforeTheCallLaunchesNothing) {
    std::stop_source source;
    source.request_stop();
    for (const auto& result : {OwnedScanProcess::runPlanningListing(shell("touch " + dir_ / "ran"), source.get_token()),
                               OwnedScanProcess::run(shell("touch " + dir_ / "ran"), source.get_token())}) {
        EXPECT_FALSE(result.launched);
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.terminationConfirmed);
        EXPECT_EQ(result.exitStatus, std::nullopt);
    }
    EXPECT_FALSE(exists(dir_ / "ran"));
}

TEST_F(OwnedScanProcessTest, SecondCloudRunIsRefusedAtOnce) {
    auto first = std::async(std::launch::async, [&] { return OwnedScanProcess::run(shell(heldScript("first"), Workload::cloud)); });
    if (!testing::eventually([&] { return exists(dir_ / "first"); })) {
        release();
        FAIL() << "the first run did not start";
    }

    const auto second = OwnedScanProcess::run(shell("touch " + dir_ / "second", Workload::cloud));
    EXPECT_FALSE(second.launched);
    EXPECT_FALSE(second.timedOut);
    EXPECT_TRUE(second.terminationConfirmed);
    EXPECT_FALSE(exists(dir_ / "second"));

    release();
    EXPECT_TRUE(first.get().launched);
    EXPECT_TRUE(OwnedScanProcess::run(shell("true", Workload::cloud)).launched);
}

TEST_F(OwnedScanProcessTest, NinthDiscoveryRunWaitsForALease) {
    std::vector<std::future<OwnedScanProcess::Result>> eight;
    for (int i = 0; i < 8; ++i) {
        eight.push_back(std::async(std::launch::async, [&, i] {
            return OwnedScanProcess::run(shell(heldScript("run" + std::to_string(i))));
        }));
    }
    if (!testing::eventually([&] {
            for (int i = 0; i < 8; ++i) {
                if (!exists(dir_ / ("run" + std::to_string(i)))) return false;
            }
            return true;
        })) {
        release();  // the held runs end before their futures are waited for
        FAIL() << "the eight runs did not all start";
    }

    // A ninth with a short limit gives up waiting.
    const auto gaveUp = OwnedScanProcess::run(shell("touch " + dir_ / "early", Workload::personalDiscovery, 0.2));
    EXPECT_FALSE(gaveUp.launched);
    EXPECT_TRUE(gaveUp.timedOut);
    EXPECT_FALSE(exists(dir_ / "early"));

    // A ninth with time to spare waits for a lease and runs once the eight end.
    std::atomic<pid_t> waiter{0};
    auto ninth = std::async(std::launch::async, [&] {
        waiter = testing::currentThreadID();
        return OwnedScanProcess::run(shell("touch " + dir_ / "ninth"));
    });
    EXPECT_TRUE(testing::eventually([&] { return waiter != 0 && testing::threadIsAsleep(waiter); }));
    EXPECT_FALSE(exists(dir_ / "ninth"));
    release();
    for (auto& run : eight) EXPECT_TRUE(run.get().launched);
    const auto result = ninth.get();
    EXPECT_TRUE(result.launched);
    EXPECT_TRUE(exists(dir_ / "ninth"));
}

TEST_F(OwnedScanProcessTest, UnconfirmedChildBlocksItsWorkloadUntilItsLateExit) {
    // SIGKILL is swallowed, so the child (which ignores SIGTERM) outlives the kill confirmation.
    std::atomic<pid_t> survivor{0};
    OwnedScanProcess::setSignalSenderForTesting([&](pid_t pid, int signalNumber) {
        if (signalNumber == SIGKILL) {
            survivor = pid;
            return 0;
        }
        return ::kill(pid, signalNumber);
    });
    auto configuration = shell("trap '' TERM; exec sleep 30", Workload::personalDiscovery, 1.0);  // after the trap
    configuration.terminationGrace = 0.05;
    configuration.killConfirmationTimeout = 0.05;
    configuration.drainTimeout = 0.05;
    const auto stuck = OwnedScanProcess::run(configuration);
    EXPECT_TRUE(stuck.launched);
    EXPECT_TRUE(stuck.sentSIGKILL);
    EXPECT_FALSE(stuck.terminationConfirmed);
    EXPECT_EQ(stuck.exitStatus, std::nullopt);
    EXPECT_EQ(OwnedScanProcess::leaseCountForTesting(Workload::personalDiscovery), 1);

    // Refused at once, without waiting for its deadline (a third of it is room for a loaded machine).
    const double start = systemUptime();
    const auto refused = OwnedScanProcess::run(shell("touch " + dir_ / "refused", Workload::personalDiscovery, 30));
    EXPECT_LT(systemUptime() - start, 10.0);
    EXPECT_FALSE(refused.launched);
    EXPECT_FALSE(refused.timedOut);
    EXPECT_FALSE(exists(dir_ / "refused"));

    OwnedScanProcess::setSignalSenderForTesting(nullptr);
    ASSERT_GT(survivor.load(), 0);
    ::kill(survivor.load(), SIGKILL);
    ASSERT_TRUE(testing::eventually([] { return OwnedScanProcess::leaseCountForTesting(Workload::personalDiscovery) == 0; }));
    EXPECT_TRUE(OwnedScanProcess::run(shell("true")).launched);
}

TEST_F(OwnedScanProcessTest, LaunchFailureReleasesTheLeaseAtOnce) {
    auto missing = shell("");
    missing.executable = "/nonexistent/corvane-worker";
    missing.workload = Workload::cloud;
    const auto failed = OwnedScanProcess::run(missing);
    EXPECT_FALSE(failed.launched);
    EXPECT_TRUE(failed.terminationConfirmed);
    EXPECT_EQ(OwnedScanProcess::leaseCountForTesting(Workload::cloud), 0);
    EXPECT_TRUE(OwnedScanProcess::run(shell("true", Workload::cloud)).launched);
}

}  // namespace ownedScanProcessTests
}  // namespace
}  // namespace corvane
