// The large-file search of a home folder against the `find` a user would type instead.
//
// Builds a seeded home-like tree (HomeTree.h: about 175,000 names by default, loose files at
// every level, a large Library, projects, hidden tool folders, sparse films and disk images of
// 50 MiB and more where the search looks and where it must not, odd names and entries), warms
// the page cache, then alternates in one run: DiskScanner::scanLargeFiles(home, 52,428,800) and
// `find HOME -type f -size +52428799c -print0` read through a pipe. Prints for each side the
// median and spread of wall and processor time (this process and its children) and the processes
// started, the ratio (target <= 1.2), the load, and checks the answer against a truth: the
// search reports exactly the files of find's plain listing that lie where its rules look
// (LargeFileScanPolicy::shouldPrune and shouldIncludeFile, path by path), and on the seeded home
// exactly the large files planted there.
//
// With --tree=PATH the search runs on that existing folder instead (read only, taken as the
// home): a tree no one here designed, such as /usr. To race both sides on the same cores, start
// the program under `taskset -c LIST` (find inherits it).
//
// Then how a search's seeds are run, measured on the seeds of the same plan: in this process
// (the walk answering find, what the search does), as one `find` with every folder seed as a
// start point (the fewest processes the plan allows: the lower bound of that road), and as one
// `find` per seed (the earlier road). Last, the parser on 16 MiB of discovery output.
//
// Usage: BenchmarkLargeFiles [--tree=PATH] [entries (175000)] [rounds (7)] [seed (1)]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "HomeTree.h"
#include "SideBySide.h"
#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Files/PersonalFindWalk.h"
#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Files/PersonalSeedSearch.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
constexpr std::int64_t kLargeFileBytes = 52428800;

// The seeds of the home's large-file plan, and how that plan was made.
struct PlannedSeeds {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> arguments;  // each seed run's expression
};

PlannedSeeds planSeeds(const std::string& home) {
    using namespace corvane;
    const auto excluded = LargeFileScanPolicy::excludedSubtrees(home);
    const auto plan = PersonalScanPlanner::makePlan(home, excluded, {}, [](const std::string& folder, double timeout) {
        return PersonalDiscoveryProcess::listing(folder, timeout);
    });
    PlannedSeeds seeds;
    for (const auto& seed : plan.seeds) {
        const auto entry = PersonalScanPlanner::localMetadata(seed);
        (entry && entry->isRegularFile ? seeds.files : seeds.folders).push_back(seed);
    }
    seeds.arguments =
        PersonalSeedSearch::seedArguments(excluded, LargeFileScanPolicy::findArguments(home, kLargeFileBytes));
    return seeds;
}

void compareSeedRoads(const std::string& home, int rounds) {
    using namespace corvane;
    const PlannedSeeds seeds = planSeeds(home);
    std::printf("\nseed runs of the same plan: %zu seeds, %zu of them regular files\n",
                seeds.files.size() + seeds.folders.size(), seeds.files.size());
    bench::Side walk{"in this process (one thread)", {}};
    bench::Side batched{"one find, every folder a start", {}};
    bench::Side perSeed{"one find per seed (earlier road)", {}};
    std::vector<std::string> batchedArguments = {"/usr/bin/find"};
    batchedArguments.insert(batchedArguments.end(), seeds.folders.begin(), seeds.folders.end());
    batchedArguments.insert(batchedArguments.end(), seeds.arguments.begin(), seeds.arguments.end());
    const auto runEach = [&](bool inProcess) {
        for (const auto* list : {&seeds.files, &seeds.folders}) {
            for (const auto& seed : *list) {
                const auto configuration = PersonalDiscoveryProcess::scanConfiguration(seed, seeds.arguments, 30);
                if (inProcess) {
                    PersonalFindWalk::run(configuration);
                } else {
                    OwnedScanProcess::run(configuration);
                }
            }
        }
    };
    for (int round = 0; round < rounds; ++round) {
        walk.rounds.push_back(bench::measureRound([&] { runEach(true); }));
        batched.rounds.push_back(bench::measureRound([&] { bench::toolOutputBytes(batchedArguments); }));
        perSeed.rounds.push_back(bench::measureRound([&] { runEach(false); }));
    }
    bench::printSide(walk);
    bench::printSide(batched);
    bench::printSide(perSeed);
    std::printf("  the walk against the batched find: wall %.2fx, processor %.2fx\n",
                walk.wall().median / batched.wall().median, walk.processor().median / batched.processor().median);
}

void parseThroughput(const std::string& home, int rounds) {
    using namespace corvane;
    const std::string root = home + "/Documents";
    OwnedScanProcess::Result run;
    run.launched = run.terminationConfirmed = run.stdoutComplete = true;
    run.exitStatus = 0;
    for (int i = 0; run.output.size() < static_cast<std::size_t>(PersonalDiscoveryProcess::kMaximumOutputBytes) - 200;
         ++i) {
        run.output += root + "/Archive/" + std::to_string(2000 + i % 20) + "/Quarterly report " + std::to_string(i) + ".pdf";
        run.output.push_back('\0');
    }
    std::vector<double> times;
    std::size_t parsed = 0;
    for (int round = 0; round < rounds; ++round) {
        times.push_back(bench::seconds([&] { parsed = PersonalDiscoveryProcess::parse(run, root).urls.size(); }));
    }
    const bench::Spread parse = bench::spreadOf(times);
    std::printf("\nparse of %.1f MiB (%zu paths): %.1f ms median (%.1f-%.1f), %.0f MiB/s\n", run.output.size() / 1048576.0,
                parsed, parse.median * 1000, parse.low * 1000, parse.high * 1000,
                run.output.size() / 1048576.0 / parse.median);
}

// The paths in find's NUL-separated output that the search must report.
std::set<std::string> expectedLargeFiles(const std::string& output, const std::string& home) {
    std::set<std::string> expected;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\0', start);
        if (end == std::string::npos) end = output.size();
        const std::string path = output.substr(start, end - start);
        start = end + 1;
        if (path.empty()) continue;
        if (!corvane::LargeFileScanPolicy::shouldPrune(path, home, home) &&
            corvane::LargeFileScanPolicy::shouldIncludeFile(path)) {
            expected.insert(path);
        }
    }
    return expected;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string existingTree = bench::takeTreeOption(argc, argv);
    bench::HomeTreeShape shape;
    shape.entries = argc > 1 ? std::atoi(argv[1]) : 175000;
    const int rounds = std::max(5, argc > 2 ? std::atoi(argv[2]) : 7);
    shape.seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;

    corvane::testing::TempDir dir("corvane-bench-largefiles");
    std::string home = dir.path() + "/Users/bench";
    bench::HomeTreeSummary summary;
    if (existingTree.empty()) {
        std::filesystem::create_directories(dir.path() + "/Users");
        const double buildTime = bench::seconds([&] { summary = bench::buildHomeTree(home, shape); });
        std::printf("home (seed %llu): %d entries (%d folders, %d files, %d links), %d large files where the search "
                    "looks; built in %.1f s\n",
                    static_cast<unsigned long long>(shape.seed), summary.entries, summary.folders, summary.files,
                    summary.links, summary.largeWhereSearched, buildTime);
    } else {
        home = existingTree;
        std::printf("existing tree %s (read only)\n", home.c_str());
    }

    const std::vector<std::string> plainFind = {"/usr/bin/find", home, "-type", "f", "-size", "+52428799c", "-print0"};
    bench::toolOutputBytes(plainFind);  // warm the page cache
    bench::toolOutputBytes(plainFind);
    std::printf("load before: %s\n", bench::loadAverage().c_str());

    corvane::DiskScanner scanner(corvane::DiskScanner::Dependencies{.home = home});
    bench::Side ours{"scanLargeFiles", {}};
    bench::Side theirs{"find -type f -size +52428799c", {}};
    std::size_t found = 0;
    std::size_t findLines = 0;
    std::optional<corvane::PersonalScanPlanner::Coverage> coverage;
    for (int round = 0; round < rounds; ++round) {
        ours.rounds.push_back(bench::measureRound([&] { found = scanner.scanLargeFiles(home, kLargeFileBytes).size(); }));
        coverage = scanner.personalScanCoverage(corvane::DiskScanner::PersonalScanKind::largeFiles);
        theirs.rounds.push_back(bench::measureRound([&] { findLines = bench::toolOutputBytes(plainFind); }));
    }
    std::printf("\nlarge files (at least 50 MiB), warm cache:\n");
    bench::printComparison(ours, theirs, 1.2);
    std::printf("load after: %s\n", bench::loadAverage().c_str());

    int failures = 0;
    const auto expected =
        expectedLargeFiles(corvane::testing::runProgram("/usr/bin/find", {home, "-type", "f", "-size", "+52428799c",
                                                                          "-print0"})
                               .output,
                           home);
    std::set<std::string> reported;
    for (const auto& item : scanner.scanLargeFiles(home, kLargeFileBytes)) reported.insert(item.path);
    if (reported != expected) {
        std::printf("MISMATCH: %zu large files reported, %zu in find's listing where the search looks\n",
                    reported.size(), expected.size());
        ++failures;
    }
    if (existingTree.empty() && found != static_cast<std::size_t>(summary.largeWhereSearched)) {
        std::printf("MISMATCH: found %zu large files, %d planted where the search looks\n", found,
                    summary.largeWhereSearched);
        ++failures;
    }
    std::printf("found %zu large files (find's listing where the search looks: %zu%s); coverage: %zu seeds, %zu "
                "failures\n",
                found, expected.size(), reported == expected ? ", the same files" : "", coverage ? coverage->seeds.size() : 0,
                coverage ? coverage->failures.size() : 0);

    compareSeedRoads(home, rounds);
    parseThroughput(home, rounds);

    // Removed in one pass (the temporary folder's own clean-up resets modes entry by entry).
    std::error_code ignored;
    if (existingTree.empty()) std::filesystem::remove_all(dir.path() + "/Users", ignored);
    return failures == 0 ? 0 : 1;
}
