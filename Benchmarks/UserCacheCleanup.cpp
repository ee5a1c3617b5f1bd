// The user-cache listing of a 100,000-file container cache against `du -s`, which reads the
// same allocation numbers without the listing's checks: identity texts, two SHA-256 fingerprints
// per object, ACL and access questions and the descriptor re-checks of every folder. Also the
// removal's re-validation of one entry, against `du -s` of that entry.
//
// Usage: BenchmarkUserCacheCleanup [files] (default 100000: 20 entries of 5 folders each).

#include <iostream>
#include <optional>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/UserCacheCleanup.h"
#include "Support/ScopedMacRoot.h"
#include "Support/ScratchFileSystem.h"
#include "BenchmarkSupport.h"

using namespace corvane;

int main(int argc, char** argv) {
    // With an argument the count is at least 2000, and text that is not a number reads as 0, so
    // "500" or "abc" both give 2000; without one it is 100000.
    const int files = argc > 1 ? std::max(2000, std::atoi(argv[1])) : 100000;
    testing::ScratchFileSystem scratch("corvane-bench-usercache");
    if (bench::skipWithout(scratch)) return 0;
    const std::string mac = scratch / "mac";
    ::mkdir(mac.c_str(), 0755);
    testing::ScopedMacRoot macRoot(mac);
    // The home folder is read after macRoot is constructed, so it is resolved under the scratch
    // "mac" folder rather than the real one.
    const std::string home = MacRoot::current().home();
    const auto locations = CleanupCacheLocations::locations(home, std::nullopt, {"com.example.Bench"});
    // Only the last location returned for the one identifier is benchmarked; its folder is created
    // before the tree is built in it.
    const CleanupCacheLocations::Location location = locations.back();
    testing::shell("mkdir -p " + testing::shellQuoted(location.url));

    constexpr int entries = 20;
    constexpr int foldersPerEntry = 5;
    // The files are spread evenly over 100 folders: the default gives 1000 per folder, 2000 gives
    // 20, and fewer than 100 still gives 1.
    const int perFolder = std::max(1, files / (entries * foldersPerEntry));
    for (int entry = 0; entry < entries; ++entry) {
        bench::makeTree(location.url + "/entry" + std::to_string(entry), foldersPerEntry, perFolder);
    }
    // This untimed run loads the tree's metadata, so the first timed listing and the first timed
    // du start from the same state.
    bench::runTool({"/usr/bin/du", "-s", location.url});  // warm the caches for both sides

    std::vector<double> scanTimes;
    std::vector<double> duTimes;
    UserCacheCleanup::Scan scan;
    for (int run = 0; run < 5; ++run) {
        // Each run overwrites scan, so the byte total, the counts and the plan lookup below all
        // use the fifth run's result.
        scanTimes.push_back(bench::seconds([&] { scan = UserCacheCleanup::scan(location, home); }));
        duTimes.push_back(bench::seconds([&] {
            if (!bench::runTool({"/usr/bin/du", "-s", location.url})) std::cerr << "du failed\n";
        }));
    }
    std::int64_t bytes = 0;
    for (const auto& item : scan.items) bytes += item.size;

    const std::string firstEntry = location.url + "/entry0";
    std::vector<double> validateTimes;
    std::vector<double> entryDuTimes;
    // Plans are keyed by the entry's path; when entry0 has no plan, neither validation nor its du
    // is timed, and the check at the end prints nothing for them.
    const auto plan = scan.plans.find(firstEntry);
    if (plan != scan.plans.end()) {
        for (int run = 0; run < 5; ++run) {
            // The validated root is discarded; only the time the re-checks take is wanted.
            validateTimes.push_back(bench::seconds([&] { (void)UserCacheCleanup::validatedRoot(plan->second); }));
            entryDuTimes.push_back(bench::seconds([&] { bench::runTool({"/usr/bin/du", "-s", firstEntry}); }));
        }
    }

    const double listing = bench::median(scanTimes);
    const double du = bench::median(duTimes);
    // Recomputed from the layout because the division above rounds down: 100050 files still builds
    // 100 × 1000 = 100000 objects.
    const int objects = entries * foldersPerEntry * perFolder;
    std::cout << "user-cache listing of " << objects << " files in " << scan.items.size() << " entries ("
              << scan.plans.size() << " removable, " << bytes << " bytes, " << scan.incompleteCount
              << " incomplete; limits " << UserCacheCleanup::maximumEntries << " steps / "
              << UserCacheCleanup::timeLimit << " s)\n"
              << "  listing (median of 5): " << listing << " s\n"
              << "  du -s (median of 5): " << du << " s\n"
              << "  ratio listing/du: " << listing / du << "\n"
              << "  per object: " << listing / objects * 1e6 << " us\n";
    if (!validateTimes.empty()) {
        const double validate = bench::median(validateTimes);
        const double entryDu = bench::median(entryDuTimes);
        // objects / entries is the number of files in one entry, 5000 by default.
        std::cout << "  re-validation of one entry (" << objects / entries << " files, median of 5): " << validate
                  << " s\n"
                  << "  du -s of that entry (median of 5): " << entryDu << " s\n"
                  << "  ratio validation/du: " << validate / entryDu << "\n";
    }
    return 0;
}
