#pragma once
// A tool runner for tests whose fake tools must finish, not race the product's time limits: a
// product limit of a few seconds is its answer to a hung tool, and a loaded two-core machine
// can take that long to start a shell script. The runner raises every limit it is handed to one
// such a machine keeps, and records the limit the product asked for, so a test can still check
// that one. Tests of what a time-out does keep the product's runner and a tool that hangs.
// Header only; any thread.

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "Corvane/Device/InProcessToolAnswers.h"
#include "Corvane/Platform/CommandRunner.h"

namespace corvane::testing {

// Long enough for any fake tool's start and run on a machine at load 30 on two cores.
inline constexpr double kPatientToolSeconds = 120;

class PatientRunner {
public:
    // `inner`: the runner the calls go to; empty: the product's default (our stand-ins answered
    // in this process, anything else a child).
    explicit PatientRunner(CommandRunnerFunction inner = {})
        : state_(std::make_shared<State>()),
          inner_(inner ? std::move(inner) : InProcessToolAnswers::answering(defaultCommandRunner())) {}

    CommandRunnerFunction function() const {
        return [state = state_, inner = inner_](const std::string& executable, const std::vector<std::string>& arguments,
                                               double timeoutSeconds, std::stop_token stop) {
            {
                std::lock_guard lock(state->mutex);
                state->asked.push_back(timeoutSeconds);
            }
            return inner(executable, arguments, std::max(timeoutSeconds, kPatientToolSeconds), std::move(stop));
        };
    }
    operator CommandRunnerFunction() const { return function(); }  // NOLINT: used where a runner is taken

    // The limits the product asked for, in call order.
    std::vector<double> askedLimits() const {
        std::lock_guard lock(state_->mutex);
        return state_->asked;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<double> asked;
    };
    std::shared_ptr<State> state_;
    CommandRunnerFunction inner_;
};

}  // namespace corvane::testing
