#pragma once
// The "Avvio e sistema" screen's logic without widgets: the screen's own state, and every text,
// symbol, tint, enabled flag, selection rule, dialog and model call of its hero, category rail,
// detail header, login and background lists, maintenance tasks, selection footer and item sheet.
// Pure functions of the model's published state and the screen state; the widgets only draw
// what these return and hand the calls they return to the model.
//
// Texts come back looked up through L10n in the current language, except names and paths, which
// are shown as they stand. Counts are plain decimal digits (the background rail value groups them
// as the language does). Selections are sets of identities (a background item's path; a login
// item's identifier, "|" and path); what they count and what a removal takes are the identities
// that match listed items, so an identity left over from an earlier list counts nowhere. The
// background list's "Seleziona tutto" takes the items of the user's own account only: items of
// the whole machine (security, VPN and management services) are ticked one by one.
// Main thread only; nothing here touches the disk except LoginItem::bundleIdentifier, which the
// caller reads and passes in.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/CorvaneTheme.h"
#include "Corvane/Shared/MaintenanceTask.h"
#include "Corvane/Shared/StartupRecords.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

// The three categories of the rail, in this order; the raw values are the case names.
enum class StartupCatalog { login, background, maintenance };
inline constexpr std::array<StartupCatalog, 3> kAllStartupCatalogs{StartupCatalog::login, StartupCatalog::background,
                                                                   StartupCatalog::maintenance};
std::string_view toString(StartupCatalog catalog) noexcept;
std::optional<StartupCatalog> startupCatalogFromString(std::string_view raw) noexcept;

// The screen's own state; it starts afresh with every visit to the section.
struct PerformanceScreenState {
    std::optional<StartupItem> pendingStartupChange;  // the startup change dialog is shown while set
    std::optional<MaintenanceTaskID> pendingMaintenance;
    std::optional<StartupItem> inspectedStartupItem;  // the detail sheet is shown while set
    StartupCatalog startupCategory = StartupCatalog::background;
    std::set<std::string> selectedStartupItemIDs;  // StartupItem paths
    std::set<std::string> selectedLoginItemIDs;    // LoginItem ids
    std::optional<StartupCatalog> pendingRemovalCategory;
};

// What the screen reads of the model: references into its published state (valid until the
// model publishes again) and the working flag.
struct PerformanceModelView {
    const std::vector<StartupItem>& startupItems;
    const std::vector<LoginItem>& loginItems;
    bool hasReadProtectedLoginItems = false;
    const std::map<MaintenanceTaskID, MaintenanceResult>& maintenanceResults;
    bool isWorking = false;
    // The launch-item folders the last reading could not read, and how the login reading ended.
    std::vector<UnreadStartupFolder> unreadStartupFolders = {};
    LoginItemsReadingState loginReading = {};
    // False until a reading of the launch items was published: the list is then not read yet.
    bool hasReadStartupItems = true;
    // Corvane runs on a Linux host, not in a Mac root: a Mac-only task is not part of it.
    bool onLinuxHost = false;
};

// ---- Layout ----

// The values the window's size changes: compact below 1000 points wide or 740 high.
struct PerformanceLayout {
    bool compact = false;
    int horizontalPadding = 34;
    int topPadding = 30;
    int bottomPadding = 20;
    int railWidth = 238;
    int heroSpacing = 28;
    int mascotSide = 142;
    double heroHeadingSize = 30;
    int readoutSpacing = 24;
    int readoutWidth = 105;
    int heroMinimumHeight = 164;
    bool operator==(const PerformanceLayout&) const = default;
};

// ---- Hero ----

struct PerformanceReadoutTexts {
    std::string value;
    std::string label;
    bool operator==(const PerformanceReadoutTexts&) const = default;
};

struct PerformanceHero {
    bool mascotActive = false;
    double mascotPhase = 0.18;
    // The mint label "Elenco di login letto da macOS", or else the button that reads it.
    bool showsProtectedLabel = false;
    std::string statusText;
    std::string statusSymbol;
    RGBColor statusTint = corvane::CorvaneTheme::mint;  // of the label
    bool loginButtonEnabled = true;
    std::array<PerformanceReadoutTexts, 2> readouts;  // login items, background items
    bool operator==(const PerformanceHero&) const = default;
};

// ---- Rail and header ----

struct StartupCatalogTexts {
    RGBColor accent;
    const char* railSymbol;
    const char* railTitle;       // Italian keys
    const char* headerTitle;
    const char* headerSubtitle;
};

struct PerformanceHeader {
    std::string title;
    std::string subtitle;
    bool showsRefresh = false;
    std::string refreshTitle;
    std::string refreshSymbol;
    bool refreshEnabled = false;
    bool operator==(const PerformanceHeader&) const = default;
};

// What the header's refresh asks the model for.
enum class StartupRefresh { none, loginItems, startupItems };

// ---- Lists ----

enum class LoginListContent { authorizationPrompt, empty, list };

struct StartupEmptyTexts {
    std::string title;
    std::string detail;
    bool operator==(const StartupEmptyTexts&) const = default;
};

struct SelectionLinks {
    bool selectAllEnabled = false;
    bool deselectEnabled = false;
    bool operator==(const SelectionLinks&) const = default;
};

struct LoginRowPresentation {
    std::string name;      // as it stands
    std::string subtitle;  // looked up
    std::string state;     // "Attivo" or "Disattivato"
    RGBColor stateTint;
    bool operator==(const LoginRowPresentation&) const = default;
};

// The control at a background row's trailing end: a button that asks to switch the item off or
// on, or the domain word of an item Corvane does not switch.
struct BackgroundControl {
    bool isButton = false;
    std::string text;
    RGBColor tint;
    bool operator==(const BackgroundControl&) const = default;
};

struct BackgroundRowPresentation {
    std::string name;  // as it stands
    std::string subtitle;
    std::optional<std::string> iconPath;  // the bundle whose icon to show
    BackgroundControl control;
    bool operator==(const BackgroundRowPresentation&) const = default;
};

// ---- Maintenance ----

struct MaintenanceTaskTexts {
    const char* title;  // Italian keys
    const char* description;
    const char* symbol;
    bool asksForPassword;
};

enum class MaintenanceRowStatus { notRun, done, failed };

struct MaintenanceRowPresentation {
    std::string title;
    std::string secondLine;  // the last result's message, else the description
    std::string symbol;
    std::optional<std::string> passwordNote;
    MaintenanceRowStatus status = MaintenanceRowStatus::notRun;
    std::string statusText;    // "Esegui" while not run
    std::string statusSymbol;  // the check or the exclamation mark once run
    RGBColor statusTint;
    bool enabled = true;
    bool operator==(const MaintenanceRowPresentation&) const = default;
};

// ---- Footer ----

struct SelectionFooter {
    std::string symbol;  // "checkmark.circle.fill" or "circle"
    RGBColor symbolTint;
    std::string countText;
    std::string explanation;
    bool showsOpenSettings = false;
    std::string removalTitle;
    bool removalEnabled = false;
    bool operator==(const SelectionFooter&) const = default;
};

// ---- Removal ----

// What a confirmed removal hands to the model: the listed items whose identity is selected, in
// the model's order (possibly none), for one of the two lists.
struct StartupRemovalCall {
    std::optional<StartupCatalog> category;  // none: nothing to call
    std::vector<StartupItem> startupItems;
    std::vector<LoginItem> loginItems;
};

// ---- Detail sheet ----

struct StartupItemDetail {
    std::string name;  // as it stands
    std::optional<std::string> iconPath;
    std::string statusLine;
    RGBColor statusTint;
    std::string explanation;
    struct Field {
        std::string title;
        std::string value;
        bool technical = false;
        bool operator==(const Field&) const = default;
    };
    std::array<Field, 3> fields;
    // The sheet's action, for items of the user's own account.
    bool showsToggle = false;
    std::string toggleTitle;
    RGBColor toggleTint;
    RGBColor toggleLabel;
    bool operator==(const StartupItemDetail&) const = default;
};

struct PerformancePresenter {
    static PerformanceModelView modelView(const AppModel& model);

    static PerformanceLayout layout(double width, double height);

    static PerformanceHero hero(const PerformanceModelView& view);

    static const StartupCatalogTexts& catalogTexts(StartupCatalog catalog);
    // The second line of a rail entry.
    static std::string categoryRailValue(StartupCatalog catalog, const PerformanceModelView& view);
    static PerformanceHeader header(StartupCatalog catalog, const PerformanceModelView& view);
    // Empties the refreshed category's selection; returns what to ask the model.
    static StartupRefresh refreshCurrentCatalog(PerformanceScreenState& state);
    // Whether the footer is shown.
    static bool canSelectStartupItems(StartupCatalog catalog, const PerformanceModelView& view);

    // ---- Selections ----
    static std::string loginItemIdentity(const LoginItem& item) { return item.id(); }
    // Whether the item belongs to the user's own account ("Utente", "Disabilitato"): only those
    // are switched off and on, and only those does "Seleziona tutto" take.
    static bool isUserStartupItem(const StartupItem& item);
    // The selected identities that match listed items of the category (0 for maintenance).
    static std::size_t selectedStartupCount(StartupCatalog catalog, const PerformanceScreenState& state,
                                            const PerformanceModelView& view);
    // What "Seleziona tutto" selects: every login item; the user's own background items.
    static std::set<std::string> selectAllIDs(StartupCatalog catalog, const PerformanceModelView& view);
    // "Seleziona tutto" is enabled while something it would take is not selected; "Deseleziona"
    // while a listed item is selected.
    static SelectionLinks selectionLinks(StartupCatalog catalog, const PerformanceScreenState& state,
                                         const PerformanceModelView& view);
    static SelectionFooter footer(const PerformanceScreenState& state, const PerformanceModelView& view);

    // ---- Lists ----
    static LoginListContent loginListContent(const PerformanceModelView& view);
    // The login list's empty page: none found, or not read whole (the folders named).
    static StartupEmptyTexts loginEmpty(const PerformanceModelView& view);
    // The line over a login list read in part, naming each folder left out and why; empty when
    // every folder was read.
    static std::string loginUnreadNote(const PerformanceModelView& view);
    // The background list's empty page: none found, or not read whole (the folders named).
    static StartupEmptyTexts backgroundEmpty(const PerformanceModelView& view);
    // The line over a background list read in part, naming each folder left out and why;
    // empty when every folder was read.
    static std::string backgroundUnreadNote(const PerformanceModelView& view);
    // `bundleIdentifier`: LoginItem::bundleIdentifier of the item (read by the caller).
    static LoginRowPresentation loginRow(const LoginItem& item, const std::optional<std::string>& bundleIdentifier);
    // The application bundle that holds the item's program: `program` up to and including the
    // ".app" of its first ".app/" (letter case ignored); none without one.
    static std::optional<std::string> appBundlePath(const StartupItem& item);
    // The looked-up domain, then " · " and the program's file name when it has a program.
    // The scope a row shows for its domain: the store of disabled agents reads "Disattivato".
    static std::string domainLabel(const std::string& domain);
    static std::string backgroundSubtitle(const StartupItem& item);
    static BackgroundRowPresentation backgroundRow(const StartupItem& item);

    // ---- Maintenance ----
    static const MaintenanceTaskTexts& maintenanceTexts(MaintenanceTaskID task);
    static MaintenanceRowPresentation maintenanceRow(MaintenanceTaskID task, const PerformanceModelView& view);

    // ---- Dialogs (button 0 confirms, button 1 is "Annulla") ----
    static std::string startupChangeTitle(const PerformanceScreenState& state);
    static AlertRequest startupChangeDialog(const PerformanceScreenState& state);
    // `onDemoMac`: Corvane runs on a Mac root (a demo Mac), where the periodic maintenance, which
    // runs as administrator, acts on this Linux computer; the confirmation says so. Without it:
    // whether the current Mac root is one.
    static AlertRequest maintenanceDialog(const PerformanceScreenState& state);
    static AlertRequest maintenanceDialog(const PerformanceScreenState& state, bool onDemoMac);
    static std::string removalConfirmationTitle(const PerformanceScreenState& state, const PerformanceModelView& view);
    static std::string removalConfirmationMessage(const PerformanceScreenState& state);
    static std::string removalButtonTitle(const PerformanceScreenState& state);
    static AlertRequest removalDialog(const PerformanceScreenState& state, const PerformanceModelView& view);
    // The removal dialog's confirmation: the call to make, with the category's selection emptied
    // (also when the call takes nothing).
    static StartupRemovalCall performSelectedRemoval(PerformanceScreenState& state, const PerformanceModelView& view);

    // ---- Detail sheet ----
    static bool sheetOffersToggle(const StartupItem& item) { return isUserStartupItem(item); }
    static StartupItemDetail detail(const StartupItem& item, bool showsToggle);
};

}  // namespace corvane::ui
