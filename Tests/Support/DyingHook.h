#pragma once
// The hook of a crash matrix: a child process (see ForkedRun.h) calls it at every step an
// engine lets a test stop at, and dies at step number `dieAt` (0: never), odd numbers by
// SIGKILL and even ones by _exit(7), so both a kill and an abrupt exit are tried at every step.
// Each call first reports "hook[ <name>]" as a line on the child's pipe, so the parent can count
// the steps reached.

#include <string>

#include "Support/ForkedRun.h"

namespace corvane::testing {

class DyingHook {
public:
    DyingHook(int out, int dieAt) : out_(out), dieAt_(dieAt) {}

    // Reports the step; does not return when it is step `dieAt`.
    void operator()(const std::string& name = {});

private:
    int out_;
    int dieAt_;
    int hooks_ = 0;
};

// How many "hook" lines a child reported.
int hookCount(const std::string& output);

// Expects the child to have died as DyingHook makes it die at step `dieAt`, after reporting
// exactly `dieAt` steps.
void expectDiedAt(const ForkedResult& died, int dieAt, const std::string& label);

}  // namespace corvane::testing
