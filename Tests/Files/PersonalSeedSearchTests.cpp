// The seed search with a stand-in `find` that logs when each seed run starts and ends and
// waits until the test releases it, so the order of events is the test's, not the clock's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Corvane/Files/PersonalSeedSearch.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Files/PersonalFindEquivalence.h"
#include "Support/Eventually.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace P = PersonalScanPlanner;
using testing::shellQuoted;

using testing::eventually;

std::string seedName(int i) { return (i < 10 ? "s0" : "s") + std::to_string(i); }

// A home folder of top-level files (each one a seed) and a stand-in find: listings go to the
// real find; a seed run logs "start <seed>", writes its pid, waits for a line in its FIFO "go-<seed>", prints one
// path and logs "end <seed>".
class SeedSearchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = dir_.makeDirectory("home");
        control_ = dir_.makeDirectory("control");
        const std::string control = shellQuoted(control_);
        const std::string body =
            "if [ \"$2\" = -mindepth ]; then exec /usr/bin/find \"$@\"; fi\n"
            "seed=$(basename \"$1\")\n"
            "echo $$ > " +
            control +
            "/pid-$seed\n"
            "echo \"start $seed\" >> " +
            control +
            "/events\n"
            // Blocks on its own FIFO until released: no process is started while it waits (a
            // sleep every 10 ms in eight shells slowed a full test run past the seeds' limit).
            "read go < " +
            control + "/go-$seed\n"
            "printf '%s/hit\\0' \"$1\"\n"
            "echo \"end $seed\" >> " +
            control + "/events\n";
        find_ = std::make_unique<testing::FakeTool>(dir_.path(), "find", body);
        tools_ =
            std::make_unique<ScopedToolOverrides>(std::map<std::string, std::string>{{"/usr/bin/find", find_->path()}});
    }
    void TearDown() override {
        // Release whatever still waits, and let every lease go before the next test.
        for (int i = 1; i <= seeds_; ++i) release(seedName(i));
        OwnedScanProcess::setSignalSenderForTesting(nullptr);
        EXPECT_TRUE(eventually(
            [] { return OwnedScanProcess::leaseCountForTesting(OwnedScanProcess::Workload::personalDiscovery) == 0; }));
    }

    void makeSeeds(int count) {
        seeds_ = count;
        for (int i = 1; i <= count; ++i) {
            dir_.writeFile("home/" + seedName(i), "x");
            ASSERT_EQ(::mkfifo((control_ + "/go-" + seedName(i)).c_str(), 0600), 0);
        }
    }
    std::vector<std::string> events() const {
        std::ifstream in(control_ + "/events");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> started() const {
        std::vector<std::string> names;
        for (const auto& event : events()) {
            if (event.rfind("start ", 0) == 0) names.push_back(event.substr(6));
        }
        return names;
    }
    // Writes the seed's line into its FIFO through an end opened for reading and writing: that
    // never waits for the seed to open its end, and the line stays until the fixture goes.
    void release(const std::string& seed) {
        const int end = ::open((control_ + "/go-" + seed).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (end < 0) return;
        releases_.emplace_back(end);
        if (::write(end, "go\n", 3) != 3) ADD_FAILURE() << "could not release " << seed;
    }

    PersonalSeedSearch::Request request() const {
        PersonalSeedSearch::Request request;
        request.root = home_;
        request.argumentsAfterRoot = {"-print0"};
        request.timeout = 20;
        return request;
    }

    testing::TempDir dir_;
    std::string home_;
    std::string control_;
    std::vector<fsx::FD> releases_;
    int seeds_ = 0;
    std::unique_ptr<testing::FakeTool> find_;
    std::unique_ptr<ScopedToolOverrides> tools_;
};

std::vector<std::string> seedFailureTexts(const std::vector<P::Failure>& failures, const std::string& home) {
    std::vector<std::string> texts;
    for (const auto& failure : failures) {
        const std::string name = failure.url.size() > home.size() ? failure.url.substr(home.size() + 1) : "<root>";
        texts.push_back(name + " " + P::describe(failure.reason));
    }
    return texts;
}

// The real listings, and `run` for each seed run.
PersonalSeedSearch::Operations realListingsAndSeedRuns(
    const std::function<PersonalDiscoveryProcess::Read(const std::string& seed)>& run) {
    PersonalSeedSearch::Operations operations;
    operations.listDirectory = [](const std::string& directory, double timeout) {
        return PersonalDiscoveryProcess::listing(directory, timeout);
    };
    operations.scan = [run](const std::string& seed, const std::vector<std::string>&, double, std::stop_token) {
        return run(seed);
    };
    return operations;
}

PersonalDiscoveryProcess::Read completedSeedRun(std::vector<std::string> urls) {
    PersonalDiscoveryProcess::Read read;
    read.urls = std::move(urls);
    read.completion = P::Completion::complete();
    read.terminated = true;
    return read;
}

TEST_F(SeedSearchFixture, RunsAtMostEightSeedsAndHandsBatchesOverInFinishingOrder) {
    makeSeeds(20);
    std::set<std::string> releasedSeeds;
    std::vector<std::string> releaseOrder;
    std::mutex releaseMutex;
    int owed = 0;  // releases asked for while no started seed was waiting
    // Releases the started seed with the greatest name not released yet (finishing order then
    // differs from seed order). A batch is handed over before the search starts the next seed,
    // so a release may find none waiting: the releaser below makes it once one has started.
    const auto releaseNext = [&] {
        std::lock_guard lock(releaseMutex);
        ++owed;
    };
    std::atomic<bool> searching = true;
    std::thread releaser([&] {
        if (!eventually([&] { return started().size() >= 8; })) return;
        releaseNext();
        while (searching) {
            {
                std::lock_guard lock(releaseMutex);
                if (releasedSeeds.size() == 20) return;
                auto names = started();
                std::sort(names.rbegin(), names.rend());
                for (const auto& name : names) {
                    if (owed == 0) break;
                    if (releasedSeeds.insert(name).second) {
                        releaseOrder.push_back(name);
                        release(name);
                        --owed;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::string> batchOrder;
    // The stand-in's runs end when the test releases them, not at the product's limits.
    const auto outcome = PersonalSeedSearch::run(
        request(),
        [&](const std::vector<std::string>& urls) {
            ASSERT_EQ(urls.size(), 1u);
            batchOrder.push_back(urls.front().substr(home_.size() + 1, 3));
            releaseNext();
        },
        testing::patientSeedSearch());
    searching = false;
    releaser.join();

    EXPECT_EQ(batchOrder, releaseOrder);
    EXPECT_EQ(batchOrder.size(), 20u);
    EXPECT_NE(batchOrder.front(), "s01");
    int running = 0;
    int most = 0;
    const auto log = events();
    for (const auto& event : log) {
        running += event.rfind("start ", 0) == 0 ? 1 : -1;
        most = std::max(most, running);
    }
    EXPECT_EQ(most, 8);
    // The first eight start before anything ends; the ninth only after an end.
    ASSERT_GE(log.size(), 9u);
    EXPECT_EQ(std::count_if(log.begin(), log.begin() + 8, [](const auto& e) { return e.rfind("start ", 0) == 0; }), 8);
    EXPECT_EQ(log[8].rfind("end ", 0), 0u);
    EXPECT_EQ(outcome.urls.size(), 20u);
    EXPECT_TRUE(outcome.coverage.isComplete());
    EXPECT_EQ(outcome.coverage.seeds.size(), 20u);
}

TEST_F(SeedSearchFixture, AnEndThatCannotBeConfirmedStopsEveryFurtherLaunch) {
    makeSeeds(11);
    // Signals never arrive, so the timed-out runs cannot be confirmed as ended: the stand-ins
    // live on, waiting, until the search has returned; then the test ends them (TearDown), which
    // frees the leases for the next test.
    OwnedScanProcess::setSignalSenderForTesting([](pid_t, int) { return 0; });
    auto stuck = request();
    // Long enough that all eight runs are admitted and launched before the first one's limit,
    // however busy the machine.
    stuck.timeout = 3;
    int batches = 0;
    // The listing finishes whatever the machine's load; only the seed runs meet their limit.
    PersonalSeedSearch::Operations operations;
    operations.listDirectory = testing::patientSeedSearch().listDirectory;
    const auto outcome =
        PersonalSeedSearch::run(stuck, [&](const std::vector<std::string>&) { ++batches; }, operations);

    // Every launched stand-in logs its start, if late on a loaded machine.
    EXPECT_TRUE(eventually([&] { return started().size() >= 8; }));
    EXPECT_EQ(started().size(), 8u);
    EXPECT_EQ(batches, 8);
    // The first unconfirmed end cancels the others, which may already have timed out.
    const auto failures = seedFailureTexts(outcome.coverage.failures, home_);
    ASSERT_EQ(failures.size(), 11u);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_TRUE(failures[i - 1] == seedName(i) + " workerIncomplete(timedOut)" ||
                    failures[i - 1] == seedName(i) + " workerIncomplete(cancelled)")
            << failures[i - 1];
    }
    for (int i = 9; i <= 11; ++i) EXPECT_EQ(failures[i - 1], seedName(i) + " notScanned");
}

// The same rule without processes: the first run reports an unconfirmed end while the others
// still run; they are cancelled and nothing more starts.
TEST(PersonalSeedSearch, AnUnconfirmedEndCancelsTheRunningSeeds) {
    testing::TempDir dir;
    for (int i = 1; i <= 12; ++i) dir.writeFile("home/" + seedName(i), "x");
    PersonalSeedSearch::Operations operations;
    std::atomic<int> launched = 0;
    operations.scan = [&](const std::string& seed, const std::vector<std::string>&, double, std::stop_token stop) {
        ++launched;
        PersonalDiscoveryProcess::Read read;
        if (seed.ends_with("s03")) {
            EXPECT_TRUE(eventually([&] { return launched >= 8; }));
            read.completion = P::Completion::timedOut();
            read.terminated = false;
            return read;
        }
        EXPECT_TRUE(eventually([&] { return stop.stop_requested(); }));
        read.completion = P::Completion::cancelled();
        read.terminated = true;
        return read;
    };
    operations.listDirectory = [&](const std::string& directory, double timeout) {
        return PersonalDiscoveryProcess::listing(directory, timeout);
    };
    PersonalSeedSearch::Request request;
    request.root = dir / "home";
    const auto outcome = PersonalSeedSearch::run(request, {}, operations);
    EXPECT_EQ(launched, 8);
    std::vector<std::string> expected;
    for (int i = 1; i <= 8; ++i) {
        expected.push_back(seedName(i) + (i == 3 ? " workerIncomplete(timedOut)" : " workerIncomplete(cancelled)"));
    }
    for (int i = 9; i <= 12; ++i) expected.push_back(seedName(i) + " notScanned");
    EXPECT_EQ(seedFailureTexts(outcome.coverage.failures, request.root), expected);
}

// The runs take the next seeds while the caller still works on a batch: a search of many short
// seeds does not wait for the caller before each launch.
TEST(PersonalSeedSearch, SeedsGoOnStartingWhileABatchIsHandedOver) {
    testing::TempDir dir;
    for (int i = 1; i <= 12; ++i) dir.writeFile("home/" + seedName(i), "x");
    std::atomic<int> launched = 0;
    const auto operations = realListingsAndSeedRuns([&](const std::string& seed) {
        ++launched;
        return completedSeedRun({seed});
    });
    PersonalSeedSearch::Request request;
    request.root = dir / "home";
    int batches = 0;
    bool everySeedStartedDuringTheFirstBatch = false;
    const auto outcome = PersonalSeedSearch::run(
        request,
        [&](const std::vector<std::string>&) {
            if (batches++ == 0) everySeedStartedDuringTheFirstBatch = eventually([&] { return launched == 12; }, 10);
        },
        operations);
    EXPECT_TRUE(everySeedStartedDuringTheFirstBatch);
    EXPECT_EQ(batches, 12);
    EXPECT_EQ(outcome.urls.size(), 12u);
    EXPECT_TRUE(outcome.coverage.isComplete());
}

// A folder planning stopped at (here for its depth) holds a whole subtree: it starts before
// the seeds that sort ahead of it, so that it does not run on alone at the end.
TEST(PersonalSeedSearch, DeferredSeedsStartFirst) {
    testing::TempDir dir;
    for (int i = 1; i <= 10; ++i) dir.writeFile("home/" + seedName(i), "x");
    dir.writeFile("home/t/deep/file", "x");
    std::mutex mutex;
    std::vector<std::string> launched;
    const auto operations = realListingsAndSeedRuns([&](const std::string& seed) {
        {
            std::lock_guard lock(mutex);
            launched.push_back(seed);
        }
        // The first eight runs end together, so the first eight launched are the first taken.
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return launched.size() >= 8;
        }));
        return completedSeedRun({});
    });
    PersonalSeedSearch::Request request;
    request.root = dir / "home";
    request.configuration.maximumDepth = 1;
    const auto outcome = PersonalSeedSearch::run(request, {}, operations);
    ASSERT_EQ(launched.size(), 11u);
    EXPECT_NE(std::find(launched.begin(), launched.begin() + 8, request.root + "/t"), launched.begin() + 8);
    EXPECT_EQ(outcome.coverage.seeds.size(), 11u);
    EXPECT_TRUE(outcome.coverage.isComplete());
}

TEST(PersonalSeedSearch, AnEmptyFolderRunsNoSeedAndIsComplete) {
    testing::TempDir dir;
    dir.makeDirectory("home/.config");
    bool called = false;
    const auto outcome = PersonalSeedSearch::run({.root = dir / "home"}, [&](const auto&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(outcome.urls.empty());
    EXPECT_TRUE(outcome.coverage.isComplete());
    EXPECT_EQ(outcome.coverage.omitted.size(), 1u);
}

TEST(PersonalSeedSearch, SeedArgumentsPruneTheExcludedSubtreesFirst) {
    EXPECT_EQ(PersonalSeedSearch::seedArguments({"/h/Library", "/h/[x]"}, {"-type", "f", "-print0"}),
              (std::vector<std::string>{"(", "-path", "/h/Library", "-o", "-path", "/h/\\[x\\]", ")", "-prune", "-o",
                                        "-type", "f", "-print0"}));
    EXPECT_EQ(PersonalSeedSearch::seedArguments({}, {"-print0"}), std::vector<std::string>{"-print0"});
}

TEST_F(SeedSearchFixture, ACancelledCandidateSearchLeavesPendingSeedsUnscannedAndIsMarkedOnce) {
    makeSeeds(12);
    // The listing and the held seeds end by the stop, not at the product's limits.
    DiskScanner::Dependencies dependencies{.home = home_};
    dependencies.personal.seedSearch = testing::patientSeedSearch();
    DiskScanner scanner(std::move(dependencies));
    std::stop_source stop;
    std::thread canceller([&] {
        if (eventually([&] { return started().size() >= 8; })) stop.request_stop();
    });
    const auto accepted = scanner.personalContentCandidateURLs(home_, 0, DiskScanner::PersonalScanKind::duplicates,
                                                               false, {}, stop.get_token());
    canceller.join();
    EXPECT_TRUE(accepted.empty());
    scanner.markPersonalScanCancelled(DiskScanner::PersonalScanKind::duplicates, home_);
    scanner.markPersonalScanCancelled(DiskScanner::PersonalScanKind::duplicates, home_ + "/");
    const auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::duplicates);
    ASSERT_TRUE(coverage);
    std::vector<std::string> expected;
    for (int i = 1; i <= 8; ++i) expected.push_back(seedName(i) + " workerIncomplete(cancelled)");
    for (int i = 9; i <= 12; ++i) expected.push_back(seedName(i) + " notScanned");
    expected.push_back("<root> workerIncomplete(cancelled)");
    EXPECT_EQ(seedFailureTexts(coverage->failures, home_), expected);
    EXPECT_EQ(started().size(), 8u);
}

}  // namespace
}  // namespace corvane
