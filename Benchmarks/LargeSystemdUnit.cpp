// A systemd unit holding 63 MiB of real settings (under the 64 MiB bound, loaded by systemd):
// what Corvane's unit listing costs on it, in time and in peak memory, against what systemd's own
// reading costs (`systemctl --root=DIR list-unit-files`, which parses every unit file for its
// [Install] section). The listing streams the file and keeps only the settings it reads, so its
// cost goes with the file's length and its memory with one line. Rounds alternate; medians,
// spreads, the ratios and the machine's load are printed.
//
// Usage: BenchmarkLargeSystemdUnit [rounds] [--megabytes=N]   (rounds >= 5; 63 MiB by default)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "SideBySide.h"
#include "Corvane/Privacy/SystemdUnitFolders.h"
#include "Support/TempDir.h"

namespace bench = corvane::bench;
namespace fs = std::filesystem;

namespace {

// Runs a tool with its output thrown away; returns its peak resident memory in MiB.
double toolPeakMemoryMB(const std::vector<std::string>& arguments) {
    rusage usage{};
    bench::runTool(arguments, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::size_t megabytes = 63;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--megabytes=")) {
            megabytes = std::max<std::size_t>(1, std::strtoul(argument.c_str() + 12, nullptr, 10));
        } else {
            rounds = std::max(5, std::atoi(argv[i]));
        }
    }
    if (::access("/usr/bin/systemctl", X_OK) != 0) {
        std::printf("systemctl is not installed: nothing to compare with\n");
        return 0;
    }

    // A host folder with one enabled service whose settings fill `megabytes` MiB, none of it
    // comment: short environment lines, the shape that costs a reader the most per byte.
    corvane::testing::TempDir root("corvane-large-unit");
    fs::create_directories(root / "home/me");
    fs::create_directories(root / "etc/systemd/system/multi-user.target.wants");
    {
        std::ofstream out(root / "etc/systemd/system/large.service", std::ios::binary);
        out << "[Unit]\nDescription=large\n[Service]\nExecStart=/bin/true --large\n";
        const std::size_t target = megabytes << 20;
        std::size_t written = 0;
        for (std::size_t n = 0; written < target; ++n) {
            const std::string line = "Environment=V" + std::to_string(n) + "=1\n";
            out << line;
            written += line.size();
        }
        out << "[Install]\nWantedBy=multi-user.target\n";
    }
    fs::create_symlink("/etc/systemd/system/large.service", root / "etc/systemd/system/multi-user.target.wants/large.service");
    const std::size_t fileBytes = fs::file_size(root / "etc/systemd/system/large.service");

    const corvane::SystemdPlaces places = corvane::SystemdPlaces::standard(root / "home/me", root.path());
    const std::vector<std::string> systemctl = {"/usr/bin/systemctl", "--root=" + root.path(), "list-unit-files",
                                                "--no-pager"};
    // Warm the page cache and check both read the unit; the first listing's peak too, before any
    // memory of this process could be reused.
    bench::resetPeakMemory();
    const double startPeak = bench::peakMemoryMB();
    const auto units = corvane::SystemdUnitFolders(places, corvane::SystemdScope::system).units();
    const double firstPeak = bench::peakMemoryMB() - startPeak;
    const bool read = units.size() == 1 && !units.front().tooLargeToRead && units.front().enabled &&
                      units.front().commands == std::vector<std::vector<std::string>>{{"/bin/true", "--large"}};
    bench::toolOutputBytes(systemctl);
    std::printf("a unit of %.1f MiB of settings; Corvane read it: %s (first listing +%.1f MiB); load before: %s\n",
                static_cast<double>(fileBytes) / 1048576.0, read ? "yes" : "NO", firstPeak, bench::loadAverage().c_str());

    bench::Side ours{"SystemdUnitFolders::units", {}};
    bench::Side theirs{"systemctl list-unit-files", {}};
    std::vector<double> ourPeaks;
    std::vector<double> theirPeaks;
    for (int round = 0; round < rounds; ++round) {
        bench::resetPeakMemory();
        const double before = bench::peakMemoryMB();
        ours.rounds.push_back(bench::measureRound([&] {
            const auto listed = corvane::SystemdUnitFolders(places, corvane::SystemdScope::system).units();
            if (listed.size() != 1) std::abort();
        }));
        ourPeaks.push_back(bench::peakMemoryMB() - before);
        double peak = 0;
        theirs.rounds.push_back(bench::measureRound([&] { peak = toolPeakMemoryMB(systemctl); }));
        theirPeaks.push_back(peak);
    }
    std::printf("\nlisting the units of a host with one %.0f MiB unit:\n", static_cast<double>(fileBytes) / 1048576.0);
    bench::printComparison(ours, theirs, 1.5);
    const bench::Spread ourPeak = bench::spreadOf(ourPeaks);
    const bench::Spread theirPeak = bench::spreadOf(theirPeaks);
    std::printf("  peak memory: ours +%.1f MiB (%.1f-%.1f) above the process before, systemctl %.1f MiB (%.1f-%.1f) "
                "in all; ratio %.2fx\n",
                ourPeak.median, ourPeak.low, ourPeak.high, theirPeak.median, theirPeak.low, theirPeak.high,
                ourPeak.median / std::max(theirPeak.median, 0.1));
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    return read ? 0 : 1;
}
