// The applications area of the model on stub engines: the one-time load, the installer kind
// filter and its removal, the uninstall review (stale searches, partial moves, reconciliation),
// the update check's texts, the safe opening of update addresses and the two static helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Support/ApplicationStubEngines.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {

using testing::Gate;
using testing::ModelHarness;
using testing::waitUntil;

using testing::stubInstaller;
using testing::stubResidual;

// Builds an application row by passing every argument straight to testing::stubApplication; the
// identifier is absent unless one is given, and the later tests use that to tell rows known by
// bundle identifier from anonymous ones.
ApplicationItem app(std::string path, std::string name, std::int64_t size,
                    std::optional<std::string> identifier = std::nullopt) {
    return testing::stubApplication(std::move(path), std::move(name), size, std::move(identifier));
}

// A model over stub engines that answer from the fields of ApplicationStubEngines.
struct ApplicationsWorld : testing::ApplicationStubEngines {
    ModelHarness harness;
    // Every address the model from makeRecordingOpener hands to openURL, in call order; it stays
    // empty for the model from make().
    std::vector<std::string> opened;

    // Members are built before the constructor body runs, so harness.operations already exists
    // when install() hooks the stub engines into it; each model built from this harness then
    // answers from the world's fields.
    ApplicationsWorld() { install(harness.operations); }

    AppModel& make() { return harness.make(); }
    // The model with `openURL` recording into `opened`.
    AppModel& makeRecordingOpener() {
        // Builds the dependencies by hand instead of calling harness.make(), so openURL can be
        // replaced. Defaults, home directory, scanner, helper and operations all come from the
        // harness, so the stubs installed on harness.operations still answer this model.
        AppModel::Dependencies dependencies;
        dependencies.loadInitialState = false;
        dependencies.defaults = harness.defaults;
        dependencies.applicationReviewHomeDirectory = harness.dir.path();
        dependencies.scannerCalls = harness.scanner;
        dependencies.privilegedHelperController = harness.helper;
        dependencies.operations = harness.operations;
        // Captures this, so each opened address lands in this world's opened vector rather than
        // reaching the system.
        dependencies.openURL = [this](const std::string& url) { opened.push_back(url); };
        // Replaces any model the harness held and leaves the harness as its owner, so the returned
        // reference and harness.model name the same object, as they do after make().
        harness.model = std::make_unique<AppModel>(std::move(dependencies));
        return *harness.model;
    }
};

// ---- Loading ----

TEST(AppModelApplications, LoadsOnceAndReportsTheCountAlsoWhenNothingIsFound) {
    // Runs the same partial load with zero and with three stub applications, so the count and the
    // partial notice are checked even when nothing comes back.
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}}) {
        ApplicationsWorld world;
        for (std::size_t i = 0; i < count; ++i) {
            world.reading.applications.push_back(app("/Applications/A" + std::to_string(i) + ".app", "A", 10));
        }
        // A reading flagged partial gives the partial outcome and sets
        // hasPartialApplicationInventory, whatever the count.
        world.reading.isPartial = true;
        AppModel& model = world.make();
        model.loadApplications();
        // The load runs in the background: right after the call the model is working and shows the
        // measuring text, and the final text only appears after waitIdle.
        ASSERT_TRUE(model.isWorking());
        EXPECT_EQ(model.statusMessage(), "Misuro le applicazioni installate…");
        world.harness.waitIdle();
        // A partial inventory counts what it read, and says so.
        EXPECT_EQ(model.statusMessage(), std::to_string(count) +
                                             " applicazioni trovate nelle posizioni lette. · Elenco parziale: alcune "
                                             "posizioni non sono state esaminate completamente.");
        EXPECT_EQ(model.statusOutcome(), StatusOutcome::partial);
        EXPECT_EQ(model.applications().size(), count);
        EXPECT_TRUE(model.hasPartialApplicationInventory());
        EXPECT_EQ(model.activities().size(), 0U) << "a reading records no activity";
    }

    // Two copies of one application are one application, as the page counts them.
    {
        ApplicationsWorld world;
        ApplicationItem first = app("/Applications/Editor.app", "Editor", 10);
        ApplicationItem second = app("/Users/u/Applications/Editor.app", "Editor", 10);
        // Both copies share com.example.editor, so the review groups them into one family and the
        // status counts one application, in the singular form.
        first.bundleIdentifier = second.bundleIdentifier = "com.example.editor";
        world.reading.applications = {first, second};
        AppModel& model = world.make();
        model.loadApplications();
        world.harness.waitIdle();
        ASSERT_EQ(model.applicationReviewSnapshot().families.size(), 1U);
        EXPECT_EQ(model.statusMessage(), "1 applicazione trovata.");
    }

    // A loaded list stays as it is: no scan, not even a status change.
    ApplicationsWorld world;
    world.reading.applications = {app("/Applications/A.app", "A", 10)};
    AppModel& model = world.make();
    model.loadApplications();
    world.harness.waitIdle();
    // Dismissing first lets the assertions below show that the second call set no status of its
    // own.
    model.dismissStatusMessage();
    model.loadApplications();
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.statusMessage().has_value());
    EXPECT_EQ(world.applicationScans, 1);
}

TEST(AppModelApplications, ALoadStoppedBeforeItsResultLeavesTheListEmpty) {
    ApplicationsWorld world;
    // The gate holds the stub scan until it is opened; waiting until exactly one caller is held
    // there makes stopScan land before any result exists.
    Gate gate;
    world.harness.track(gate);
    world.scanGate = &gate;
    world.reading.applications = {app("/Applications/A.app", "A", 10)};
    AppModel& model = world.make();
    model.loadApplications();
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    // Stopping while the scan is held means its result is not published when it finishes: the list
    // stays empty, the stop is reported, and the partial flag is never raised.
    model.stopScan();
    world.harness.waitIdle();
    EXPECT_TRUE(model.applications().empty());
    EXPECT_TRUE(model.scanWasStopped());
    EXPECT_FALSE(model.hasPartialApplicationInventory());
}

// Two Small copies share com.example.small; Big is larger alone; Notes sits under /System and is
// left out of the default scope.
TEST(AppModelApplications, TheReviewIsRebuiltForEveryAssignmentAndScope) {
    ApplicationsWorld world;
    // Two copies of one application in the user's folders, a larger one elsewhere, a system one.
    world.reading.applications = {app("/Applications/Small.app", "Small", 10, "com.example.small"),
                                  app("/Applications/Big.app", "Big", 500, "com.example.big"),
                                  app("/Applications/Utilities/Small.app", "Small", 20, "com.example.small"),
                                  app("/System/Applications/Notes.app", "Notes", 900, "com.apple.Notes")};
    AppModel& model = world.make();
    model.loadApplications();
    world.harness.waitIdle();
    // In the default scope the families are Big (500) and Small (copies of 10 and 20), with
    // installationCount 3 counting each copy.
    const auto& user = model.applicationReviewSnapshot();
    ASSERT_EQ(user.families.size(), 2U);
    EXPECT_EQ(user.families[0].id, "bundle:com.example.big") << "largest known footprint first";
    EXPECT_EQ(user.families[1].installations.size(), 2U);
    EXPECT_EQ(user.installationCount, 3);

    // The snapshot is read back without waitIdle, so changing the scope rebuilds the review at
    // once from the list already loaded; with the system copy included, Notes at 900 comes first.
    model.setApplicationReviewScope(ApplicationInventoryReview::Scope::allDetected);
    ASSERT_EQ(model.applicationReviewSnapshot().families.size(), 3U);
    EXPECT_EQ(model.applicationReviewSnapshot().families[0].id, "bundle:com.apple.Notes");
}

// ---- Installers ----

TEST(AppModelApplications, TheKindFilterShowsDiskImagesPackagesOrBoth) {
    ApplicationsWorld world;
    // Extensions match whatever their case, so Setup.DMG is a disk image; disk.iso also counts as
    // a disk image, while the file with no extension goes with packages and archives.
    world.installers = {stubInstaller("/Users/u/Downloads/Setup.DMG", 10), stubInstaller("/Users/u/Downloads/Tool.pkg", 20),
                        stubInstaller("/Users/u/Downloads/noextension", 5), stubInstaller("/Users/u/Downloads/disk.iso", 1)};
    // A .dmg in the caches category comes from another category, so no scope shows it: all lists 4
    // rows, not 5.
    world.installers.push_back(testing::row("/Users/u/Library/Caches/x.dmg", 3, CleanupCategory::caches));
    AppModel& model = world.make();
    model.scanApplicationInstallers();
    world.harness.waitIdle();

    const auto paths = [&] {
        std::vector<std::string> shown;
        for (const auto& item : model.reviewableApplicationInstallers()) shown.push_back(item.path);
        return shown;
    };
    using Paths = std::vector<std::string>;
    // With no scope set the list shows disk images, in the order the engine returned them.
    EXPECT_EQ(paths(), (Paths{"/Users/u/Downloads/Setup.DMG", "/Users/u/Downloads/disk.iso"}));
    model.setApplicationInstallerReviewScope(InstallerReviewScope::packagesAndArchives);
    EXPECT_EQ(paths(), (Paths{"/Users/u/Downloads/Tool.pkg", "/Users/u/Downloads/noextension"}));
    model.setApplicationInstallerReviewScope(InstallerReviewScope::all);
    EXPECT_EQ(paths().size(), 4U) << "a row of another category never shows";
}

TEST(AppModelApplications, ChangingTheKindFilterEmptiesTheSelectionAndClearsTheStatusOnlyWhenIdle) {
    ApplicationsWorld world;
    AppModel& model = world.make();
    // Selection and status are set on an idle model; choosing the scope it already has changes
    // neither.
    model.setSelectedApplicationInstallerIDs({"/a.dmg"});
    AppModelTesting::setStatusMessage(model, "Testo");
    model.setApplicationInstallerReviewScope(InstallerReviewScope::diskImages);  // the current one
    EXPECT_EQ(model.selectedApplicationInstallerIDs().size(), 1U);
    EXPECT_EQ(model.statusMessage(), "Testo");

    // On a working model a real scope change still empties the selection but leaves the status
    // text as it was.
    AppModelTesting::setIsWorking(model, true);
    model.setApplicationInstallerReviewScope(InstallerReviewScope::all);
    EXPECT_TRUE(model.selectedApplicationInstallerIDs().empty());
    EXPECT_EQ(model.statusMessage(), "Testo") << "a working model keeps its text";
    AppModelTesting::setIsWorking(model, false);

    // Back to idle, a real scope change empties the selection and clears the status as well.
    model.setSelectedApplicationInstallerIDs({"/a.dmg"});
    model.setApplicationInstallerReviewScope(InstallerReviewScope::diskImages);
    EXPECT_TRUE(model.selectedApplicationInstallerIDs().empty());
    EXPECT_FALSE(model.statusMessage().has_value());
}

TEST(AppModelApplications, TheInstallerScanReportsTheFilteredSizesOrThatNothingWasFound) {
    {
        ApplicationsWorld world;
        // Only a package is found while the default filter shows disk images, so the scan reports
        // that nothing was found; the stale selection of /d/old.dmg is dropped and the unfiltered
        // list still holds the package.
        world.installers = {stubInstaller("/d/Tool.pkg", 20)};
        AppModel& model = world.make();
        model.setSelectedApplicationInstallerIDs({"/d/old.dmg"});
        model.scanApplicationInstallers();
        EXPECT_EQ(model.statusMessage(), "Cerco installer e immagini di sistema nella cartella utente…");
        world.harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), "Nessun installer inutilizzato trovato.") << "packages only, disk-image filter";
        EXPECT_TRUE(model.selectedApplicationInstallerIDs().empty());
        EXPECT_EQ(model.applicationInstallers().size(), 1U);
    }
    {
        ApplicationsWorld world;
        // The cloud row's metadata gives 5,000,000 bytes available only online, the local row
        // 2,000,000 bytes on disk; the status reports the two sums apart, as "2 MB" on the
        // computer and "5 MB" online, so one megabyte here is 1,000,000 bytes.
        CleanupItem cloud = stubInstaller("/d/Cloud.dmg", 0, false);
        cloud.installerMetadata = InstallerMetadata{5'000'000, 0, InstallerAvailability::cloudOnly,
                                                    InstallerMeasurementState::complete};
        CleanupItem local = stubInstaller("/d/Local.dmg", 2'000'000);
        local.installerMetadata = InstallerMetadata{2'000'000, 2'000'000, InstallerAvailability::local,
                                                    InstallerMeasurementState::complete};
        world.installers = {local, cloud};
        AppModel& model = world.make();
        model.scanApplicationInstallers();
        world.harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), "2 MB sul computer · 5 MB solo online");
    }
}

TEST(AppModelApplications, InstallerRemovalIgnoresEmptyOrLockedSelectionsAndBusyModels) {
    ApplicationsWorld world;
    // A false third argument gives a row that may not be removed, the one the tests call locked.
    world.installers = {stubInstaller("/d/a.dmg", 10), stubInstaller("/d/locked.dmg", 30, false)};
    AppModel& model = world.make();
    model.scanApplicationInstallers();
    world.harness.waitIdle();

    // Three calls that must not reach the engine: an empty selection, a selection holding only the
    // locked row, and a valid selection on a model marked as working.
    model.trashSelectedApplicationInstallers();  // nothing selected
    model.setSelectedApplicationInstallerIDs({"/d/locked.dmg"});
    model.trashSelectedApplicationInstallers();  // only a row that may not be removed
    model.setSelectedApplicationInstallerIDs({"/d/a.dmg"});
    AppModelTesting::setIsWorking(model, true);
    model.trashSelectedApplicationInstallers();  // busy
    AppModelTesting::setIsWorking(model, false);
    EXPECT_TRUE(world.handedInstallers.empty());
    EXPECT_FALSE(model.isWorking());
}

TEST(AppModelApplications, InstallerRemovalCountsAndDropsOnlyTheRowsHandedToTheEngine) {
    ApplicationsWorld world;
    world.installers = {stubInstaller("/d/a.dmg", 100), stubInstaller("/d/locked.dmg", 5'000, false),
                        stubInstaller("/d/b.pkg", 20), stubInstaller("/d/kept.dmg", 7)};
    AppModel& model = world.make();
    model.scanApplicationInstallers();
    world.harness.waitIdle();
    // b.pkg is hidden by the disk-image filter and still moves, as the list's selection says.
    model.setSelectedApplicationInstallerIDs({"/d/a.dmg", "/d/locked.dmg", "/d/b.pkg"});
    model.trashSelectedApplicationInstallers();
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    world.harness.waitIdle();

    // One call to the engine, carrying a.dmg then b.pkg.
    ASSERT_EQ(world.handedInstallers.size(), 1U);
    ASSERT_EQ(world.handedInstallers[0].size(), 2U);
    EXPECT_EQ(world.handedInstallers[0][0].path, "/d/a.dmg");
    EXPECT_EQ(world.handedInstallers[0][1].path, "/d/b.pkg");
    std::vector<std::string> left;
    for (const auto& item : model.applicationInstallers()) left.push_back(item.path);
    // Only rows handed to the engine leave the list; the locked row and the unselected kept.dmg
    // stay, in their order.
    EXPECT_EQ(left, (std::vector<std::string>{"/d/locked.dmg", "/d/kept.dmg"}));
    EXPECT_TRUE(model.selectedApplicationInstallerIDs().empty());
    EXPECT_EQ(model.statusMessage(), "2 installer spostati nel Cestino.");
    // The recorded 120 bytes are a.dmg's 100 plus b.pkg's 20; locked.dmg's 5,000 are not counted.
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].title, "Installer");
    EXPECT_EQ(model.activities()[0].detail, "2 installer spostati nel Cestino.");
    EXPECT_EQ(model.activities()[0].reclaimedBytes, 120) << "the locked row was never moved";
}

TEST(AppModelApplications, AFailedInstallerRemovalKeepsTheListAndTheSelection) {
    // A check's refusal (the engine's plain refusal) is told as refused; an I/O error as failed.
    const struct {
        Error thrown;
        StatusOutcome told;
    } cases[] = {
        {Error::cocoa(CocoaCode::fileWriteNoPermission), StatusOutcome::refused},
        {Error::posix(EIO), StatusOutcome::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(AppErrorText::message(c.thrown, "it"));
        ApplicationsWorld world;
        world.installers = {stubInstaller("/d/a.dmg", 100)};
        const Error thrown = c.thrown;
        world.trashInstallers = [thrown](const auto&) -> ReviewedRemovalResult { throw thrown; };
        AppModel& model = world.make();
        model.scanApplicationInstallers();
        world.harness.waitIdle();
        model.setSelectedApplicationInstallerIDs({"/d/a.dmg"});
        model.trashSelectedApplicationInstallers();
        world.harness.waitIdle();
        // After the throw both the list and the selection are unchanged: nothing is dropped from
        // either.
        EXPECT_EQ(model.applicationInstallers().size(), 1U);
        EXPECT_EQ(model.selectedApplicationInstallerIDs(), (std::set<std::string>{"/d/a.dmg"}));
        EXPECT_EQ(*model.statusMessage(), "Operazione interrotta: " + AppErrorText::message(c.thrown, "it"));
        EXPECT_EQ(model.statusOutcome(), c.told);
        // Logged with that outcome, with nothing reclaimed.
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].outcome, c.told);
        EXPECT_EQ(model.activities()[0].reclaimedBytes, 0);
    }
}

// ---- The uninstall review ----

const ApplicationItem kLumen = app("/Applications/Lumen.app", "Lumen", 1'000, "com.lumen.editor");

// Lumen's three leftovers: a 300-byte cache, a 4-byte preferences file and a 50-byte logs folder,
// with no unread folders.
ApplicationResidualScan lumenLeftovers() {
    return {{stubResidual("/h/Library/Caches/com.lumen.editor", AppResidualKind::cache, 300),
             stubResidual("/h/Library/Preferences/com.lumen.editor.plist", AppResidualKind::preferences, 4),
             stubResidual("/h/Library/Logs/com.lumen.editor", AppResidualKind::logs, 50)},
            {}};
}

TEST(AppModelApplications, OpeningTheReviewSearchesAndPreselectsTheCacheAndLogLeftovers) {
    ApplicationsWorld world;
    Gate gate;
    world.harness.track(gate);
    // The residual gate holds the leftover search, so the review's searching state can be checked
    // before any result exists.
    world.residualGate = &gate;
    world.residuals = lumenLeftovers();
    AppModel& model = world.make();
    model.reviewApplicationRemoval(kLumen);
    ASSERT_TRUE(model.applicationRemovalReview().has_value());
    EXPECT_EQ(*model.applicationRemovalReview(), ApplicationRemovalReview::opening(kLumen)) << "searching";
    EXPECT_EQ(model.statusMessage(), "Cerco dati e configurazioni collegati a Lumen…");
    // A move asked for during the search makes no trashPath call.
    model.trashReviewedApplicationItems();  // still searching: nothing to move yet
    EXPECT_TRUE(world.trashedPaths.empty());
    gate.open();
    world.harness.waitIdle();

    const auto& review = *model.applicationRemovalReview();
    ASSERT_TRUE(review.scan.has_value());
    // The cache and logs leftovers are preselected and preferences is not; the bundle is included
    // by default, and the searching text is cleared once the results arrive.
    EXPECT_EQ(review.selectedResidualIDs,
              (std::set<std::string>{"/h/Library/Caches/com.lumen.editor", "/h/Library/Logs/com.lumen.editor"}));
    EXPECT_TRUE(review.includesApp);
    EXPECT_FALSE(model.statusMessage().has_value());
}

// A search that could not list a folder ends partial and names it with the system's reason,
// whether it found leftovers elsewhere or none; one that read every folder leaves no status.
TEST(AppModelApplications, ALeftoverSearchWithFoldersNotReadEndsPartialAndNamesThem) {
    struct Case {
        const char* name;
        std::vector<AppResidual> items;
        std::vector<UnreadStartupFolder> unread;
    };
    // Each unread folder is a path with an errno value; the status names it as the path followed
    // by the system's text for that error in parentheses.
    const std::vector<Case> cases{
        {"none found, a folder refused", {}, {{"/h/Library/Containers", EACCES}}},
        {"some found, a folder in a link loop", lumenLeftovers().items, {{"/h/Library/Logs", ELOOP}}},
        {"all read", lumenLeftovers().items, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationsWorld world;
        world.residuals = ApplicationResidualScan{c.items, c.unread};
        AppModel& model = world.make();
        model.reviewApplicationRemoval(kLumen);
        world.harness.waitIdle();
        ASSERT_TRUE(model.applicationRemovalReview() && model.applicationRemovalReview()->scan);
        EXPECT_EQ(model.applicationRemovalReview()->scan->unreadFolders, c.unread);
        if (c.unread.empty()) {
            EXPECT_FALSE(model.statusMessage().has_value());
            continue;
        }
        EXPECT_EQ(model.statusOutcome(), StatusOutcome::partial);
        ASSERT_TRUE(model.statusMessage().has_value());
        for (const auto& place : c.unread) {
            // For EACCES on /h/Library/Containers the status must contain "/h/Library/Containers
            // (" plus the message for that error in the current language.
            const std::string named =
                place.path + " (" + AppErrorText::message(Error::posix(place.error), L10n::language()) + ")";
            EXPECT_NE(model.statusMessage()->find(named), std::string::npos) << *model.statusMessage();
        }
    }
}

TEST(AppModelApplications, ASearchThatFinishesAfterTheReviewClosedPublishesNothing) {
    ApplicationsWorld world;
    Gate gate;
    world.harness.track(gate);
    world.residualGate = &gate;
    world.residuals = lumenLeftovers();
    AppModel& model = world.make();
    // The review is closed while the search is held; when the gate opens, the finished search
    // publishes no review and the searching text stays as it was.
    model.reviewApplicationRemoval(kLumen);
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    model.closeApplicationRemovalReview();
    gate.open();
    world.harness.waitIdle();
    EXPECT_FALSE(model.applicationRemovalReview().has_value());
    EXPECT_EQ(model.statusMessage(), "Cerco dati e configurazioni collegati a Lumen…");
}

TEST(AppModelApplications, TheReviewsChoicesChangeInPlaceOnlyWhileIdle) {
    ApplicationsWorld world;
    world.residuals = lumenLeftovers();
    AppModel& model = world.make();
    // With no review open the call does nothing and does not open one.
    model.setApplicationRemovalIncludesApp(false);  // no review: nothing happens
    EXPECT_FALSE(model.applicationRemovalReview().has_value());
    model.reviewApplicationRemoval(kLumen);
    world.harness.waitIdle();

    // While idle the changes apply at once: the bundle is excluded, preferences added and logs
    // removed, leaving cache and preferences selected.
    model.setApplicationRemovalIncludesApp(false);
    model.setApplicationResidualSelected("/h/Library/Preferences/com.lumen.editor.plist", true);
    model.setApplicationResidualSelected("/h/Library/Logs/com.lumen.editor", false);
    EXPECT_FALSE(model.applicationRemovalReview()->includesApp);
    EXPECT_EQ(model.applicationRemovalReview()->selectedResidualIDs,
              (std::set<std::string>{"/h/Library/Caches/com.lumen.editor",
                                     "/h/Library/Preferences/com.lumen.editor.plist"}));

    // While working both changes are ignored: includesApp stays false and both selected leftovers
    // stay.
    AppModelTesting::setIsWorking(model, true);
    model.setApplicationRemovalIncludesApp(true);
    model.setApplicationResidualSelected("/h/Library/Caches/com.lumen.editor", false);
    EXPECT_FALSE(model.applicationRemovalReview()->includesApp) << "a running move would not see it";
    EXPECT_EQ(model.applicationRemovalReview()->selectedResidualIDs.size(), 2U);
    AppModelTesting::setIsWorking(model, false);
}

TEST(AppModelApplications, NothingMovesWithoutAChoice) {
    ApplicationsWorld world;
    world.residuals = lumenLeftovers();
    AppModel& model = world.make();
    model.reviewApplicationRemoval(kLumen);
    world.harness.waitIdle();
    // With the bundle excluded and every leftover deselected nothing is chosen: no work starts and
    // trashPath is never called.
    model.setApplicationRemovalIncludesApp(false);
    for (const auto& item : world.residuals.items) model.setApplicationResidualSelected(item.path, false);
    model.trashReviewedApplicationItems();
    EXPECT_FALSE(model.isWorking());
    EXPECT_TRUE(world.trashedPaths.empty());
}

TEST(AppModelApplications, APartialUninstallReconcilesTheTwoMovedItemsAndReportsTheFailure) {
    ApplicationsWorld world;
    // Other.app is there so the test can check that only Lumen leaves the loaded list once its
    // bundle has moved.
    world.reading.applications = {kLumen, app("/Applications/Other.app", "Other", 5)};
    world.residuals = lumenLeftovers();
    // The stub throws a permission error for the logs folder and returns 1 for every other path.
    world.trashPath = [](const std::string& path) -> int {
        if (path.ends_with("Logs/com.lumen.editor")) throw Error::cocoa(CocoaCode::fileWriteNoPermission);
        return 1;
    };
    AppModel& model = world.make();
    model.loadApplications();
    world.harness.waitIdle();
    model.reviewApplicationRemoval(kLumen);
    world.harness.waitIdle();
    model.trashReviewedApplicationItems();
    EXPECT_EQ(model.statusMessage(), "Spostamento nel Cestino…");
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    world.harness.waitIdle();

    EXPECT_EQ(world.trashedPaths, (std::vector<std::string>{"/Applications/Lumen.app", "/h/Library/Caches/com.lumen.editor",
                                                            "/h/Library/Logs/com.lumen.editor"}))
        << "the bundle first, then the chosen leftovers in scan order";
    ASSERT_TRUE(model.applicationRemovalReview().has_value()) << "a failure keeps the review open";
    const auto& review = *model.applicationRemovalReview();
    // The moved bundle is marked trashed and no longer included, the moved cache leaves the scan's
    // items, and only the logs folder that failed stays selected.
    EXPECT_TRUE(review.appWasTrashed);
    EXPECT_FALSE(review.includesApp);
    ASSERT_EQ(review.scan->items.size(), 2U);
    EXPECT_EQ(review.selectedResidualIDs, (std::set<std::string>{"/h/Library/Logs/com.lumen.editor"}));
    // Of the two loaded applications only Other remains.
    ASSERT_EQ(model.applications().size(), 1U);
    EXPECT_EQ(model.applications()[0].name, "Other");

    // The failure names the item by its last path component, com.lumen.editor, and follows the
    // count of the two items that did move.
    const std::string failure = "Impossibile spostare com.lumen.editor nel Cestino: " +
                                AppErrorText::message(Error::cocoa(CocoaCode::fileWriteNoPermission), "it");
    EXPECT_EQ(model.statusMessage(), "Elementi spostati nel Cestino: 2. " + failure);
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].title, "Disinstallazione");
    EXPECT_EQ(model.activities()[0].detail, "Lumen · Elementi spostati nel Cestino: 2.") << "the record names the application";
    EXPECT_EQ(model.activities()[0].detailIn("en"), "Lumen · Items moved to the Trash: 2.") << "read later in English";
    // 1,300 is the bundle's 1,000 plus the cache's 300; the 50 bytes of the logs that did not move
    // are not counted.
    EXPECT_EQ(model.activities()[0].reclaimedBytes, 1'300);
    // No progress is left showing once the move has ended.
    EXPECT_FALSE(model.workProgress().has_value());
}

TEST(AppModelApplications, ALeftoverNotMovedIsNamedWithWhyAndTheOthersAreStillTried) {
    struct Case {
        const char* name;
        std::function<int(const std::string&)> trashPath;  // for the cache leftover
        std::string why;
    };
    // Two ways the cache leftover can stay behind: a stub returning 0 is reported as a missing
    // file, and a ChangedError for a folder replaced by a link gets its own sentence.
    const Case cases[] = {
        {"vanished", [](const std::string&) { return 0; },
         AppErrorText::message(Error::cocoa(CocoaCode::fileNoSuchFile), "it")},
        {"its folder swapped for a link",
         [](const std::string&) -> int { throw RemovalAnchors::ChangedError(RemovalAnchors::Change::folderLinked); },
         "Dopo l’analisi la cartella che lo contiene è stata sostituita da un collegamento."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationsWorld world;
        world.residuals = lumenLeftovers();
        // Only the bundle and the cache get anchors, so each trashed item can be checked against
        // the anchor the scan gave it, and the logs folder goes without one.
        world.residuals.applicationAnchor = RemovalAnchor{.folder = "/Applications", .name = "Lumen.app"};
        world.residuals.items[0].anchor = RemovalAnchor{.folder = "/h/Library/Caches", .name = "com.lumen.editor"};
        // Hands the cache path to the case's stub and returns 1 for every other path, so the
        // bundle and the logs always move.
        world.trashPath = [&c](const std::string& path) {
            return path.ends_with("Caches/com.lumen.editor") ? c.trashPath(path) : 1;
        };
        AppModel& model = world.make();
        model.reviewApplicationRemoval(kLumen);
        world.harness.waitIdle();
        model.trashReviewedApplicationItems();
        world.harness.waitIdle();
        EXPECT_EQ(world.trashedPaths, (std::vector<std::string>{"/Applications/Lumen.app", "/h/Library/Caches/com.lumen.editor",
                                                                "/h/Library/Logs/com.lumen.editor"}))
            << "every item is tried";
        // Each went with the anchor its leftovers scan gave it.
        ASSERT_EQ(world.trashedItems.size(), 3U);
        EXPECT_EQ(world.trashedItems[0].anchor, world.residuals.applicationAnchor);
        EXPECT_EQ(world.trashedItems[1].anchor, world.residuals.items[0].anchor);
        EXPECT_EQ(world.trashedItems[2].anchor, std::nullopt);
        EXPECT_EQ(model.statusMessage(),
                  "Elementi spostati nel Cestino: 2. Impossibile spostare com.lumen.editor nel Cestino: " + c.why);
        ASSERT_EQ(model.activities().size(), 1U);
        // Only the cache that did not move stays selected.
        EXPECT_EQ(model.applicationRemovalReview()->selectedResidualIDs,
                  (std::set<std::string>{"/h/Library/Caches/com.lumen.editor"}));
    }
}

// An uninstall that moved nothing is refused when checks kept every item (each named with what
// changed), and failed when any item failed for another reason; a dismissed administrator
// prompt is no failure.
TEST(AppModelApplications, AnUninstallThatMovedNothingTellsARefusalFromAFailure) {
    const Error linked = RemovalAnchors::ChangedError(RemovalAnchors::Change::folderLinked);
    const Error dismissed = Error::cocoa(CocoaCode::userCancelled);
    struct Case {
        const char* name;
        std::function<int(const std::string&)> trashPath;
        Error application;  // why Lumen.app did not move
        StatusOutcome told;
    };
    // Expected outcomes: every item kept by a check gives refused; one check plus I/O errors gives
    // failed; a dismissed prompt plus checks gives refused; a dismissed prompt plus I/O errors
    // gives failed.
    const Case cases[] = {
        {"every item changed since the scan", [linked](const std::string&) -> int { throw linked; }, linked,
         StatusOutcome::refused},
        {"one changed, the others could not be written",
         [linked](const std::string& path) -> int {
             if (path.ends_with(".app")) throw linked;
             throw Error::posix(EIO);
         },
         linked, StatusOutcome::failed},
        {"the prompt for the application dismissed, the others changed",
         [linked, dismissed](const std::string& path) -> int {
             if (path.ends_with(".app")) throw dismissed;
             throw linked;
         },
         dismissed, StatusOutcome::refused},
        {"the prompt dismissed and the others could not be written",
         [dismissed](const std::string& path) -> int {
             if (path.ends_with(".app")) throw dismissed;
             throw Error::posix(EIO);
         },
         dismissed, StatusOutcome::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationsWorld world;
        world.residuals = lumenLeftovers();
        world.trashPath = c.trashPath;
        AppModel& model = world.make();
        model.reviewApplicationRemoval(kLumen);
        world.harness.waitIdle();
        model.trashReviewedApplicationItems();
        world.harness.waitIdle();
        // The status begins with the bundle's failure and its Italian error text, since the bundle
        // is tried first.
        ASSERT_TRUE(model.statusMessage().has_value());
        EXPECT_TRUE(model.statusMessage()->starts_with("Impossibile spostare Lumen.app nel Cestino: " +
                                                       AppErrorText::message(c.application, "it")))
            << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), c.told);
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].outcome, c.told);
        // Nothing moved, so nothing is counted as reclaimed, whatever the outcome.
        EXPECT_EQ(model.activities()[0].reclaimedBytes, 0);
        // The record keeps each failure as a key and its error, so a log written in Italian
        // reads in English.
        const std::string english = model.activities()[0].detailIn("en");
        EXPECT_TRUE(english.starts_with("Lumen · Could not move Lumen.app to the Trash: " +
                                        AppErrorText::message(c.application, "en")))
            << english;
        // The English reading carries no Italian text of the failure.
        EXPECT_EQ(english.find("Impossibile"), std::string::npos) << english;
    }
}

TEST(AppModelApplications, AFullUninstallClosesTheReviewAndRecordsTheMeasuredBytes) {
    ApplicationsWorld world;
    world.residuals = lumenLeftovers();
    world.residuals.items[2].measurementState = DiskMeasurementState::unavailable;  // the logs
    AppModel& model = world.make();
    model.reviewApplicationRemoval(kLumen);
    world.harness.waitIdle();
    // Every chosen item moves here: the bundle, the cache and the unmeasured logs, preferences not
    // being preselected.
    model.trashReviewedApplicationItems();
    world.harness.waitIdle();
    // With every chosen item moved the review closes, and the status counts the three items.
    EXPECT_FALSE(model.applicationRemovalReview().has_value());
    EXPECT_EQ(model.statusMessage(), "Elementi spostati nel Cestino: 3.");
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].reclaimedBytes, 1'300) << "an unmeasured item adds nothing";
}

TEST(AppModelApplications, LeavingTheSectionWhileIdleClosesTheReview) {
    ApplicationsWorld world;
    AppModel& model = world.make();
    model.setSection(AppSection::applications);
    model.reviewApplicationRemoval(kLumen);
    world.harness.waitIdle();
    // Setting the section the model already shows keeps the review open; moving to cleanup while
    // idle closes it.
    model.setSection(AppSection::applications);
    EXPECT_TRUE(model.applicationRemovalReview().has_value());
    model.setSection(AppSection::cleanup);
    EXPECT_FALSE(model.applicationRemovalReview().has_value());
}

TEST(AppModelApplications, RecommendedLeftoversAreTheCacheAndLogKinds) {
    // Without an application, cache and logs kinds are recommended whatever their size or
    // measurement: /c at 1 byte and the unmeasured /l both count, while preferences at 999 and
    // application support do not.
    EXPECT_TRUE(AppModel::recommendedResidualIDs({}).empty());
    const std::vector<AppResidual> items{stubResidual("/p", AppResidualKind::preferences, 999),
                                         stubResidual("/c", AppResidualKind::cache, 1),
                                         stubResidual("/l", AppResidualKind::logs, 0, DiskMeasurementState::unavailable),
                                         stubResidual("/s", AppResidualKind::applicationSupport, 5)};
    EXPECT_EQ(AppModel::recommendedResidualIDs({items[0], items[1]}), (std::set<std::string>{"/c"}));
    EXPECT_EQ(AppModel::recommendedResidualIDs(items), (std::set<std::string>{"/c", "/l"}));
}

TEST(AppModelApplications, TheReviewPreselectsOnlyLeftoversFoundThroughTheBundleIdentifier) {
    const ApplicationItem editor = app("/Applications/Acme Editor.app", "Acme Editor", 1, "com.acme.Editor");
    const std::vector<AppResidual> items{
        stubResidual("/h/Library/Caches/com.acme.editor", AppResidualKind::cache, 1),
        stubResidual("/h/Library/Caches/com.acme.editor.ShipIt", AppResidualKind::cache, 1),
        stubResidual("/h/Library/Caches/Acme Editor", AppResidualKind::cache, 1),      // by name
        stubResidual("/h/Library/Logs/com.other.editor", AppResidualKind::logs, 1),    // by a token
        stubResidual("/h/Library/Preferences/com.acme.editor.plist", AppResidualKind::preferences, 1)};
    // The identifier com.acme.Editor matches the cache folder com.acme.editor whatever the case,
    // and com.acme.editor.ShipIt also counts; the folder found by name, the one found by a token
    // and the preferences file are left out.
    EXPECT_EQ(AppModel::recommendedResidualIDs(items, editor),
              (std::set<std::string>{"/h/Library/Caches/com.acme.editor", "/h/Library/Caches/com.acme.editor.ShipIt"}));
    ApplicationItem anonymous = editor;
    anonymous.bundleIdentifier.reset();
    // Without a bundle identifier nothing is preselected, not even the cache folders chosen above.
    EXPECT_TRUE(AppModel::recommendedResidualIDs(items, anonymous).empty());
}

TEST(AppModelApplications, PermissionsOfInstalledApplicationsMatchTheirIdentifiersInAnyCase) {
    const auto permission = [](std::string client) { return AppPermissionItem{std::move(client), "kTCCServiceCamera", 2, {}}; };
    const std::vector<ApplicationItem> installed{app("/A.app", "A", 1, "com.Example.Cam"), app("/B.app", "B", 1)};
    const std::vector<AppPermissionItem> permissions{permission("com.example.cam"), permission("/A.app"),
                                                     permission("com.other"), permission("COM.EXAMPLE.CAM")};
    // A permission is kept when its client equals an installed bundle identifier whatever the
    // case: com.example.cam and COM.EXAMPLE.CAM match com.Example.Cam, while the path /A.app and
    // com.other do not; input order is kept.
    const auto kept = AppModel::permissionsForInstalledApplications(permissions, installed);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].client, "com.example.cam");
    EXPECT_EQ(kept[1].client, "COM.EXAMPLE.CAM");
    // B has no bundle identifier, so no permission matches.
    EXPECT_TRUE(AppModel::permissionsForInstalledApplications(permissions, {app("/B.app", "B", 1)}).empty());
}

// ---- Updates ----

TEST(AppModelApplications, TheUpdateCheckReportsOneOfFourOutcomes) {
    const ApplicationUpdate update{"/Applications/A.app", "A", "1.2", "1.3 (45)", "https://a.example/feed", std::nullopt};
    struct Case {
        // The result holds the updates found, the number of catalogues that answered and the
        // number asked: in {{update, update}, 1, 3}, 3 - 1 = 2 catalogues are told as unreachable.
        ApplicationUpdateScanResult result;
        bool unavailable;
        std::string status;
        StatusOutcome outcome;
    };
    // A catalogue that did not answer makes the check partial: what it would list is missing.
    const std::vector<Case> cases{
        {{{}, 0, 3}, true, "Impossibile contattare i cataloghi di aggiornamento. Controlla la rete e riprova.",
         StatusOutcome::failed},
        {{{update, update}, 1, 3}, false, "Trovati 2 aggiornamenti. · 2 cataloghi su 3 non raggiungibili.",
         StatusOutcome::partial},
        {{{}, 2, 3}, false,
         "Nessun aggiornamento rilevato nei feed ufficiali disponibili. · 1 catalogo su 3 non raggiungibile.",
         StatusOutcome::partial},
        {{{update}, 3, 3}, false, "Trovato 1 aggiornamento.", StatusOutcome::done},
        {{{}, 0, 0}, false, "Nessun aggiornamento rilevato nei feed ufficiali disponibili.", StatusOutcome::done},
    };
    for (const auto& c : cases) {
        ApplicationsWorld world;
        world.reading.applications = {app("/Applications/A.app", "A", 1)};
        world.updates = c.result;
        AppModel& model = world.make();
        model.scanApplicationUpdates();
        // The working text appears before the background check ends; with no applications known,
        // they are read first.
        EXPECT_EQ(model.statusMessage(), "Controllo i feed di aggiornamento pubblicati dalle app…");
        world.harness.waitIdle();
        EXPECT_EQ(world.applicationScans, 1) << "the applications are read first when none are known";
        ASSERT_EQ(world.updateChecks.size(), 1U);
        // The single check is handed the one application that was read.
        EXPECT_EQ(world.updateChecks[0].size(), 1U);
        EXPECT_TRUE(model.didCheckApplicationUpdates());
        EXPECT_EQ(model.applicationUpdateSourcesUnavailable(), c.unavailable) << c.status;
        EXPECT_EQ(model.applicationUpdates(), c.result.updates);
        EXPECT_EQ(model.statusMessage(), c.status);
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].title, "Aggiornamenti app");
        EXPECT_EQ(model.activities()[0].detail, c.status);
        EXPECT_EQ(model.statusOutcome(), c.outcome) << c.status;
        EXPECT_EQ(model.activities()[0].outcome, c.outcome) << c.status;
    }
}

TEST(AppModelApplications, AStoppedUpdateCheckKeepsTheEarlierListAndBothFlagsDown) {
    ApplicationsWorld world;
    world.reading.applications = {app("/Applications/A.app", "A", 1)};
    world.updates = {{{"/Applications/A.app", "A", "1", "2", "https://a.example/f", std::nullopt}}, 1, 1};
    AppModel& model = world.make();
    model.scanApplicationUpdates();
    world.harness.waitIdle();
    ASSERT_EQ(model.applicationUpdates().size(), 1U);

    // The second check is held at the gate and stopped, so its empty result never replaces the
    // earlier list.
    Gate gate;
    world.harness.track(gate);
    world.updateGate = &gate;
    world.updates = {{}, 0, 1};
    model.scanApplicationUpdates();
    EXPECT_FALSE(model.didCheckApplicationUpdates()) << "a new check starts unchecked";
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    model.stopScan();
    world.harness.waitIdle();
    EXPECT_FALSE(model.didCheckApplicationUpdates());
    // A stopped check raises neither flag, and as applications were already known it reads them no
    // second time.
    EXPECT_FALSE(model.applicationUpdateSourcesUnavailable());
    EXPECT_EQ(model.applicationUpdates().size(), 1U);
    EXPECT_EQ(world.applicationScans, 1);
    // The stop is logged as a stop beside the earlier check.
    ASSERT_EQ(model.activities().size(), 2U);
    // Activities are newest first: the stop record comes before the earlier check's.
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::stopped);
}

TEST(AppModelApplications, OpensOnlyWebAddressesWithAHost) {
    struct Case {
        std::string feed;
        std::optional<std::string> download;
        std::optional<std::string> opened;
    };
    // The download address is chosen over the feed when it is given; only http or https, in any
    // case, with a host opens, and a download address that fails does not fall back to the feed.
    const std::vector<Case> cases{
        {"https://a.example/feed.xml", "https://a.example/A-2.dmg", "https://a.example/A-2.dmg"},
        {"http://a.example/feed.xml", std::nullopt, "http://a.example/feed.xml"},
        {"HTTPS://A.example/feed", std::nullopt, "HTTPS://A.example/feed"},
        {"https://a.example/feed.xml", "file:///Users/u/evil.desktop", std::nullopt},
        {"file:///etc/passwd", std::nullopt, std::nullopt},
        {"https://a.example/feed.xml", "vscode://run?cmd=x", std::nullopt},
        {"https:///no-host", std::nullopt, std::nullopt},
        {"/Applications/Evil.desktop", std::nullopt, std::nullopt},
        {"not a url", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ApplicationsWorld world;
        AppModel& model = world.makeRecordingOpener();
        const ApplicationUpdate update{"/Applications/A.app", "A", "1", "2", c.feed, c.download};
        // openUpdate sends to openURL exactly the address openableUpdateURL returns, once, and
        // starts no work and sets no status.
        model.openUpdate(update);
        EXPECT_EQ(AppModel::openableUpdateURL(update), c.opened) << c.feed;
        if (c.opened) {
            EXPECT_EQ(world.opened, std::vector<std::string>{*c.opened});
        } else {
            EXPECT_TRUE(world.opened.empty()) << world.opened.front();
        }
        EXPECT_FALSE(model.isWorking());
        EXPECT_FALSE(model.statusMessage().has_value());
    }
}

}  // namespace
}  // namespace corvane
