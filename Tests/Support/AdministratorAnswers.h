#pragma once
// What an administrator prompt may answer, as the runner returns it for osascript, and what each
// answer must become for whoever asked. Every caller of the prompt runs its own engine through
// this one table, so a caller that reads its outcome from the words of a text (a "(-128)" or a
// "canceled" in a command's own message, a time-out whose text speaks of a cancel) fails here.

#include <memory>
#include <string>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/StatusOutcome.h"

namespace corvane::testing {

struct AdministratorAnswer {
    std::string name;
    CommandResult answer;    // what the runner returns for /usr/bin/osascript
    StatusOutcome outcome;   // what the user must be told happened
    bool timedOut = false;   // the caller's error is AdministratorPrompt::TimedOut
};

inline std::vector<AdministratorAnswer> administratorAnswers() {
    return {
        {"the user dismissed the prompt", {1, "", "0:52: execution error: User canceled. (-128)\n"},
         StatusOutcome::cancelled},
        {"the authorisation was refused",
         {1, "", "0:52: execution error: The administrator user name or password was incorrect. (-60005)\n"},
         StatusOutcome::refused},
        {"the command failed", {1, "", "0:52: execution error: rm: x: Operation not permitted (1)\n"},
         StatusOutcome::failed},
        {"the command failed with words of a cancel in its message",
         {1, "", "0:52: execution error: User canceled. (-128) Operation CANCELED (1)\n"}, StatusOutcome::failed},
        {"a cancel's words in the output of a failure", {1, "User canceled. (-128)\n", "canceled"},
         StatusOutcome::failed},
        {"the time limit ended an unanswered prompt",
         {kCommandTimedOut, "", "0:52: execution error: User canceled. (-128)\n"}, StatusOutcome::failed, true},
        {"the prompt program could not start", {kCommandLaunchFailed, "", "User canceled. (-128)"},
         StatusOutcome::failed},
    };
}

// The error `work` throws, whatever its type; nullptr when it throws none.
template <class Work>
std::shared_ptr<const Error> thrownError(Work&& work) {
    try {
        work();
    } catch (...) {
        return Error::captureCurrent();
    }
    return nullptr;
}

}  // namespace corvane::testing
