#pragma once
// The overview screen's logic without widgets: its four signals, its button and the free space
// around the brand core, as pure functions of what the screen reads of the model.
//
// Titles and values are text keys (the screen looks them up when it shows them); counts are
// plain decimal digits and byte figures come from ByteText, so their lookup gives them back as
// they are. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Corvane/Shared/CorvaneTheme.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

// What the screen reads of the model.
struct OverviewModelView {
    bool hasCleanupReport = false;
    std::int64_t selectedCleanupKnownBytes = 0;  // the measured size of the selected cleanup rows
    // Places of the cleanup scan were not read, or the selection was measured only in part: the
    // figure is of what was measured.
    bool cleanupPartlyMeasured = false;
    std::size_t applications = 0;
    bool applicationsRead = false;  // an inventory was read: 0 is then a count, not "not read yet"
    bool applicationsPartlyRead = false;  // some application folders were not read: the count is of what was
    std::optional<std::size_t> findings;  // none before the first integrity check
    // Places of persistence were not read, the check went over a partial list of applications,
    // or applications were not checked: what was not read was not checked.
    bool findingsPartlyRead = false;
    std::size_t startupItems = 0;
    bool startupRead = true;  // the launch items were read: 0 is then a count
    bool startupPartlyRead = false;  // a folder of launch items was not read: the count is of what was
    bool isWorking = false;
    bool helperIsChanging = false;  // the helper's registration is being changed

    static OverviewModelView of(const AppModel& model);
};

struct OverviewSignal {
    std::string symbol;
    std::string title;  // text key
    std::string value;  // text key or figure
    RGBColor tint;
    bool showsDivider = false;

    bool operator==(const OverviewSignal&) const = default;
};

struct OverviewButton {
    std::string title;  // text key (PrimaryButton looks it up)
    std::string symbol;
    bool enabled = true;

    bool operator==(const OverviewButton&) const = default;
};

// The brand core's texts: the available bytes and the volume name, and the one accessibility
// label of the whole core; `known` is false for the model's placeholder snapshot, whose figures
// are not shown.
struct OverviewCoreText {
    bool known = false;
    std::string available;
    std::string volume;
    std::string accessibilityLabel;

    bool operator==(const OverviewCoreText&) const = default;
};

struct OverviewPresenter {
    static constexpr const char* title = "Panoramica";
    static constexpr const char* subtitle = "Spazio, applicazioni e integrità in un solo controllo.";
    static constexpr const char* heading = "Cosa occupa il disco";
    static constexpr const char* introduction =
        "Corvane misura cache, applicazioni e cartelle. Controlla nomi, categorie e dimensioni prima di qualsiasi "
        "rimozione.";
    static constexpr const char* note = "Durante l’analisi i file restano al loro posto";
    static constexpr const char* availableSuffix = "disponibili";

    // Space, applications, findings, startup items, in this order.
    static std::array<OverviewSignal, 4> signalRows(const OverviewModelView& model);
    // Disabled while the model works or the helper's registration changes; its title says when an
    // analysis (or another operation) runs.
    static OverviewButton button(bool isWorking, bool helperIsChanging = false);
    // Texts looked up in the current language.
    static OverviewCoreText core(const DiskSnapshot& disk);
};

}  // namespace corvane::ui
