/*
 * Implements the crash-matrix hook, which writes one line per step and ends the child at step
 * dieAt. It also provides the parent-side checks that count those lines and match how the child
 * died.
 */
#include "Support/DyingHook.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string_view>
#include <unistd.h>

namespace corvane::testing {

void DyingHook::operator()(const std::string& name) {
    ++hooks_;
    writeString(out_, name.empty() ? std::string("hook\n") : "hook " + name + "\n");
    if (hooks_ == dieAt_) {
        // Odd steps send SIGKILL; even ones fall through to _exit(7). With dieAt 0 nothing dies,
        // because hooks_ is at least 1 by this point.
        if (dieAt_ % 2 == 1) ::raise(SIGKILL);
        ::_exit(7);
    }
}

int hookCount(const std::string& output) {
    int count = 0;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string_view line(output.data() + start, end - start);
        if (line == "hook" || line.substr(0, 5) == "hook ") ++count;
        start = end + 1;
    }
    return count;
}

void expectDiedAt(const ForkedResult& died, int dieAt, const std::string& label) {
    if (dieAt % 2 == 1) {
        EXPECT_EQ(died.signal, SIGKILL) << label << died.output;
    } else {
        EXPECT_EQ(died.exitStatus, 7) << label << died.output;
    }
    EXPECT_EQ(hookCount(died.output), dieAt) << label;
}

}  // namespace corvane::testing
