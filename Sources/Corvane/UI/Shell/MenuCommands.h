#pragma once
// The enabled and checked states of the application's menu commands, as one pure function of
// the values they depend on, re-evaluated whenever one of them changes. Any thread (pure).

namespace corvane::ui {

struct MenuInputs {
    bool isWorking = false;                  // the model's working flag
    bool updaterIsRunning = false;           // the update checker started
    bool updaterCanCheck = false;            // the update engine can check now
    bool automaticallyChecksForUpdates = false;
};

struct MenuCommandState {
    bool aboutEnabled = true;
    // "Cerca aggiornamenti…": off while the model works, or while a running checker cannot check;
    // on when the checker is not running (the command then shows why in the update alert).
    bool checkForUpdatesEnabled = false;
    // "Controlla automaticamente gli aggiornamenti": only while the checker runs.
    bool automaticToggleEnabled = false;
    bool automaticToggleChecked = false;
    bool helpEnabled = true;
    bool quitEnabled = true;
    bool operator==(const MenuCommandState&) const = default;
};

MenuCommandState menuCommandState(const MenuInputs& inputs);

}  // namespace corvane::ui
