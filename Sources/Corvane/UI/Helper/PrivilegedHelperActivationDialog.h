#pragma once
// The one confirmation before every activation or update of the privileged helper, shared by the
// helper panel, the permissions card and the fan controls. The wording follows `needsUpdate` at
// the moment it is shown; the first button runs `activate` (a plain, not destructive, action),
// "Annulla" does nothing; either, and a dismissal, call `closed` first (the host clears its
// presented flag there). Also the small helper that presents any confirmation with one action
// per button. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "Corvane/UI/Shell/ConfirmationPresenter.h"

class QWidget;

namespace corvane::ui {

// A button and what choosing it does (may be empty).
struct ConfirmationChoice {
    AlertButton button;
    std::function<void()> action;
};

// Presents through ConfirmationPresenter::current() and returns at once. `closed` runs first
// whenever the dialog closes; then the chosen button's action, or the cancel button's when the
// dialog was dismissed otherwise.
void presentConfirmation(QWidget* parent, std::string title, std::string message,
                         std::vector<ConfirmationChoice> choices, std::function<void()> closed = {});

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
    static void present(QWidget* parent, bool needsUpdate, std::function<void()> activate,
                        std::function<void()> closed = {});
};

}  // namespace corvane::ui
