#pragma once
// The applications screens' logic without widgets: the screen's view state, and every text,
// symbol, tint, enabled flag and list slice of the screen, its inventory panel, application
// rows and storage detail, the installers panel and the updates panel (the uninstall review has
// ApplicationRemovalPresenter). Pure functions of the model's published state and the screen
// state; the widgets only draw what these return.
//
// Texts come back looked up through L10n in the current language, except PrimaryButton titles
// (the button looks them up) and what is shown as it stands: names, paths, versions, byte
// figures and the marks "—" and "≥ ". Counts are plain decimal digits. Main thread only;
// nothing here touches the disk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationInventoryReview.h"
#include "Corvane/Applications/ApplicationRemovalReview.h"
#include "Corvane/Model/ToolboxRecords.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CorvaneTheme.h"
#include "Corvane/Shared/InstallerReviewScope.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

// The screen's accent: the applications section's, sRGB (0.48, 0.68, 1.0).
inline constexpr RGBColor kApplicationsAccent{0.48, 0.68, 1.0};

enum class ApplicationsMode { applications, updates, installers };
inline constexpr std::array<ApplicationsMode, 3> kAllApplicationsModes{
    ApplicationsMode::applications, ApplicationsMode::updates, ApplicationsMode::installers};

// The screen's own state; it starts afresh with every visit to the section.
struct ApplicationsScreenState {
    std::string query;
    ApplicationsMode mode = ApplicationsMode::applications;
    bool confirmInstallerRemoval = false;
    std::set<std::string> expandedFamilyIDs;
};

// What the screen reads of the model: references into its published state (valid until the
// model publishes again) and a few flags.
struct ApplicationsModelView {
    const std::vector<ApplicationItem>& applications;
    const ApplicationInventoryReview::Snapshot& snapshot;
    const std::optional<ApplicationRemovalReview>& removalReview;
    bool hasPartialInventory = false;
    const std::vector<ApplicationUpdate>& updates;
    bool didCheckUpdates = false;
    bool updateSourcesUnavailable = false;
    const std::vector<CleanupItem>& installers;
    std::vector<CleanupItem> reviewableInstallers;  // a copy: the model computes it on each read
    const std::set<std::string>& selectedInstallerIDs;
    bool isWorking = false;
    // How the last update check ended: the card's state comes from it, not from the list alone.
    ToolSearchState updateCheck = {};
    // An inventory reading was published: an empty list was read, not waiting to be.
    bool inventoryRead = false;
    // The bundles that reading left out because their reading failed, with their errno.
    std::vector<ApplicationInventory::UnreadBundle> unreadBundles = {};
};

// How a text or symbol is tinted.
enum class ApplicationsTint { text, muted, accent, mint, amber, danger };

struct ApplicationsModeTexts {
    const char* symbol;
    const char* title;     // Italian key
    const char* subtitle;  // Italian key
    const char* searchPrompt;  // Italian key; null: no search field
};

struct ApplicationsTitleBar {
    std::string title;
    std::string subtitle;
    bool showsCounts = false;
    std::string countText;  // "{0} app rilevate", or "{0} di {1} app rilevate" when the scope leaves some out
    std::string sizeText;
    int bottomPadding = 14;
    bool operator==(const ApplicationsTitleBar&) const = default;
};

struct ApplicationsIntro {
    std::string title;
    std::string description;
    bool showsButton = true;
    bool mascotActive = false;
    double mascotPhase = 0.15;
    bool operator==(const ApplicationsIntro&) const = default;
};

struct ApplicationsIntroRow {
    const char* symbol;
    const char* title;
    const char* detail;
};

struct ApplicationsHero {
    std::string sizeText;
    std::string countsText;  // "{0} app · {1} installazioni"
    std::string note;
    std::string updatesValue;
    std::string updatesLabel;
    std::string installersValue;
    std::string installersLabel;
    bool operator==(const ApplicationsHero&) const = default;
};

// One entry of the inventory list (a family).
struct ApplicationFamilyLabel {
    std::string names;       // distinct names joined by " / "
    std::string detail;      // "{0} installazioni · espandi per scegliere la copia"
    std::string sizeText;
    bool operator==(const ApplicationFamilyLabel&) const = default;
};

// The row of one installation.
struct ApplicationRowPresentation {
    std::string name;
    std::string version;  // "Versione {0}"
    std::optional<std::string> path;
    std::string sizeText;
    ApplicationsTint sizeTint = ApplicationsTint::text;
    bool showsInfoMark = false;
    std::optional<std::string> caption;
    bool sizeButtonEnabled = false;
    std::string sizeTooltip;       // "Dettaglio spazio occupato"
    std::string sizeAccessibleLabel;
    std::string accessibleSizeText;
    std::string removeTitle;       // "Rimuovi…"
    std::string removeTooltip;
    std::string removeAccessibleLabel;
    bool operator==(const ApplicationRowPresentation&) const = default;
};

struct StorageDetailLine {
    std::string title;
    std::string value;
    bool operator==(const StorageDetailLine&) const = default;
};

struct StorageDetailComponent {
    std::string title;
    std::string value;
    std::string location;  // the last path component
    std::string path;
    bool operator==(const StorageDetailComponent&) const = default;
};

struct StorageDetailPresentation {
    std::string name;
    std::vector<StorageDetailLine> summary;  // Bundle, Dati attribuiti, Dati condivisi, Candidati
    std::string note;
    std::optional<std::string> partialNote;
    std::vector<StorageDetailComponent> components;
    int listHeight = 0;  // min(62 x components, 240); 0 without components
    bool operator==(const StorageDetailPresentation&) const = default;
};

// Installation names folded once, so that each keystroke only compares.
class ApplicationFamilyFilter {
public:
    ApplicationFamilyFilter() = default;
    explicit ApplicationFamilyFilter(const std::vector<ApplicationInventoryReview::ApplicationFamily>& families);

    // Indices of the families to list for `query`, in snapshot order: all for an empty query (no
    // trimming), else those where some installation's name contains the query ignoring case
    // (accents count); a family is kept or dropped whole.
    std::vector<std::size_t> matching(const std::string& query) const;
    std::size_t familyCount() const { return names_.size(); }

private:
    std::vector<std::vector<QString>> names_;  // case-folded, per family
};

// ---- Installers ----

enum class InstallersContent { scanning, list, empty };

struct InstallerSummaryTexts {
    std::string countLine;
    std::optional<std::string> sizeLine;
    bool operator==(const InstallerSummaryTexts&) const = default;
};

struct InstallerRowPresentation {
    std::string symbol;  // "checkmark.circle.fill", "circle" or "lock"
    ApplicationsTint symbolTint = ApplicationsTint::accent;
    std::string fileName;
    std::string folder;  // where it lies, as the Mac spells the path
    std::string firstLine;
    std::optional<std::string> secondLine;
    std::string accessibilityHint;
    bool selectable = false;
    bool operator==(const InstallerRowPresentation&) const = default;
};

struct ApplicationsEmptyCardTexts {
    std::string symbol;
    std::string title;
    std::string detail;
    bool operator==(const ApplicationsEmptyCardTexts&) const = default;
};

// ---- Updates ----

enum class UpdatesContent { checking, list, empty };

struct UpdateRowPresentation {
    std::string name;      // as the check stored it
    std::string versions;  // "{0}  →  {1}"
    std::string openTitle;
    bool operator==(const UpdateRowPresentation&) const = default;
};

struct ApplicationsPresenter {
    static ApplicationsModelView modelView(const AppModel& model);
    // A path as the user knows it: inside a Mac root, its Mac spelling ("/Applications/…").
    static std::string displayPath(const std::string& path);

    // ---- Screen ----
    static const ApplicationsModeTexts& mode(ApplicationsMode mode);
    static std::string title();
    static ApplicationsTitleBar titleBar(const ApplicationsModelView& view);
    // "—" without a known measurement; "≥ " before the bytes of a partial one.
    static std::string footprintText(const ApplicationInventoryReview::Footprint& footprint);
    // Over a partial list: that it is partial, then each bundle not read with why; none otherwise.
    static std::optional<std::string> partialNotice(const ApplicationsModelView& view);
    // The intro replaces hero and workspace only in the applications mode while none is known.
    static bool showsIntro(const ApplicationsModelView& view, ApplicationsMode mode);
    // The intro before any reading (or while one runs).
    static ApplicationsIntro intro(bool isWorking);
    // The intro as the model stands: after a reading that found no application it says the list
    // was read and is empty, or read in part and why, never that it waits to be read.
    static ApplicationsIntro intro(const ApplicationsModelView& view);
    // The intro button's key: reading for the first time, or again after a reading found none.
    static std::string introButtonTitle(const ApplicationsModelView& view);
    static const std::array<ApplicationsIntroRow, 3>& introRows();
    static std::string introButtonTitle();  // Italian key
    static ApplicationsHero hero(const ApplicationsModelView& view);
    // The rail card's value, composed and looked up as a whole.
    static std::string modeRailValue(ApplicationsMode mode, const ApplicationsModelView& view);
    static std::string railCaption();
    static std::string railFooterTitle();
    static std::string railFooterText();
    // The review is shown only in the applications mode.
    static bool showsReview(const ApplicationsModelView& view, ApplicationsMode mode);
    // What choosing a mode does to the screen state: search emptied, mode set. True when the
    // model is then asked for a scan (installers and updates, every time).
    static bool select(ApplicationsScreenState& state, ApplicationsMode mode);
    // A change of scope collapses every family.
    static void applyScopeChange(ApplicationsScreenState& state);
    // The confirmation of the installer removal: the count and total of the rows a removal
    // would move (removable and selected), and how many of them the search hides.
    static AlertRequest installerConfirmation(const std::vector<CleanupItem>& selectedRemovable,
                                              const std::vector<CleanupItem>& shown);

    // ---- Inventory panel ----
    static std::string scopeTitle(ApplicationInventoryReview::Scope scope);
    static std::string scopePickerLabel();
    static std::vector<std::size_t> filteredFamilies(const ApplicationInventoryReview::Snapshot& snapshot,
                                                     const std::string& query);
    static std::string noResults();
    static ApplicationFamilyLabel familyLabel(const ApplicationInventoryReview::ApplicationFamily& family);
    // One installation: alone (no path) or inside an expanded family (with its path).
    static ApplicationRowPresentation applicationRow(const ApplicationItem& app, bool showPath);
    static StorageDetailPresentation storageDetail(const std::string& name, const ApplicationItem::Storage& storage);
    // Absent when components of the association exist and none is measured; 0 without any.
    static std::optional<std::int64_t> componentTotal(const ApplicationItem::Storage& storage,
                                                      ApplicationItem::Storage::Association association);
    static bool componentIsPartial(const ApplicationItem::Storage& storage,
                                   ApplicationItem::Storage::Association association);

    // ---- Installers panel ----
    static std::string installerScopeTitle(InstallerReviewScope scope);
    static std::string installerScopePickerLabel();
    // The reviewable rows whose file name contains the query ignoring case (accents count), in
    // order; all of them for an empty query (no trimming).
    static std::vector<CleanupItem> filteredInstallers(const std::vector<CleanupItem>& reviewable,
                                                       const std::string& query);
    static InstallerSummaryTexts installerSummary(const std::vector<CleanupItem>& shown);
    static bool showsCloudNotice(const std::vector<CleanupItem>& shown);
    static std::string cloudNotice();
    static InstallersContent installersContent(const ApplicationsModelView& view, const std::vector<CleanupItem>& shown);
    static InstallerRowPresentation installerRow(const CleanupItem& item, const std::set<std::string>& selected);
    // "Seleziona tutto": exactly the removable rows shown.
    static std::set<std::string> selectAllInstallers(const std::vector<CleanupItem>& shown);
    // A press on a row: nothing for a row that may not be removed.
    static std::set<std::string> toggledInstaller(std::set<std::string> selected, const CleanupItem& item);
    static bool installerMoveDisabled(const ApplicationsModelView& view);
    static std::string installerScanningText();
    static ApplicationsEmptyCardTexts installersEmptyCard();

    // ---- Updates panel ----
    static UpdatesContent updatesContent(const ApplicationsModelView& view);
    static std::string updatesCheckingText();
    static ApplicationsEmptyCardTexts updatesEmptyCard(const ApplicationsModelView& view);
    static UpdateRowPresentation updateRow(const ApplicationUpdate& update);
};

}  // namespace corvane::ui
