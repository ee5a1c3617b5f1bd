#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Corvane/Applications/ApplicationLanguageRemoval.h"
#include "Corvane/Applications/ApplicationLanguageResources.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/UserCacheCleanup.h"
#include "Corvane/Shared/L10n.h"
#include "RemovalTestSupport.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/DiskScannerRemovalTesting.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/ScratchFileSystem.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupRemovalTests {
// Its own namespace, so that the using-directive below stays in this file.
namespace cleanupremovaltests {

namespace fs = std::filesystem;
using namespace removaltest;
using testing::shell;
using testing::shellQuoted;

// Identifiers the fake runtimes.json lists: kRuntimeID for runtimeBundle, marked deletable, and
// kLockedRuntimeID for lockedBundle, marked not deletable.
constexpr const char* kRuntimeID = "0C3C2B6E-7D0A-4E8B-9A0B-6C1C1E7B2F11";
constexpr const char* kLockedRuntimeID = "5A4B0E9C-2E57-4C1B-8D55-0E1E4A9D3C22";

// Returns the CleanupRemovalFailure thrown by body; another Error or no throw at all records a
// test failure and yields nullopt, so callers ASSERT_TRUE on the result. Exceptions not caught
// here pass through.
std::optional<CleanupRemovalFailure> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const CleanupRemovalFailure& failure) {
        return failure;
    } catch (const Error& error) {
        ADD_FAILURE() << "not a removal failure: " << error.domain() << " " << error.code() << " " << error.description();
        return std::nullopt;
    }
    ADD_FAILURE() << "no error";
    return std::nullopt;
}

// A Mac root on ext4 with a home, the user's Trash, a container cache, simulator runtimes and an
// application with optional language folders; stand-ins for xcrun, codesign and osascript.
class CleanupRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_SCRATCH(scratch);
        // Italian is preferred, so the error descriptions checked in SimulatorRuntimeFailures are
        // the Italian texts.
        L10n::setPreferredLanguagesOverride({"it"});
        mac = scratch / "mac";
        fs::create_directories(mac);
        // The Mac root is installed before MacRoot::current() is asked for the home, so the home
        // lies under the scratch root; .Trash has to exist for moves to the Trash.
        macRoot.emplace(mac);
        home = MacRoot::current().home();
        fs::create_directories(home + "/.Trash");
        // Desktop holds most of the plain files the tests remove.
        fs::create_directories(home + "/Desktop");

        const std::string tools = scratch / "tools";
        fs::create_directories(tools);
        // Dispatches on the first three arguments: the runtime list prints runtimes.json, a delete
        // exits with the status written in delete-status (0 without the file), and anything else
        // exits 64.
        xcrun.emplace(tools, "xcrun",
                      "case \"$1 $2 $3\" in\n"
                      "  'simctl runtime list') cat " + shellQuoted(tools + "/runtimes.json") + " ;;\n"
                      "  'simctl runtime delete') exit \"$(cat " + shellQuoted(tools + "/delete-status") + " 2>/dev/null || echo 0)\" ;;\n"
                      "  *) exit 64 ;;\n"
                      "esac");
        // Verifies `codesign-passes` times (unlimited without the file), then fails.
        codesign.emplace(tools, "codesign",
                         "count=" + shellQuoted(tools + "/codesign-count") + "\n"
                         "n=$(( $(cat \"$count\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$count\"\n"
                         "limit=$(cat " + shellQuoted(tools + "/codesign-passes") + " 2>/dev/null || echo 1000000)\n"
                         "[ $n -le $limit ]");
        osascript.emplace(scratch / "osascript", scratch / "sandbox");
        auto overrides = osascript->toolOverrides();
        overrides["/usr/bin/xcrun"] = xcrun->path();
        overrides["/usr/bin/codesign"] = codesign->path();
        toolOverrides.emplace(overrides);
        this->tools = tools;

        // One runtime under a Volumes mount, one directly in Profiles; runtimes.json gives their
        // bundle paths without the scratch prefix, and the removal test expects the delete for
        // runtimeBundle to use kRuntimeID.
        runtimeBundle = mac + "/Library/Developer/CoreSimulator/Volumes/iOS_21F79/Library/Developer/CoreSimulator/"
                              "Profiles/Runtimes/iOS 17.5.simruntime";
        lockedBundle = mac + "/Library/Developer/CoreSimulator/Profiles/Runtimes/watchOS 10.5.simruntime";
        // Writing a file inside each bundle creates the bundle folders.
        write(runtimeBundle + "/Contents/Info.plist");
        write(lockedBundle + "/Contents/Info.plist");
        // Keyed by identifier; each entry gives the bundle path and whether it may be deleted. The
        // tvOS bundle made in SimulatorRuntimeFailures has no entry.
        write(tools + "/runtimes.json",
              std::string("{\"") + kRuntimeID + "\": {\"identifier\": \"" + kRuntimeID +
                  "\", \"runtimeBundlePath\": \"/Library/Developer/CoreSimulator/Volumes/iOS_21F79/Library/Developer/"
                  "CoreSimulator/Profiles/Runtimes/iOS 17.5.simruntime\", \"deletable\": true},"
                  " \"" + kLockedRuntimeID + "\": {\"identifier\": \"" + kLockedRuntimeID +
                  "\", \"runtimeBundlePath\": \"/Library/Developer/CoreSimulator/Profiles/Runtimes/watchOS 10.5.simruntime\","
                  " \"deletable\": false}}");

        DiskScanner::Dependencies dependencies;
        // Captures this, so the running list is read at each call and a test may set running after
        // SetUp.
        dependencies.runningApplications = [this] { return running; };
        scanner.emplace(std::move(dependencies));
    }
    // Clears the language override so later tests do not inherit it.
    void TearDown() override { L10n::clearPreferredLanguagesOverride(); }

    // The scan's state: every path eligible (or as given), anchored where it lies now as the
    // scan anchors it (simulator runtimes go through the developer tools instead), plus the
    // user-cache plans.
    void admit(const std::vector<std::string>& paths, bool eligible = true) {
        for (const auto& path : paths) {
            state.cleanupRemovalEligibility[path] = eligible;
            // Runtime bundles get an eligibility flag only, never an anchor.
            if (lowercasePathExtension(path) == "simruntime") continue;
            // A path for which make returns nothing is admitted as eligible without an anchor.
            if (auto anchor = CleanupRemovalAnchors::make(MacRoot::current(), path)) {
                state.cleanupRemovalAnchors[path] = std::move(*anchor);
            }
        }
        // Pushes all of state, including what earlier admit, cacheEntry and languageFolders calls
        // added; a change made to state after this needs another push, as in
        // RefusedRequestsChangeNothing.
        DiskScannerRemovalTesting::setCleanupState(*scanner, state);
    }
    CleanupCacheLocations::Location container() {
        // Only the sandboxed application cache of com.example.Editor is used; its folder is
        // created so entries can be written in it. If none is listed, the test fails and a default
        // Location is returned.
        for (const auto& location : CleanupCacheLocations::locations(home, std::nullopt, {"com.example.Editor"})) {
            if (location.origin == CleanupCacheLocations::Origin::sandboxedApplicationCache) {
                fs::create_directories(location.url);
                return location;
            }
        }
        ADD_FAILURE() << "no container location";
        return {};
    }
    // A user-cache entry with its plan in the scan state; returns the row path.
    std::string cacheEntry(const std::string& name) {
        const auto location = container();
        // The entry is a folder holding one blob file.
        write(location.url + "/" + name + "/blob", "cache");
        // The plan is scanned after the blob is written, so later changes to the entry differ from
        // what the plan recorded.
        const UserCacheCleanup::Scan scan = UserCacheCleanup::scan(location, home);
        // Normalised with P; the check below expects the scan's plans to be keyed by this form.
        const std::string row = P(location.url + "/" + name);
        EXPECT_TRUE(scan.plans.contains(row)) << row;
        state.userCachePlans.insert(scan.plans.begin(), scan.plans.end());
        admit({row});
        return row;
    }
    // An application with optional "de" and "fr" folders; their records join the scan state.
    std::vector<ApplicationLanguageResource> languageFolders(const std::string& name) {
        testing::ApplicationBundleLayout layout;
        layout.developmentRegion = "en";
        layout.languages = {"en", "de", "fr"};
        layout.optionalLanguages = {"de", "fr"};
        const std::string app = testing::makeApplicationBundle(mac + "/Applications/" + name, layout);
        // With Italian preferred, the check below expects both de and fr to come back optional and
        // unprotected.
        const auto report = ApplicationLanguageResources::read(app, {"it"}, 256, 100000);
        std::vector<ApplicationLanguageResource> optional;
        for (const auto& resource : report.resources) {
            if (resource.isOptional && !resource.isProtectedLanguage) {
                // Records are keyed by folder url in the scan state.
                state.cleanupLanguageResources[resource.url] = resource;
                optional.push_back(resource);
            }
        }
        EXPECT_EQ(optional.size(), 2u);
        return optional;
    }
    // Purely lexical: removes . and .. components and duplicate separators without touching the
    // disk.
    static std::string P(const std::string& path) { return fs::path(path).lexically_normal().string(); }
    std::string inTrash(const std::string& name) const { return home + "/.Trash/" + name; }
    // The cleanup part of a fresh snapshot, read after each removal to see what changed.
    DiskScanner::CleanupState current() const { return scanner->stateSnapshot().cleanup; }

    // Members are destroyed in reverse order, so the scanner, tool overrides and Mac root go
    // before the scratch tree.
    testing::ScratchFileSystem scratch{"corvane-cleanup-removal"};
    std::string mac, home, tools, runtimeBundle, lockedBundle;
    std::optional<testing::ScopedMacRoot> macRoot;
    std::optional<testing::FakeTool> xcrun, codesign;
    std::optional<testing::FakeOsascript> osascript;
    std::optional<ScopedToolOverrides> toolOverrides;
    // Executable paths the scanner's runningApplications dependency reports as running.
    std::vector<std::string> running;
    DiskScanner::CleanupState state;
    std::optional<DiskScanner> scanner;
};

TEST_F(CleanupRemovalTest, RefusedRequestsChangeNothing) {
    // Every case requests a valid cache row and a valid file alongside one path that must be
    // refused; the whole request fails before either valid path is touched.
    const std::string cache = cacheEntry("Thumbnails");
    const std::string plain = write(home + "/Desktop/notes.txt");
    const std::string speech = MacRoot::current().path("/Library/Caches/SiriTTS");
    write(speech + "/voice-real/data");
    // voice is a directory link to voice-real inside the speech cache.
    fs::create_directory_symlink(speech + "/voice-real", speech + "/voice");
    const std::string installer = home + "/Downloads/Setup.dmg";  // listed as an installer, now gone
    const std::string simulatorCache = mac + "/Library/Developer/CoreSimulator/Caches/dyld";
    write(simulatorCache + "/map");
    admit({plain, speech, speech + "/voice", installer, simulatorCache});
    // Listed in the scan but marked not eligible.
    admit({home + "/Desktop/off"}, false);
    // Inserted after admit, so the state is pushed again.
    state.cleanupInstallerPaths.insert(installer);
    DiskScannerRemovalTesting::setCleanupState(*scanner, state);

    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a relative path", {cache, plain, "Desktop/notes.txt"}},
        {"the simulator cache root", {cache, plain, simulatorCache}},
        {"never listed", {cache, plain, home + "/Desktop/elsewhere"}},
        {"listed as not removable", {cache, plain, home + "/Desktop/off"}},
        {"the speech cache itself", {cache, plain, speech}},
        {"a speech entry no longer allowed", {cache, plain, speech + "/voice"}},
        {"an installer that changed", {cache, plain, installer}},
    };
    const Tree before = treeOf(mac);
    const DiskScanner::CleanupState stateBefore = current();
    for (const auto& [name, requested] : cases) {
        const std::vector<std::string>& paths = requested;
        const auto error = thrownBy([&] { scanner->removeCleanupItems(paths); });
        // Each refusal is a plain Error with fileWriteNoPermission, not a CleanupRemovalFailure.
        EXPECT_TRUE(error->is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission)) << name;
        EXPECT_EQ(dynamic_cast<const CleanupRemovalFailure*>(error.get()), nullptr) << name;
    }
    // Nothing moved, the cache plan was not used up, eligibility is unchanged and no administrator
    // script ran.
    EXPECT_EQ(treeOf(mac), before);
    EXPECT_EQ(current().userCachePlans, stateBefore.userCachePlans);
    EXPECT_EQ(current().cleanupRemovalEligibility, stateBefore.cleanupRemovalEligibility);
    EXPECT_TRUE(osascript->scripts().empty());

    // An empty request succeeds with an empty result.
    EXPECT_EQ(scanner->removeCleanupItems({}), CleanupRemovalResult{});
}

TEST_F(CleanupRemovalTest, RemovesEachKindAndCountsIt) {
    const std::string cache = cacheEntry("Previews");
    const std::string file = write(home + "/Desktop/old.log", "log");
    const std::string gone = home + "/Desktop/gone";
    const std::string dangling = home + "/Desktop/dangling";
    fs::create_symlink(home + "/nowhere", dangling);
    const std::string trashItem = write(inTrash("old.zip"), "zip");
    admit({file, gone, dangling, trashItem, runtimeBundle});

    // The second path normalises to file; the result below lists file once.
    const CleanupRemovalResult removed = scanner->removeCleanupItems(
        {file, home + "/Desktop/sub/../old.log", gone, dangling, trashItem, runtimeBundle, cache});

    // file, dangling and cache are moved to the Trash; trashItem, already in the Trash, is removed
    // in place; the runtime goes through xcrun; gone is listed but not among the changed paths.
    EXPECT_EQ(removed, removalResult(3, 1, 1, {file, gone, dangling, trashItem, runtimeBundle, cache},
                                     {file, dangling, trashItem, runtimeBundle, cache}));
    EXPECT_EQ(testing::readFile(inTrash("old.log")), "log");
    EXPECT_TRUE(fs::is_symlink(inTrash("dangling")));  // a link whose target is gone is moved, not skipped
    EXPECT_FALSE(exists(dangling));
    EXPECT_FALSE(exists(trashItem));
    // The cache entry lands in the Trash under its own name, content intact.
    EXPECT_EQ(testing::readFile(inTrash("Previews/blob")), "cache");
    EXPECT_TRUE(namesIn(container().url).empty());  // entry and recovery folder gone
    const auto calls = xcrun->calls();
    ASSERT_FALSE(calls.empty());
    // The last xcrun call deletes runtimeBundle by the identifier runtimes.json gives it.
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"simctl", "runtime", "delete", kRuntimeID}));

    // The plan is used up; every other path stays eligible.
    const auto after = current();
    EXPECT_FALSE(after.userCachePlans.contains(cache));
    EXPECT_FALSE(after.cleanupRemovalEligibility.at(cache));
    EXPECT_TRUE(after.cleanupRemovalEligibility.at(file));
    // With its plan used up the cache row is refused like any ineligible path.
    const auto again = thrownBy([&] { scanner->removeCleanupItems({cache}); });
    EXPECT_TRUE(again->is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission));
}

TEST_F(CleanupRemovalTest, AFailureAtTheThirdOfFivePathsKeepsWhatWasDone) {
    if (!scratch.canSetImmutable()) GTEST_SKIP() << "needs root and a file system that takes chattr +i (an immutable file)";
    std::vector<std::string> paths;
    // Each item sits in its own folder, so the immutable flag on folder 3 blocks only the third
    // move.
    for (int i = 1; i <= 5; ++i) paths.push_back(write(home + "/Desktop/" + std::to_string(i) + "/item"));
    ASSERT_TRUE(shell("chattr +i " + shellQuoted(home + "/Desktop/3")));
    admit(paths);
    const auto failure = failureOf([&] { scanner->removeCleanupItems(paths); });
    // The flag is lifted before any assertion can end the test, so the scratch tree stays
    // removable.
    shell("chattr -i " + shellQuoted(home + "/Desktop/3"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->underlyingError().is(kPOSIXErrorDomain, EPERM)) << failure->description();
    // Two trashed; the third is the failed path and belongs to neither list; the fourth and fifth
    // are not tried.
    CleanupRemovalResult partial = removalResult(2, 0, 0, {paths[0], paths[1]}, {paths[0], paths[1]});
    partial.notTriedPaths = {paths[3], paths[4]};
    EXPECT_EQ(failure->partialResult(), partial);
    EXPECT_EQ(failure->failedPath(), paths[2]);
    // Items 3 to 5 stay in place.
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(exists(paths[i])) << paths[i];
}

TEST_F(CleanupRemovalTest, TrashItemsNeedAdministratorRightsOnlyDirectlyInTheTrash) {
    if (!scratch.canSetImmutable()) GTEST_SKIP() << "needs root and a file system that takes chattr +i (an immutable file)";
    const std::string direct = write(inTrash("Locked/file"));
    const std::string deeper = write(inTrash("Folder/Locked/file"));
    ASSERT_TRUE(shell("chattr +i " + shellQuoted(direct)));
    ASSERT_TRUE(shell("chattr +i " + shellQuoted(deeper)));
    // Locked sits directly in the Trash, Folder/Locked one level deeper; both hold an immutable
    // file.
    admit({inTrash("Locked"), inTrash("Folder/Locked")});
    // The "administrator" lifts the flag; the plain deletion could not.
    osascript->setPromptHook("chattr -i " + shellQuoted(direct));

    // Deleting Locked goes through one administrator script whose hook lifts the flag, and it
    // counts as one deletion.
    EXPECT_EQ(scanner->removeCleanupItems({inTrash("Locked")}),
              removalResult(0, 1, 0, {inTrash("Locked")}, {inTrash("Locked")}));
    EXPECT_FALSE(exists(inTrash("Locked")));
    EXPECT_EQ(osascript->scripts().size(), 1u);

    // One level deeper no script runs: the EPERM comes back with an empty partial result and the
    // script count stays at one.
    const auto failure = failureOf([&] { scanner->removeCleanupItems({inTrash("Folder/Locked")}); });
    // Lifted before the assertions so the scratch tree stays removable.
    shell("chattr -i " + shellQuoted(deeper));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->underlyingError().is(kPOSIXErrorDomain, EPERM));
    EXPECT_EQ(failure->partialResult(), CleanupRemovalResult{});
    EXPECT_EQ(osascript->scripts().size(), 1u);
    EXPECT_TRUE(exists(deeper));
}

TEST_F(CleanupRemovalTest, SimulatorRuntimeFailures) {
    const std::string unregistered = mac + "/Library/Developer/CoreSimulator/Profiles/Runtimes/tvOS 9.simruntime";
    write(unregistered + "/Contents/Info.plist");
    admit({runtimeBundle, lockedBundle, unregistered});
    // Every delete through the fake xcrun now exits with status 3.
    write(tools + "/delete-status", "3");
    struct Case {
        std::string path;
        std::int64_t code;
        std::string description;
    };
    // Code 1 for a runtime marked not deletable, 3 with the exit status in the text for a
    // registered runtime whose delete fails, 2 for a bundle runtimes.json does not list.
    const Case cases[] = {
        {lockedBundle, 1, "Xcode segnala che questo runtime non può essere rimosso."},
        {runtimeBundle, 3, "Xcode non è riuscito a rimuovere il runtime del simulatore. Codice di errore: 3."},
        {unregistered, 2, "Il runtime non risulta più registrato in Xcode. Ripeti la scansione prima di rimuoverlo."},
    };
    for (const auto& c : cases) {
        const auto failure = failureOf([&] { scanner->removeCleanupItems({c.path}); });
        ASSERT_TRUE(failure) << c.path;
        EXPECT_EQ(failure->underlyingError().domain(), "Corvane.CoreSimulator");
        EXPECT_EQ(failure->underlyingError().code(), c.code);
        EXPECT_EQ(failure->underlyingError().description(), c.description);
        // Each request holds one path, so the partial result is empty and the bundle stays.
        EXPECT_EQ(failure->partialResult(), CleanupRemovalResult{});
        EXPECT_TRUE(exists(c.path));
    }
}

TEST_F(CleanupRemovalTest, ACacheChangedAfterTheScanIsRefusedAndNothingMoves) {
    const std::string file = write(home + "/Desktop/keep.txt");
    admit({file});
    // Each change is made after cacheEntry has scanned the entry, so the entry no longer matches
    // its plan.
    const std::pair<std::string, std::function<void(const std::string& entry)>> changes[] = {
        {"a file touched", [](const std::string& entry) { write(entry + "/blob", "changed"); }},
        {"a file added", [](const std::string& entry) { write(entry + "/added-later", "new"); }},
        {"a hard link added", [&](const std::string& entry) { fs::create_hard_link(file, entry + "/linked"); }},
        {"an access list added",
         [](const std::string& entry) { ASSERT_TRUE(shell("setfacl -m u:65534:rwx " + shellQuoted(entry))); }},
    };
    int index = 0;
    for (const auto& [name, change] : changes) {
        // A new entry name each round; earlier entries and their plans stay in place.
        const std::string cache = cacheEntry("Index" + std::to_string(index++));
        change(cache);
        const Tree before = treeOf(mac);
        // The valid file comes first, yet the tree is unchanged: the cache is checked before
        // anything moves.
        const auto error = thrownBy([&] { scanner->removeCleanupItems({file, cache}); });
        // Corvane.UserCache code 1, a plain Error rather than a CleanupRemovalFailure.
        EXPECT_EQ(error->domain(), "Corvane.UserCache") << name;
        EXPECT_EQ(error->code(), 1) << name;
        EXPECT_EQ(dynamic_cast<const CleanupRemovalFailure*>(error.get()), nullptr) << name;
        EXPECT_EQ(treeOf(mac), before) << name;
        EXPECT_TRUE(current().userCachePlans.contains(cache)) << name;  // checked before being used up
    }
}

TEST_F(CleanupRemovalTest, AFailingTrashMovePutsTheCacheEntryBack) {
    const std::string cache = cacheEntry("Snapshots");
    const std::string file = write(home + "/Desktop/first.txt");
    admit({file});
    const Tree cacheBefore = treeOf(container().url);
    // Only trash is replaced; it throws EIO, so moving the cache entry fails after the file has
    // been trashed.
    UserCacheCleanup::Operations failing;
    failing.trash = [](const std::string&) { throw Error::posix(EIO); };
    const auto failure = failureOf([&] { scanner->removeCleanupItems({file, cache}, &failing); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->underlyingError().is(kPOSIXErrorDomain, EIO));
    // One trashed path; the cache entry is among the changed paths though it is not counted or
    // listed as handled.
    EXPECT_EQ(failure->partialResult(), removalResult(1, 0, 0, {file}, {file, cache}));
    EXPECT_EQ(treeOf(container().url), cacheBefore);  // back in place, no recovery folder left
    // The plan is used up and the row made ineligible even though the entry was put back.
    EXPECT_FALSE(current().userCachePlans.contains(cache));
    EXPECT_FALSE(current().cleanupRemovalEligibility.at(cache));
}

TEST_F(CleanupRemovalTest, LanguageFoldersGoLast) {
    const auto folders = languageFolders("Editor.app");
    const std::string file = write(home + "/Desktop/a.txt");
    admit({file, folders[0].url});

    // Requested first, the language folder is still handled after the file, as the order of both
    // lists shows.
    const CleanupRemovalResult removed = scanner->removeCleanupItems({folders[0].url, file});
    EXPECT_EQ(removed, removalResult(2, 0, 0, {file, folders[0].url}, {file, folders[0].url}));
    EXPECT_FALSE(exists(folders[0].url));
    EXPECT_TRUE(exists(inTrash(fs::path(folders[0].url).filename().string())));
    // The other optional folder, not requested, stays.
    EXPECT_TRUE(exists(folders[1].url));
}

TEST_F(CleanupRemovalTest, ARunningApplicationStopsTheRequestButUsesUpItsCachePlans) {
    const auto folders = languageFolders("Editor.app");
    const std::string cache = cacheEntry("Renders");
    const std::string file = write(home + "/Desktop/a.txt");
    admit({file, folders[0].url});
    // An executable inside the application that owns the folder makes the language removal fail.
    running = {folders[0].applicationURL + "/Contents/MacOS/App"};
    const Tree before = treeOf(mac);
    // The file comes first in the request, yet nothing moves: the running application stops the
    // whole request before the batch.
    const auto error = thrownBy([&] { scanner->removeCleanupItems({file, cache, folders[0].url}); });
    EXPECT_EQ(error->domain(), ApplicationLanguageRemoval::Failure::kDomain);
    EXPECT_EQ(dynamic_cast<const CleanupRemovalFailure*>(error.get()), nullptr);
    EXPECT_EQ(treeOf(mac), before);
    // The cache plan is still used up and the row made ineligible.
    EXPECT_FALSE(current().userCachePlans.contains(cache));
    EXPECT_FALSE(current().cleanupRemovalEligibility.at(cache));
}

// The language folders come after the batch: one the batch never reached is listed as not tried.
TEST_F(CleanupRemovalTest, ABatchStoppedBeforeTheLanguageFoldersListsThemAsNotTried) {
    const auto folders = languageFolders("Editor.app");
    const std::string first = write(home + "/Desktop/a.txt");
    const std::string changed = write(home + "/Desktop/b.txt");
    const std::string last = write(home + "/Desktop/c.txt");
    admit({first, changed, last, folders[0].url});
    // Replaced after admit, so the row no longer matches what the scan recorded.
    fs::remove(changed);
    fs::create_directories(changed + "/x");  // a folder where the scan saw a file: the row is refused
    const auto failure = failureOf([&] { scanner->removeCleanupItems({first, changed, last, folders[0].url}); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failedPath(), changed);
    // first is trashed; changed is the failed path; last and the language folder are not tried.
    CleanupRemovalResult partial = removalResult(1, 0, 0, {first}, {first});
    partial.notTriedPaths = {last, folders[0].url};
    EXPECT_EQ(failure->partialResult(), partial);
    EXPECT_TRUE(exists(last));
    EXPECT_TRUE(exists(folders[0].url));
}

TEST_F(CleanupRemovalTest, ALanguageFailureAfterTheBatchCarriesTheBatch) {
    const auto folders = languageFolders("Editor.app");
    const std::string file = write(home + "/Desktop/a.txt");
    admit({file, folders[0].url});
    write(tools + "/codesign-passes", "1");  // the first check passes, the one before moving fails
    const auto failure = failureOf([&] { scanner->removeCleanupItems({file, folders[0].url}); });
    ASSERT_TRUE(failure);
    // The underlying error is the language failure itself, not wrapped further.
    const auto* language = dynamic_cast<const ApplicationLanguageRemoval::Failure*>(&failure->underlyingError());
    ASSERT_NE(language, nullptr) << failure->underlyingError().description();
    EXPECT_EQ(language->kind(), ApplicationLanguageRemoval::FailureCode::signatureInvalid);
    // The partial result holds only the batch's trashed file; the folder stays.
    EXPECT_EQ(failure->partialResult(), removalResult(1, 0, 0, {file}, {file}));
    EXPECT_TRUE(exists(folders[0].url));
}

}  // namespace cleanupremovaltests
}  // namespace cleanupRemovalTests
}  // namespace
}  // namespace corvane
