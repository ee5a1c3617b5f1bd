#pragma once
// Shared by the trash benchmarks: trees of many small files, timing, and running the tools
// users would reach for instead (posix_spawn, output discarded).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvane::bench {

inline double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a tool with its output thrown away; true on exit status 0.
inline bool runTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

}  // namespace corvane::bench
