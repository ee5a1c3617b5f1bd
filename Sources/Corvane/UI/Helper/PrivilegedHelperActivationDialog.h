#pragma once
// The one confirmation before every activation or update of the privileged helper, shared by the
// helper panel, the permissions card and the fan controls. The wording follows `needsUpdate` at
// the moment it is shown; the first button runs `activate` (a plain, not destructive, action),
// "Annulla" does nothing; either calls `closed` (the host clears its presented flag there).
// Main thread only.

#include <functional>
#include <string>

#include "Corvane/UI/Kit/ConfirmationPresenter.h"

class QWidget;

namespace corvane::ui {

struct PrivilegedHelperActivationDialog {
    struct Texts {
        std::string title;
        std::string confirmTitle;
        std::string cancelTitle;
        std::string message;
        bool operator==(const Texts&) const = default;
    };

    // Looked up in the current language.
    static Texts texts(bool needsUpdate);
    static ConfirmationPresenter::Request request(bool needsUpdate, std::function<void()> activate,
                                                  std::function<void()> closed = {});
    static void present(ConfirmationPresenter& presenter, QWidget* anchor, bool needsUpdate,
                        std::function<void()> activate, std::function<void()> closed = {});
};

}  // namespace corvane::ui
