#pragma once
// A program watched while a benchmark runs: started with its output thrown away, ended (SIGTERM)
// and reaped at the end; its processor time read from /proc.

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::bench {

class Watched {
public:
    Watched(std::string name, std::vector<std::string> arguments) : name_(std::move(name)) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Watched() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    const std::string& name() const { return name_; }
    bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

    // Processor seconds so far: its own (every thread) and its reaped children's; negative when
    // the process is gone.
    struct Times {
        double own = -1;
        double children = -1;
    };
    Times times() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return {};
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> values;
        for (std::string field; fields >> field;) values.push_back(field);
        if (values.size() < 15) return {};
        // After the name: state(0) … utime(11) stime(12) cutime(13) cstime(14).
        const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
        Times times;
        times.own = (std::stod(values[11]) + std::stod(values[12])) / ticks;
        times.children = (std::stod(values[13]) + std::stod(values[14])) / ticks;
        return times;
    }
    // Both together; negative when the process is gone.
    double seconds() const {
        const Times now = times();
        return now.own < 0 ? -1 : now.own + now.children;
    }

private:
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace corvane::bench
