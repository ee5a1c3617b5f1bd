/*
 * Turns the toolbox model's state into what the screen shows and decides, all through static
 * functions that keep no state beyond the fixed shortcut table. Texts go through L10n::tr or
 * L10n::format, so callers get them in the current language, while paths and a search's own reason
 * pass through unchanged. detail, card, run and panel choose the page, each card's state, how a
 * tool starts and which result panel it fills. The similar-images helpers flatten groups into rows
 * and pick the copies to remove. The empty-panel functions choose title, detail, symbol and tone
 * from how the last search ended, reading a missing outcome as a search that never ran.
 */
#include "Corvane/UI/Toolbox/ToolboxPresenter.h"

#include <QString>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

std::string ToolboxPresenter::title() { return L10n::tr("Strumenti"); }

std::string ToolboxPresenter::subtitle() {
    return L10n::tr("Apri un intervento mirato senza avviare una scansione completa.");
}

// The number is the size of kAllToolKinds, so it follows that list rather than the cases named in
// railSubtitle's switch.
std::string ToolboxPresenter::toolCountText() { return L10n::format("{0} strumenti disponibili", kAllToolKinds.size()); }

// Built once on first call and returned by reference, so row order is stable: the rail captures
// each row's index and openShortcut looks the row up again by that index. Titles and details stay
// untranslated here; the rail passes them through L10n::tr.
const std::array<ToolShortcut, 5>& ToolboxPresenter::shortcuts() {
    static const std::array<ToolShortcut, 5> rows{{
        {"Pulizia del sistema", "Cache, log, Cestino e diagnostica", "arrow.down.to.line.compact", AppSection::cleanup},
        {"Controllo malware", "Firme, persistenza e software alterato", "waveform.path.ecg.rectangle", AppSection::protection},
        {"Manutenzione e avvio", "Attività di sistema ed elementi in background", "switch.2", AppSection::performance},
        {"App e aggiornamenti", "Inventario, residui e versioni disponibili", "app.dashed", AppSection::applications},
        {"File grandi e duplicati", "Confronto completo con anteprima", "square.on.square", AppSection::clutter},
    }};
    return rows;
}

std::string ToolboxPresenter::railSubtitle(ToolKind tool) {
    // Each named tool gets a short line; the switch has no default, so every enumerator it covers
    // is listed explicitly.
    switch (tool) {
        case ToolKind::screenCleaning: return L10n::tr("Schermo nero e input fermi");
        case ToolKind::trash: return L10n::tr("Elimina solo ciò che scegli");
        case ToolKind::aiClutter: return L10n::tr("Cache e log degli strumenti IA");
        case ToolKind::privacy: return L10n::tr("Solo le cache dei browser");
        case ToolKind::mailAttachments: return L10n::tr("Allegati salvati da Mail");
        case ToolKind::orphanResiduals: return L10n::tr("Dati di app non più installate");
        case ToolKind::downloads: return L10n::tr("File fermi da sei mesi");
        case ToolKind::similarImages: return L10n::tr("Foto che si somigliano");
        case ToolKind::timeMachine: return L10n::tr("Backup locali sul disco del Mac");
        case ToolKind::appPermissions: return L10n::tr("Cosa possono usare le app");
    }
    // Reached only by a value the switch does not name; it falls back to the tool's own detail
    // text, looked up.
    return L10n::tr(std::string(corvane::detail(tool)));
}

std::string ToolboxPresenter::toolDetail(ToolKind tool) {
    // Only Time Machine and app permissions replace the tool's own detail; every other tool shows
    // corvane::detail, looked up.
    switch (tool) {
        case ToolKind::timeMachine: return L10n::tr("Istantanee locali di Time Machine conservate sul disco del Mac.");
        case ToolKind::appPermissions: return L10n::tr("Le autorizzazioni che macOS ha registrato per le applicazioni.");
        default: return L10n::tr(std::string(corvane::detail(tool)));
    }
}

// The order of the tests matters: the trash tool wins even while working, so active = trash with
// working = true gives trashTool, not progress. Working with no active tool gives landing, since
// the progress page needs a tool to name.
ToolboxDetail ToolboxPresenter::detail(const std::optional<ToolKind>& active, bool working) {
    if (active == ToolKind::trash) return ToolboxDetail::trashTool;
    if (working && active) return ToolboxDetail::progress;
    if (active) return ToolboxDetail::toolDetail;
    return ToolboxDetail::landing;
}

ToolCardState ToolboxPresenter::card(ToolKind tool, const std::optional<ToolKind>& active, bool working) {
    // Comparing an empty optional with a tool is false, so no card is selected without an active
    // tool, and only the selected card can show working: active = downloads with working = true
    // gives {true, true} for downloads and {false, false} for every other card.
    const bool selected = active == tool;
    return {selected, working && selected};
}

ToolRun ToolboxPresenter::run(ToolKind tool) {
    // Downloads and similar images need a folder picked before the scan, screen cleaning has its
    // own chooser, and every other tool scans straight away.
    if (tool == ToolKind::downloads || tool == ToolKind::similarImages) return ToolRun::chooseFolderThenScan;
    if (tool == ToolKind::screenCleaning) return ToolRun::chooseScreenCleaning;
    return ToolRun::scan;
}

ToolPanel ToolboxPresenter::panel(ToolKind tool) {
    // Four tools have a panel of their own; all the others list their findings as items.
    switch (tool) {
        case ToolKind::screenCleaning: return ToolPanel::screenCleaning;
        case ToolKind::similarImages: return ToolPanel::similarImages;
        case ToolKind::timeMachine: return ToolPanel::snapshots;
        case ToolKind::appPermissions: return ToolPanel::permissions;
        default: return ToolPanel::items;
    }
}

std::string ToolboxPresenter::progressTitle(ToolKind active) {
    // Lower-casing goes through QString so that accented letters of the translated title are
    // lowered too; the result then fills the format's placeholder.
    const std::string lowered = QString::fromStdString(L10n::tr(corvane::title(active))).toLower().toStdString();
    return L10n::format("Analizzo {0}", lowered);
}

ToolboxLandingLayout ToolboxPresenter::landingLayout(double width) {
    // The test is strict: width 639 gives the compact column with inset 24, spacing 18 and a
    // 140-point mascot, while 640 and above give the row with 36, 32 and 240.
    if (width < landingBreakpoint) return {true, 24, 18, 140};
    return {false, 36, 32, 240};
}

std::string ToolboxPresenter::moveToTrashMessage(const std::optional<ToolKind>& active) {
    std::string message = L10n::tr(
        "I percorsi selezionati verranno rimossi dalla posizione originale e resteranno recuperabili dal Cestino.");
    // Only orphan residuals add the warning, after a blank line; any other tool, or none, gets the
    // first paragraph alone.
    if (active == ToolKind::orphanResiduals) {
        message += "\n\n" + L10n::tr(
                                "Hai selezionato elementi da verificare o da conservare. La rimozione può far perdere dati, "
                                "impostazioni o funzioni: controlla i dettagli prima di procedere.");
    }
    return message;
}

// The size is cast to a signed 64-bit value for groupedInteger, which formats the number before it
// fills the placeholder.
std::string ToolboxPresenter::itemCountText(std::size_t count) { return L10n::format("{0} elementi", L10n::groupedInteger(static_cast<std::int64_t>(count))); }

std::string ToolboxPresenter::itemSubtitle(const ToolItem& item, const std::optional<ToolKind>& active) {
    // Downloads also show where each file sits: the looked-up detail, a middle dot, then the path
    // unchanged.
    if (active == ToolKind::downloads) return L10n::format("{0} · {1}", L10n::tr(item.detail), item.path);
    return L10n::tr(item.detail);
}

// Orphan residual rows are 74 points tall; every other kind uses 50.
int ToolboxPresenter::itemRowHeight(const ToolItem& item) { return item.kind == ToolKind::orphanResiduals ? 74 : 50; }

RemovalGuidance ToolboxPresenter::itemGuidance(const ToolItem& item) {
    // An item with no residual kind is treated as AppResidualKind::unknown; the second argument is
    // always true here.
    return RemovalGuidance::residual(item.residualKind.value_or(AppResidualKind::unknown), true);
}

std::set<std::string> ToolboxPresenter::allItemIDs(const std::vector<ToolItem>& items) {
    std::set<std::string> ids;
    // Ids are collected in a set, so items that share an id count once.
    for (const auto& item : items) ids.insert(item.id());
    return ids;
}

std::string ToolboxPresenter::groupCountText(std::size_t count) { return L10n::format("{0} gruppi", L10n::groupedInteger(static_cast<std::int64_t>(count))); }

// A group without a recommended keeper adds nothing. Images are compared by path, so any image
// whose path equals the keeper's is left out as well: a group of A, B, C with keeper B yields A
// and C.
std::set<std::string> ToolboxPresenter::copiesOf(const std::vector<SimilarImageGroup>& groups) {
    std::set<std::string> copies;
    for (const auto& group : groups) {
        const std::optional<SimilarImage> keeper = group.recommendedKeeper();
        if (!keeper) continue;
        for (const auto& image : group.images) {
            if (image.path != keeper->path) copies.insert(image.path);
        }
    }
    return copies;
}

std::string ToolboxPresenter::groupLine(const SimilarImageGroup& group) {
    // The reclaimable byte count comes from the group and is formatted by ByteText before it fills
    // the placeholder.
    return L10n::format("Gruppo · recuperabili {0}", ByteText::format(group.reclaimable()));
}

std::vector<SimilarImagesRow> ToolboxPresenter::similarImagesRows(const std::vector<SimilarImageGroup>& groups) {
    // Each group yields its line followed by one row per image. Groups [2 images, 1 image] give
    // (0, none, false), (0, 0, false), (0, 1, true), (1, none, false), (1, 0, false).
    std::vector<SimilarImagesRow> rows;
    for (std::size_t group = 0; group < groups.size(); ++group) {
        // By position: every group without images has the same empty id.
        const bool divider = group + 1 < groups.size();
        // A group's line carries the divider only when the group has no image rows to carry it and
        // another group follows.
        rows.push_back({group, std::nullopt, divider && groups[group].images.empty()});
        for (std::size_t image = 0; image < groups[group].images.size(); ++image) {
            // Within a group only the last image row carries the divider, and only when another
            // group follows.
            rows.push_back({group, image, divider && image + 1 == groups[group].images.size()});
        }
    }
    return rows;
}

std::string ToolboxPresenter::permissionState(const AppPermissionItem& item) {
    // The allowed test is the header's permissionAllowed; any other authorization value reads as
    // not allowed.
    return L10n::tr(permissionAllowed(item) ? "Consentito" : "Non consentito");
}

PermissionsEmptyTexts ToolboxPresenter::permissionsEmpty(bool databaseReadable) {
    // A readable database means it was read and held no grants; an unreadable one gets the texts
    // asking for Full Disk Access.
    if (databaseReadable) {
        return {L10n::tr("Nessuna autorizzazione registrata"),
                L10n::tr("macOS non ha registrato autorizzazioni per le applicazioni installate.")};
    }
    return {L10n::tr("Autorizzazioni non leggibili"),
            L10n::tr("Concedi Accesso completo al disco a Corvane per visualizzare le autorizzazioni delle applicazioni.")};
}

PermissionsEmptyTexts ToolboxPresenter::permissionsEmpty(bool databaseReadable, bool databaseAbsent,
                                                         const ToolSearchState& search) {
    // A search with no outcome yet counts as notice, that is, as not yet run.
    switch (search.outcome.value_or(StatusOutcome::notice)) {
        case StatusOutcome::notice:
        case StatusOutcome::working:
        case StatusOutcome::stopped:
        case StatusOutcome::cancelled: {
            // Outcomes where nothing was read reuse the generic items empty texts, keeping only
            // their title and detail.
            const ToolEmptyTexts texts = emptyPanel(ToolEmptyPanel::items, search);
            return {texts.title, texts.detail};
        }
        case StatusOutcome::failed:
        case StatusOutcome::refused:
            // The reading's own reason (it asks for a setting only where one exists); without
            // one it still says nothing was read, never that access is missing.
            return {permissionsEmpty(false).title,
                    search.reason.empty() ? L10n::tr("La ricerca non è riuscita: nulla è stato letto.") : search.reason};
        case StatusOutcome::partial:
            // Read without part of it: none among what was read, and what was left out.
            if (databaseReadable) {
                return {L10n::tr("Nessuna autorizzazione tra quanto letto"),
                        search.reason.empty() ? L10n::tr("Il database dei permessi non è stato letto per intero.") : search.reason};
            }
            // A partial read of an unreadable database falls to the unreadable texts below, which
            // ask for Full Disk Access.
            break;
        case StatusOutcome::done:
            // A finished search with no database at all says nothing was recorded; with a database
            // present it falls to the readable or unreadable texts below.
            if (databaseAbsent) {
                return {L10n::tr("Nessuna autorizzazione registrata"),
                        L10n::tr("Non c’è un database dei permessi: nessuna autorizzazione è stata registrata.")};
            }
            break;
    }
    return permissionsEmpty(databaseReadable);
}

std::optional<std::string> ToolboxPresenter::partlyReadNote(const ToolSearchState& search, bool hasRows) {
    // There is no note without rows, because the empty panel carries the message then, and none
    // unless the search was partial; the search's own reason is preferred over the generic line.
    if (!hasRows || search.outcome != StatusOutcome::partial) return std::nullopt;
    return search.reason.empty() ? L10n::tr("Alcune posizioni non sono state esaminate completamente.") : search.reason;
}

ToolEmptyTexts ToolboxPresenter::emptyPanel(ToolEmptyPanel panel, const ToolSearchState& search) {
    // A missing outcome is read as notice, the never-run case.
    const StatusOutcome outcome = search.outcome.value_or(StatusOutcome::notice);
    switch (outcome) {
        case StatusOutcome::notice:
            // Only the never-run detail differs for snapshots, which ask for no choice of what to
            // examine.
            return {ToolEmptyTone::neutral, "magnifyingglass", L10n::tr("Ricerca non ancora eseguita"),
                    L10n::tr(panel == ToolEmptyPanel::snapshots ? "Avvia lo strumento per leggere le istantanee locali."
                                                                : "Avvia lo strumento e scegli cosa esaminare per vedere i risultati.")};
        case StatusOutcome::working:
            return {ToolEmptyTone::neutral, "magnifyingglass", L10n::tr("Ricerca in corso…"), L10n::tr("I risultati compaiono al termine della ricerca.")};
        case StatusOutcome::stopped:
            return {ToolEmptyTone::neutral, "stop.fill", L10n::tr("Ricerca interrotta"),
                    L10n::tr("La ricerca è stata fermata prima della fine: i risultati non sono stati letti. Avviala di "
                             "nuovo quando vuoi.")};
        case StatusOutcome::cancelled:
            return {ToolEmptyTone::neutral, "xmark.circle.fill", L10n::tr("Ricerca annullata"), L10n::tr("Nulla è stato letto.")};
        case StatusOutcome::failed:
        case StatusOutcome::refused:
            // The reason arrives as the user reads it; a missing one still says nothing was read.
            return {ToolEmptyTone::attention, "exclamationmark.triangle.fill", L10n::tr("Risultati non letti"),
                    search.reason.empty() ? L10n::tr("La ricerca non è riuscita: nulla è stato letto.") : search.reason};
        case StatusOutcome::partial:
            switch (panel) {
                // Similar images ignore the search's reason and always use the fixed detail.
                case ToolEmptyPanel::similarImages:
                    return {ToolEmptyTone::attention, "exclamationmark.circle.fill", L10n::tr("Nessuna coppia simile tra le immagini lette"),
                            L10n::tr("Alcune immagini non sono state esaminate.")};
                case ToolEmptyPanel::items:
                case ToolEmptyPanel::snapshots:
                    // The places the search names, when it could name them.
                    return {ToolEmptyTone::attention, "exclamationmark.circle.fill", L10n::tr("Nessun elemento tra le posizioni lette"),
                            search.reason.empty() ? L10n::tr("Alcune posizioni non sono state esaminate completamente.")
                                                  : search.reason};
            }
            break;
        // A completed search falls through to the per-panel success texts, all in good tone.
        case StatusOutcome::done: break;
    }
    switch (panel) {
        case ToolEmptyPanel::items:
            return {ToolEmptyTone::good, "checkmark.circle.fill", L10n::tr("Nessun elemento trovato"),
                    L10n::tr("La ricerca ha esaminato ogni posizione prevista senza trovare elementi.")};
        case ToolEmptyPanel::similarImages:
            return {ToolEmptyTone::good, "checkmark.circle.fill", L10n::tr("Nessuna coppia visivamente simile trovata."),
                    L10n::tr("Le immagini lette sono state confrontate per aspetto.")};
        case ToolEmptyPanel::snapshots:
            return {ToolEmptyTone::good, "checkmark.circle.fill", L10n::tr("Nessuna istantanea locale trovata."),
                    L10n::tr("Non risultano istantanee locali di Time Machine.")};
    }
    // Reached only by a panel value not named above; it gives empty texts in neutral tone.
    return {};
}

}  // namespace corvane::ui
