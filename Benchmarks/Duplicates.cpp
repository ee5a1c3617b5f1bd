// The duplicate finder against jdupes and rdfind, the tools a user would reach for.
//
// Builds a seeded home-like tree (HomeTree.h: about 20,000 names and 2 GiB of real bytes by
// default, loose files at every level, a Library and tool folders full of files, copies of 10 %
// of the files as exact copies, second names (hard links), files of the same size with the same
// first and last 64 KiB, files of the same size with other bytes, odd names). Warms the page
// cache, then alternates in one run: DiskScanner::findDuplicates(home, 100 KiB) (what the
// application asks for), `jdupes -r -q HOME` and `rdfind -dryrun true HOME`, then the finder
// with a 1-byte minimum against jdupes again. jdupes runs both on a folder of exactly the files
// the finder admits (the same set to compare) and on the whole tree with the same minimum
// (`-X size+=:100k`: it walks and measures every entry, as the finder's search does). Prints for
// each side the median and spread of wall and processor time (this process and its children) and
// the processes started, the ratios (target <= 1.0 against jdupes) and the load. Then checks the
// answers against a truth: the files the search admits are those it admitted through find
// processes (the earlier road), and the finder's groups are exactly the admitted files of equal
// size and equal SHA-256 over their whole bytes (read here with OpenSSL, one file at a time), and
// jdupes' groups, on the admitted files and on the whole tree, narrowed to them (sets of inodes:
// two names of one file are no copies). Then where the finder's time goes: the candidate search
// and the reading stages on their own.
//
// With --tree=PATH the searches run on that existing folder instead (read only, taken as the
// home): a tree no one here designed, such as /usr/share. To race both sides on the same cores,
// start the program under `taskset -c LIST` (the tools inherit it).
//
// Usage: BenchmarkDuplicates [--tree=PATH] [entries (20000)] [GiB (2)] [rounds (5)] [seed (1)]
//        BenchmarkDuplicates --make-tree=PATH [entries] [GiB] [seed]: builds the seeded tree at PATH
//        (a new folder) and ends, so that a profiler or several builds can use it with --tree.
// With CORVANE_BENCH_OURS_ONLY=N in the environment, only the finder's two searches run, N times
// each, for a profiler; with CORVANE_BENCH_SEARCH_ONLY=N, only the candidate search at 100 KiB.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fcntl.h>
#include <map>
#include <openssl/evp.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "HomeTree.h"
#include "SideBySide.h"
#include "Corvane/Files/DuplicateFinder.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
using corvane::DiskScanner;
using InodeSet = std::set<ino_t>;

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::set<InodeSet> finderGroups(const std::vector<corvane::DuplicateGroup>& groups) {
    std::set<InodeSet> result;
    for (const auto& group : groups) {
        InodeSet inodes;
        for (const auto& file : group.files) inodes.insert(inodeOf(file.path));
        result.insert(inodes);
    }
    return result;
}

// jdupes -0 prints each path followed by NUL, and one more NUL after each group; narrowed to
// the files in `admitted` (inodes), groups of at least two files.
std::set<InodeSet> jdupesGroups(const std::string& output, const std::set<ino_t>& admitted) {
    std::set<InodeSet> result;
    InodeSet current;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\0', start);
        if (end == std::string::npos) end = output.size();
        if (end == start) {
            if (current.size() > 1) result.insert(current);
            current.clear();
        } else {
            const ino_t inode = inodeOf(output.substr(start, end - start));
            if (admitted.count(inode) != 0) current.insert(inode);
        }
        start = end + 1;
    }
    if (current.size() > 1) result.insert(current);
    return result;
}

// SHA-256 of a file's whole bytes, as hex; "" when it cannot be read.
std::string wholeFileDigest(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    static thread_local std::vector<char> buffer(1 << 20);
    ssize_t count = 0;
    bool readAll = true;
    while ((count = ::read(fd, buffer.data(), buffer.size())) != 0) {
        if (count < 0) {
            readAll = false;
            break;
        }
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    if (!readAll) return {};
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

// The groups a finder must give over `admitted`: files of one size and one whole-file digest,
// one entry per inode, groups of at least two inodes.
std::set<InodeSet> truthGroups(const std::vector<std::string>& admitted) {
    std::map<std::pair<off_t, std::string>, InodeSet> byContent;
    std::set<ino_t> seen;
    for (const auto& path : admitted) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (!seen.insert(status.st_ino).second) continue;
        const std::string digest = wholeFileDigest(path);
        if (!digest.empty()) byContent[{status.st_size, digest}].insert(status.st_ino);
    }
    std::set<InodeSet> result;
    for (const auto& entry : byContent) {
        if (entry.second.size() > 1) result.insert(entry.second);
    }
    return result;
}

// The files the search admits, through find processes (the earlier road) instead of the walk.
std::vector<std::string> admittedThroughFindProcesses(const std::string& home, std::int64_t minimum) {
    corvane::testing::TempDir tools("corvane-bench-find");
    if (::symlink("/usr/bin/find", (tools.path() + "/find").c_str()) != 0) std::perror("symlink");
    corvane::ScopedToolOverrides throughProcesses({{"/usr/bin/find", tools.path() + "/find"}});
    DiskScanner scanner(DiskScanner::Dependencies{.home = home});
    return scanner.personalContentCandidateURLs(home, minimum, DiskScanner::PersonalScanKind::duplicates, false);
}

// The bytes of `files` (each name counted).
std::int64_t bytesOf(const std::vector<std::string>& files) {
    std::int64_t total = 0;
    for (const auto& file : files) {
        struct stat status {};
        if (::lstat(file.c_str(), &status) == 0) total += status.st_size;
    }
    return total;
}

// A folder holding exactly `files`, each as a second name (hard link) at its place relative to
// `home`, for the tools that take folders only: jdupes then compares the same set. False (after
// saying why) when a name cannot be made, as across file systems.
bool mirrorAdmitted(const std::vector<std::string>& files, const std::string& home, const std::string& mirror) {
    for (const auto& file : files) {
        const std::string relative = file.rfind(home + "/", 0) == 0 ? file.substr(home.size() + 1) : file.substr(1);
        const std::string name = mirror + "/" + relative;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(name).parent_path(), error);
        if (::link(file.c_str(), name.c_str()) != 0) {
            std::printf("cannot mirror %s in %s (%s): the sides on the admitted files are skipped\n", file.c_str(),
                        mirror.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

void printRatio(const bench::Side& ours, const bench::Side& theirs) {
    std::printf("  ratio %s / %s: wall %.2fx, processor %.2fx\n", ours.name.c_str(), theirs.name.c_str(),
                ours.wall().median / theirs.wall().median, ours.processor().median / theirs.processor().median);
}

// The candidate search on its own (the walk: find processes and the admission of each file).
void candidateSearchTime(DiskScanner& scanner, const std::string& home, int rounds) {
    bench::Side search{"candidate search (100 KiB)", {}};
    bench::Side searchAll{"candidate search (1 byte)", {}};
    for (int round = 0; round < rounds; ++round) {
        for (const auto& one :
             {std::pair{&search, DiskScanner::kDuplicateMinimumSize}, std::pair{&searchAll, std::int64_t{1}}}) {
            one.first->rounds.push_back(bench::measureRound([&] {
                scanner.personalContentCandidateURLs(home, one.second, DiskScanner::PersonalScanKind::duplicates, false);
            }));
        }
    }
    std::printf("\nthe candidate search on its own (part of findDuplicates):\n");
    bench::printSide(search);
    bench::printSide(searchAll);
}

// The seeded home: 10 % of the files copied (exactly, or as near-copies), no large files.
bench::HomeTreeShape seededShape(int entries, double gibibytes, unsigned long long seed) {
    bench::HomeTreeShape shape;
    shape.entries = entries;
    shape.contentBytes = static_cast<std::int64_t>(gibibytes * (1LL << 30));
    shape.seed = seed;
    shape.copyShare = 0.1;
    shape.largeFiles = 0;
    return shape;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]).rfind("--make-tree=", 0) == 0) {
        const std::string target = std::string(argv[1]).substr(12);
        const bench::HomeTreeSummary tree = bench::buildHomeTree(
            target, seededShape(argc > 2 ? std::atoi(argv[2]) : 20000, argc > 3 ? std::atof(argv[3]) : 2.0,
                                argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1));
        std::printf("tree at %s: %d entries (%d files, %d links), %.2f GiB\n", target.c_str(), tree.entries, tree.files,
                    tree.links, static_cast<double>(tree.bytes) / (1 << 30));
        return 0;
    }
    const std::string existingTree = bench::takeTreeOption(argc, argv);
    const bench::HomeTreeShape shape =
        seededShape(argc > 1 ? std::atoi(argv[1]) : 20000, argc > 2 ? std::atof(argv[2]) : 2.0,
                    argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
    const int rounds = std::max(5, argc > 3 ? std::atoi(argv[3]) : 5);

    corvane::testing::TempDir dir("corvane-bench-duplicates");
    std::string home = dir.path() + "/Users/bench";
    if (existingTree.empty()) {
        std::filesystem::create_directories(dir.path() + "/Users");
        bench::HomeTreeSummary tree;
        const double buildTime = bench::seconds([&] { tree = bench::buildHomeTree(home, shape); });
        std::printf("tree (seed %llu): %d entries (%d files, %d links), %.2f GiB, built in %.1f s\n",
                    static_cast<unsigned long long>(shape.seed), tree.entries, tree.files, tree.links,
                    static_cast<double>(tree.bytes) / (1 << 30), buildTime);
    } else {
        home = existingTree;
        std::printf("existing tree %s (read only)\n", home.c_str());
    }
    std::printf("hashing workers: %d\n", corvane::DuplicateFinder::hashingWorkerCount());

    const bool haveJdupes = bench::runTool({"/usr/bin/jdupes", "--version"});
    const bool haveRdfind = !bench::installedTool({"rdfind"}).empty();
    if (!haveJdupes) std::printf("jdupes: not installed (apt-get install jdupes), its sides skipped\n");
    if (!haveRdfind) std::printf("rdfind: not installed (apt-get install rdfind), its side skipped\n");

    DiskScanner scanner(DiskScanner::Dependencies{.home = home});
    scanner.findDuplicates(home, 1);  // warm the page cache
    if (const char* only = std::getenv("CORVANE_BENCH_SEARCH_ONLY")) {
        bench::Side search{"candidate search (100 KiB)", {}};
        for (int round = 0; round < std::atoi(only); ++round) {
            search.rounds.push_back(bench::measureRound([&] {
                scanner.personalContentCandidateURLs(home, DiskScanner::kDuplicateMinimumSize,
                                                     DiskScanner::PersonalScanKind::duplicates, false);
            }));
        }
        if (!search.rounds.empty()) bench::printSide(search);
        return 0;
    }
    if (const char* only = std::getenv("CORVANE_BENCH_OURS_ONLY")) {
        // For a profiler: the searches alone, that many times each.
        for (int round = 0; round < std::atoi(only); ++round) {
            scanner.findDuplicates(home, DiskScanner::kDuplicateMinimumSize);
            scanner.findDuplicates(home, 1);
        }
        return 0;
    }

    // The two searches the race runs, each with the files the search admits: jdupes walks a
    // folder of exactly those (second names of them), so both sides compare the same set.
    struct Search {
        std::int64_t minimum;
        std::vector<std::string> admitted;
        bench::Side whole;     // findDuplicates: the candidate search and the reading stages
        bench::Side stages;    // DuplicateFinder on the admitted files alone
        bench::Side jdupes;    // jdupes -r -q on the folder of the admitted files
        bench::Side jdupesTree;  // jdupes -r -q -X size+=:MINIMUM on the whole tree
        std::vector<corvane::DuplicateGroup> found;
        std::string mirror;
        std::vector<std::string> jdupesArguments(bool nullSeparated) const {
            std::vector<std::string> arguments = {"/usr/bin/jdupes", "-r", "-q"};
            if (nullSeparated) arguments.push_back("-0");
            arguments.push_back(mirror);
            return arguments;
        }
        // jdupes' size filter in its own units ("100k" is 102,400 bytes).
        std::string sizeFilter() const {
            return "size+=:" + (minimum % 1024 == 0 ? std::to_string(minimum / 1024) + "k" : std::to_string(minimum));
        }
        std::vector<std::string> jdupesTreeArguments(const std::string& tree, bool nullSeparated) const {
            std::vector<std::string> arguments = {"/usr/bin/jdupes", "-r", "-q", "-X", sizeFilter()};
            if (nullSeparated) arguments.push_back("-0");
            arguments.push_back(tree);
            return arguments;
        }
    };
    bool mirrored = haveJdupes;
    std::vector<Search> searches;
    for (const std::int64_t minimum : {DiskScanner::kDuplicateMinimumSize, std::int64_t{1}}) {
        const std::string label = minimum == 1 ? "1-byte minimum" : "100 KiB minimum";
        searches.push_back({minimum,
                            scanner.personalContentCandidateURLs(home, minimum,
                                                                 DiskScanner::PersonalScanKind::duplicates, false),
                            {"findDuplicates (" + label + ")", {}},
                            {"DuplicateFinder on the admitted", {}},
                            {"jdupes -r -q on the admitted", {}},
                            {},
                            {},
                            dir.path() + "/admitted-" + std::to_string(minimum)});
        searches.back().jdupesTree.name = "jdupes -r -q -X " + searches.back().sizeFilter() + " (tree)";
        if (mirrored) mirrored = mirrorAdmitted(searches.back().admitted, home, searches.back().mirror);
        if (mirrored) bench::toolOutputBytes(searches.back().jdupesArguments(false));
    }
    const std::vector<std::string> jdupesWhole = {"/usr/bin/jdupes", "-r", "-q", home};
    const std::vector<std::string> rdfind = {"/usr/bin/rdfind", "-dryrun", "true", "-outputname", "/dev/null", home};
    bench::Side jdupesTree{"jdupes -r -q (the whole tree)", {}};
    bench::Side rdfindSide{"rdfind -dryrun true (the whole tree)", {}};
    std::printf("load before: %s\n", bench::loadAverage().c_str());

    for (int round = 0; round < rounds; ++round) {
        for (auto& search : searches) {
            const std::vector<std::string> jdupes = search.jdupesArguments(false);
            search.whole.rounds.push_back(
                bench::measureRound([&] { search.found = scanner.findDuplicates(home, search.minimum); }));
            if (mirrored) search.jdupes.rounds.push_back(bench::measureRound([&] { bench::toolOutputBytes(jdupes); }));
            if (haveJdupes) {
                const std::vector<std::string> tree = search.jdupesTreeArguments(home, false);
                search.jdupesTree.rounds.push_back(bench::measureRound([&] { bench::toolOutputBytes(tree); }));
            }
            search.stages.rounds.push_back(bench::measureRound(
                [&] { corvane::DuplicateFinder::groups(search.admitted, search.minimum); }));
        }
        if (haveJdupes) jdupesTree.rounds.push_back(bench::measureRound([&] { bench::toolOutputBytes(jdupesWhole); }));
        if (haveRdfind) rdfindSide.rounds.push_back(bench::measureRound([&] { bench::toolOutputBytes(rdfind); }));
    }
    std::printf("\nduplicates, warm cache, %d rounds interleaved:\n", rounds);
    for (const auto& search : searches) {
        std::printf("%lld-byte minimum, %zu files admitted (%.1f MiB):\n", static_cast<long long>(search.minimum),
                    search.admitted.size(), static_cast<double>(bytesOf(search.admitted)) / (1 << 20));
        if (!mirrored) {
            bench::printSide(search.whole);
            bench::printSide(search.stages);
            if (haveJdupes) {
                bench::printSide(search.jdupesTree);
                printRatio(search.whole, search.jdupesTree);
            }
            continue;
        }
        bench::printComparison(search.whole, search.jdupes, 1.0);
        bench::printSide(search.stages);
        printRatio(search.stages, search.jdupes);
        bench::printSide(search.jdupesTree);
        printRatio(search.whole, search.jdupesTree);
    }
    std::printf("the whole tree, as a user would run the tools:\n");
    if (haveJdupes) {
        bench::printSide(jdupesTree);
        printRatio(searches.front().whole, jdupesTree);
    }
    if (haveRdfind) {
        bench::printSide(rdfindSide);
        printRatio(searches.front().whole, rdfindSide);
    }
    std::printf("load after: %s\n", bench::loadAverage().c_str());

    // The answers against the truth: the admitted files are those the find processes admitted,
    // the groups are those of equal whole-file digests, and jdupes agrees among them.
    int failures = 0;
    for (const auto& search : searches) {
        const std::vector<std::string> throughProcesses = admittedThroughFindProcesses(home, search.minimum);
        const bool sameAdmitted = search.admitted == throughProcesses;
        if (!sameAdmitted) {
            std::vector<std::string> onlyOne;
            std::set_symmetric_difference(search.admitted.begin(), search.admitted.end(), throughProcesses.begin(),
                                          throughProcesses.end(), std::back_inserter(onlyOne));
            std::printf("minimum %lld: %zu admitted through find processes, %zu on one side only (first: %s)\n",
                        static_cast<long long>(search.minimum), throughProcesses.size(), onlyOne.size(),
                        onlyOne.empty() ? "-" : onlyOne.front().c_str());
        }
        const auto actual = finderGroups(search.found);
        const auto truth = truthGroups(search.admitted);
        std::printf("minimum %lld: %zu files admitted (%s), %zu groups (%s)", static_cast<long long>(search.minimum),
                    search.admitted.size(), sameAdmitted ? "as through find processes" : "MISMATCH with find processes",
                    actual.size(), actual == truth ? "equal to the SHA-256 truth" : "MISMATCH with the SHA-256 truth");
        failures += (sameAdmitted ? 0 : 1) + (actual == truth ? 0 : 1);
        std::set<ino_t> admittedInodes;
        for (const auto& path : search.admitted) admittedInodes.insert(inodeOf(path));
        const auto jdupesAgrees = [&](const std::vector<std::string>& jdupes) {
            const std::string output =
                corvane::testing::runProgram(jdupes.front(), {jdupes.begin() + 1, jdupes.end()}).output;
            return jdupesGroups(output, admittedInodes) == truth;
        };
        if (mirrored) {
            const bool sameAsJdupes = jdupesAgrees(search.jdupesArguments(true));
            std::printf(", jdupes %s", sameAsJdupes ? "agrees" : "DISAGREES");
            if (!sameAsJdupes) ++failures;
        }
        if (haveJdupes) {
            // On the whole tree jdupes also groups files the finder does not admit (hidden, excluded
            // kinds, packages); narrowed to the admitted ones its groups are the truth's.
            const bool sameAsJdupes = jdupesAgrees(search.jdupesTreeArguments(home, true));
            std::printf(", jdupes on the tree %s", sameAsJdupes ? "agrees" : "DISAGREES");
            if (!sameAsJdupes) ++failures;
        }
        std::printf("\n");
    }

    candidateSearchTime(scanner, home, rounds);
    std::error_code ignored;
    if (existingTree.empty()) std::filesystem::remove_all(dir.path() + "/Users", ignored);
    return failures == 0 ? 0 : 1;
}
