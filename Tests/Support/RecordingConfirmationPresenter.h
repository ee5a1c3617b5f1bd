#pragma once
// A confirmation presenter for widget tests: installed for its lifetime, it records every alert
// and holds its completion until the test answers, so no test waits in a modal loop.

#include <cstddef>
#include <vector>

#include "Corvane/UI/Shell/ConfirmationPresenter.h"

namespace corvane::testing {

class RecordingConfirmationPresenter final : public ui::ConfirmationPresenter {
public:
    struct Presented {
        QWidget* parent = nullptr;
        ui::AlertRequest request;
        Completion completion;
        bool answered = false;
    };

    RecordingConfirmationPresenter() { ui::ConfirmationPresenter::setCurrent(this); }
    ~RecordingConfirmationPresenter() override { ui::ConfirmationPresenter::setCurrent(nullptr); }
    RecordingConfirmationPresenter(const RecordingConfirmationPresenter&) = delete;
    RecordingConfirmationPresenter& operator=(const RecordingConfirmationPresenter&) = delete;

    void present(QWidget* parent, const ui::AlertRequest& request, Completion completion) override {
        presented.push_back({parent, request, std::move(completion), false});
    }

    // Answers the alert at `position` (default: the last) with a button index, or dismissedIndex.
    void answer(int index, std::size_t position = static_cast<std::size_t>(-1)) {
        Presented& alert = position == static_cast<std::size_t>(-1) ? presented.back() : presented.at(position);
        alert.answered = true;
        const Completion completion = std::move(alert.completion);
        alert.completion = nullptr;
        if (completion) completion(index);
    }

    std::size_t pending() const {
        std::size_t count = 0;
        for (const auto& alert : presented) count += alert.answered ? 0 : 1;
        return count;
    }

    std::vector<Presented> presented;
};

}  // namespace corvane::testing
