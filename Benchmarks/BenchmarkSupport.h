#pragma once
// Shared by the benchmarks: timing, medians, trees of many small files, the scratch disk, and
// running the tools users would reach for instead (posix_spawn, argument vectors).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Support/ScratchFileSystem.h"

extern char** environ;

namespace corvane::bench {

inline double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double milliseconds(const std::function<void()>& work) { return seconds(work) * 1e3; }

// Starts this process's resident high-water mark again from what it holds now.
inline void resetPeakMemory() {
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

// This process's resident high-water mark, in MiB.
inline double peakMemoryMB() {
    long peakKB = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) std::sscanf(line, "VmHWM: %ld kB", &peakKB);
        std::fclose(status);
    }
    return static_cast<double>(peakKB) / 1024.0;
}

// Runs a tool (by its path, or by its name looked up in PATH) with its output thrown away; true
// on exit status 0. `usage`, when given, receives what the tool used.
inline bool runTool(const std::vector<std::string>& arguments, rusage* usage = nullptr) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (::wait4(pid, &status, 0, usage) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a tool (by its path) with its output read through a pipe, as a shell pipeline would;
// returns the number of output bytes. Aborts when the tool cannot be started.
inline std::size_t toolOutputBytes(const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::size_t total = 0;
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(count);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return total;
}

// The first of `names` installed in /usr/bin or /usr/local/bin, as a path; "" when none is.
inline std::string installedTool(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
            const std::string path = std::string(folder) + "/" + name;
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
    }
    return {};
}

// True (after saying why) when the scratch disk is unavailable and the benchmark should skip.
inline bool skipWithout(const testing::ScratchFileSystem& scratch) {
    if (scratch.available()) return false;
    std::cerr << "skipped: " << scratch.skipReason() << "\n";
    return true;
}

// `folders` folders of `filesPerFolder` files of a few bytes each below `root` (created).
inline void makeTree(const std::string& root, int folders, int filesPerFolder) {
    ::mkdir(root.c_str(), 0755);
    for (int d = 0; d < folders; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        ::mkdir(folder.c_str(), 0755);
        const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int f = 0; f < filesPerFolder; ++f) {
            const int fd = ::openat(dirfd, ("f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (::write(fd, "data\n", 5) != 5) std::perror("write");
                ::close(fd);
            }
        }
        ::close(dirfd);
    }
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median and the range of a benchmark's timings (at least one).
struct Spread {
    double median = 0, low = 0, high = 0;
};
inline Spread spreadOf(const std::vector<double>& values) {
    return {bench::median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

// The machine's load as /proc/loadavg gives it, for quoting beside the timings.
inline std::string loadAverage() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    char text[128] = {};
    if (file != nullptr) {
        if (std::fgets(text, sizeof text, file) == nullptr) text[0] = '\0';
        std::fclose(file);
    }
    std::string load(text);
    while (!load.empty() && load.back() == '\n') load.pop_back();
    return load;
}

}  // namespace corvane::bench
