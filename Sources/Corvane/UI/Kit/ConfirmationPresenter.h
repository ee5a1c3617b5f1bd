#pragma once
// Confirmation dialogs through one injectable interface, so that screens never block in exec()
// and tests answer dialogs programmatically.
//
// A screen builds a Request (texts already looked up) and hands it to present(), which returns at
// once; the chosen button's action runs later on the main thread, and closing the dialog any
// other way runs the cancel button's action (if any). The standard presenter shows a
// window-modal message box: the title is the box's main text, so it is always visible, and a
// destructive button keeps its own role. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include <QString>

class QMessageBox;
class QWidget;

namespace corvane::ui {

class ConfirmationPresenter {
public:
    enum class Role { normal, destructive, cancel };

    struct Button {
        QString title;
        Role role = Role::normal;
        std::function<void()> action;  // may be empty: the button only closes the dialog
    };

    struct Request {
        QString title;
        QString message;  // empty: no message
        std::vector<Button> buttons;
    };

    virtual ~ConfirmationPresenter() = default;

    // Shows the request over `anchor` (may be null). Returns at once.
    virtual void present(QWidget* anchor, Request request) = 0;

    // The message-box presenter.
    static std::shared_ptr<ConfirmationPresenter> standard();
    // The presenter widgets use when they were given none: standard() unless replaced.
    static std::shared_ptr<ConfirmationPresenter> current();
    // Replaces the process-wide presenter (null restores the standard one).
    static void setCurrent(std::shared_ptr<ConfirmationPresenter> presenter);

    // The message box the standard presenter shows for a request (not yet shown); exposed for
    // screenshots. Clicking a button runs its action once the box is finished.
    static QMessageBox* makeMessageBox(QWidget* anchor, const Request& request);
};

}  // namespace corvane::ui
