#pragma once
// The one way the shell and the screens put an alert or a confirmation in front of the user.
// The application presents its own window-modal alert panels, which never block (AlertPanel);
// tests install a presenter that records the request and answers it when they choose, so no
// test waits in exec(). Main thread only.

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace corvane::ui {

struct AlertButton {
    // deletesForGood: destructive, and what it does cannot be undone: what it removes does not
    // pass through the Trash (or is no file at all: a network forgotten, a permission revoked, a
    // process forced to quit with its unsaved work). A request with such a button opens with its
    // cancel button as the default.
    enum class Role { normal, cancel, destructive, deletesForGood };
    std::string title;  // already looked up
    Role role = Role::normal;
    bool operator==(const AlertButton&) const = default;
};

struct AlertRequest {
    std::string title;    // already looked up
    std::string message;  // shown as given
    std::vector<AlertButton> buttons;
    bool operator==(const AlertRequest&) const = default;
};

class ConfirmationPresenter {
public:
    // The index of the chosen button, or dismissedIndex when the alert was closed otherwise.
    using Completion = std::function<void(int index)>;
    static constexpr int dismissedIndex = -1;

    virtual ~ConfirmationPresenter() = default;
    // Shows the alert over `parent` (or application-modal without one) and returns at once;
    // `completion` runs once, on the main thread, when the user answers.
    virtual void present(QWidget* parent, const AlertRequest& request, Completion completion) = 0;

    // The presenter in use: the alert-panel presenter unless one is installed.
    static ConfirmationPresenter& current();
    // Installs `presenter` (not owned; null restores the default). Tests only.
    static void setCurrent(ConfirmationPresenter* presenter);
};

// The application's alert panel, window-modal over the parent's window.
class AlertPanelPresenter final : public ConfirmationPresenter {
public:
    void present(QWidget* parent, const AlertRequest& request, Completion completion) override;
};

}  // namespace corvane::ui
