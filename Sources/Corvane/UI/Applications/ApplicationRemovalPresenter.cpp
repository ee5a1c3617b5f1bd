/*
 * Turns an ApplicationRemovalReview into what the removal screen shows: which situation to show,
 * its texts, the leftovers split into two groups, the application row, one row per leftover, the
 * footer total and count, and the confirmation alert. Every function is static and reads only its
 * arguments, so they can be called in any order. Sizes are labelled by how far they were measured,
 * and paths are shown through displayPath with the home folder shortened to "~".
 */
#include "Corvane/UI/Applications/ApplicationRemovalPresenter.h"

#include <algorithm>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsPresenter.h"

namespace corvane::ui {

namespace {

// A leftover counts as disposable when the guidance for its kind, asked with false, has the
// disposable level. Both the "Cache e log" group and the mild confirmation message rely on this
// test, so they always agree.
bool isDisposableResidual(const AppResidual& residual) {
    return RemovalGuidance::residual(residual.kind, false).level == RemovalGuidance::Level::disposable;
}

}  // namespace

// With no scan yet, the screen shows the search in progress while working, and otherwise a search
// still to complete. A scan with no items shows no leftovers, even if some folders were not read.
RemovalReviewSituation ApplicationRemovalPresenter::situation(const ApplicationRemovalReview& review, bool isWorking) {
    if (!review.scan) return isWorking ? RemovalReviewSituation::searching : RemovalReviewSituation::searchToComplete;
    return review.scan->items.empty() ? RemovalReviewSituation::noLeftovers : RemovalReviewSituation::groups;
}

std::string ApplicationRemovalPresenter::backTitle() { return L10n::tr("Torna alle applicazioni"); }
std::string ApplicationRemovalPresenter::subtitle() { return L10n::tr("Scegli cosa spostare nel Cestino."); }
std::string ApplicationRemovalPresenter::applicationSectionTitle() { return L10n::tr("Applicazione"); }
std::string ApplicationRemovalPresenter::relatedFilesTitle() { return L10n::tr("File collegati"); }

// No warning before a scan or when every folder was read.
std::optional<std::string> ApplicationRemovalPresenter::unreadableWarning(const ApplicationRemovalReview& review) {
    if (!review.scan || review.scan->unreadFolders.empty()) return std::nullopt;
    // Each folder with the system's reason: what it holds is missing from the list.
    return L10n::format("Cartelle non lette: {0}. I file collegati che contengono non sono elencati.",
                        AppModel::unreadPlacesList(review.scan->unreadFolders));
}

std::string ApplicationRemovalPresenter::noLeftoversText(const ApplicationRemovalReview& review) {
    // With folders left out, "none" is a finding about the folders that were read only.
    if (review.scan && !review.scan->unreadFolders.empty()) return L10n::tr("Nessun file collegato trovato tra le cartelle lette.");
    return L10n::tr("Nessun file collegato trovato.");
}
std::string ApplicationRemovalPresenter::searchingText() {
    return L10n::tr("Ricerca di preferenze, cache, log, container e agenti…");
}
std::string ApplicationRemovalPresenter::searchToCompleteText() {
    return L10n::tr("Ricerca dei file collegati da completare.");
}
std::string ApplicationRemovalPresenter::retryTitle() { return L10n::tr("Riprova"); }

// Each scanned item goes into exactly one group and keeps its scan order. Empty groups are
// dropped, so the result has zero, one or two groups, with the disposable one first.
std::vector<RemovalResidualGroup> ApplicationRemovalPresenter::groups(const ApplicationRemovalReview& review) {
    RemovalResidualGroup disposable{L10n::tr("Cache e log"), {}};
    RemovalResidualGroup others{L10n::tr("Da verificare"), {}};
    if (review.scan) {
        for (const auto& item : review.scan->items) (isDisposableResidual(item) ? disposable : others).items.push_back(item);
    }
    std::vector<RemovalResidualGroup> shown;
    if (!disposable.items.empty()) shown.push_back(std::move(disposable));
    if (!others.items.empty()) shown.push_back(std::move(others));
    return shown;
}

// A partial measurement is a lower bound, so it gets a "≥" prefix. An unavailable one ignores
// `bytes`. The empty return after the switch covers values outside the enum.
std::string ApplicationRemovalPresenter::sizeLabel(std::int64_t bytes, DiskMeasurementState state) {
    switch (state) {
        case DiskMeasurementState::complete:
            return ByteText::format(bytes);
        case DiskMeasurementState::partial:
            return "\u2265 " + ByteText::format(bytes);
        case DiskMeasurementState::unavailable:
            return L10n::tr("Non misurabile");
    }
    return {};
}

// From two items up, the count is shown with digit grouping.
std::string ApplicationRemovalPresenter::countText(std::size_t count) {
    if (count == 0) return L10n::tr("Nessun elemento selezionato");
    if (count == 1) return L10n::tr("1 elemento selezionato");
    return L10n::format("{0} elementi selezionati", L10n::groupedInteger(static_cast<std::int64_t>(count)));
}

// Trailing slashes are trimmed from `home`, but a lone "/" is kept. An empty or root home leaves
// `path` unchanged. The character after the prefix must be '/': with home "/Users/a", the path
// "/Users/a/x" becomes "~/x", while "/Users/ab/x" stays as it is.
std::string ApplicationRemovalPresenter::abbreviatingHome(const std::string& path, const std::string& home) {
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder == "/") return path;
    if (path == folder) return "~";
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
        return "~" + path.substr(folder.size());
    }
    return path;
}

// Both the path and home go through displayPath first, so the prefix test compares them in the
// same form.
std::string ApplicationRemovalPresenter::shownPath(const std::string& path, const std::string& home) {
    return abbreviatingHome(ApplicationsPresenter::displayPath(path), ApplicationsPresenter::displayPath(home));
}

// Path, tooltip and size come from the bundle measurement, not from the app record. The tooltip
// keeps the full path, without the "~".
RemovalApplicationRow ApplicationRemovalPresenter::applicationRow(const ApplicationRemovalReview& review,
                                                                  const std::string& home) {
    RemovalApplicationRow row;
    row.trashed = review.appWasTrashed;
    row.trashedText = L10n::tr("App spostata nel Cestino");
    const DiskUsageMeasurement measurement = review.bundleMeasurement();
    row.name = review.app.name;
    row.path = shownPath(measurement.path, home);
    row.tooltip = ApplicationsPresenter::displayPath(measurement.path);
    row.sizeText = sizeLabel(measurement.size, measurement.state);
    row.checked = review.includesApp;
    return row;
}

// Fields in order: the last path component, the shortened path, the full path as tooltip, the
// localized reason, the size label, and checked when the leftover's path is among the selected
// IDs.
RemovalResidualRow ApplicationRemovalPresenter::residualRow(const ApplicationRemovalReview& review,
                                                            const AppResidual& residual, const std::string& home) {
    return {PathUtilities::lastPathComponent(residual.path),
            shownPath(residual.path, home),
            ApplicationsPresenter::displayPath(residual.path),
            L10n::tr(residual.reason),
            sizeLabel(residual.size, residual.measurementState),
            review.selectedResidualIDs.contains(residual.path)};
}

// The total is complete only if every selected measurement is complete. Otherwise a total of 0 or
// less is unavailable and any other total is partial. For example, 100 bytes complete plus 50
// bytes partial gives 150 shown as a lower bound. With nothing selected, totalText keeps its
// default value. Moving is disabled while working, before a scan, or with an empty selection.
RemovalFooter ApplicationRemovalPresenter::footer(const ApplicationRemovalReview& review, bool isWorking) {
    RemovalFooter footer;
    const std::vector<DiskUsageMeasurement> selection = review.selection();
    if (!selection.empty()) {
        const std::int64_t total = ApplicationRemovalReview::measuredBytes(selection);
        const bool complete = std::all_of(selection.begin(), selection.end(), [](const DiskUsageMeasurement& m) {
            return m.state == DiskMeasurementState::complete;
        });
        const DiskMeasurementState state = complete     ? DiskMeasurementState::complete
                                           : total <= 0 ? DiskMeasurementState::unavailable
                                                        : DiskMeasurementState::partial;
        footer.totalText = sizeLabel(total, state);
    }
    footer.countText = countText(selection.size());
    footer.moveDisabled = isWorking || !review.scan || selection.empty();
    return footer;
}

// Only the selected leftovers decide the message; the app bundle itself never does. A single
// non-disposable leftover switches to the warning about losing data.
AlertRequest ApplicationRemovalPresenter::confirmation(const ApplicationRemovalReview& review) {
    const auto residuals = review.selectedResiduals();
    const bool needsCare = std::any_of(residuals.begin(), residuals.end(),
                                       [](const AppResidual& residual) { return !isDisposableResidual(residual); });
    AlertRequest request;
    request.title = L10n::tr("Spostare gli elementi selezionati nel Cestino?");
    request.message = L10n::tr(needsCare ? "Hai selezionato elementi da verificare o da conservare. La rimozione può far "
                                           "perdere dati, impostazioni o funzioni: controlla i dettagli prima di "
                                           "procedere."
                                         : "I file resteranno recuperabili dal Cestino finché non verrà svuotato.");
    request.buttons = {{L10n::tr("Sposta nel Cestino"), AlertButton::Role::destructive},
                       {L10n::tr("Annulla"), AlertButton::Role::cancel}};
    return request;
}

RemovalGuidance ApplicationRemovalPresenter::guidance(const AppResidual& residual) {
    return RemovalGuidance::residual(residual.kind, false);
}

// Returned as is, without L10n::tr, unlike the texts above.
std::string ApplicationRemovalPresenter::removalKey() {
    return "Spostamento nel Cestino. Puoi ripristinare i file finché non lo svuoti.";
}

std::string ApplicationRemovalPresenter::attributionKey() {
    return "Il collegamento all’app è dedotto dal nome o dall’identificativo. Verifica il percorso: potrebbe essere "
           "usato anche da altre app.";
}

}  // namespace corvane::ui
