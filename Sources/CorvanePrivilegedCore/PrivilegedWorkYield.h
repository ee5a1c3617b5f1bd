#pragma once
// Long walks of the root engines (the scans) give way to work that other users wait for: the
// code that runs a walk installs a handler for its own thread (YieldScope), the walk calls
// yieldPoint() between entries, and the handler may run other waiting work right there before
// the walk goes on. Without a handler a yield point only reads a thread-local pointer.
// The walk's own time limits leave the time spent in other work out (yieldPoint returns it).

#include <functional>

namespace corvane::privilegedwork {

// Lets this thread's handler run waiting work; returns the seconds that took (0 without one).
double yieldPoint();

// Installs `handler` for the calling thread until the end of the scope (the previous one, if
// any, comes back then). The handler returns the seconds it spent.
class YieldScope {
public:
    explicit YieldScope(std::function<double()> handler);
    ~YieldScope();
    YieldScope(const YieldScope&) = delete;
    YieldScope& operator=(const YieldScope&) = delete;

private:
    std::function<double()> handler_;
    const std::function<double()>* previous_;
};

}  // namespace corvane::privilegedwork
