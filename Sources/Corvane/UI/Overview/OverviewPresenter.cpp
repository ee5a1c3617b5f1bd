#include "Corvane/UI/Overview/OverviewPresenter.h"

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

namespace {

constexpr const char* kToMeasure = "Da misurare";
constexpr const char* kToCheck = "Da controllare";

// A count of what was read, when something was left out, says so: a bare figure (above all a
// zero) would read as the whole.
std::string spaceValue(const OverviewModelView& model) {
    if (!model.hasCleanupReport) return kToMeasure;
    const std::string bytes = ByteText::format(model.selectedCleanupKnownBytes);
    return model.cleanupPartlyMeasured ? L10n::format("{0}, misura parziale", bytes) : bytes;
}

std::string applicationsValue(const OverviewModelView& model) {
    if (model.applicationsPartlyRead) return L10n::format("{0} app, lette in parte", model.applications);
    return model.applications > 0 || model.applicationsRead ? std::to_string(model.applications) : kToMeasure;
}

std::string findingsValue(const OverviewModelView& model) {
    if (!model.findings) return kToCheck;
    if (model.findingsPartlyRead) return L10n::format("{0} tra quelli letti", *model.findings);
    return std::to_string(*model.findings);
}

}  // namespace

OverviewModelView OverviewModelView::of(const AppModel& model) {
    OverviewModelView view;
    view.hasCleanupReport = model.cleanupReport().has_value();
    view.selectedCleanupKnownBytes = model.selectedCleanupMeasurement().knownBytes;
    view.cleanupPartlyMeasured = view.hasCleanupReport &&
                                 (model.cleanupReport()->inaccessiblePaths > 0 ||
                                  model.selectedCleanupMeasurement().state != DiskMeasurementState::complete);
    view.applications = model.applications().size();
    view.applicationsRead = model.didReadApplicationInventory();
    view.applicationsPartlyRead = model.hasPartialApplicationInventory();
    if (const auto& report = model.protectionReport()) {
        view.findings = report->findings.size();
        view.findingsPartlyRead = !report->unreadPersistencePlaces.empty() || !report->unassessedApplications.empty() ||
                                  model.protectionReportOverPartialApplications();
    }
    view.startupItems = model.startupItems().size();
    view.startupRead = model.hasReadStartupItems();
    view.startupPartlyRead = !model.unreadStartupFolders().empty();
    view.isWorking = model.isWorking();
    view.helperIsChanging = model.privilegedHelper()->isChanging();
    return view;
}

std::array<OverviewSignal, 4> OverviewPresenter::signalRows(const OverviewModelView& model) {
    // Each tint is the accent of the section the signal sums up.
    return {{
        {"arrow.down.to.line", "Spazio recuperabile", spaceValue(model), accent(AppSection::cleanup), true},
        {"app.dashed", "App censite", applicationsValue(model), accent(AppSection::applications), true},
        {"waveform.path.ecg.rectangle", "Elementi da verificare", findingsValue(model), accent(AppSection::protection),
         true},
        {"switch.2", "Processi di avvio",
         !model.startupRead         ? std::string(kToCheck)
         : model.startupPartlyRead ? L10n::format("{0}, letti in parte", model.startupItems)
                                   : std::to_string(model.startupItems),
         accent(AppSection::performance), false},
    }};
}

OverviewButton OverviewPresenter::button(bool isWorking, bool helperIsChanging) {
    if (isWorking) return {"Analisi in corso", "waveform", false};
    return {"Avvia l’analisi", "arrow.right", !helperIsChanging};
}

OverviewCoreText OverviewPresenter::core(const DiskSnapshot& disk) {
    OverviewCoreText text;
    // The model's placeholder (a 1-byte volume) stands for "not read yet".
    text.known = disk.total > 1;
    // Nothing to show or read out: the figures are not formatted (the number formatter and the
    // text patterns are set up on first use, which the window's first frame need not wait for).
    if (!text.known) return text;
    text.available = ByteText::format(disk.available);
    text.volume = disk.volumeName;  // a name, shown as it is
    text.accessibilityLabel = L10n::format("{0} disponibili su {1}", text.available, text.volume);
    return text;
}

}  // namespace corvane::ui
