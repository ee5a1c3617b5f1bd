// The space-map scan of a generated tree against the tools a user would run instead: `gdu -n -p`
// (when installed) and `du -sx`, interleaved round by round on a warm cache; then the map's
// memory per entry (resident set growth while the map is held, measured in a child process),
// its total against du's (du also counts folders and links, which the map counts as 0), and the
// bulk path (getdents64 + statx) against the listing path (readdir + fstatat).
//
// Usage: BenchmarkSpaceMap [entries] [rounds] [existing tree]
//        (defaults: 300000 entries, 5 rounds, a fresh tree in the temporary folder)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Files/SpaceMapScanner.h"
#include "SpaceMap/SpaceMapFixtures.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
using corvane::SpaceMap;
using corvane::SpaceMapScanner;

constexpr int kFilesPerFolder = 100;

// Folders of 100 small files (every seventh one 10 kB), 60 top folders with 5 groups of 10
// subfolders each, and more top folders when asked for more; every tenth folder also holds 20
// hard links to files of the folder before it. Returns the number of entries made.
long makeSpaceTree(const std::string& root, long entries) {
    ::mkdir(root.c_str(), 0755);
    const std::string big(10000, 'b');
    const std::string small = "data\n";
    long made = 0;
    std::string previous;
    for (int top = 0; made < entries; ++top) {
        const std::string topFolder = root + "/d" + std::to_string(top);
        ::mkdir(topFolder.c_str(), 0755);
        ++made;
        for (int sub = 0; sub < 50 && made < entries; ++sub) {
            // Folders of files sit three levels down, as in a home (~/Library/Caches/<app>), below
            // the levels the primary walk reads itself, so their walks are parallel branches.
            const std::string group = topFolder + "/g" + std::to_string(sub / 10);
            if (sub % 10 == 0) {
                ::mkdir(group.c_str(), 0755);
                ++made;
            }
            const std::string folder = group + "/s" + std::to_string(sub);
            ::mkdir(folder.c_str(), 0755);
            ++made;
            const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int f = 0; f < kFilesPerFolder && made < entries; ++f, ++made) {
                const int fd = ::openat(dirfd, ("f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd < 0) continue;
                const std::string& content = f % 7 == 0 ? big : small;
                if (::write(fd, content.data(), content.size()) < 0) std::perror("write");
                ::close(fd);
            }
            if (sub % 10 == 0 && !previous.empty()) {
                for (int h = 0; h < 20 && made < entries; ++h, ++made) {
                    const std::string target = previous + "/f" + std::to_string(h);
                    if (::linkat(AT_FDCWD, target.c_str(), dirfd, ("h" + std::to_string(h)).c_str(), 0) != 0) std::perror("link");
                }
            }
            ::close(dirfd);
            previous = folder;
        }
    }
    return made;
}

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

std::string loadAverage() {
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Resident growth per node while the map is held, in a child forked before any scan ran, so no
// memory freed by an earlier scan is reused unseen.
double bytesPerEntry(const std::string& tree, std::int64_t& nodes) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const long before = residentBytes();
        const SpaceMap map = SpaceMapScanner::scan(tree);
        const long after = residentBytes();
        const double values[2] = {static_cast<double>(after - before), static_cast<double>(map.nodeCount())};
        if (::write(ends[1], values, sizeof values) != sizeof values) _exit(1);
        _exit(0);
    }
    ::close(ends[1]);
    double values[2] = {0, 1};
    const bool read = ::read(ends[0], values, sizeof values) == sizeof values;
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    nodes = static_cast<std::int64_t>(values[1]);
    return read ? values[0] / values[1] : -1;
}

std::int64_t sumOfBlocks(const std::string& tree, const char* type) {
    std::istringstream lines(corvane::spacetest::commandOutput("/usr/bin/find " + corvane::testing::shellQuoted(tree) +
                                                               " -xdev -type " + type + " -printf '%b\\n'"));
    std::int64_t blocks = 0;
    std::int64_t value = 0;
    while (lines >> value) blocks += value;
    return blocks * 512;
}

struct Series {
    std::string name;
    std::vector<double> seconds;
    double median() const { return bench::median(seconds); }
    double low() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double high() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

void print(const Series& series, const Series* reference) {
    std::printf("  %-34s median %8.1f ms  (min %.1f, max %.1f)", series.name.c_str(), series.median() * 1000,
                series.low() * 1000, series.high() * 1000);
    if (reference != nullptr) std::printf("  ratio %.2fx", series.median() / reference->median());
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const long entries = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 300000;
    const int rounds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 5;
    std::unique_ptr<corvane::testing::TempDir> temporary;
    std::string tree;
    if (argc > 3) {
        tree = argv[3];
    } else {
        temporary = std::make_unique<corvane::testing::TempDir>("corvane-bench-spacemap");
        tree = temporary->path() + "/tree";
        const double made = bench::seconds([&] { makeSpaceTree(tree, entries); });
        std::printf("tree: %ld entries made in %.1f s\n", entries, made);
    }
    const bool haveGdu = ::access("/usr/bin/gdu", X_OK) == 0;
    std::printf("load average at start: %s (%u processors, %d branch workers)\n", loadAverage().c_str(),
                std::max(1u, std::thread::hardware_concurrency()),
                SpaceMapScanner::workerCount(std::max(1u, std::thread::hardware_concurrency())));

    std::int64_t nodes = 0;
    const double perEntry = bytesPerEntry(tree, nodes);

    // Warm the cache.
    bench::runTool({"/usr/bin/du", "-sx", tree});
    SpaceMapScanner::scan(tree);

    SpaceMapScanner::Options listing;
    listing.listingOnly = true;
    Series ours{"space map (getdents64 + statx)", {}};
    Series fallback{"space map (readdir + fstatat)", {}};
    Series gdu{"gdu -n -p", {}};
    Series du{"du -sx", {}};
    std::int64_t mapTotal = 0;
    std::int64_t mapCount = 0;
    for (int round = 0; round < rounds; ++round) {
        ours.seconds.push_back(bench::seconds([&] {
            const SpaceMap map = SpaceMapScanner::scan(tree);
            mapTotal = map.size(0);
            mapCount = map.count(0);
        }));
        if (haveGdu) gdu.seconds.push_back(bench::seconds([&] { bench::runTool({"/usr/bin/gdu", "-n", "-p", tree}); }));
        du.seconds.push_back(bench::seconds([&] { bench::runTool({"/usr/bin/du", "-sx", tree}); }));
        fallback.seconds.push_back(bench::seconds([&] { SpaceMapScanner::scan(tree, listing); }));
    }

    std::printf("wall time, %d interleaved rounds on a warm cache:\n", rounds);
    print(ours, nullptr);
    if (haveGdu) {
        print(gdu, nullptr);
        std::printf("  space map / gdu: %.2fx (target at most 1.0)\n", ours.median() / gdu.median());
    } else {
        std::printf("  gdu: not installed (Debian package gdu), skipped\n");
    }
    print(du, nullptr);
    std::printf("  space map / du: %.2fx (target at most 1.0)\n", ours.median() / du.median());
    print(fallback, &ours);

    std::printf("memory: %.1f bytes per entry (resident growth with the map held, %lld nodes; target at most 113)\n",
                perEntry, static_cast<long long>(nodes));

    std::istringstream duOutput(
        corvane::spacetest::commandOutput("/usr/bin/du -sx --block-size=1 " + corvane::testing::shellQuoted(tree)));
    std::int64_t duBytes = 0;
    duOutput >> duBytes;
    const std::int64_t folders = sumOfBlocks(tree, "d");
    const std::int64_t links = sumOfBlocks(tree, "l");
    std::printf("total: map %lld bytes, %lld entries; du %lld - folders %lld - links %lld = %lld: %s\n",
                static_cast<long long>(mapTotal), static_cast<long long>(mapCount), static_cast<long long>(duBytes),
                static_cast<long long>(folders), static_cast<long long>(links),
                static_cast<long long>(duBytes - folders - links),
                mapTotal == duBytes - folders - links ? "equal" : "DIFFERENT");
    std::printf("load average at end: %s\n", loadAverage().c_str());
    return 0;
}
