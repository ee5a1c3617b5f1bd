// One device status snapshot against what a user would run for the same glance at the machine:
// `ps -e; df; free` (processes, the volumes, memory), in interleaved rounds.
//
// - "refresh, host": a kept scanner's next snapshot of this machine, what the device screens take
//   every 4 s (its tools are Corvane's stand-ins, answered in this process);
// - "refresh, demo Mac": the same on a small demo Mac (its recorded tools answered from their
//   scripts' declared answers; processes, ticks and counters are the host's);
// - "first, host": a new scanner's first snapshot (it also reads the hardware identity);
// - "ps -e; df; free": the three tools run one after the other, as a shell would.
// Each round runs every contender once. Printed per contender: the processor time (this thread's
// and the reaped children's) and the wall time, median with best and worst, the child processes
// started, and the ratios of a refresh to the tools. The wall time of a snapshot holds its fixed
// 0.16 s processor-load pause (a sleep, no processor time). Target: a refresh costs no more
// processor time than the three tools. The stand-in tools are in Corvane.app/Contents/Library/Tools,
// so build the bundle first. Built by CI, never run there.
//
// Usage: BenchmarkDeviceStatus [rounds]   (default 9, at least 5)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Device/InProcessToolAnswers.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMac.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace {

using namespace corvane;

double processorSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cost {
    double processor = 0;  // seconds: this thread and the children it reaped
    double wall = 0;
};

Cost measure(const std::function<void()>& work) {
    const double thread = processorSeconds(RUSAGE_THREAD);
    const double children = processorSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    work();
    Cost cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.processor = processorSeconds(RUSAGE_THREAD) - thread + processorSeconds(RUSAGE_CHILDREN) - children;
    return cost;
}

// The scanner's own runner, counting the runs that reach a child process.
CommandRunnerFunction countingRunner(int& started) {
    return InProcessToolAnswers::answering([&started](const std::string& executable,
                                                      const std::vector<std::string>& arguments, double timeout,
                                                      std::stop_token stop) {
        ++started;
        return runCommand(executable, arguments, timeout, std::move(stop));
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 9;
    ToolPaths::setMacToolsFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    testing::TempDir dir("corvane-bench-device");

    testing::DemoMacOptions options;
    options.scale = 0.05;
    const std::string demo = dir.makeDirectory("mac");
    const auto made = testing::makeDemoMac(demo, options);
    if (made.status != 0) std::printf("no demo Mac (%s): its contender is left out\n", made.error.c_str());

    std::map<std::string, int> started;
    DiskScanner::Dependencies hostDependencies;
    hostDependencies.home = dir.makeDirectory("home");
    hostDependencies.runCommand = countingRunner(started["refresh, host"]);
    DiskScanner host(hostDependencies);
    host.deviceStatusSnapshot();  // warm: the identity is read, the next network reading has rates
    started["refresh, host"] = 0;

    std::optional<DiskScanner> onDemo;
    if (made.status == 0) {
        const testing::ScopedMacRoot root(demo);
        DiskScanner::Dependencies demoDependencies;
        demoDependencies.runCommand = countingRunner(started["refresh, demo Mac"]);
        onDemo.emplace(demoDependencies);
        onDemo->deviceStatusSnapshot();
        started["refresh, demo Mac"] = 0;
    }

    std::map<std::string, std::vector<Cost>> costs;
    DeviceStatusSnapshot last;
    for (int round = 0; round < rounds; ++round) {
        costs["refresh, host"].push_back(measure([&] { last = host.deviceStatusSnapshot(); }));
        if (onDemo) {
            const testing::ScopedMacRoot root(demo);
            costs["refresh, demo Mac"].push_back(measure([&] { onDemo->deviceStatusSnapshot(); }));
        }
        costs["first, host"].push_back(measure([&] {
            DiskScanner::Dependencies dependencies = hostDependencies;
            dependencies.runCommand = countingRunner(started["first, host"]);
            DiskScanner fresh(dependencies);
            fresh.deviceStatusSnapshot();
        }));
        costs["ps -e; df; free"].push_back(measure([] {
            bench::runTool({"ps", "-e"});
            bench::runTool({"df"});
            bench::runTool({"free"});
        }));
    }

    std::printf("one device status snapshot against ps -e; df; free, %d interleaved rounds; load: %s (shared machine)\n",
                rounds, bench::loadAverage().c_str());
    const auto processor = [&](const std::string& name) {
        std::vector<double> values;
        for (const Cost& cost : costs[name]) values.push_back(cost.processor);
        return values;
    };
    const auto wall = [&](const std::string& name) {
        std::vector<double> values;
        for (const Cost& cost : costs[name]) values.push_back(cost.wall);
        return values;
    };
    for (const char* name : {"refresh, host", "refresh, demo Mac", "first, host", "ps -e; df; free"}) {
        if (costs[name].empty()) continue;
        const bench::Spread cpu = bench::spreadOf(processor(name));
        const bench::Spread time = bench::spreadOf(wall(name));
        std::printf("%-18s processor %6.1f ms (best %6.1f, worst %6.1f)   wall %6.1f ms (best %6.1f, worst %6.1f)",
                    name, cpu.median * 1000, cpu.low * 1000, cpu.high * 1000, time.median * 1000, time.low * 1000,
                    time.high * 1000);
        if (started.contains(name)) std::printf("   %.1f processes a snapshot", static_cast<double>(started[name]) / rounds);
        std::printf("\n");
    }
    const double tools = bench::median(processor("ps -e; df; free"));
    for (const char* name : {"refresh, host", "refresh, demo Mac"}) {
        if (costs[name].empty()) continue;
        std::printf("%s / (ps -e; df; free): processor time %.2fx, wall time without the 0.16 s pause %.2fx\n", name,
                    bench::median(processor(name)) / tools,
                    (bench::median(wall(name)) - 0.16) / bench::median(wall("ps -e; df; free")));
    }
    std::printf("last host refresh read: memory %s, processor %s, network %s (%s), battery %s, fans %s, %zu processes in the "
                "top lists\n",
                last.memory ? "yes" : "no", last.cpu ? "yes" : "no", last.network ? "yes" : "no",
                last.network ? last.network->interfaceName.c_str() : "-", last.battery ? "yes" : "no",
                last.fans ? "yes" : "no", last.memory ? last.memory->topConsumers.size() : 0);
    return 0;
}
