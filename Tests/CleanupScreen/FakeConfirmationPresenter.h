#pragma once
// A confirmation presenter for tests: records every request and answers it when told, by the
// button's title, so no dialog ever blocks. Main thread only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/UI/Kit/ConfirmationPresenter.h"

namespace corvane::testing {

class FakeConfirmationPresenter final : public ui::ConfirmationPresenter {
public:
    void present(QWidget*, Request request) override { requests.push_back(std::move(request)); }

    bool hasPending() const { return !requests.empty(); }
    const Request& last() const { return requests.back(); }
    std::vector<std::string> buttonTitles() const {
        std::vector<std::string> titles;
        for (const auto& button : last().buttons) titles.push_back(button.title.toStdString());
        return titles;
    }
    // Presses the button titled `title` of the last request and forgets the request. Returns
    // false when there is no such button.
    bool answer(const std::string& title) {
        if (requests.empty()) return false;
        const Request request = requests.back();
        for (const auto& button : request.buttons) {
            if (button.title.toStdString() == title) {
                requests.pop_back();
                if (button.action) button.action();
                return true;
            }
        }
        return false;
    }

    std::vector<Request> requests;
};

}  // namespace corvane::testing
