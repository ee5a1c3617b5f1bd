// The installers panel and the updates panel.
#include <algorithm>

#include "Corvane/Applications/InstallerInventorySummary.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsPresenter.h"

namespace corvane::ui {

namespace {

constexpr const char* kInstallerDash = "\u2014";

// An installer counts as cloud-only only when it carries metadata and that metadata says
// cloudOnly. An item without metadata is treated as local, so it never raises the iCloud notice.
bool isCloudOnlyInstaller(const CleanupItem& item) {
    return item.installerMetadata && item.installerMetadata->availability == InstallerAvailability::cloudOnly;
}

}  // namespace

// ---- Installers ----

std::string ApplicationsPresenter::installerScopeTitle(InstallerReviewScope scope) {
    // Maps each of the three review scopes to its localized picker title. The empty string after
    // the switch is reached only by a value outside the named cases.
    switch (scope) {
        case InstallerReviewScope::diskImages:
            return L10n::tr("Immagini disco");
        case InstallerReviewScope::packagesAndArchives:
            return L10n::tr("Pacchetti e archivi");
        case InstallerReviewScope::all:
            return L10n::tr("Tutti gli installer");
    }
    return {};
}

std::string ApplicationsPresenter::installerScopePickerLabel() { return L10n::tr("Tipo"); }

std::vector<CleanupItem> ApplicationsPresenter::filteredInstallers(const std::vector<CleanupItem>& reviewable,
                                                                   const std::string& query) {
    // An empty query returns the reviewable list unchanged, so every reviewable installer is
    // shown.
    if (query.empty()) return reviewable;
    // The query and each name are case-folded, so "dmg" matches "Setup.DMG". Only the last path
    // component is searched: a query that matches only a parent folder finds nothing.
    const QString needle = QString::fromStdString(query).toCaseFolded();
    std::vector<CleanupItem> shown;
    for (const auto& item : reviewable) {
        const QString name = QString::fromStdString(PathUtilities::lastPathComponent(item.path)).toCaseFolded();
        if (name.contains(needle)) shown.push_back(item);
    }
    return shown;
}

InstallerSummaryTexts ApplicationsPresenter::installerSummary(const std::vector<CleanupItem>& shown) {
    InstallerSummaryTexts texts;
    // An empty list fills only the count line. The size line stays empty and no summary is built.
    if (shown.empty()) {
        texts.countLine = L10n::tr("Nessun installer nell’elenco");
        return texts;
    }
    const InstallerInventorySummary summary(shown);
    // When the summary reports a lower bound, all three figures get the "≥ " prefix, not only the
    // total.
    const std::string prefix = summary.isLowerBound ? "\u2265 " : "";
    // The total and its two parts, shown together, at one precision.
    const std::vector<std::string> figures =
        ByteText::formatAlike({summary.totalBytes, summary.localBytes, summary.onlineOnlyBytes}, L10n::language());
    // The figures come back in the order they were passed to formatAlike: [0] is the total, [1]
    // the bytes on the Mac and [2] the online-only bytes.
    texts.countLine = L10n::format("{0} file · {1} nell’inventario", summary.installerCount, prefix + figures[0]);
    texts.sizeLine = L10n::format("{0} sul Mac · {1} solo online", prefix + figures[1], prefix + figures[2]);
    return texts;
}

bool ApplicationsPresenter::showsCloudNotice(const std::vector<CleanupItem>& shown) {
    // One cloud-only row among those shown is enough to show the notice. An empty list never shows
    // it.
    return std::any_of(shown.begin(), shown.end(), isCloudOnlyInstaller);
}

std::string ApplicationsPresenter::cloudNotice() {
    return L10n::tr(
        "I file solo su iCloud sono visibili ma non selezionabili. La dimensione online non è spazio liberabile sul "
        "Mac.");
}

InstallersContent ApplicationsPresenter::installersContent(const ApplicationsModelView& view,
                                                           const std::vector<CleanupItem>& shown) {
    // Scanning is chosen only while the model works and no installer has been found at all. Once
    // results exist, the list or empty card replaces the progress even if the scan is still
    // running.
    if (view.isWorking && view.installers.empty()) return InstallersContent::scanning;
    // The test uses the filtered rows. For example, with 5 installers found and a query matching
    // none, shown is empty, so the empty card appears rather than the list.
    if (!shown.empty()) return InstallersContent::list;
    return InstallersContent::empty;
}

InstallerRowPresentation ApplicationsPresenter::installerRow(const CleanupItem& item,
                                                             const std::set<std::string>& selected) {
    InstallerRowPresentation row;
    // Only removable items are selectable. Others get a lock symbol, a muted tint and a hint
    // saying why they cannot be picked.
    row.selectable = item.isRemovable;
    if (item.isRemovable) {
        // Selection is keyed by path. The checkmark therefore reflects the same path set that
        // selectAllInstallers and toggledInstaller produce.
        row.symbol = selected.contains(item.path) ? "checkmark.circle.fill" : "circle";
        row.symbolTint = ApplicationsTint::accent;
    } else {
        row.symbol = "lock";
        row.symbolTint = ApplicationsTint::muted;
        row.accessibilityHint = L10n::tr("File non selezionabile per la rimozione");
    }
    row.fileName = PathUtilities::lastPathComponent(item.path);
    row.folder = displayPath(PathUtilities::deletingLastPathComponent(item.path));
    const auto& metadata = item.installerMetadata;
    // The branches are tested in order: no metadata, cloud-only, incomplete measurement, partial
    // download, then complete. Because cloud-only is tested before the measurement state, a
    // cloud-only file with an incomplete measurement still reads "Solo su iCloud", with its
    // logical size or a dash.
    if (!metadata) {
        row.firstLine = ByteText::format(item.size);
    } else if (metadata->availability == InstallerAvailability::cloudOnly) {
        row.firstLine = metadata->logicalSize ? ByteText::format(*metadata->logicalSize) : kInstallerDash;
        row.secondLine = L10n::tr("Solo su iCloud");
    } else if (metadata->measurementState != InstallerMeasurementState::complete) {
        row.firstLine = kInstallerDash;
        row.secondLine = L10n::tr("Misura non disponibile");
    } else if (metadata->availability == InstallerAvailability::partiallyDownloaded) {
        // A partially downloaded file shows the item's size, with a note that the download is in
        // progress.
        row.firstLine = ByteText::format(item.size);
        row.secondLine = L10n::tr("Download in corso");
    } else {
        row.firstLine = ByteText::format(item.size);
    }
    return row;
}

std::set<std::string> ApplicationsPresenter::selectAllInstallers(const std::vector<CleanupItem>& shown) {
    // Only paths of removable rows among those shown are collected. Locked rows and rows hidden by
    // the search are left out.
    std::set<std::string> ids;
    for (const auto& item : shown) {
        if (item.isRemovable) ids.insert(item.path);
    }
    return ids;
}

std::set<std::string> ApplicationsPresenter::toggledInstaller(std::set<std::string> selected, const CleanupItem& item) {
    // The set is taken by value and the updated copy is returned. A non-removable item leaves it
    // as it was.
    if (!item.isRemovable) return selected;
    // erase returns how many paths it removed. 0 means the path was not selected, so it is
    // inserted, and one call toggles in either direction.
    if (!selected.erase(item.path)) selected.insert(item.path);
    return selected;
}

bool ApplicationsPresenter::installerMoveDisabled(const ApplicationsModelView& view) {
    // The move stays disabled with an empty selection, or while any model operation runs.
    return view.selectedInstallerIDs.empty() || view.isWorking;
}

std::string ApplicationsPresenter::installerScanningText() {
    return L10n::tr("Ricerca di DMG, pacchetti e immagini di sistema…");
}

ApplicationsEmptyCardTexts ApplicationsPresenter::installersEmptyCard() {
    return {"shippingbox", L10n::tr("Nessun installer da rivedere"),
            L10n::tr("La ricerca esamina la cartella utente e mostra nome e dimensione degli installer.")};
}

// ---- Updates ----

UpdatesContent ApplicationsPresenter::updatesContent(const ApplicationsModelView& view) {
    // Checking while the check itself runs, not while any other operation holds the model.
    if (view.updateCheck.outcome == StatusOutcome::working) return UpdatesContent::checking;
    // Outside a running check, any updates give the list and no updates give the empty card.
    if (!view.updates.empty()) return UpdatesContent::list;
    return UpdatesContent::empty;
}

std::string ApplicationsPresenter::updatesCheckingText() {
    return L10n::tr("Lettura dei feed ufficiali e del catalogo App Store…");
}

ApplicationsEmptyCardTexts ApplicationsPresenter::updatesEmptyCard(const ApplicationsModelView& view) {
    const std::string intro = L10n::tr(
        "Corvane confronta i feed di aggiornamento pubblicati dalle app con le versioni ufficiali dell’App Store.");
    // Unreachable sources take priority over whatever outcome the check carries.
    if (view.updateSourcesUnavailable) {
        return {"wifi.exclamationmark", L10n::tr("Cataloghi non raggiungibili"),
                L10n::tr("La scansione non ha ricevuto risposte valide. Riprova quando la connessione è disponibile.")};
    }
    // The card tells how the check ended: its outcome is carried, never guessed from the list.
    switch (view.updateCheck.outcome.value_or(StatusOutcome::notice)) {
        case StatusOutcome::stopped:
            return {"stop.fill", L10n::tr("Controllo interrotto"),
                    L10n::tr("Il controllo è stato fermato prima della fine: gli aggiornamenti non sono stati letti.")};
        case StatusOutcome::failed:
        case StatusOutcome::refused:
            return {"exclamationmark.triangle.fill", L10n::tr("Aggiornamenti non controllati"),
                    view.updateCheck.reason.empty() ? L10n::tr("Il controllo non è riuscito.") : view.updateCheck.reason};
        case StatusOutcome::partial:
            // Some catalogues did not answer: "none" holds only for those that did.
            return {"exclamationmark.circle.fill", L10n::tr("Nessun aggiornamento nei cataloghi raggiunti"),
                    view.updateCheck.reason};
        // A completed check with an empty list says that none was found and explains the
        // comparison.
        case StatusOutcome::done: return {"checkmark.seal.fill", L10n::tr("Nessun aggiornamento rilevato"), intro};
        case StatusOutcome::working:
        case StatusOutcome::notice:
        // A missing outcome is read as notice through value_or. A check that has not run therefore
        // ends up here, together with working and cancelled, and gets the invitation card below.
        case StatusOutcome::cancelled: break;
    }
    return {"checkmark.seal.fill", L10n::tr("Controlla gli aggiornamenti"), intro};
}

UpdateRowPresentation ApplicationsPresenter::updateRow(const ApplicationUpdate& update) {
    // The name is the application's own: never looked up as a catalogue key.
    return {update.appName, L10n::format("{0}  →  {1}", update.currentVersion, update.latestVersion),
            L10n::tr("Apri aggiornamento")};
}

}  // namespace corvane::ui
