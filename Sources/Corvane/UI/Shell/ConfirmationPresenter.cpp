/*
 * Picks the presenter in use, either one installed by a test or a default alert-panel presenter.
 * It shows each alert as a panel that deletes itself when closed, and the answer reaches the
 * completion at most once.
 */
#include "Corvane/UI/Shell/ConfirmationPresenter.h"

#include <memory>

#include "Corvane/UI/Shell/AlertPanel.h"

namespace corvane::ui {

namespace {

ConfirmationPresenter* installed = nullptr;

}  // namespace

ConfirmationPresenter& ConfirmationPresenter::current() {
    // Built on the first call and kept until the process exits; an installed presenter takes
    // precedence while it is set.
    static AlertPanelPresenter standard;
    return installed != nullptr ? *installed : standard;
}

void ConfirmationPresenter::setCurrent(ConfirmationPresenter* presenter) { installed = presenter; }

void AlertPanelPresenter::present(QWidget* parent, const AlertRequest& request, Completion completion) {
    auto* panel = new AlertPanel(request, parent);
    // The panel frees itself when closed, and the connection below uses the panel as its context,
    // so the lambda goes away with it.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // The panel reports once, whether a button was chosen or it was closed otherwise.
    auto done = std::make_shared<Completion>(std::move(completion));
    // The completion sits in a shared_ptr, so the lambda can be copied. It is moved out and
    // cleared before it is called, so a second or re-entrant answered signal finds it empty and
    // returns.
    QObject::connect(panel, &AlertPanel::answered, panel, [done](int index) {
        if (!*done) return;
        const Completion call = std::move(*done);
        *done = nullptr;
        call(index);
    });
    panel->present();
}

}  // namespace corvane::ui
