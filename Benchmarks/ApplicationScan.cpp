// The application scan against what a user would run instead: `du -sk` of every application
// bundle and data folder, one after the other.
//
// Builds the demo Mac (its applications, Library data and stand-in tools) and adds N generated
// bundles (default 300; each with resources in a few folders, every third with a cache and a
// support folder in the Library). Warms the page cache, then alternates, R rounds (default 7):
// the whole scan (discovery, names, attribution, at most 4 `du -skx` at once), the scan of the
// already discovered bundles, and sequential `du -sk` of the same roots. Prints medians with
// their spread (min–max) and the ratios against the sequential runs.
// Usage: BenchmarkApplicationScan [bundles] [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Date.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;

struct Timings {
    std::vector<double> seconds;

    double median() const { return bench::median(seconds); }
    void print(const char* name) const {
        const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
        std::printf("%-34s %8.1f ms  (%.1f–%.1f ms, %zu runs)\n", name, median() * 1000, *low * 1000, *high * 1000,
                    seconds.size());
    }
};

void generateBundles(const corvane::testing::TempDir& dir, const std::string& macFolder, int count) {
    const std::string relativeMac = macFolder.substr(dir.path().size() + 1);
    const std::string contents(6000, 'r');
    for (int i = 0; i < count; ++i) {
        const std::string name = "Generated " + std::to_string(i);
        corvane::testing::ApplicationBundleLayout layout;
        layout.bundleIdentifier = "com.bench.app" + std::to_string(i);
        layout.name = name;
        const std::string relative = relativeMac + "/Applications/Generated/" + name + ".app";
        corvane::testing::makeApplicationBundle(dir / relative, layout);
        for (int f = 0; f < 40; ++f) {
            dir.writeFile(relative + "/Contents/Resources/Part" + std::to_string(f % 4) + "/file" + std::to_string(f),
                          contents.substr(0, 500 + (f * 137 + i * 31) % 5500));
        }
        if (i % 3 == 0) {
            const std::string library = relativeMac + "/Users/" + corvane::currentUserName() + "/Library/";
            for (int f = 0; f < 10; ++f) {
                dir.writeFile(library + "Caches/com.bench.app" + std::to_string(i) + "/c" + std::to_string(f), contents);
            }
            for (int f = 0; f < 5; ++f) {
                dir.writeFile(library + "Application Support/" + name + "/s" + std::to_string(f), contents);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    const int rounds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 7;

    corvane::testing::TempDir dir("corvane-bench-apps");
    const std::string macFolder = dir / "mac";
    corvane::testing::DemoMacOptions options;
    options.scale = 0.05;
    if (corvane::testing::makeDemoMac(macFolder, options).status != 0) {
        std::fprintf(stderr, "skipped: scripts/make-demo-mac failed (python3 missing?)\n");
        return 0;
    }
    generateBundles(dir, macFolder, count);
    corvane::MacRoot::setCurrent(corvane::MacRoot(macFolder));
    corvane::DiskScanner scanner;

    // The bundles and the roots a user would measure: every bundle and every attributed folder.
    const auto first = scanner.scanApplications();
    std::vector<std::string> bundles;
    std::set<std::string> roots;
    for (const auto& item : first) {
        bundles.push_back(item.path);
        roots.insert(item.path);
        for (const auto& component : item.storage->components) roots.insert(component.path);
    }
    const auto sequentialDiskUsage = [&] {
        for (const auto& root : roots) bench::toolOutputBytes({"/usr/bin/du", "-sk", root});
    };
    sequentialDiskUsage();  // warm the page cache

    // The scan's own work: every `du` answered at once, without a process.
    corvane::DiskScanner::Dependencies instant;
    instant.runCommand = [](const std::string&, const std::vector<std::string>& arguments, double, std::stop_token) {
        return corvane::CommandResult{0, "4\t" + arguments.back() + "\n", {}};
    };
    corvane::DiskScanner withoutTools(std::move(instant));

    Timings whole;
    Timings measuring;
    Timings sequential;
    Timings ownWork;
    for (int round = 0; round < rounds; ++round) {
        whole.seconds.push_back(bench::seconds([&] { (void)scanner.scanApplications(); }));
        measuring.seconds.push_back(bench::seconds([&] { (void)scanner.scanApplications(bundles); }));
        sequential.seconds.push_back(bench::seconds(sequentialDiskUsage));
        ownWork.seconds.push_back(bench::seconds([&] { (void)withoutTools.scanApplications(bundles); }));
    }

    std::printf("applications: %zu (%d generated), measured roots: %zu\n", first.size(), count, roots.size());
    whole.print("scanApplications() (with discovery)");
    measuring.print("scanApplications(bundles)");
    sequential.print("du -sk of each root, in turn");
    ownWork.print("scanApplications(bundles), no du");
    std::printf("ratio, whole scan / sequential du:   %.2f\n", whole.median() / sequential.median());
    std::printf("ratio, bundle scan / sequential du:  %.2f  (target <= 0.6)\n", measuring.median() / sequential.median());
    return 0;
}
