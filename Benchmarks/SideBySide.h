#pragma once
// Side-by-side measurement for the benchmarks that race a tool users know: each round of a work
// gives its wall time, the processor time it cost (this process's threads and the children it
// reaped) and the number of processes it started; the rounds of both sides alternate, and the
// summary prints medians, spreads, the ratio and the machine's load.
//
// Processes are counted by wrapping posix_spawn and posix_spawnp for the whole program (the
// engines start every child through one of them): include this header in one benchmark program
// only, once.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "BenchmarkSupport.h"

namespace corvane::bench {

inline std::atomic<long> processesStarted{0};

}  // namespace corvane::bench

namespace corvane::bench {

using SpawnFunction = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                              char* const[], char* const[]);

// The C library's own function behind the counting one of that name.
inline SpawnFunction librarySpawn(const char* name) { return reinterpret_cast<SpawnFunction>(::dlsym(RTLD_NEXT, name)); }

}  // namespace corvane::bench

extern "C" {

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    static const auto real = corvane::bench::librarySpawn("posix_spawn");
    ++corvane::bench::processesStarted;
    return real(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    static const auto real = corvane::bench::librarySpawn("posix_spawnp");
    ++corvane::bench::processesStarted;
    return real(pid, file, actions, attributes, argv, envp);
}

}  // extern "C"

namespace corvane::bench {

// Processor seconds (user + system) of this process, or of its reaped children.
inline double processorSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Round {
    double wall = 0;       // seconds
    double processor = 0;  // seconds, this process and its children
    long processes = 0;
};

inline Round measureRound(const std::function<void()>& work) {
    const long processes = processesStarted.load();
    const double self = processorSeconds(RUSAGE_SELF);
    const double children = processorSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    work();
    Round round;
    round.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    round.processor = processorSeconds(RUSAGE_SELF) - self + processorSeconds(RUSAGE_CHILDREN) - children;
    round.processes = processesStarted.load() - processes;
    return round;
}

// The rounds of one side.
struct Side {
    std::string name;
    std::vector<Round> rounds;

    Spread wall() const { return of(&Round::wall); }
    Spread processor() const { return of(&Round::processor); }
    long processes() const {
        std::vector<double> counts;
        for (const auto& round : rounds) counts.push_back(static_cast<double>(round.processes));
        return static_cast<long>(median(counts));
    }

private:
    Spread of(double Round::*field) const {
        std::vector<double> values;
        for (const auto& round : rounds) values.push_back(round.*field);
        return spreadOf(values);
    }
};

inline void printSide(const Side& side) {
    const Spread wall = side.wall();
    const Spread processor = side.processor();
    std::printf("  %-34s wall %8.1f ms (%.1f-%.1f)  processor %8.1f ms (%.1f-%.1f)  processes %ld\n",
                side.name.c_str(), wall.median * 1000, wall.low * 1000, wall.high * 1000, processor.median * 1000,
                processor.low * 1000, processor.high * 1000, side.processes());
}

// Prints both sides and the ratios of ours to theirs; `target` is the wall-time ratio aimed at.
inline void printComparison(const Side& ours, const Side& theirs, double target) {
    printSide(ours);
    printSide(theirs);
    std::printf("  ratio %s / %s: wall %.2fx (target <= %.1fx), processor %.2fx; %zu rounds, interleaved\n",
                ours.name.c_str(), theirs.name.c_str(), ours.wall().median / theirs.wall().median, target,
                ours.processor().median / theirs.processor().median, ours.rounds.size());
}

}  // namespace corvane::bench
