// The screen, its inventory panel, the application rows and the storage detail.
#include "Corvane/UI/Applications/ApplicationsPresenter.h"

#include <algorithm>

#include "Corvane/Applications/InstallerInventorySummary.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizedText.h"

namespace corvane::ui {

namespace {

constexpr const char* kDash = "\u2014";
constexpr const char* kAtLeast = "\u2265 ";

using Association = ApplicationItem::Storage::Association;

// A stored byte count that can be shown: present and not negative.
std::optional<std::int64_t> showableBytes(std::optional<std::int64_t> bytes) {
    // Absent and negative counts both become nullopt, so for example -1 is shown as "—" rather
    // than printed as a size.
    if (!bytes || *bytes < 0) return std::nullopt;
    return bytes;
}

// That the list is partial, then each bundle it lacks because its reading failed, and why.
std::string partialListText(const ApplicationsModelView& view) {
    // The base sentence is built first and the list of unread bundles is appended only when there
    // is one. The whole text is rendered once at the end.
    LocalizedText text = LocalizedText::of("Elenco parziale: alcune posizioni non sono state esaminate completamente.");
    if (!view.unreadBundles.empty()) text = text.then(AppModel::unreadApplicationsText(view.unreadBundles));
    return text.render();
}

// "—" for an unknown count; "Almeno {0}" for a partial one.
std::string storageValueText(std::optional<std::int64_t> bytes, bool partial) {
    // An unknown or negative count gives "—" whatever partial says. A known count with partial set
    // gives "Almeno" followed by the formatted size.
    const auto shown = showableBytes(bytes);
    if (!shown) return kDash;
    const std::string formatted = ByteText::format(*shown);
    return partial ? L10n::format("Almeno {0}", formatted) : formatted;
}

// Returns untranslated keys, and every caller passes them through L10n::tr. The value after the
// switch covers values outside the three cases.
const char* associationTitle(Association association) {
    switch (association) {
        case Association::confirmed:
            return "Dati attribuiti";
        case Association::shared:
            return "Dati condivisi";
        case Association::candidate:
            return "Candidati non attribuiti";
    }
    return "Dati attribuiti";
}

}  // namespace

ApplicationsModelView ApplicationsPresenter::modelView(const AppModel& model) {
    // The aggregate is filled by position. The order of these calls must therefore follow the
    // declaration order of ApplicationsModelView's fields, or values land in the wrong members.
    return ApplicationsModelView{model.applications(),
                                 model.applicationReviewSnapshot(),
                                 model.applicationRemovalReview(),
                                 model.hasPartialApplicationInventory(),
                                 model.applicationUpdates(),
                                 model.didCheckApplicationUpdates(),
                                 model.applicationUpdateSourcesUnavailable(),
                                 model.applicationInstallers(),
                                 model.reviewableApplicationInstallers(),
                                 model.selectedApplicationInstallerIDs(),
                                 model.isWorking(),
                                 model.applicationUpdateCheck(),
                                 model.didReadApplicationInventory(),
                                 model.unreadApplicationBundles()};
}

std::string ApplicationsPresenter::displayPath(const std::string& path) {
    return MacRoot::current().shownPath(path);
}

// ---- Screen ----

const ApplicationsModeTexts& ApplicationsPresenter::mode(ApplicationsMode mode) {
    // The table is indexed by the mode's underlying value, so its three entries must follow the
    // declaration order of ApplicationsMode. The second entry has nullptr where the others have
    // search placeholder text.
    static const std::array<ApplicationsModeTexts, 3> texts{{
        {"square.grid.2x2.fill", "Installate", "Dimensioni e rimozione completa", "Cerca un’app"},
        {"arrow.triangle.2.circlepath", "Aggiornamenti", "Versioni disponibili", nullptr},
        {"shippingbox.fill", "Installer", "DMG e pacchetti scaricati", "Cerca un installer"},
    }};
    return texts[static_cast<std::size_t>(mode)];
}

std::string ApplicationsPresenter::title() { return L10n::tr("Applicazioni"); }

std::string ApplicationsPresenter::footprintText(const ApplicationInventoryReview::Footprint& footprint) {
    // Without a known measurement the result is "—". A partial footprint gets "≥ " before the
    // formatted known bytes.
    if (!footprint.hasKnownMeasurement) return kDash;
    return (footprint.isPartial ? std::string(kAtLeast) : std::string()) + ByteText::format(footprint.knownBytes);
}

ApplicationsTitleBar ApplicationsPresenter::titleBar(const ApplicationsModelView& view) {
    ApplicationsTitleBar bar;
    bar.title = title();
    bar.subtitle = L10n::tr("Misura le app, controlla gli aggiornamenti e rimuovi anche i residui.");
    // The counts are shown only once some application has been found.
    bar.showsCounts = !view.applications.empty();
    // The families this view lists; when the scope leaves some applications out, of how many
    // were found (the count the overview and the integrity check give).
    const std::size_t listed = view.snapshot.families.size();
    const auto grouped = [](std::size_t count) { return L10n::groupedInteger(static_cast<std::int64_t>(count)); };
    // Families are compared with applications. For example, 12 families listed out of 30
    // applications reads "12 di 30 app rilevate". When listed is not smaller, only "{0} app
    // rilevate" is shown.
    bar.countText = listed < view.applications.size()
                        ? L10n::format("{0} di {1} app rilevate", grouped(listed), grouped(view.applications.size()))
                        : L10n::format("{0} app rilevate", grouped(listed));
    bar.sizeText = footprintText(view.snapshot.footprint);
    bar.bottomPadding = view.applications.empty() ? 14 : 4;
    return bar;
}

std::optional<std::string> ApplicationsPresenter::partialNotice(const ApplicationsModelView& view) {
    // The notice appears when the inventory is partial or some bundles could not be read.
    // Otherwise nothing is shown.
    if (!view.hasPartialInventory && view.unreadBundles.empty()) return std::nullopt;
    return partialListText(view);
}

bool ApplicationsPresenter::showsIntro(const ApplicationsModelView& view, ApplicationsMode mode) {
    // The intro replaces the list only in the applications mode, and only while no application is
    // known.
    return view.applications.empty() && mode == ApplicationsMode::applications;
}

ApplicationsIntro ApplicationsPresenter::intro(bool isWorking) {
    ApplicationsIntro intro;
    // The working variant hides the button and animates the mascot at a different phase from the
    // idle variant.
    intro.title = L10n::tr(isWorking ? "Sto leggendo le applicazioni" : "Conosci il peso di ogni app");
    intro.description = L10n::tr(isWorking ? "Misuro i bundle installati e preparo l’elenco."
                                           : "Vedi lo spazio occupato, cerca i file rimasti dopo una disinstallazione e "
                                             "controlla le nuove versioni disponibili.");
    intro.showsButton = !isWorking;
    intro.mascotActive = isWorking;
    intro.mascotPhase = isWorking ? 0.34 : 0.15;
    return intro;
}

ApplicationsIntro ApplicationsPresenter::intro(const ApplicationsModelView& view) {
    // The empty-result variant applies only after a finished read that found nothing while no
    // operation runs. Every other case falls back to the working or idle intro.
    if (view.isWorking || !view.inventoryRead || !view.applications.empty()) return intro(view.isWorking);
    ApplicationsIntro intro;
    // A partial read still counts as partial when only unread bundles are reported. The title then
    // limits "nothing found" to the locations that were read.
    const bool partial = view.hasPartialInventory || !view.unreadBundles.empty();
    intro.title =
        L10n::tr(partial ? "Nessuna applicazione trovata nelle posizioni lette" : "Nessuna applicazione trovata");
    intro.description = partial ? partialListText(view)
                                : L10n::tr("Le cartelle delle applicazioni sono state lette e non contengono app.");
    intro.showsButton = true;
    intro.mascotActive = false;
    intro.mascotPhase = 0.15;
    return intro;
}

std::string ApplicationsPresenter::introButtonTitle(const ApplicationsModelView& view) {
    // After a read that found nothing, the button offers to read again. Otherwise it keeps the
    // first-read title.
    return view.inventoryRead && view.applications.empty() ? "Leggi di nuovo" : introButtonTitle();
}

const std::array<ApplicationsIntroRow, 3>& ApplicationsPresenter::introRows() {
    static const std::array<ApplicationsIntroRow, 3> rows{{
        {"ruler.fill", "Dimensioni reali", "Ogni app è misurata sul disco"},
        {"trash.slash.fill", "Rimozione completa", "Bundle e file collegati restano separati"},
        {"arrow.triangle.2.circlepath", "Aggiornamenti", "Versioni confrontate con fonti disponibili"},
    }};
    return rows;
}

std::string ApplicationsPresenter::introButtonTitle() { return "Leggi le applicazioni"; }

ApplicationsHero ApplicationsPresenter::hero(const ApplicationsModelView& view) {
    ApplicationsHero hero;
    hero.sizeText = footprintText(view.snapshot.footprint);
    // The first count is the number of families and the second the number of installations. A
    // family with two copies therefore adds 1 and 2.
    hero.countsText =
        L10n::format("{0} app · {1} installazioni", view.snapshot.families.size(), view.snapshot.installationCount);
    hero.note = L10n::tr("Bundle e dati attribuiti. Condivisi e candidati esclusi dal totale.");
    hero.updatesValue = std::to_string(view.updates.size());
    hero.updatesLabel = L10n::tr("aggiornamenti");
    // The installer figure sums only reviewable installers and carries "≥ " when the summary is a
    // lower bound.
    const InstallerInventorySummary summary(view.reviewableInstallers);
    hero.installersValue =
        (summary.isLowerBound ? std::string(kAtLeast) : std::string()) + ByteText::format(summary.totalBytes);
    hero.installersLabel = L10n::tr("inventario installer");
    return hero;
}

std::string ApplicationsPresenter::modeRailValue(ApplicationsMode mode, const ApplicationsModelView& view) {
    switch (mode) {
        case ApplicationsMode::applications:
            // Never a bare 0 for a list not read yet, and a partial list's count is a lower bound.
            if (!view.inventoryRead && view.applications.empty()) return L10n::tr("non letti");
            return (view.hasPartialInventory || !view.unreadBundles.empty() ? std::string(kAtLeast) : std::string()) +
                   L10n::tr(std::to_string(view.snapshot.families.size()) + " app");
        case ApplicationsMode::updates:
            if (!view.didCheckUpdates) return L10n::tr("non controllati");
            // Before any check the value is "non controllati". After a check, 0 available is a
            // real count.
            return L10n::tr(std::to_string(view.updates.size()) + " disponibili");
        case ApplicationsMode::installers:
            // "non analizzati" depends on all installers found, but the count uses only reviewable
            // ones. For example, 3 found and none reviewable gives "0 trovati".
            if (view.installers.empty()) return L10n::tr("non analizzati");
            return L10n::tr(std::to_string(view.reviewableInstallers.size()) + " trovati");
    }
    return {};
}

std::string ApplicationsPresenter::railCaption() { return L10n::tr("Scegli cosa gestire"); }
std::string ApplicationsPresenter::railFooterTitle() { return L10n::tr("Prima di rimuovere"); }
std::string ApplicationsPresenter::railFooterText() {
    return L10n::tr("Corvane separa sempre l’app dai file collegati e usa il Cestino quando possibile.");
}

bool ApplicationsPresenter::showsReview(const ApplicationsModelView& view, ApplicationsMode mode) {
    // The removal review is shown only in the applications mode, and only while the model holds a
    // review.
    return mode == ApplicationsMode::applications && view.removalReview.has_value();
}

bool ApplicationsPresenter::select(ApplicationsScreenState& state, ApplicationsMode mode) {
    // Changing mode always clears the search. The return value is true for every mode except
    // applications.
    state.query.clear();
    state.mode = mode;
    return mode != ApplicationsMode::applications;
}

// A scope change collapses every family, because the expanded IDs may not exist in the new scope's
// list.
void ApplicationsPresenter::applyScopeChange(ApplicationsScreenState& state) { state.expandedFamilyIDs.clear(); }

AlertRequest ApplicationsPresenter::installerConfirmation(const std::vector<CleanupItem>& selectedRemovable,
                                                          const std::vector<CleanupItem>& shown) {
    const InstallerInventorySummary summary(selectedRemovable);
    std::set<std::string> shownPaths;
    for (const auto& item : shown) shownPaths.insert(item.path);
    // Counts the selected installers that the current search hides. For example, 4 selected with
    // only 1 of them shown gives hidden 3, and the message adds "3 non sono visibili con la
    // ricerca attuale."
    std::size_t hidden = 0;
    for (const auto& item : selectedRemovable) hidden += shownPaths.contains(item.path) ? 0 : 1;

    AlertRequest request;
    request.title = L10n::tr("Spostare gli installer selezionati nel Cestino?");
    std::string message = L10n::format(
        "Installer da spostare: {0} · {1}.", selectedRemovable.size(),
        (summary.isLowerBound ? std::string(kAtLeast) : std::string()) + ByteText::format(summary.totalBytes));
    if (hidden > 0) message += " " + L10n::format("{0} non sono visibili con la ricerca attuale.", hidden);
    message += "\n\n" + L10n::tr("I file resteranno recuperabili dal Cestino finché non verrà svuotato.");
    request.message = std::move(message);
    // The destructive button comes first and cancel second.
    request.buttons = {{L10n::tr("Sposta nel Cestino"), AlertButton::Role::destructive},
                       {L10n::tr("Annulla"), AlertButton::Role::cancel}};
    return request;
}

// ---- Inventory ----

std::string ApplicationsPresenter::scopeTitle(ApplicationInventoryReview::Scope scope) {
    // Any scope other than userApplications is titled as all installations.
    return L10n::tr(scope == ApplicationInventoryReview::Scope::userApplications ? "Applicazioni utente"
                                                                                  : "Tutte le installazioni");
}

std::string ApplicationsPresenter::scopePickerLabel() { return L10n::tr("Ambito"); }

// Names are case-folded once per snapshot, so matching a new query does not fold them again. The
// inner vectors keep the families' order, so the indices returned by matching are family indices
// into the snapshot.
ApplicationFamilyFilter::ApplicationFamilyFilter(const std::vector<ApplicationInventoryReview::ApplicationFamily>& families) {
    names_.reserve(families.size());
    for (const auto& family : families) {
        std::vector<QString> folded;
        folded.reserve(family.installations.size());
        for (const auto& installation : family.installations) {
            folded.push_back(QString::fromStdString(installation.name).toCaseFolded());
        }
        names_.push_back(std::move(folded));
    }
}

std::vector<std::size_t> ApplicationFamilyFilter::matching(const std::string& query) const {
    std::vector<std::size_t> indices;
    indices.reserve(names_.size());
    const QString needle = QString::fromStdString(query).toCaseFolded();
    for (std::size_t index = 0; index < names_.size(); ++index) {
        const auto& names = names_[index];
        // An empty needle matches every family. Otherwise a family matches when any one of its
        // installation names contains the needle.
        if (needle.isEmpty() ||
            std::any_of(names.begin(), names.end(), [&](const QString& name) { return name.contains(needle); })) {
            indices.push_back(index);
        }
    }
    return indices;
}

std::vector<std::size_t> ApplicationsPresenter::filteredFamilies(const ApplicationInventoryReview::Snapshot& snapshot,
                                                                 const std::string& query) {
    // Builds a one-off filter. Callers that match repeatedly against one snapshot can keep an
    // ApplicationFamilyFilter instead.
    return ApplicationFamilyFilter(snapshot.families).matching(query);
}

std::string ApplicationsPresenter::noResults() { return L10n::tr("Nessun risultato in questa vista"); }

ApplicationFamilyLabel ApplicationsPresenter::familyLabel(const ApplicationInventoryReview::ApplicationFamily& family) {
    ApplicationFamilyLabel label;
    for (const auto& name : family.names()) {
        // Multiple names are joined with " / ", for example "A / B". A single name is shown bare.
        if (!label.names.empty()) label.names += " / ";
        label.names += name;
    }
    label.detail = L10n::format("{0} installazioni · espandi per scegliere la copia", family.installations.size());
    label.sizeText = footprintText(family.footprint);
    return label;
}

ApplicationRowPresentation ApplicationsPresenter::applicationRow(const ApplicationItem& app, bool showPath) {
    ApplicationRowPresentation row;
    row.name = app.name;
    row.version = L10n::format("Versione {0}", app.version);
    if (showPath) row.path = displayPath(app.path);
    row.sizeTooltip = L10n::tr("Dettaglio spazio occupato");
    row.sizeAccessibleLabel = L10n::format("Spazio occupato da {0}", app.name);
    row.removeTitle = L10n::tr("Rimuovi…");
    row.removeTooltip = L10n::tr("Scegli l’app e i file collegati da rimuovere");
    row.removeAccessibleLabel = L10n::format("Scegli cosa rimuovere per {0}", app.name);

    // Without storage details the row shows the plain bundle size, with no info mark and no
    // enabled size button.
    if (!app.storage) {
        // A negative size is no measurement: shown as unknown rather than printed.
        const bool known = app.size >= 0;
        row.sizeText = known ? ByteText::format(app.size) : kDash;
        row.sizeTint = known ? ApplicationsTint::text : ApplicationsTint::muted;
        row.accessibleSizeText = known ? row.sizeText : L10n::tr("Misura non disponibile");
        return row;
    }
    const ApplicationItem::Storage& storage = *app.storage;
    // With storage, the size button is enabled even when nothing was measured, so the detail popup
    // can still show each part.
    row.showsInfoMark = true;
    row.sizeButtonEnabled = true;
    if (!storage.hasKnownFootprintMeasurement()) {
        row.sizeText = kDash;
        row.sizeTint = ApplicationsTint::muted;
        row.caption = L10n::tr("Non disponibile");
        row.accessibleSizeText = L10n::tr("Misura non disponibile");
        return row;
    }
    const std::string formatted = ByteText::format(storage.knownFootprintBytes());
    // An incomplete measurement shows "≥ " on screen, while the accessible text spells it out as
    // "Almeno".
    if (storage.hasIncompleteMeasurements()) {
        row.sizeText = kAtLeast + formatted;
        row.caption = L10n::tr("Misura parziale");
        row.accessibleSizeText = L10n::format("Almeno {0}", formatted);
    } else {
        row.sizeText = formatted;
        row.caption = L10n::tr("Bundle + dati");
        row.accessibleSizeText = formatted;
    }
    return row;
}

std::optional<std::int64_t> ApplicationsPresenter::componentTotal(const ApplicationItem::Storage& storage,
                                                                  Association association) {
    bool any = false;
    bool anyMeasured = false;
    // Looks only at components of this association and notes whether any of them has a measured
    // size.
    for (const auto& component : storage.components) {
        if (component.association != association) continue;
        any = true;
        anyMeasured = anyMeasured || component.knownBytes.has_value();
    }
    // When the association has components but none of them was measured, the total is unknown and
    // shows as "—". An association with no components falls through to the storage's own total.
    if (any && !anyMeasured) return std::nullopt;
    switch (association) {
        case Association::confirmed:
            return storage.confirmedDataBytes();
        case Association::shared:
            return storage.sharedDataBytes();
        case Association::candidate:
            return storage.candidateDataBytes();
    }
    // Reached only by a value outside the three cases.
    return 0;
}

bool ApplicationsPresenter::componentIsPartial(const ApplicationItem::Storage& storage, Association association) {
    // One unmeasured or partial component marks the whole association as partial. For example,
    // confirmed data with one measured and one unmeasured component shows "Almeno" with the
    // measured total.
    return std::any_of(storage.components.begin(), storage.components.end(), [&](const auto& component) {
        return component.association == association && (component.isPartial || !component.knownBytes);
    });
}

StorageDetailPresentation ApplicationsPresenter::storageDetail(const std::string& name,
                                                               const ApplicationItem::Storage& storage) {
    StorageDetailPresentation detail;
    detail.name = name;
    // The bundle row comes first, then confirmed, shared and candidate in fixed order, so the
    // summary always has four rows.
    detail.summary.push_back({L10n::tr("Bundle"), storageValueText(storage.bundleBytes, storage.bundleIsPartial)});
    for (const Association association : {Association::confirmed, Association::shared, Association::candidate}) {
        detail.summary.push_back({L10n::tr(associationTitle(association)),
                                  storageValueText(componentTotal(storage, association),
                                                   componentIsPartial(storage, association))});
    }
    detail.note = L10n::tr(
        "Condivisi e candidati non vengono sommati al bundle. I risultati riguardano le posizioni previste, non tutti "
        "i possibili dati dell’app.");
    if (storage.hasIncompleteMeasurements()) detail.partialNote = L10n::tr("Alcune misure sono parziali o non disponibili.");
    // One entry per component, in the storage's order, with its own value, file name and full
    // path.
    for (const auto& component : storage.components) {
        detail.components.push_back({L10n::tr(associationTitle(component.association)),
                                     storageValueText(component.knownBytes, component.isPartial),
                                     PathUtilities::lastPathComponent(component.path), component.path});
    }
    // Gives 62 points per component, capped at 240. For example, 3 components give 186, 5 give
    // 240, and none give 0.
    detail.listHeight = std::min(62 * static_cast<int>(detail.components.size()), 240);
    return detail;
}

}  // namespace corvane::ui
