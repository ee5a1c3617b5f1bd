#pragma once
// Whether another thread of this process sleeps in the kernel. A test that wakes a wait (a stop
// request, a freed slot) first waits until the waiting thread is asleep, so the wake reaches the
// wait itself and not a check made just before it. Linux (/proc); header only; any thread.

#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace corvane::testing {

// The calling thread's kernel id, for threadIsAsleep.
inline pid_t currentThreadID() { return ::gettid(); }

// True while thread `thread` of this process sleeps (state S: a wait on a condition, a lock, a
// poll or a read); false once it runs again or has ended.
inline bool threadIsAsleep(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // "<tid> (<name>) <state> ...": the name may hold spaces and parentheses.
    const auto nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S';
}

}  // namespace corvane::testing
