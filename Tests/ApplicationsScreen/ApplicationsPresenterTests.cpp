// The applications screens' presenters as tables: the search over families and installers, the
// application row's measurement states and the storage detail, the installer rows and summary,
// the rail values, the updates panel's content, and the uninstall review's situations and texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "Corvane/UI/Applications/ApplicationRemovalPresenter.h"
#include "Corvane/UI/Applications/ApplicationsPresenter.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

using Association = ApplicationItem::Storage::Association;
using Component = ApplicationItem::Storage::Component;
using Family = ApplicationInventoryReview::ApplicationFamily;

// Builds an installed copy with a fixed version "1.0" and size 1,000 bytes. The search cases rely
// on the "1.0" version, as does the "Versione 1.0" line, and the removal tests rely on the 1 KB
// bundle. Tests change size or storage afterwards when a case needs it.
ApplicationItem installation(std::string path, std::string name) {
    ApplicationItem item;
    item.path = std::move(path);
    item.name = std::move(name);
    item.version = "1.0";
    item.size = 1'000;
    return item;
}

// Builds a family from an id and its copies and leaves the footprint at its default.
// FamilyLabelsAndFootprints assigns the footprint itself after this returns.
Family family(std::string id, std::vector<ApplicationItem> installations) {
    Family made;
    made.id = std::move(id);
    made.installations = std::move(installations);
    return made;
}

// Starts from a plain installers-category row and adds the optional metadata and the removable
// flag. Rows are removable unless a case says otherwise. The flag decides the row symbol and the
// accessibility hint, and whether select-all or a toggle may pick the row.
CleanupItem installerRow(std::string path, std::int64_t size, std::optional<InstallerMetadata> metadata = std::nullopt,
                         bool removable = true) {
    CleanupItem item = testing::row(std::move(path), size, CleanupCategory::installers);
    item.installerMetadata = metadata;
    item.isRemovable = removable;
    return item;
}

// A model view over fields the test owns.
struct ViewFields {
    // The view reads the inventory from `snapshot`. This vector is what the title bar counts as
    // found, so a test can find applications while the view shows none.
    std::vector<ApplicationItem> applications;
    ApplicationInventoryReview::Snapshot snapshot;
    std::optional<ApplicationRemovalReview> review;
    std::vector<ApplicationUpdate> updates;
    std::vector<CleanupItem> installers;
    std::set<std::string> selected;
    // Starts false, so a default view reads as never checked; the updates rail then shows "non
    // controllati".
    bool didCheck = false;
    bool unavailable = false;
    bool working = false;
    // Holds how the last update check ended and its detail text; the updates table fills both at
    // once.
    ToolSearchState check;

    // Fills ApplicationsModelView by position, so this order must match the view's own member
    // order. The literal false and the second copy of `installers` fill slots that no field here
    // sets. Tests that need such a flag set it on the returned view directly, as the rail test
    // does.
    ApplicationsModelView view() const {
        return {applications, snapshot, review, false, updates, didCheck, unavailable, installers,
                installers,   selected, working, check};
    }
};

// ---- Search ----

TEST(ApplicationsPresenter, TheSearchKeepsWholeFamiliesWhoseNamesContainTheQuery) {
    // Four families whose names, paths, ids and versions differ. The search returns indices into
    // this vector, in this order.
    ApplicationInventoryReview::Snapshot snapshot;
    snapshot.families = {family("bundle:a", {installation("/Applications/Café.app", "Café")}),
                         family("bundle:b", {installation("/Applications/Editor.app", "Editor"),
                                             installation("/Users/u/Applications/Editor Beta.app", "Editor Beta")}),
                         family("bundle:com.example.tool", {installation("/Applications/Tools/Sketch.app", "Sketch")}),
                         family("path:/x", {installation("/Applications/Two Words.app", "Two Words")})};
    // One query and the indices of the families it must keep.
    struct Case {
        std::string query;
        std::vector<std::size_t> shown;
    };
    // Only installation names are matched, and case is ignored. "e" keeps Editor and Sketch but
    // not "Two Words" or "Café". " " matches the space in "Editor Beta" and in "Two Words".
    const std::vector<Case> cases{
        {"", {0, 1, 2, 3}},
        {"e", {1, 2}},        // "Café" has no plain e
        {"E", {1, 2}},
        {"beta", {1}},        // the second copy matches: the family is kept whole
        {"CAFÉ", {0}},        // case ignored, also for accented letters
        {"cafe", {}},         // accents count
        {" ", {1, 3}},        // a space is not trimmed away
        {"tool", {}},         // neither the bundle identifier
        {"Tools", {}},        // nor a folder of the path
        {"1.0", {}},          // nor the version
    };
    // The query is printed in brackets so that a failure on the empty or the one-space query shows
    // which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationsPresenter::filteredFamilies(snapshot, c.query), c.shown) << "[" << c.query << "]";
    }
}

TEST(ApplicationsPresenter, TheInstallerSearchLooksAtTheFileNameOnly) {
    // One name has an upper-case extension. The other lies under a folder called Tools, so a match
    // on the folder would show up.
    const std::vector<CleanupItem> rows{installerRow("/Users/u/Downloads/Setup.DMG", 1),
                                        installerRow("/Users/u/Downloads/Tools/app.pkg", 1)};
    // Collects the paths of the kept rows, keeping the order filteredInstallers returns them in.
    const auto names = [&](const std::string& query) {
        std::vector<std::string> shown;
        for (const auto& item : ApplicationsPresenter::filteredInstallers(rows, query)) shown.push_back(item.path);
        return shown;
    };
    EXPECT_EQ(names("").size(), 2U);
    // Lower-case "setup" finds "Setup.DMG", so installer search also ignores case.
    EXPECT_EQ(names("setup"), std::vector<std::string>{"/Users/u/Downloads/Setup.DMG"});
    EXPECT_TRUE(names("Tools").empty()) << "a folder of the path is not searched";
    EXPECT_TRUE(names(" ").empty()) << "not trimmed";
}

// ---- Application row and storage detail ----

ApplicationItem::Storage storage(std::optional<std::int64_t> bundle, std::vector<Component> components = {}) {
    // Sets only the bundle size and the component list. The partial and overflow flags keep their
    // defaults unless a case sets them.
    ApplicationItem::Storage made;
    made.bundleBytes = bundle;
    made.components = std::move(components);
    return made;
}

TEST(ApplicationsPresenter, TheRowShowsTheFourMeasurementStates) {
    // `size` is the item's own size, and it is shown only when there is no storage at all.
    // `spoken` is the accessibility text, which spells a lower bound as "Almeno" instead of the
    // "≥" sign.
    struct Case {
        std::string label;
        std::optional<ApplicationItem::Storage> storage;
        std::int64_t size;
        std::string sizeText;
        ApplicationsTint tint;
        std::optional<std::string> caption;
        bool buttonEnabled;
        std::string spoken;
    };
    // Three storages with the same 1,000,000-byte bundle, each with one flag set. Any one of them
    // alone turns the text into the lower bound "≥ 1 MB" with the caption "Misura parziale".
    ApplicationItem::Storage rejected = storage(1'000'000);
    rejected.rejectedClaimCount = 1;
    ApplicationItem::Storage overflow = storage(1'000'000);
    overflow.arithmeticOverflow = true;
    ApplicationItem::Storage partialBundle = storage(1'000'000);
    partialBundle.bundleIsPartial = true;
    // Only the bundle and confirmed components are summed. "complete" gives 1,000,000 + 500,000 =
    // 1,500,000 → "1,5 MB", and its shared and candidate bytes are left out. A missing bundle size
    // gives the dash even when components are measured. An unmeasured candidate still makes the
    // total partial. A bundle of -7 counts as 0, so 0 + 3,000 → "3 KB". The int64 maximum plus 10
    // stays at the maximum, shown as "9.223.372,04 TB".
    const std::vector<Case> cases{
        {"no storage", std::nullopt, 2'000'000, "2 MB", ApplicationsTint::text, std::nullopt, false, "2 MB"},
        {"negative size", std::nullopt, -5, "\u2014", ApplicationsTint::muted, std::nullopt, false,
         "Misura non disponibile"},
        {"no known footprint", storage(std::nullopt, {{"/s", Association::shared, 5'000, false}}), 9, "\u2014",
         ApplicationsTint::muted, "Non disponibile", true, "Misura non disponibile"},
        {"complete", storage(1'000'000, {{"/c", Association::confirmed, 500'000, false}, {"/s", Association::shared, 9'000'000, false},
                                         {"/d", Association::candidate, 7'000'000, false}}),
         9, "1,5 MB", ApplicationsTint::text, "Bundle + dati", true, "1,5 MB"},
        {"rejected claim", rejected, 9, "\u2265 1 MB", ApplicationsTint::text, "Misura parziale", true, "Almeno 1 MB"},
        {"overflow", overflow, 9, "\u2265 1 MB", ApplicationsTint::text, "Misura parziale", true, "Almeno 1 MB"},
        {"partial bundle", partialBundle, 9, "\u2265 1 MB", ApplicationsTint::text, "Misura parziale", true, "Almeno 1 MB"},
        {"unmeasured candidate", storage(1'000'000, {{"/d", Association::candidate, std::nullopt, false}}), 9,
         "\u2265 1 MB", ApplicationsTint::text, "Misura parziale", true, "Almeno 1 MB"},
        {"negative bundle counts as 0", storage(-7, {{"/c", Association::confirmed, 3'000, false}}), 9, "3 KB",
         ApplicationsTint::text, "Bundle + dati", true, "3 KB"},
        {"saturating", storage(std::numeric_limits<std::int64_t>::max(), {{"/c", Association::confirmed, 10, false}}), 9,
         "9.223.372,04 TB", ApplicationsTint::text, "Bundle + dati", true, "9.223.372,04 TB"},
    };
    // Each case runs on a fresh item with its own size and storage, and asks for the row without
    // its path.
    for (const auto& c : cases) {
        ApplicationItem app = installation("/Applications/A.app", "A");
        app.size = c.size;
        app.storage = c.storage;
        const ApplicationRowPresentation row = ApplicationsPresenter::applicationRow(app, false);
        EXPECT_EQ(row.sizeText, c.sizeText) << c.label;
        EXPECT_EQ(row.sizeTint, c.tint) << c.label;
        EXPECT_EQ(row.caption, c.caption) << c.label;
        EXPECT_EQ(row.sizeButtonEnabled, c.buttonEnabled) << c.label;
        // The info mark appears exactly when storage exists, whatever the measurement state.
        EXPECT_EQ(row.showsInfoMark, c.storage.has_value()) << c.label;
        EXPECT_EQ(row.accessibleSizeText, c.spoken) << c.label;
        EXPECT_FALSE(row.path.has_value()) << c.label;
    }
    // With true as the second argument the row adds the bundle path and the version line prefixed
    // "Versione ".
    const ApplicationItem app = installation("/Applications/A.app", "A");
    EXPECT_EQ(ApplicationsPresenter::applicationRow(app, true).path, "/Applications/A.app");
    EXPECT_EQ(ApplicationsPresenter::applicationRow(app, true).version, "Versione 1.0");
}

TEST(ApplicationsPresenter, TheStorageDetailSumsEachAssociationAndListsTheLocations) {
    // The bundle is negative. The confirmed components are 1,000 measured, one unmeasured, and
    // 2,000 with the last field true, which marks that value partial. The only shared component is
    // unmeasured.
    const ApplicationItem::Storage mixed =
        storage(-12, {{"/h/Library/Caches/com.a", Association::confirmed, 1'000, false},
                      {"/h/Library/Logs/com.a", Association::confirmed, std::nullopt, false},
                      {"/h/Library/Group Containers/g", Association::shared, std::nullopt, false},
                      {"/h/Library/Application Support/A", Association::confirmed, 2'000, true}});
    const StorageDetailPresentation detail = ApplicationsPresenter::storageDetail("A", mixed);
    ASSERT_EQ(detail.summary.size(), 4U);
    // The four summary rows are read by position. A negative bundle gives the dash, like a missing
    // one.
    EXPECT_EQ(detail.summary[0].value, "\u2014") << "a negative bundle size is unknown, not printed";
    // Confirmed bytes are 1,000 + 2,000 = 3,000. Because one component is unmeasured and one is
    // partial, the sum becomes a lower bound.
    EXPECT_EQ(detail.summary[1].value, "Almeno 3 KB") << "some unmeasured or partial";
    EXPECT_EQ(detail.summary[2].value, "\u2014") << "every component unmeasured";
    EXPECT_EQ(detail.summary[3].value, "0 KB") << "no component of that kind";
    ASSERT_TRUE(detail.partialNote.has_value());
    ASSERT_EQ(detail.components.size(), 4U);
    EXPECT_EQ(detail.components[1].value, "\u2014");
    EXPECT_EQ(detail.components[3].value, "Almeno 2 KB");
    EXPECT_EQ(detail.components[3].location, "A");
    EXPECT_EQ(detail.components[2].title, "Dati condivisi");
    // Four components reach the list height of 240.
    EXPECT_EQ(detail.listHeight, 240);

    // The list grows 62 points per component: 1 → 62, 3 → 186. It is capped at 240 from four
    // components on, since four rows would be 248. With no components the height is 0. Fully
    // measured components never raise the partial note.
    for (const auto& [count, height] : std::vector<std::pair<int, int>>{{0, 0}, {1, 62}, {3, 186}, {4, 240}, {9, 240}}) {
        std::vector<Component> components(static_cast<std::size_t>(count), Component{"/c", Association::confirmed, 1, false});
        const auto shown = ApplicationsPresenter::storageDetail("A", storage(1, components));
        EXPECT_EQ(shown.listHeight, height) << count;
        EXPECT_FALSE(shown.partialNote.has_value());
    }
}

TEST(ApplicationsPresenter, FamilyLabelsAndFootprints) {
    // Two copies with the same name collapse to one name.
    Family two = family("bundle:x", {installation("/a/X.app", "X"), installation("/b/X.app", "X")});
    EXPECT_EQ(ApplicationsPresenter::familyLabel(two).names, "X");
    Family three = family("bundle:y", {installation("/a/Y.app", "Yak"), installation("/b/Y.app", "Bee"),
                                       installation("/c/Y.app", "Yak")});
    // The footprint's third field set to true makes the size a lower bound, so 2,000,000 shows as
    // "≥ 2 MB".
    three.footprint = {2'000'000, true, true};
    const ApplicationFamilyLabel label = ApplicationsPresenter::familyLabel(three);
    // Distinct names are sorted and joined with " / ": "Yak", "Bee", "Yak" → "Bee / Yak". The
    // detail line counts every copy, duplicates included.
    EXPECT_EQ(label.names, "Bee / Yak");
    EXPECT_EQ(label.detail, "3 installazioni · espandi per scegliere la copia");
    EXPECT_EQ(label.sizeText, "\u2265 2 MB");
    // A default footprint has no known size and shows the dash. With the third field false, 5,000
    // bytes shows plainly as "5 KB".
    EXPECT_EQ(ApplicationsPresenter::footprintText({}), "\u2014");
    EXPECT_EQ(ApplicationsPresenter::footprintText({5'000, true, false}), "5 KB");
}

// ---- Screen ----

// The rail's count of applications: not a bare 0 before any reading, 0 after a reading that found
// none, and a lower bound over a partial reading.
TEST(NothingWhereNothingWasRead, TheApplicationsRailCountSaysWhatWasRead) {
    ViewFields fields;
    // A default view has read nothing, so the rail says so and does not show "0 app".
    EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::applications, fields.view()), "non letti");
    {
        // ViewFields has no fields for these flags, so they are set on the built view directly.
        ApplicationsModelView view = fields.view();
        view.inventoryRead = true;
        EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::applications, view), "0 app");
        view.hasPartialInventory = true;
        EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::applications, view), "\u2265 0 app");
    }
    // ScopedLanguage switches the texts to English for the rest of the scope, and the same unread
    // state is translated.
    const testing::ScopedLanguage english("en");
    EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::applications, fields.view()), "not read");
}

TEST(ApplicationsPresenter, RailValuesTitleBarAndHeroFollowTheModel) {
    ViewFields fields;
    // Each mode has its own never-run text: read, checked and analysed.
    EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::applications, fields.view()), "non letti");
    EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::updates, fields.view()), "non controllati");
    EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::installers, fields.view()), "non analizzati");
    // Before any reading the intro is shown only for the applications mode.
    EXPECT_TRUE(ApplicationsPresenter::showsIntro(fields.view(), ApplicationsMode::applications));
    EXPECT_FALSE(ApplicationsPresenter::showsIntro(fields.view(), ApplicationsMode::installers));
    // With no data the title bar hides its counts and keeps the larger bottom padding of 14.
    EXPECT_FALSE(ApplicationsPresenter::titleBar(fields.view()).showsCounts);
    EXPECT_EQ(ApplicationsPresenter::titleBar(fields.view()).bottomPadding, 14);
    // With no installers the hero gives a plain "0 KB", not a dash.
    EXPECT_EQ(ApplicationsPresenter::hero(fields.view()).installersValue, "0 KB");

    // Applications known, none in the user's scope; a check that found nothing; installers of
    // another kind only.
    fields.applications = {installation("/System/Applications/Notes.app", "Notes")};
    fields.didCheck = true;
    fields.installers = {};
    // The copy adds one partially downloaded installer with 4,000 local bytes. Its hero value is
    // the lower bound "≥ 4 KB", not the 5,000-byte full size.
    ViewFields other = fields;
    CleanupItem partial = installerRow("/d/a.dmg", 1'000, InstallerMetadata{5'000, 4'000, InstallerAvailability::partiallyDownloaded,
                                                                           InstallerMeasurementState::complete});
    other.installers = {partial};
    // A finished check with no updates gives a count of 0, which differs from the unchecked text
    // above.
    EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::updates, fields.view()), "0 disponibili");
    EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::applications, fields.view()), "0 app");
    const ApplicationsTitleBar bar = ApplicationsPresenter::titleBar(fields.view());
    EXPECT_TRUE(bar.showsCounts);
    EXPECT_EQ(bar.countText, "0 di 1 app rilevata");  // the view's families of all that were found
    EXPECT_EQ(bar.sizeText, "\u2014");
    // Once counts are shown the bottom padding drops from 14 to 4.
    EXPECT_EQ(bar.bottomPadding, 4);
    EXPECT_EQ(ApplicationsPresenter::hero(fields.view()).countsText, "0 app · 0 installazioni");
    EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::installers, other.view()), "1 trovato");
    EXPECT_EQ(ApplicationsPresenter::hero(other.view()).installersValue, "\u2265 4 KB");

    // intro(true) is the reading state: it has its own title, no button, and a mascot phase of
    // 0.34.
    const ApplicationsIntro working = ApplicationsPresenter::intro(true);
    EXPECT_EQ(working.title, "Sto leggendo le applicazioni");
    EXPECT_FALSE(working.showsButton);
    EXPECT_DOUBLE_EQ(working.mascotPhase, 0.34);
    EXPECT_TRUE(ApplicationsPresenter::intro(false).showsButton);
}

TEST(ApplicationsPresenter, ChoosingAModeClearsTheSearchAndAsksForItsScanEveryTime) {
    // Starts with a query typed, to check that switching modes clears it.
    ApplicationsScreenState state;
    state.query = "lumen";
    // The return value tells whether a scan should start. It is true for installers and updates
    // every time, even on reselection, and false for applications.
    EXPECT_TRUE(ApplicationsPresenter::select(state, ApplicationsMode::installers));
    EXPECT_TRUE(state.query.empty());
    EXPECT_EQ(state.mode, ApplicationsMode::installers);
    EXPECT_TRUE(ApplicationsPresenter::select(state, ApplicationsMode::installers)) << "again: a new scan";
    EXPECT_TRUE(ApplicationsPresenter::select(state, ApplicationsMode::updates));
    EXPECT_FALSE(ApplicationsPresenter::select(state, ApplicationsMode::applications));
    state.expandedFamilyIDs = {"bundle:a"};
    // A scope change collapses every expanded family.
    ApplicationsPresenter::applyScopeChange(state);
    EXPECT_TRUE(state.expandedFamilyIDs.empty());

    ViewFields fields;
    // An open removal review is shown only in the applications mode.
    fields.review = ApplicationRemovalReview::opening(installation("/A.app", "A"));
    EXPECT_TRUE(ApplicationsPresenter::showsReview(fields.view(), ApplicationsMode::applications));
    EXPECT_FALSE(ApplicationsPresenter::showsReview(fields.view(), ApplicationsMode::updates));
}

// ---- Installers ----

TEST(ApplicationsPresenter, InstallerRowSizesFollowTheirMetadata) {
    using A = InstallerAvailability;
    using M = InstallerMeasurementState;
    struct Case {
        // `first` is the size line and `second` the optional status line under it.
        std::string label;
        std::optional<InstallerMetadata> metadata;
        bool removable;
        std::string first;
        std::optional<std::string> second;
    };
    // The row size is 3,000,000 bytes and the metadata sizes differ from it. With no metadata the
    // row size shows. A cloud-only file shows the metadata's 7 MB with its iCloud note. A partial
    // or unavailable measurement gives the dash. A partial download shows the row's 3 MB, not the
    // metadata's 9 bytes.
    const std::vector<Case> cases{
        {"no metadata", std::nullopt, true, "3 MB", std::nullopt},
        {"cloud only", InstallerMetadata{7'000'000, 0, A::cloudOnly, M::complete}, false, "7 MB", "Solo su iCloud"},
        {"cloud only, partial", InstallerMetadata{std::nullopt, 0, A::cloudOnly, M::partial}, false, "\u2014",
         "Solo su iCloud"},
        {"partial", InstallerMetadata{1, 1, A::local, M::partial}, false, "\u2014", "Misura non disponibile"},
        {"unavailable", InstallerMetadata{1, 1, A::unavailable, M::unavailable}, false, "\u2014", "Misura non disponibile"},
        {"downloading", InstallerMetadata{9, 9, A::partiallyDownloaded, M::complete}, false, "3 MB", "Download in corso"},
        {"local", InstallerMetadata{3'000'000, 3'000'000, A::local, M::complete}, true, "3 MB", std::nullopt},
    };
    for (const auto& c : cases) {
        const CleanupItem item = installerRow("/d/Setup.dmg", 3'000'000, c.metadata, c.removable);
        // The second argument is the selected paths; this row's own path is in it.
        const InstallerRowPresentation row = ApplicationsPresenter::installerRow(item, {"/d/Setup.dmg"});
        EXPECT_EQ(row.firstLine, c.first) << c.label;
        EXPECT_EQ(row.secondLine, c.second) << c.label;
        EXPECT_EQ(row.fileName, "Setup.dmg");
        // A selected removable row shows the filled checkmark and a locked row shows the lock. The
        // accessibility hint is empty exactly for removable rows.
        EXPECT_EQ(row.symbol, c.removable ? "checkmark.circle.fill" : "lock") << c.label;
        EXPECT_EQ(row.accessibilityHint.empty(), c.removable) << c.label;
    }
    // A removable row that is not selected shows the empty circle.
    EXPECT_EQ(ApplicationsPresenter::installerRow(installerRow("/d/x.dmg", 1), {}).symbol, "circle");
    // The row says where the file lies, as the Mac spells the folder.
    corvane::testing::TempDir root("corvane-installer-row");
    const corvane::testing::ScopedMacRoot mac(root.path());
    const std::string home = MacRoot::current().home();
    // The folder is the parent directory, spelled by shownPath.
    EXPECT_EQ(ApplicationsPresenter::installerRow(installerRow(home + "/Downloads/Tools/app.pkg", 1), {}).folder,
              MacRoot::current().shownPath(home + "/Downloads/Tools"));
    // A file right in Downloads still shows a folder starting with "/Users/" rather than the
    // temporary root.
    EXPECT_TRUE(ApplicationsPresenter::installerRow(installerRow(home + "/Downloads/app.pkg", 1), {}).folder.starts_with("/Users/"));
}

TEST(ApplicationsPresenter, InstallerSummarySelectionAndContent) {
    // Three rows: a removable local file of 2 MB, a locked cloud-only file of 5 MB with no local
    // bytes, and a locked local file whose full size is unmeasured.
    const CleanupItem local = installerRow("/d/a.dmg", 2'000'000,
                                           InstallerMetadata{2'000'000, 2'000'000, InstallerAvailability::local,
                                                             InstallerMeasurementState::complete});
    const CleanupItem cloud = installerRow("/d/b.dmg", 0,
                                           InstallerMetadata{5'000'000, 0, InstallerAvailability::cloudOnly,
                                                             InstallerMeasurementState::complete},
                                           false);
    const CleanupItem unmeasured = installerRow("/d/c.dmg", 1'000'000,
                                                InstallerMetadata{std::nullopt, 1'000'000, InstallerAvailability::local,
                                                                  InstallerMeasurementState::partial},
                                                false);
    // 2 MB + 5 MB = 7 MB in the inventory. The size line splits this into the 2 MB stored locally
    // and the 5 MB that exists only online.
    InstallerSummaryTexts summary = ApplicationsPresenter::installerSummary({local, cloud});
    EXPECT_EQ(summary.countLine, "2 file · 7 MB nell’inventario");
    EXPECT_EQ(summary.sizeLine, "2 MB sul computer · 5 MB solo online");
    // 2 MB + 1 MB = 3 MB becomes "≥ 3 MB" because one measurement is partial. The unmeasured
    // online part becomes "≥ 0 KB". The "≥" goes before the size, never before the file count.
    summary = ApplicationsPresenter::installerSummary({local, unmeasured});
    EXPECT_EQ(summary.countLine, "2 file · \u2265 3 MB nell’inventario") << "never before the count";
    EXPECT_EQ(summary.sizeLine, "\u2265 3 MB sul computer · \u2265 0 KB solo online");
    // An empty list uses its own sentence and has no size line.
    summary = ApplicationsPresenter::installerSummary({});
    EXPECT_EQ(summary.countLine, "Nessun installer nell’elenco");
    EXPECT_FALSE(summary.sizeLine.has_value());

    // The cloud notice appears only when a cloud-only row is in the list.
    EXPECT_TRUE(ApplicationsPresenter::showsCloudNotice({local, cloud}));
    EXPECT_FALSE(ApplicationsPresenter::showsCloudNotice({local, unmeasured}));

    // "Seleziona tutto" replaces the selection with the removable rows shown.
    EXPECT_EQ(ApplicationsPresenter::selectAllInstallers({local, cloud, unmeasured}), (std::set<std::string>{"/d/a.dmg"}));
    // A toggle removes a selected path and adds an unselected one. A locked row leaves the
    // selection unchanged.
    EXPECT_EQ(ApplicationsPresenter::toggledInstaller({"/d/a.dmg"}, local), std::set<std::string>{});
    EXPECT_EQ(ApplicationsPresenter::toggledInstaller({}, local), (std::set<std::string>{"/d/a.dmg"}));
    EXPECT_EQ(ApplicationsPresenter::toggledInstaller({}, cloud), std::set<std::string>{}) << "locked";

    ViewFields fields;
    fields.working = true;
    // The second argument is the shown rows. While working with nothing shown, the content is the
    // scanning state.
    EXPECT_EQ(ApplicationsPresenter::installersContent(fields.view(), {}), InstallersContent::scanning);
    fields.installers = {local};
    // While working, a list that already has rows stays visible.
    EXPECT_EQ(ApplicationsPresenter::installersContent(fields.view(), {local}), InstallersContent::list)
        << "a rescan keeps the previous list";
    // Moving is disabled while the model works, even with rows shown.
    EXPECT_TRUE(ApplicationsPresenter::installerMoveDisabled(fields.view()));
    fields.working = false;
    EXPECT_EQ(ApplicationsPresenter::installersContent(fields.view(), {}), InstallersContent::empty);
    EXPECT_TRUE(ApplicationsPresenter::installerMoveDisabled(fields.view())) << "nothing selected";
    fields.selected = {"/d/a.dmg"};
    EXPECT_FALSE(ApplicationsPresenter::installerMoveDisabled(fields.view()));
}

TEST(ApplicationsPresenter, TheInstallerConfirmationNamesTheCountTheTotalAndWhatTheSearchHides) {
    // One installer measured at 2,000,000 bytes and one with no metadata that counts by its row
    // size of 500,000.
    const CleanupItem a = installerRow("/d/a.dmg", 2'000'000,
                                       InstallerMetadata{2'000'000, 2'000'000, InstallerAvailability::local,
                                                         InstallerMeasurementState::complete});
    const CleanupItem b = installerRow("/d/b.pkg", 500'000);
    // The first argument is the selected rows and the second the rows shown. 2,000,000 + 500,000
    // gives "2,5 MB" for two files.
    AlertRequest request = ApplicationsPresenter::installerConfirmation({a, b}, {a, b});
    EXPECT_EQ(request.title, "Spostare gli installer selezionati nel Cestino?");
    EXPECT_EQ(request.message,
              "Installer da spostare: 2 · 2,5 MB.\n\nI file resteranno recuperabili dal Cestino finché non verrà svuotato.");
    ASSERT_EQ(request.buttons.size(), 2U);
    EXPECT_EQ(request.buttons[0], (AlertButton{"Sposta nel Cestino", AlertButton::Role::destructive}));
    EXPECT_EQ(request.buttons[1].role, AlertButton::Role::cancel);
    // One selected row is missing from the shown rows, so the message adds a sentence naming one
    // hidden file.
    request = ApplicationsPresenter::installerConfirmation({a, b}, {a});
    EXPECT_NE(request.message.find("1 non è visibile con la ricerca attuale."), std::string::npos) << request.message;
}

// ---- Updates ----

// The panel's state comes from how the check ended, carried by the model: another operation
// running is no check, and a stopped, failed or partial check is never "no updates".
TEST(ApplicationsPresenter, TheUpdatesPanelShowsTheCheckTheListOrTheCardOfHowTheCheckEnded) {
    // Fields in order: path, name, installed version, offered version and link, with the last left
    // empty.
    const ApplicationUpdate update{"/A.app", "A", "1.2", "1.3 (45)", "https://a.example/f", std::nullopt};
    const std::string reason = "1 cataloghi su 3 non raggiungibili.";
    struct Case {
        bool working;
        std::optional<StatusOutcome> check;
        bool unavailable, hasUpdates;
        UpdatesContent content;
        std::string title;
        std::string symbol;
        std::string detail;  // checked when not empty
    };
    // A running check with StatusOutcome::working shows the checking state. Updates present show
    // the list even while another operation works. Catalogues marked unavailable turn a failure
    // into the unreachable card. With no outcome recorded, the card invites a check.
    const std::vector<Case> cases{
        {true, StatusOutcome::working, false, true, UpdatesContent::checking, "", "", ""},
        {true, StatusOutcome::done, false, true, UpdatesContent::list, "", "", ""},
        {false, std::nullopt, false, true, UpdatesContent::list, "", "", ""},
        {false, StatusOutcome::failed, true, false, UpdatesContent::empty, "Cataloghi non raggiungibili", "wifi.exclamationmark", ""},
        {false, StatusOutcome::done, false, false, UpdatesContent::empty, "Nessun aggiornamento rilevato", "checkmark.seal.fill", ""},
        {false, std::nullopt, false, false, UpdatesContent::empty, "Controlla gli aggiornamenti", "checkmark.seal.fill", ""},
        {true, StatusOutcome::done, false, false, UpdatesContent::empty, "Nessun aggiornamento rilevato", "checkmark.seal.fill", ""},
        // Another operation holds the model: no check runs, so none is shown as running.
        {true, std::nullopt, false, false, UpdatesContent::empty, "Controlla gli aggiornamenti", "checkmark.seal.fill", ""},
        {false, StatusOutcome::stopped, false, false, UpdatesContent::empty, "Controllo interrotto", "stop.fill", ""},
        {false, StatusOutcome::failed, false, false, UpdatesContent::empty, "Aggiornamenti non controllati",
         "exclamationmark.triangle.fill", reason},
        {false, StatusOutcome::partial, false, false, UpdatesContent::empty, "Nessun aggiornamento nei cataloghi raggiunti",
         "exclamationmark.circle.fill", reason},
    };
    for (const auto& c : cases) {
        ViewFields fields;
        fields.working = c.working;
        // A check counts as done for any recorded outcome except working.
        fields.didCheck = c.check && c.check != StatusOutcome::working;
        fields.unavailable = c.unavailable;
        // Every outcome but done carries the reason text, so the failed and partial cards can be
        // checked against it.
        fields.check = {c.check, c.check == StatusOutcome::done ? std::string() : reason};
        if (c.hasUpdates) fields.updates = {update};
        EXPECT_EQ(ApplicationsPresenter::updatesContent(fields.view()), c.content) << c.title;
        // Only the empty content has a card to check.
        if (c.content != UpdatesContent::empty) continue;
        const ApplicationsEmptyCardTexts card = ApplicationsPresenter::updatesEmptyCard(fields.view());
        EXPECT_EQ(card.title, c.title);
        EXPECT_EQ(card.symbol, c.symbol);
        if (!c.detail.empty()) {
            EXPECT_EQ(card.detail, c.detail) << c.title;
        }
    }
    // The installed and offered versions are joined by an arrow with two spaces on each side.
    EXPECT_EQ(ApplicationsPresenter::updateRow(update).versions, "1.2  \u2192  1.3 (45)");
}

TEST(ApplicationsPresenter, ApplicationNamesAreShownAsGivenNeverTranslated) {
    testing::ScopedLanguage english("en");
    // An English session with an application named by an Italian word: the name must not go
    // through translation.
    const ApplicationUpdate update{"/Cestino.app", "Cestino", "1", "2", "https://a.example/f", std::nullopt};
    EXPECT_EQ(ApplicationsPresenter::updateRow(update).name, "Cestino");
    EXPECT_EQ(ApplicationsPresenter::updateRow(update).openTitle, "Open Update");
    EXPECT_EQ(ApplicationsPresenter::applicationRow(installation("/Cestino.app", "Cestino"), false).name, "Cestino");
}

// ---- The uninstall review ----

AppResidual leftover(std::string path, AppResidualKind kind, std::int64_t size,
                     DiskMeasurementState state = DiskMeasurementState::complete) {
    // Every leftover gets the same name field "Cache". Row names come from the path instead, as
    // the tilde test shows with "a".
    return {std::move(path), size, "Cache", kind, state};
}

TEST(RemovalPresenter, TheSituationFollowsTheScanAndTheWorkingFlag) {
    // A fresh review has no scan. While working it is searching, and when idle it asks to finish
    // the search.
    ApplicationRemovalReview review = ApplicationRemovalReview::opening(installation("/Applications/A.app", "A"));
    EXPECT_EQ(ApplicationRemovalPresenter::situation(review, true), RemovalReviewSituation::searching);
    EXPECT_EQ(ApplicationRemovalPresenter::situation(review, false), RemovalReviewSituation::searchToComplete);
    // Before a scan the move stays disabled, even for the bundle alone.
    EXPECT_TRUE(ApplicationRemovalPresenter::footer(review, false).moveDisabled) << "not even the bundle alone";
    // A scan that found nothing but could not read one folder still counts as no leftovers and
    // raises the unreadable warning.
    review.scan = ApplicationResidualScan{{}, {{"/h/Library/Containers", EACCES}}};
    EXPECT_EQ(ApplicationRemovalPresenter::situation(review, false), RemovalReviewSituation::noLeftovers);
    EXPECT_TRUE(ApplicationRemovalPresenter::unreadableWarning(review).has_value());
    // Once scanned, the bundle alone can be moved when idle, and any work in progress disables the
    // move.
    EXPECT_FALSE(ApplicationRemovalPresenter::footer(review, false).moveDisabled) << "the bundle alone";
    EXPECT_TRUE(ApplicationRemovalPresenter::footer(review, true).moveDisabled);
    // With only the bundle selected, the confirmation holds just the sentence about the Trash.
    EXPECT_EQ(ApplicationRemovalPresenter::confirmation(review).message,
              "I file resteranno recuperabili dal Cestino finché non verrà svuotato.");
    review.scan->items = {leftover("/h/Library/Caches/a", AppResidualKind::cache, 1)};
    // With one item found the groups show even while working, but back and the checkboxes are
    // frozen.
    EXPECT_EQ(ApplicationRemovalPresenter::situation(review, true), RemovalReviewSituation::groups);
    EXPECT_TRUE(ApplicationRemovalPresenter::backDisabled(true));
    EXPECT_FALSE(ApplicationRemovalPresenter::checkboxesEnabled(true)) << "frozen while the model works";
    EXPECT_TRUE(ApplicationRemovalPresenter::checkboxesEnabled(false));
}

// A search that could not list a folder names each one with the system's reason, and an empty
// list then says it found nothing among the folders it read, never plainly "none".
TEST(RemovalPresenter, FoldersNotReadAreNamedAndAnEmptyListSaysItIsPartial) {
    // The expected reasons are built with the same error-text function and language the presenter
    // uses, so the cases do not copy system messages.
    const std::string refused = AppErrorText::message(Error::posix(EACCES), L10n::language());
    const std::string loop = AppErrorText::message(Error::posix(ELOOP), L10n::language());
    struct Case {
        const char* name;
        std::vector<AppResidual> items;
        std::vector<UnreadStartupFolder> unread;
        std::optional<std::string> warning;
        std::string emptyText;
    };
    // The warning names each unread folder in order with its reason, joined by "; ". Any unread
    // folder changes the empty text to "among the folders read", even when items were found.
    const std::vector<Case> cases{
        {"all read, none found", {}, {}, std::nullopt, "Nessun file collegato trovato."},
        {"all read, one found", {leftover("/h/Library/Caches/a", AppResidualKind::cache, 1)}, {}, std::nullopt,
         "Nessun file collegato trovato."},
        {"none found, two folders not read", {}, {{"/h/Library/Containers", EACCES}, {"/h/Library/Logs", ELOOP}},
         "Cartelle non lette: /h/Library/Containers (" + refused + "); /h/Library/Logs (" + loop +
             "). I file collegati che contengono non sono elencati.",
         "Nessun file collegato trovato tra le cartelle lette."},
        {"one found, one folder not read", {leftover("/h/Library/Caches/a", AppResidualKind::cache, 1)},
         {{"/h/Library/Containers", EACCES}},
         "Cartelle non lette: /h/Library/Containers (" + refused + "). I file collegati che contengono non sono elencati.",
         "Nessun file collegato trovato tra le cartelle lette."},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags each failure with the case name.
        SCOPED_TRACE(c.name);
        ApplicationRemovalReview review = ApplicationRemovalReview::opening(installation("/h/Applications/A.app", "A"));
        review.scan = ApplicationResidualScan{c.items, c.unread};
        EXPECT_EQ(ApplicationRemovalPresenter::unreadableWarning(review), c.warning);
        EXPECT_EQ(ApplicationRemovalPresenter::noLeftoversText(review), c.emptyText);
    }
}

TEST(RemovalPresenter, GroupsTotalsCountsAndTheConfirmationMessage) {
    ApplicationRemovalReview review = ApplicationRemovalReview::opening(installation("/h/Applications/A.app", "A"));
    // The leftovers are preferences (4,000), cache (2,000), logs (unmeasurable) and container
    // (8,000, partial), listed in this scan order.
    review.scan = ApplicationResidualScan{{leftover("/h/Library/Preferences/a.plist", AppResidualKind::preferences, 4'000),
                                           leftover("/h/Library/Caches/a", AppResidualKind::cache, 2'000),
                                           leftover("/h/Library/Logs/a", AppResidualKind::logs, 0,
                                                    DiskMeasurementState::unavailable),
                                           leftover("/h/Library/Containers/a", AppResidualKind::container, 8'000,
                                                    DiskMeasurementState::partial)},
                                          {}};
    // Caches and logs share the "Cache e log" group, and preferences go under "Da verificare".
    const auto groups = ApplicationRemovalPresenter::groups(review);
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].title, "Cache e log");
    ASSERT_EQ(groups[0].items.size(), 2U);
    EXPECT_EQ(groups[0].items[0].path, "/h/Library/Caches/a") << "scan order kept";
    EXPECT_EQ(groups[1].title, "Da verificare");
    EXPECT_EQ(groups[1].items[0].path, "/h/Library/Preferences/a.plist");

    // The bundle (complete, 1 KB) and nothing else.
    EXPECT_EQ(ApplicationRemovalPresenter::footer(review, false).totalText, "1 KB");
    EXPECT_EQ(ApplicationRemovalPresenter::footer(review, false).countText, "1 elemento selezionato");
    // Adding the cache (2,000 bytes) and the unmeasurable log gives 1,000 + 2,000 = 3,000, so "≥ 3
    // KB" over three elements.
    review.selectedResidualIDs = {"/h/Library/Caches/a", "/h/Library/Logs/a"};
    EXPECT_EQ(ApplicationRemovalPresenter::footer(review, false).totalText, "\u2265 3 KB");
    EXPECT_EQ(ApplicationRemovalPresenter::footer(review, false).countText, "3 elementi selezionati");
    EXPECT_EQ(ApplicationRemovalPresenter::confirmation(review).message,
              "I file resteranno recuperabili dal Cestino finché non verrà svuotato.");
    // Selecting an item from the "to verify" group adds a warning to the confirmation.
    review.selectedResidualIDs.insert("/h/Library/Preferences/a.plist");
    EXPECT_NE(ApplicationRemovalPresenter::confirmation(review).message.find("Hai selezionato elementi da verificare"),
              std::string::npos);

    // Only unmeasurable items: "Non misurabile"; nothing at all: no total.
    review.includesApp = false;
    review.selectedResidualIDs = {"/h/Library/Logs/a"};
    EXPECT_EQ(ApplicationRemovalPresenter::footer(review, false).totalText, "Non misurabile");
    review.selectedResidualIDs.clear();
    const RemovalFooter none = ApplicationRemovalPresenter::footer(review, false);
    EXPECT_FALSE(none.totalText.has_value());
    EXPECT_EQ(none.countText, "Nessun elemento selezionato");
    EXPECT_TRUE(none.moveDisabled);
    // The count uses "." as the thousands separator: 1234 → "1.234".
    EXPECT_EQ(ApplicationRemovalPresenter::countText(1234), "1.234 elementi selezionati");

    // A moved bundle: "App spostata nel Cestino", and it no longer counts.
    review.recordTrashedPaths({"/h/Applications/A.app", "/h/Library/Caches/a"});
    const RemovalApplicationRow row = ApplicationRemovalPresenter::applicationRow(review, "/h");
    EXPECT_TRUE(row.trashed);
    EXPECT_EQ(row.trashedText, "App spostata nel Cestino");
    EXPECT_EQ(ApplicationRemovalPresenter::groups(review)[0].items.size(), 1U);
}

TEST(RemovalPresenter, PathsInsideTheHomeFolderAreShownWithATilde) {
    // The home prefix becomes "~" only when it ends at a path separator or matches the whole path.
    // A trailing slash on the home is ignored. "/Users/uu" does not match "/Users/u", and paths
    // outside the home are left as they are.
    EXPECT_EQ(ApplicationRemovalPresenter::abbreviatingHome("/Users/u/Library/Caches/a", "/Users/u"),
              "~/Library/Caches/a");
    EXPECT_EQ(ApplicationRemovalPresenter::abbreviatingHome("/Users/u", "/Users/u/"), "~");
    EXPECT_EQ(ApplicationRemovalPresenter::abbreviatingHome("/Users/uu/Library", "/Users/u"), "/Users/uu/Library");
    EXPECT_EQ(ApplicationRemovalPresenter::abbreviatingHome("/Applications/A.app", "/Users/u"), "/Applications/A.app");
    ApplicationRemovalReview review = ApplicationRemovalReview::opening(installation("/Applications/A.app", "A"));
    review.scan = ApplicationResidualScan{{leftover("/Users/u/Library/Caches/a", AppResidualKind::cache, 1)}, {}};
    // The shown path is shortened, while the tooltip keeps the full path and the name is its last
    // component.
    const RemovalResidualRow row = ApplicationRemovalPresenter::residualRow(review, review.scan->items[0], "/Users/u");
    EXPECT_EQ(row.path, "~/Library/Caches/a");
    EXPECT_EQ(row.tooltip, "/Users/u/Library/Caches/a");
    EXPECT_EQ(row.name, "a");
    // A partial measurement turns the size into a lower bound: 2,000 → "≥ 2 KB".
    EXPECT_EQ(ApplicationRemovalPresenter::sizeLabel(2'000, DiskMeasurementState::partial), "\u2265 2 KB");
}

}  // namespace
}  // namespace corvane::ui
