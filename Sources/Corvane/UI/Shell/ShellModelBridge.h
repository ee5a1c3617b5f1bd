#pragma once
// The two model members the shell uses that belong to feature areas of the model still to come:
// `loadApplications()` (the applications area) and `hasPartialCloudScan()` (the iCloud area).
// Each call here forwards to the member once the model declares it and otherwise does what the
// model would do with nothing loaded: no load, no partial scan. The check is made at compile
// time, so the shell follows the model without an edit. Main thread only.

#include "Corvane/Model/AppModel.h"

namespace corvane::ui {

// Asks the model to read the installed applications once (the sidebar's applications row).
template <class Model = AppModel>
void loadApplications(Model& model) {
    if constexpr (requires { model.loadApplications(); }) model.loadApplications();
}

// True when the last iCloud local-copies scan did not examine every location.
template <class Model = AppModel>
bool hasPartialCloudScan(const Model& model) {
    if constexpr (requires { model.hasPartialCloudScan(); }) {
        return model.hasPartialCloudScan();
    } else {
        return false;
    }
}

}  // namespace corvane::ui
