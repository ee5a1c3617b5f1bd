#pragma once
// Answers the confirmations of the screens by button title: installs the shared recording
// presenter for its lifetime, so no dialog ever blocks. Main thread only.

#include <string>
#include <vector>

#include "Support/RecordingConfirmationPresenter.h"

namespace corvane::testing {

class ConfirmationAnswers {
public:
    bool hasPending() const { return recorder_.pending() > 0; }
    // The last request shown.
    const ui::AlertRequest& last() const { return recorder_.presented.back().request; }
    std::vector<std::string> buttonTitles() const {
        std::vector<std::string> titles;
        for (const auto& button : last().buttons) titles.push_back(button.title);
        return titles;
    }
    // Chooses the button titled `title` of the last unanswered request; false when there is none.
    bool answer(const std::string& title) {
        for (auto alert = recorder_.presented.rbegin(); alert != recorder_.presented.rend(); ++alert) {
            if (alert->answered) continue;
            const auto& buttons = alert->request.buttons;
            for (std::size_t index = 0; index < buttons.size(); ++index) {
                if (buttons[index].title != title) continue;
                const auto position = static_cast<std::size_t>(recorder_.presented.rend() - alert - 1);
                recorder_.answer(static_cast<int>(index), position);
                return true;
            }
            return false;
        }
        return false;
    }
    // Closes the last unanswered request without a button.
    void dismiss() { recorder_.answer(ui::ConfirmationPresenter::dismissedIndex); }

private:
    RecordingConfirmationPresenter recorder_;
};

}  // namespace corvane::testing
