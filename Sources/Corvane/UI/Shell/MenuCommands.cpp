/*
 * Derives menu states from MenuInputs; for example, idle with the checker not running enables the
 * update command but disables the automatic toggle.
 */
#include "Corvane/UI/Shell/MenuCommands.h"

namespace corvane::ui {

MenuCommandState menuCommandState(const MenuInputs& inputs) {
    MenuCommandState state;
    state.checkForUpdatesEnabled = !inputs.isWorking && (!inputs.updaterIsRunning || inputs.updaterCanCheck);
    state.automaticToggleEnabled = inputs.updaterIsRunning;
    state.automaticToggleChecked = inputs.automaticallyChecksForUpdates;
    return state;
}

}  // namespace corvane::ui
