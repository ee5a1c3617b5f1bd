#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"

#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

PrivilegedHelperActivationDialog::Texts PrivilegedHelperActivationDialog::texts(bool needsUpdate) {
    return {L10n::tr(needsUpdate ? "Aggiornare l’helper amministrativo?" : "Attivare l’helper amministrativo?"),
            L10n::tr(needsUpdate ? "Aggiorna helper" : "Attiva helper"), L10n::tr("Annulla"),
            L10n::tr("macOS richiederà l’approvazione di Corvane nelle Impostazioni di Sistema. L’helper gestisce "
                     "cache, log, architetture delle app e ventole compatibili. Le modifiche partono da una tua "
                     "azione.")};
}

ConfirmationPresenter::Request PrivilegedHelperActivationDialog::request(bool needsUpdate,
                                                                         std::function<void()> activate,
                                                                         std::function<void()> closed) {
    const Texts shown = texts(needsUpdate);
    ConfirmationPresenter::Request request;
    request.title = QString::fromStdString(shown.title);
    request.message = QString::fromStdString(shown.message);
    request.buttons.push_back({QString::fromStdString(shown.confirmTitle), ConfirmationPresenter::Role::normal,
                               [activate, closed] {
                                   if (closed) closed();
                                   if (activate) activate();
                               }});
    request.buttons.push_back({QString::fromStdString(shown.cancelTitle), ConfirmationPresenter::Role::cancel,
                               [closed] {
                                   if (closed) closed();
                               }});
    return request;
}

void PrivilegedHelperActivationDialog::present(ConfirmationPresenter& presenter, QWidget* anchor, bool needsUpdate,
                                               std::function<void()> activate, std::function<void()> closed) {
    presenter.present(anchor, request(needsUpdate, std::move(activate), std::move(closed)));
}

}  // namespace corvane::ui
