#pragma once
// The personal searches' `find` runs on their two roads, side by side: the host's /usr/bin/find
// as a child, and the walk that answers it in this process. Also a seeded random tree of the
// kind homes hold (loose files at every level, links, packages, hidden and excluded folders,
// odd names, sizes around the thresholds) to compare them on.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Files/PersonalFindWalk.h"
#include "Corvane/Files/PersonalSeedSearch.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

// Readable failures: what a run, a seed's read and a coverage hold, in the words of describe().
namespace corvane::PersonalScanPlanner {
inline void PrintTo(const Completion& completion, std::ostream* out) { *out << describe(completion); }
inline void PrintTo(const Coverage& coverage, std::ostream* out) {
    *out << coverage.seeds.size() << " seeds";
    for (const auto& omission : coverage.omitted) *out << "\n  omitted " << omission.url << " " << toString(omission.reason);
    for (const auto& deferral : coverage.deferred) *out << "\n  deferred " << deferral.url << " " << describe(deferral.reason);
    for (const auto& failure : coverage.failures) *out << "\n  failed " << failure.url << " " << describe(failure.reason);
}
inline void PrintTo(const DirectoryListing& listing, std::ostream* out) {
    *out << listing.names.size() << " names, " << describe(listing.completion);
}
}  // namespace corvane::PersonalScanPlanner

namespace corvane::PersonalDiscoveryProcess {
inline void PrintTo(const Read& read, std::ostream* out) {
    *out << read.urls.size() << " paths, " << PersonalScanPlanner::describe(read.completion)
         << (read.terminated ? "" : ", end not confirmed");
}
}  // namespace corvane::PersonalDiscoveryProcess

namespace corvane::testing {

struct FindRun {
    std::string output;
    int status = -1;
    bool operator==(const FindRun&) const = default;
};

// `find <arguments>` by the host's find, as a child.
inline FindRun hostFindRun(const std::vector<std::string>& arguments) {
    const ProgramRun run = runProgram("/usr/bin/find", arguments);
    return {run.output, run.status};
}

// The same run answered in this process; status -1 when the walk does not answer it.
inline FindRun walkedFindRun(const std::vector<std::string>& arguments) {
    OwnedScanProcess::Configuration configuration;
    configuration.executable = "/usr/bin/find";
    configuration.arguments = arguments;
    configuration.timeout = 55;
    const OwnedScanProcess::Result result = PersonalFindWalk::run(configuration);
    if (!result.launched) return {};
    return {result.output, result.exitStatus.value_or(-1)};
}

// Readable NUL-separated output.
inline std::string printableFindOutput(std::string output) {
    for (auto& c : output) {
        if (c == '\0') c = '|';
    }
    return output;
}

// "" when the walk answers `arguments` as find does, else what differs.
inline std::string findRunDifference(const std::vector<std::string>& arguments) {
    const FindRun expected = hostFindRun(arguments);
    const FindRun actual = walkedFindRun(arguments);
    if (actual == expected) return {};
    std::string command = "find";
    for (const auto& argument : arguments) command += " " + argument;
    return command + "\n  find: status " + std::to_string(expected.status) + " " +
           printableFindOutput(expected.output) + "\n  walk: status " + std::to_string(actual.status) + " " +
           printableFindOutput(actual.output) + "\n";
}

// ---- A random home-like tree

class RandomFindTree {
public:
    RandomFindTree(std::string root, std::uint64_t seed) : root_(std::move(root)), state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

    // About `entries` entries below the root (created).
    void build(int entries) {
        ::mkdir(root_.c_str(), 0755);
        folders_.push_back({"", 0});
        for (int made = 0; made < entries; ++made) {
            const auto [parent, depth] = folders_[below(folders_.size())];
            const std::string name = nameFor(made);
            const std::string relative = parent.empty() ? name : parent + "/" + name;
            const int kind = static_cast<int>(below(100));
            if (kind < 25 && depth < 5) {
                if (::mkdir(path(relative).c_str(), 0755) == 0) folders_.push_back({relative, depth + 1});
            } else if (kind < 30) {
                link(relative);
            } else {
                file(relative);
            }
        }
        // Excluded subtrees of a home, with something in them.
        for (const char* relative : {"Library/Caches/big.bin", "Music/Music/Media/song.m4a", "Applications/Tool.app/x",
                                     "Movies/TV/show.m4v", "Music/iTunes/lib.xml"}) {
            makeParents(relative);
            sized(relative, kThresholds[below(std::size(kThresholds))]);
        }
        if (::mkfifo(path("pipe").c_str(), 0644) == 0) leaves_.push_back("pipe");
    }

    const std::string& root() const noexcept { return root_; }
    // Every entry up to `depth` levels below the root, the root first (as start points).
    std::vector<std::string> startPoints(int depth) const {
        std::vector<std::string> points = {root_};
        for (const auto& [relative, level] : folders_) {
            if (relative.empty() || level > depth) continue;
            points.push_back(path(relative));
        }
        for (const auto& relative : leaves_) {
            if (std::count(relative.begin(), relative.end(), '/') < depth) points.push_back(path(relative));
        }
        points.push_back(path("missing"));
        return points;
    }

private:
    static constexpr std::int64_t kThresholds[] = {0, 1, 102399, 102400, 102401, 52428799, 52428800, 52428801};

    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    std::string path(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }

    std::string nameFor(int index) {
        static const std::vector<std::string> names = {
            "Report.PDF", "data.JSON", "LICENSE", "L\xC4\xB0" "CENSE.txt", "credits.txt", "[x]*?.txt", "back\\slash",
            "-dash", " space ", "Caf\xC3\xA9.pdf", "Cafe\xCC\x81.pdf", "\xFF\xFE.bin", "line\nbreak", ".hidden", ".git",
            "node_modules", "vendor", "Build", "build", "intermediates", "target", "Foo.app", "Lib.framework",
            "Photos.PhotosLibrary", "x.xcassets", "photo.jpg", "photo.PSD", "movie.mov", "notes.md", "script.sh",
            "\xE6\x97\xA5\xE6\x9C\xAC.txt", "emoji\xF0\x9F\x8E\x89", "DerivedData", ".build", "Pods", "dist",
            "archive.tar.gz", "main.a", "Backups.backupdb", "web-inf", ".DS_Store", "Library", "Music", "Movies"};
        const std::string& base = names[below(names.size())];
        // Most names once per folder; a few repeat, so one folder holds both spellings.
        return below(4) == 0 ? base : base + "-" + std::to_string(index);
    }

    void makeParents(const std::string& relative) {
        std::size_t slash = relative.find('/');
        while (slash != std::string::npos) {
            ::mkdir(path(relative.substr(0, slash)).c_str(), 0755);
            slash = relative.find('/', slash + 1);
        }
    }

    void sized(const std::string& relative, std::int64_t size) {
        const int fd = ::open(path(relative).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        if (size > 0 && ::ftruncate(fd, size) != 0) size = 0;
        ::close(fd);
    }

    void file(const std::string& relative) {
        sized(relative, below(3) == 0 ? kThresholds[below(std::size(kThresholds))] : static_cast<std::int64_t>(below(5000)));
        leaves_.push_back(relative);
    }

    void link(const std::string& relative) {
        static const std::vector<std::string> targets = {"..", ".", "/nonexistent", "Report.PDF-1", "../.."};
        const std::string target = below(3) == 0 && !leaves_.empty() ? path(leaves_[below(leaves_.size())])
                                                                      : targets[below(targets.size())];
        if (below(5) == 0 && !leaves_.empty()) {
            if (::link(path(leaves_[below(leaves_.size())]).c_str(), path(relative).c_str()) == 0) leaves_.push_back(relative);
            return;
        }
        if (::symlink(target.c_str(), path(relative).c_str()) == 0) leaves_.push_back(relative);
    }

    std::string root_;
    std::uint64_t state_;
    std::vector<std::pair<std::string, int>> folders_;
    std::vector<std::string> leaves_;
};

// ---- The real listings and seed runs under limits a busy machine keeps

// The most OwnedScanProcess allows a run. The product's limits (5 s a listing, 30 s a seed) are
// its answer to a hung find; on a loaded two-core machine they end a run that would have
// finished, and two roads compared would then differ by the clock, not by what they read.
inline constexpr double kPatientFindSeconds = 55;

// The seed search's own operations (PersonalDiscoveryProcess's listing and seed run, through
// whichever road ToolPaths gives) with kPatientFindSeconds for every run.
inline PersonalSeedSearch::Operations patientSeedSearch() {
    PersonalSeedSearch::Operations operations;
    operations.listDirectory = [](const std::string& directory, double timeout) {
        OwnedScanProcess::Configuration configuration = PersonalDiscoveryProcess::listingConfiguration(directory, timeout);
        configuration.timeout = kPatientFindSeconds;
        configuration.drainTimeout = 1;  // as for a seed run below
        return PersonalDiscoveryProcess::listingWith(configuration, directory);
    };
    operations.scan = [](const std::string& seed, const std::vector<std::string>& arguments, double timeout,
                         std::stop_token stop) {
        OwnedScanProcess::Configuration configuration =
            PersonalDiscoveryProcess::scanConfiguration(seed, arguments, timeout);
        configuration.timeout = kPatientFindSeconds;
        // The longest wait allowed for the reader of a child's output after the child ended: while
        // another run's child is being started it may still hold this pipe, and the product's
        // quarter second then drops output a busy machine had not read yet (invalidOutput).
        configuration.drainTimeout = 1;
        return PersonalDiscoveryProcess::scanWith(configuration, seed, std::move(stop));
    };
    return operations;
}

// ---- The seed search on one road, with every listing and seed run recorded

struct RecordedSeedSearch {
    std::map<std::string, PersonalScanPlanner::DirectoryListing> listings;
    std::map<std::string, PersonalDiscoveryProcess::Read> seeds;
    PersonalScanPlanner::Coverage coverage;
    std::set<std::string> urls;
    bool operator==(const RecordedSeedSearch&) const = default;
};

// `throughFindProcesses`: every run is a child `find` (the host's find reached through a link of
// its own, which the walk does not answer); otherwise the runs take the search's own road.
inline RecordedSeedSearch recordSeedSearch(const PersonalSeedSearch::Request& request, bool throughFindProcesses) {
    TempDir tools("corvane-find-road");
    const std::string findLink = tools / "find";
    ::symlink("/usr/bin/find", findLink.c_str());
    ScopedToolOverrides overrides(throughFindProcesses ? std::map<std::string, std::string>{{"/usr/bin/find", findLink}}
                                                       : std::map<std::string, std::string>{});
    RecordedSeedSearch recorded;
    std::mutex mutex;
    const PersonalSeedSearch::Operations patient = patientSeedSearch();
    PersonalSeedSearch::Operations operations;
    operations.listDirectory = [&](const std::string& directory, double timeout) {
        auto listing = patient.listDirectory(directory, timeout);
        recorded.listings[directory] = listing;
        return listing;
    };
    operations.scan = [&](const std::string& seed, const std::vector<std::string>& arguments, double timeout,
                          std::stop_token stop) {
        auto read = patient.scan(seed, arguments, timeout, std::move(stop));
        std::lock_guard lock(mutex);
        recorded.seeds[seed] = read;
        return read;
    };
    auto outcome = PersonalSeedSearch::run(request, {}, operations);
    recorded.coverage = std::move(outcome.coverage);
    recorded.urls.insert(outcome.urls.begin(), outcome.urls.end());
    return recorded;
}

}  // namespace corvane::testing
