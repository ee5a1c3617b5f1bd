/*
 * Turns a list of choices into an alert request, shows it through the current confirmation
 * presenter and, when the alert closes, runs `closed` and then the action of the matching choice.
 * The helper activation dialog builds its two choices on top of this and takes its texts from the
 * current language.
 */
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"

#include <memory>

#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

void presentConfirmation(QWidget* parent, std::string title, std::string message,
                         std::vector<ConfirmationChoice> choices, std::function<void()> closed) {
    AlertRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    for (const auto& choice : choices) request.buttons.push_back(choice.button);
    // The callback runs after this function has returned, so it owns the choices through a shared
    // pointer.
    auto shared = std::make_shared<std::vector<ConfirmationChoice>>(std::move(choices));
    ConfirmationPresenter::current().present(parent, request, [shared, closed](int index) {
        // `closed` runs before any action, so the host's presented flag is already cleared when
        // the action runs.
        if (closed) closed();
        const ConfirmationChoice* chosen = nullptr;
        // A valid index picks its own choice. Any other index, such as -1 for a dismissal, falls
        // back to a cancel-role button, and the last one wins if there are several. With no cancel
        // button, nothing runs.
        if (index >= 0 && static_cast<std::size_t>(index) < shared->size()) {
            chosen = &(*shared)[static_cast<std::size_t>(index)];
        } else {
            for (const auto& choice : *shared) {
                if (choice.button.role == AlertButton::Role::cancel) chosen = &choice;
            }
        }
        if (chosen != nullptr && chosen->action) chosen->action();
    });
}

PrivilegedHelperActivationDialog::Texts PrivilegedHelperActivationDialog::texts(bool needsUpdate) {
    return {L10n::tr(needsUpdate ? "Aggiornare l’helper amministrativo?" : "Attivare l’helper amministrativo?"),
            L10n::tr(needsUpdate ? "Aggiorna helper" : "Attiva helper"), L10n::tr("Annulla"),
            L10n::tr("macOS richiederà l’approvazione di Corvane nelle Impostazioni di Sistema. L’helper gestisce "
                     "cache, log, architetture delle app e ventole compatibili. Le modifiche partono da una tua "
                     "azione.")};
}

void PrivilegedHelperActivationDialog::present(QWidget* parent, bool needsUpdate, std::function<void()> activate,
                                               std::function<void()> closed) {
    const Texts shown = texts(needsUpdate);
    // Index 0 activates the helper. Index 1 has the cancel role and an empty action, so choosing
    // it or dismissing the alert runs only `closed`.
    presentConfirmation(parent, shown.title, shown.message,
                        {{{shown.confirmTitle, AlertButton::Role::normal}, std::move(activate)},
                         {{shown.cancelTitle, AlertButton::Role::cancel}, {}}},
                        std::move(closed));
}

}  // namespace corvane::ui
