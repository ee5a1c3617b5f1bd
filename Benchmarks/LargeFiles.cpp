// The large-file search of a home folder against the `find` a user would type instead, and the
// parser of discovery output.
//
// Builds a home of about 200,000 entries laid out like a developer's Mac (a large Library,
// node_modules, Git objects, DerivedData, a photo library, documents) holding 50 sparse files
// of 50 MiB and more, warms the page cache, then alternates in one run: the scanner's
// scanLargeFiles(home, 52,428,800) (planning with single-level listings, then up to 8 seed runs
// of find at once) and `find HOME -type f -size +52428799c -print0` read through a pipe. Prints
// the median and spread of each, their ratio, the planning time on its own and the seed count.
// Then parses 16 MiB of NUL-separated paths as one seed run would return them.
//
// Usage: BenchmarkLargeFiles [scale (1 = ~200k entries)] [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Date.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
using bench::median;

constexpr std::int64_t kLargeFileBytes = 52428800;

class HomeBuilder {
public:
    explicit HomeBuilder(std::string home) : home_(std::move(home)) {}

    void folder(const std::string& relative) {
        std::string path = home_;
        std::size_t start = 0;
        while (start <= relative.size()) {
            const std::size_t slash = relative.find('/', start);
            path += "/" + relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (::mkdir(path.c_str(), 0755) == 0) ++entries_;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    // `count` small files named <prefix><i><suffix> in one folder.
    void files(const std::string& relative, int count, const std::string& prefix = "f",
               const std::string& suffix = "") {
        folder(relative);
        const int dirfd = ::open((home_ + "/" + relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i) + suffix;
            const int fd = ::openat(dirfd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (::write(fd, "0123456789abcdef", 16) != 16) std::perror("write");
                ::close(fd);
                ++entries_;
            }
        }
        ::close(dirfd);
    }
    // A sparse file of `bytes` (find's -size reads the status size).
    void large(const std::string& relative, std::int64_t bytes) {
        const std::size_t slash = relative.rfind('/');
        if (slash != std::string::npos) folder(relative.substr(0, slash));
        const std::string path = home_ + "/" + relative;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, bytes) != 0) std::perror(path.c_str());
        if (fd >= 0) ::close(fd);
        ++entries_;
        ++largeFiles_;
    }

    int entries() const noexcept { return entries_; }
    int largeFiles() const noexcept { return largeFiles_; }

private:
    std::string home_;
    int entries_ = 0;
    int largeFiles_ = 0;
};

void buildHome(HomeBuilder& home, double scale) {
    const auto n = [scale](int count) { return std::max(1, static_cast<int>(count * scale)); };
    // ~/Library: caches, application data, containers, Xcode's build products.
    for (int app = 0; app < n(200); ++app)
        home.files("Library/Caches/com.vendor.app" + std::to_string(app) + "/Cache.db-wal", 150, "blob");
    for (int app = 0; app < n(100); ++app)
        home.files("Library/Application Support/App" + std::to_string(app) + "/data", 200, "record", ".json");
    for (int c = 0; c < n(150); ++c)
        home.files("Library/Containers/com.example.c" + std::to_string(c) + "/Data/Library/Caches", 100);
    for (int p = 0; p < n(30); ++p)
        home.files("Library/Developer/Xcode/DerivedData/Proj" + std::to_string(p) + "/Build/Intermediates.noindex", 500,
                   "obj", ".o");
    // Projects: sources, dependencies, Git objects.
    for (int p = 0; p < n(10); ++p) {
        const std::string project = "Projects/project" + std::to_string(p);
        for (int m = 0; m < 60; ++m)
            home.files(project + "/node_modules/pkg" + std::to_string(m) + "/lib", 50, "mod", ".js");
        for (int s = 0; s < 10; ++s) home.files(project + "/src/module" + std::to_string(s), 50, "file", ".ts");
        for (int o = 0; o < 16; ++o) home.files(project + "/.git/objects/" + std::to_string(10 + o), 60);
    }
    for (int m = 0; m < n(100); ++m) home.files("go/pkg/mod/github.com/org/mod" + std::to_string(m), 100, "src", ".go");
    for (int c = 0; c < n(50); ++c) home.files(".npm/_cacache/content-v2/sha512/" + std::to_string(c), 200);
    // The user's own files.
    for (int y = 0; y < n(20); ++y) home.files("Documents/Archive/" + std::to_string(2000 + y), 250, "doc", ".pdf");
    home.files("Pictures/Photos Library.photoslibrary/originals", n(20000), "IMG_", ".heic");
    for (int a = 0; a < n(40); ++a) home.files("Music/Albums/album" + std::to_string(a), 50, "track", ".m4a");
    home.files("Desktop", n(200), "Screenshot ", ".png");
    home.files("Downloads", n(500), "download", ".bin");

    // 50 large files: 40 where the user keeps them, 10 where the search does not look.
    for (int i = 0; i < 15; ++i) home.large("Movies/Film " + std::to_string(i) + ".mov", kLargeFileBytes + i * 4096);
    for (int i = 0; i < 10; ++i)
        home.large("Downloads/installer" + std::to_string(i) + ".dmg", kLargeFileBytes * 2 + i);
    for (int i = 0; i < 8; ++i)
        home.large("Documents/Archive/2001/dataset" + std::to_string(i) + ".csv", kLargeFileBytes + i);
    for (int i = 0; i < 4; ++i) home.large("Desktop/recording" + std::to_string(i) + ".mov", kLargeFileBytes * 3);
    for (int i = 0; i < 3; ++i)
        home.large("Projects/project" + std::to_string(i) + "/data/model.bin", kLargeFileBytes * 4);
    home.large("Library/Caches/com.vendor.app1/huge.cache", kLargeFileBytes * 2);
    home.large("Library/Containers/com.example.c1/Data/Library/Caches/video.tmp", kLargeFileBytes);
    home.large("Library/Developer/Xcode/DerivedData/Proj1/Build/app.dSYM", kLargeFileBytes);
    home.large("Projects/project1/node_modules/pkg1/lib/prebuilt.node", kLargeFileBytes);
    home.large(".npm/_cacache/content-v2/sha512/1/tarball", kLargeFileBytes);
    home.large("Pictures/Photos Library.photoslibrary/originals/video.mov", kLargeFileBytes * 2);
    home.large("Pictures/Photos Library.photoslibrary/originals/video2.mov", kLargeFileBytes * 2);
    home.large("Projects/project2/.git/objects/pack/pack-1.pack", kLargeFileBytes);
    home.large("Projects/project3/node_modules/pkg2/bin/binary", kLargeFileBytes);
    home.large("Library/Application Support/App1/data/store.db", kLargeFileBytes);
}

struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread spreadOf(const std::vector<double>& values) {
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = std::max(5, argc > 2 ? std::atoi(argv[2]) : 7);

    corvane::testing::TempDir dir("corvane-bench-largefiles");
    const std::string home = dir.makeDirectory("Users/bench");
    HomeBuilder builder(home);
    double start = corvane::systemUptime();
    buildHome(builder, scale);
    std::printf("home: %d entries, %d large files, built in %.1f s\n", builder.entries(), builder.largeFiles(),
                corvane::systemUptime() - start);

    const std::vector<std::string> plainFind = {"/usr/bin/find", home, "-type", "f", "-size", "+52428799c", "-print0"};
    bench::toolOutputBytes(plainFind);  // warm the page cache
    bench::toolOutputBytes(plainFind);

    corvane::DiskScanner scanner(corvane::DiskScanner::Dependencies{.home = home});
    std::vector<double> scanTimes;
    std::vector<double> findTimes;
    std::size_t found = 0;
    std::size_t seeds = 0;
    std::size_t failures = 0;
    for (int round = 0; round < rounds; ++round) {
        start = corvane::systemUptime();
        found = scanner.scanLargeFiles(home, kLargeFileBytes).size();
        scanTimes.push_back(corvane::systemUptime() - start);
        const auto coverage = scanner.personalScanCoverage(corvane::DiskScanner::PersonalScanKind::largeFiles);
        seeds = coverage ? coverage->seeds.size() : 0;
        failures = coverage ? coverage->failures.size() : 0;

        start = corvane::systemUptime();
        bench::toolOutputBytes(plainFind);
        findTimes.push_back(corvane::systemUptime() - start);
    }

    // Planning on its own: the single-level listings, one after the other.
    std::vector<double> planTimes;
    std::size_t listings = 0;
    for (int round = 0; round < rounds; ++round) {
        listings = 0;
        start = corvane::systemUptime();
        const auto plan = corvane::PersonalScanPlanner::makePlan(
            home, corvane::LargeFileScanPolicy::excludedSubtrees(home), {},
            [&listings](const std::string& directory, double timeout) {
                ++listings;
                return corvane::PersonalDiscoveryProcess::listing(directory, timeout);
            });
        planTimes.push_back(corvane::systemUptime() - start);
        seeds = plan.seeds.size();
    }

    const Spread scan = spreadOf(scanTimes);
    const Spread find = spreadOf(findTimes);
    const Spread plan = spreadOf(planTimes);
    std::printf("found: %zu large files, %zu seeds, %zu coverage failures\n", found, seeds, failures);
    std::printf("scanLargeFiles: %.1f ms median (%.1f-%.1f) of %d\n", scan.median * 1000, scan.low * 1000,
                scan.high * 1000, rounds);
    std::printf("find -type f -size +52428799c -print0: %.1f ms median (%.1f-%.1f) of %d\n", find.median * 1000,
                find.low * 1000, find.high * 1000, rounds);
    std::printf("ratio: %.2f (target <= 1.2)\n", scan.median / find.median);
    std::printf("planning: %.1f ms median (%.1f-%.1f), %zu listings, %zu seeds\n", plan.median * 1000, plan.low * 1000,
                plan.high * 1000, listings, seeds);

    // The parser on a full 16 MiB seed output.
    const std::string root = home + "/Documents";
    corvane::OwnedScanProcess::Result run;
    run.launched = run.terminationConfirmed = run.stdoutComplete = true;
    run.exitStatus = 0;
    for (int i = 0;
         run.output.size() < static_cast<std::size_t>(corvane::PersonalDiscoveryProcess::kMaximumOutputBytes) - 200;
         ++i) {
        run.output +=
            root + "/Archive/" + std::to_string(2000 + i % 20) + "/Quarterly report " + std::to_string(i) + ".pdf";
        run.output.push_back('\0');
    }
    std::vector<double> parseTimes;
    std::size_t parsed = 0;
    for (int round = 0; round < rounds; ++round) {
        start = corvane::systemUptime();
        parsed = corvane::PersonalDiscoveryProcess::parse(run, root).urls.size();
        parseTimes.push_back(corvane::systemUptime() - start);
    }
    const Spread parse = spreadOf(parseTimes);
    std::printf("parse of %.1f MiB (%zu paths): %.1f ms median (%.1f-%.1f), %.0f MiB/s\n",
                run.output.size() / 1048576.0, parsed, parse.median * 1000, parse.low * 1000, parse.high * 1000,
                run.output.size() / 1048576.0 / parse.median);
    // Removed here in one pass (the temporary folder's own clean-up first resets flags and
    // modes entry by entry, which takes long on this many files).
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
