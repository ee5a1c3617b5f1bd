// The device status snapshot of this machine against what a user would run for the same
// glance: `ps -e` and `df /` (processes and the startup volume), in interleaved rounds.
//
// - "first": a new scanner's first snapshot (it runs system_profiler once);
// - "refresh": a kept scanner's next snapshot, what the device screens take every 4 s;
// - "ps -e + df /": the two tools run one after the other.
// Each round runs all three; median, best and worst of each, the ratio of the refresh to the
// tools, and the share of the refresh that is the fixed 0.16 s processor pause. Target: a
// refresh of at most about 1 s. The snapshot's tools are Corvane's stand-ins
// (Corvane.app/Contents/Library/Tools), so build the bundle first. Built by CI, never run there.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/TempDir.h"

namespace {

constexpr int kRounds = 9;

}  // namespace

int main() {
    using namespace corvane;
    ToolPaths::setMacToolsFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    testing::TempDir home("corvane-bench-device");
    DiskScanner::Dependencies dependencies;
    dependencies.home = home.path();
    DiskScanner kept(dependencies);
    kept.deviceStatusSnapshot();  // warm: the identity is read, the next network reading has rates

    std::vector<double> first, refresh, tools;
    DeviceStatusSnapshot last;
    for (int round = 0; round < kRounds; ++round) {
        first.push_back(bench::seconds([&] {
            DiskScanner fresh(dependencies);
            fresh.deviceStatusSnapshot();
        }));
        refresh.push_back(bench::seconds([&] { last = kept.deviceStatusSnapshot(); }));
        tools.push_back(bench::seconds([] {
            bench::runTool({"ps", "-e"});
            bench::runTool({"df", "/"});
        }));
    }
    const auto show = [](const char* name, const std::vector<double>& values) {
        const bench::Spread spread = bench::spreadOf(values);
        std::printf("%-14s median %7.1f ms  (best %7.1f, worst %7.1f)\n", name, spread.median * 1000, spread.low * 1000,
                    spread.high * 1000);
    };
    std::printf("device status snapshot of this machine, %d interleaved rounds; load: %s (shared machine)\n", kRounds,
                bench::loadAverage().c_str());
    show("first", first);
    show("refresh", refresh);
    show("ps -e + df /", tools);
    const double refreshMedian = bench::median(refresh);
    std::printf("refresh / (ps -e + df /): %.1fx; the 0.16 s processor pause is %.0f %% of a refresh\n",
                refreshMedian / bench::median(tools), 16.0 / refreshMedian);
    std::printf("last refresh read: memory %s, processor %s, network %s (%s), battery %s, fans %s, %zu processes in the top lists\n",
                last.memory ? "yes" : "no", last.cpu ? "yes" : "no", last.network ? "yes" : "no",
                last.network ? last.network->interfaceName.c_str() : "-", last.battery ? "yes" : "no", last.fans ? "yes" : "no",
                last.memory ? last.memory->topConsumers.size() : 0);
    return 0;
}
