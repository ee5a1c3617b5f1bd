// The duplicate finder against jdupes, the tool a user would reach for.
//
// Builds a tree of about 2 GiB (scale 1) laid out like a user's folders: unique photos and
// documents, groups of 2 to 4 copies from 100 KiB to 64 MiB spread over Documents, Desktop,
// Downloads and Pictures, same-size files differing only in the middle (equal quick
// signatures), same-size unique files, and hard links (some of them with a real copy too).
// Warms the page cache, then alternates in one run: DiskScanner::findDuplicates(root, 100 KiB)
// and `jdupes -r -q ROOT` (skipped when jdupes is not installed). Checks that both find the
// planted groups, compared as sets of inodes (jdupes, like the finder, never calls two links
// of one file copies), and that the finder counts no second link as reclaimable. Prints the
// median and spread of each, their ratio (target <= 1.0), throughput and the machine's load,
// then where the finder's time goes (the candidate search and the reading stages on their own).
//
// Usage: BenchmarkDuplicates [scale (1 = ~2 GiB)] [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Files/DuplicateFinder.h"
#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Date.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

using InodeSet = std::set<ino_t>;

std::uint64_t nextRandom(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

std::string randomContent(std::int64_t size, std::uint64_t seed) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t word = nextRandom(state);
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

class DuplicateTree {
public:
    explicit DuplicateTree(std::string root) : root_(std::move(root)) {}

    std::string write(const std::string& relative, const std::string& content) {
        const std::string path = root_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
        bytes_ += static_cast<std::int64_t>(content.size());
        ++files_;
        return path;
    }
    void link(const std::string& existing, const std::string& relative) {
        const std::string path = root_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (::link(existing.c_str(), path.c_str()) != 0) std::perror(path.c_str());
        ++links_;
    }
    // A planted group: its inodes and what removing the extra copies frees.
    void plant(const std::vector<std::string>& paths, std::int64_t size) {
        InodeSet inodes;
        for (const auto& path : paths) inodes.insert(inodeOf(path));
        expected_.insert(inodes);
        reclaimable_ += static_cast<std::int64_t>(inodes.size() - 1) * size;
    }
    static ino_t inodeOf(const std::string& path) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_ino;
    }

    const std::set<InodeSet>& expected() const { return expected_; }
    std::int64_t reclaimable() const { return reclaimable_; }
    std::int64_t bytes() const { return bytes_; }
    int files() const { return files_; }
    int links() const { return links_; }

private:
    std::string root_;
    std::set<InodeSet> expected_;
    std::int64_t reclaimable_ = 0;
    std::int64_t bytes_ = 0;
    int files_ = 0;
    int links_ = 0;
};

void buildTree(DuplicateTree& tree, double scale) {
    const auto n = [scale](int count) { return std::max(1, static_cast<int>(count * scale)); };
    std::uint64_t seed = 1;
    std::uint64_t sizes = 42;
    const auto sizeBetween = [&](std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(nextRandom(sizes) % static_cast<std::uint64_t>(high - low));
    };
    const char* places[] = {"Documents/Progetti", "Desktop", "Downloads", "Pictures/Album", "Documents/Archivio"};
    // Unique files.
    for (int i = 0; i < n(300); ++i) {
        tree.write(std::string(places[i % 5]) + "/" + std::to_string(i / 40) + "/unico-" + std::to_string(i) + ".bin",
                   randomContent(sizeBetween(100 * KiB, 3 * MiB), seed++));
    }
    // Groups of 2 to 4 copies, and a few large ones.
    for (int g = 0; g < n(120) + 3; ++g) {
        const bool large = g >= n(120);
        const std::int64_t size = large ? 64 * MiB : sizeBetween(100 * KiB, 6 * MiB);
        const std::string content = randomContent(size, seed++);
        const int copies = large ? 2 : 2 + g % 3;
        std::vector<std::string> paths;
        for (int c = 0; c < copies; ++c) {
            paths.push_back(tree.write(std::string(places[(g + c) % 5]) + "/gruppo-" + std::to_string(g % 7) +
                                           "/copia-" + std::to_string(g) + "-" + std::to_string(c) + ".dat",
                                       content));
        }
        tree.plant(paths, size);
    }
    // Same size, equal first and last 64 KiB, different middles: no copies.
    for (int p = 0; p < n(40); ++p) {
        std::string content = randomContent(MiB, seed++);
        tree.write("Documents/Versioni/v" + std::to_string(p) + "-a.doc", content);
        content[MiB / 2] = static_cast<char>(content[MiB / 2] ^ 0x5A);
        tree.write("Documents/Versioni/v" + std::to_string(p) + "-b.doc", content);
    }
    // Same size, different content.
    for (int i = 0; i < n(100); ++i) {
        tree.write("Pictures/Scatti/scatto-" + std::to_string(i) + ".raw", randomContent(512 * KiB, seed++));
    }
    // Hard links: a second name is no copy; a real copy beside them is.
    for (int h = 0; h < n(30); ++h) {
        const std::string content = randomContent(MiB, seed++);
        const std::string original = tree.write("Documents/Collegati/file-" + std::to_string(h) + ".bin", content);
        tree.link(original, "Desktop/Collegati/file-" + std::to_string(h) + ".bin");
        if (h % 3 == 0) {
            const std::string copy = tree.write("Downloads/Collegati/file-" + std::to_string(h) + ".bin", content);
            tree.plant({original, copy}, MiB);
        }
    }
}

std::set<InodeSet> inodeGroups(const std::vector<corvane::DuplicateGroup>& groups) {
    std::set<InodeSet> result;
    for (const auto& group : groups) {
        InodeSet inodes;
        for (const auto& file : group.files) inodes.insert(DuplicateTree::inodeOf(file.path));
        result.insert(inodes);
    }
    return result;
}

// jdupes prints each group's paths one per line, groups separated by an empty line.
std::set<InodeSet> jdupesGroups(const std::string& output) {
    std::set<InodeSet> result;
    InodeSet current;
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.empty()) {
            if (current.size() > 1) result.insert(current);
            current.clear();
        } else {
            current.insert(DuplicateTree::inodeOf(line));
        }
        start = end + 1;
    }
    if (current.size() > 1) result.insert(current);
    return result;
}

double processSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The finder's two halves on their own: the candidate search (planning with single-level
// listings, then the seed runs of find) and the stages that read the files; and the CPU time
// of the stages against jdupes' whole run.
void whereTheTimeGoes(corvane::DiskScanner& scanner, const std::string& root, int rounds, bool haveJdupes) {
    using corvane::DiskScanner;
    std::vector<double> search;
    std::vector<double> stages;
    std::vector<std::string> candidates;
    for (int round = 0; round < rounds; ++round) {
        double start = corvane::systemUptime();
        candidates = scanner.personalContentCandidateURLs(root, DiskScanner::kDuplicateMinimumSize,
                                                          DiskScanner::PersonalScanKind::duplicates, false);
        search.push_back(corvane::systemUptime() - start);
        start = corvane::systemUptime();
        corvane::DuplicateFinder::groups(candidates, DiskScanner::kDuplicateMinimumSize);
        stages.push_back(corvane::systemUptime() - start);
    }
    std::size_t listings = 0;
    double start = corvane::systemUptime();
    const auto listing = [&listings](const std::string& folder, double timeout) {
        ++listings;
        return corvane::PersonalDiscoveryProcess::listing(folder, timeout);
    };
    const auto plan = corvane::PersonalScanPlanner::makePlan(root, {}, {}, listing);
    const double planning = corvane::systemUptime() - start;
    std::printf("alone: candidate search %.0f ms (planning %.0f ms: %zu listings, %zu seeds), reading stages %.0f ms "
                "(medians)\n",
                bench::median(search) * 1000, planning * 1000, listings, plan.seeds.size(),
                bench::median(stages) * 1000);
    double before = processSeconds(RUSAGE_SELF);
    corvane::DuplicateFinder::groups(candidates, DiskScanner::kDuplicateMinimumSize);
    std::printf("CPU: reading stages %.2f s", processSeconds(RUSAGE_SELF) - before);
    if (haveJdupes) {
        before = processSeconds(RUSAGE_CHILDREN);
        corvane::testing::runProgram("/usr/bin/jdupes", {"-r", "-q", root});
        std::printf(", jdupes %.2f s", processSeconds(RUSAGE_CHILDREN) - before);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);

    corvane::testing::TempDir dir("corvane-bench-duplicates");
    const std::string root = dir.makeDirectory("Users/bench");
    DuplicateTree tree(root);
    double start = corvane::systemUptime();
    buildTree(tree, scale);
    std::printf("tree: %d files (%.2f GiB) and %d second links, %zu planted groups, built in %.1f s\n", tree.files(),
                tree.bytes() / double(1 << 30), tree.links(), tree.expected().size(), corvane::systemUptime() - start);
    std::printf("hashing workers: %d; load before: %s\n", corvane::DuplicateFinder::hashingWorkerCount(),
                bench::loadAverage().c_str());

    const bool haveJdupes = bench::runTool({"jdupes", "--version"});
    if (!haveJdupes) std::printf("jdupes: not installed, skipped\n");

    corvane::DiskScanner scanner(corvane::DiskScanner::Dependencies{.home = root});
    scanner.findDuplicates(root, corvane::DiskScanner::kDuplicateMinimumSize);  // warm the page cache
    if (haveJdupes) corvane::testing::runProgram("/usr/bin/jdupes", {"-r", "-q", root});

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<corvane::DuplicateGroup> found;
    std::string jdupesOutput;
    for (int round = 0; round < rounds; ++round) {
        start = corvane::systemUptime();
        found = scanner.findDuplicates(root, corvane::DiskScanner::kDuplicateMinimumSize);
        ours.push_back(corvane::systemUptime() - start);
        if (haveJdupes) {
            start = corvane::systemUptime();
            jdupesOutput = corvane::testing::runProgram("/usr/bin/jdupes", {"-r", "-q", root}).output;
            theirs.push_back(corvane::systemUptime() - start);
        }
    }

    int failures = 0;
    const auto ourGroups = inodeGroups(found);
    if (ourGroups != tree.expected()) {
        std::printf("MISMATCH: the finder found %zu groups, %zu planted\n", ourGroups.size(), tree.expected().size());
        ++failures;
    }
    std::int64_t reclaimable = 0;
    for (const auto& group : found) {
        reclaimable += corvane::DuplicateFinder::reclaimableBytes(group);
        InodeSet inodes;
        for (const auto& file : group.files) inodes.insert(DuplicateTree::inodeOf(file.path));
        if (inodes.size() != group.files.size()) {
            std::printf("MISMATCH: a group names one file twice\n");
            ++failures;
        }
    }
    if (reclaimable != tree.reclaimable()) {
        std::printf("MISMATCH: reclaimable %lld, planted %lld\n", static_cast<long long>(reclaimable),
                    static_cast<long long>(tree.reclaimable()));
        ++failures;
    }
    if (haveJdupes && jdupesGroups(jdupesOutput) != ourGroups) {
        std::printf("MISMATCH: jdupes found %zu groups, the finder %zu\n", jdupesGroups(jdupesOutput).size(),
                    ourGroups.size());
        ++failures;
    }
    std::printf("groups: %zu, reclaimable %.1f MiB (no second link counted)%s\n", found.size(),
                reclaimable / double(MiB), failures == 0 ? ", same groups as planted and as jdupes" : "");

    const bench::Spread a = bench::spreadOf(ours);
    std::printf("findDuplicates: %.0f ms median (%.0f-%.0f) of %d, %.0f MiB/s over the tree\n", a.median * 1000,
                a.low * 1000, a.high * 1000, rounds, tree.bytes() / double(MiB) / a.median);
    if (haveJdupes) {
        const bench::Spread b = bench::spreadOf(theirs);
        std::printf("jdupes -r -q: %.0f ms median (%.0f-%.0f) of %d\n", b.median * 1000, b.low * 1000, b.high * 1000,
                    rounds);
        std::printf("ratio: %.2f (target <= 1.0)\n", a.median / b.median);
    }
    whereTheTimeGoes(scanner, root, rounds, haveJdupes);
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    return failures == 0 ? 0 : 1;
}
