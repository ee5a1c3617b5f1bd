// Launch agents and daemons on a temporary Mac root (and systemd units on host fixtures): the
// scan and its order, disabling into the store and back, the removal guard, one prompt for
// the machine-wide items, and two same-named items that both reach the Trash.
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/LaunchItems.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/PropertyList.h"
#include "Startup/StartupTestSupport.h"
#include "Startup/SystemdHost.h"
#include "Support/DropPrivileges.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/FolderTree.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeOsascript;
using testing::FakeTool;
using testing::readFile;
using testing::RecordingRunner;
using testing::TempDir;
using testing::TemporaryMac;

// Serialises a dictionary as an XML property list, or as a binary one when asked. The fixture
// writes /Library/LaunchAgents/alpha.plist in binary form, so the scan is shown to read both
// encodings alike.
std::string plist(const PlistValue::Dictionary& dictionary, bool binary = false) {
    return binary ? PropertyList::toBinary(dictionary) : PropertyList::toXML(dictionary);
}

// Builds an engine on the Mac layout of the temporary home. The runner defaults to the real
// command runner, so it starts the fake tools installed with ScopedToolOverrides. Tests that must
// prove nothing ran pass a RecordingRunner instead. The getuid value is what the expected
// "gui/<uid>" launchctl domain is built from, and language "it" is why every domain name and
// message expected below is Italian.
LaunchItems launchItems(const TemporaryMac& mac, CommandRunnerFunction runner = defaultCommandRunner()) {
    LaunchItems::Dependencies d;
    d.runner = std::move(runner);
    d.home = mac.home();
    // The tests that make anchors by hand call the same MacRoot::current(), so those anchors and
    // the engine share one root.
    d.root = MacRoot::current();
    d.layout = LaunchItemsLayout::mac(mac.home(), d.root);
    d.userID = ::getuid();
    d.language = "it";
    return LaunchItems(std::move(d));
}

// The Mac of the scan and guard tests.
struct LaunchMac {
    // Each file covers one scan rule. b.plist names an application's program and declares Disabled
    // as a boolean. Alpha.plist has a label and no program. args.plist has an empty label, an
    // empty argument list and Disabled as a string. UPPER.PLIST and .hidden.plist must not be
    // listed. alpha.plist is binary with both Program and ProgramArguments, zeta.plist is no
    // property list at all, and old.plist sits in the store of disabled agents.
    LaunchMac() {
        mac.write("/Applications/Beta.app/Contents/Info.plist",
                  plist({{"CFBundleName", "Beta"}, {"CFBundlePackageType", "APPL"}}));
        mac.write("/Applications/Beta.app/Contents/MacOS/Beta", "exe", 0755);
        mac.write("~/Library/LaunchAgents/b.plist",
                  plist({{"Label", "com.b"}, {"Program", "/Applications/Beta.app/Contents/MacOS/Beta"},
                         {"Disabled", true}}));
        mac.write("~/Library/LaunchAgents/Alpha.plist", plist({{"Label", "x"}}));
        mac.write("~/Library/LaunchAgents/args.plist",
                  plist({{"Label", ""}, {"ProgramArguments", PlistValue::Array{}}, {"Disabled", "yes"}}));
        mac.write("~/Library/LaunchAgents/UPPER.PLIST", plist({{"Label", "upper"}}));
        mac.write("~/Library/LaunchAgents/.hidden.plist", plist({{"Label", "hidden"}}));
        mac.write("/Library/LaunchAgents/alpha.plist",
                  plist({{"Program", "/usr/bin/a"}, {"ProgramArguments", PlistValue::Array{"/usr/bin/b"}}}, true));
        mac.write("/Library/LaunchDaemons/zeta.plist", "not a property list");
        mac.write("~/Library/Application Support/Corvane/DisabledLaunchAgents/old.plist",
                  plist({{"ProgramArguments", PlistValue::Array{"/usr/bin/old", "-x"}}}));
        // The Trash is made here for the removal tests, which look at what lands in it.
        fs::create_directories(mac.home() + "/.Trash");
    }
    TemporaryMac mac;
};

TEST(LaunchItems, TheScanListsTheFourFoldersSortedByName) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    const auto items = launchItems(mac).scan();
    // The fields compared for each row. declaredDisabled is the Disabled value as written in the
    // record, kept apart from isEnabled: Beta declares true and is still enabled, while the string
    // "yes" of args.plist gives nullopt.
    struct Row {
        std::string name, domain, label;
        std::optional<std::string> program;
        bool enabled;
        std::optional<bool> declaredDisabled;
    };
    // The rows are sorted by display name without regard to case, and "Alpha.plist" comes before
    // its lower-case twin. Beta is listed under its application's name and sorts as "Beta". A
    // label missing from a file is the file name without its extension ("alpha", "zeta", "old").
    // When both Program and ProgramArguments are present, the row shows Program ("/usr/bin/a", not
    // "/usr/bin/b"); otherwise the program is the first argument ("/usr/bin/old"). Folders map to
    // domains: user agents "Utente", /Library/LaunchAgents "Sistema", daemons "Daemon", the store
    // "Disabilitato".
    const std::vector<Row> expected = {
        {"Alpha.plist", "Utente", "x", std::nullopt, true, std::nullopt},
        {"alpha.plist", "Sistema", "alpha", "/usr/bin/a", true, std::nullopt},
        {"args.plist", "Utente", "", std::nullopt, true, std::nullopt},
        {"Beta", "Utente", "com.b", "/Applications/Beta.app/Contents/MacOS/Beta", true, true},
        {"old.plist", "Disabilitato", "old", "/usr/bin/old", false, std::nullopt},
        {"zeta.plist", "Daemon", "zeta", std::nullopt, true, std::nullopt},
    };
    // ASSERT rather than EXPECT, because the loop below indexes the items by the expected
    // positions.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        // name() is the display name: the application's name for Beta, the file name for the
        // others.
        EXPECT_EQ(items[i].name(), expected[i].name);
        EXPECT_EQ(items[i].domain, expected[i].domain);
        EXPECT_EQ(items[i].label, expected[i].label);
        EXPECT_EQ(items[i].program, expected[i].program);
        EXPECT_EQ(items[i].isEnabled, expected[i].enabled);
        EXPECT_EQ(items[i].declaredDisabled, expected[i].declaredDisabled);
    }
    // Only a stored item has an original path: the user agents folder joined with its file name,
    // the place that switching it back on returns it to.
    EXPECT_EQ(items[4].originalPath, mac.home() + "/Library/LaunchAgents/old.plist");
    EXPECT_EQ(items[0].originalPath, std::nullopt);
    // mac.host maps a path of the temporary Mac to where it lies on this machine; a daemon's row
    // keeps that host path.
    EXPECT_EQ(items[5].path, mac.host("/Library/LaunchDaemons/zeta.plist")) << "the path as listed";
}

TEST(LaunchItems, DisablingMovesAUserAgentIntoTheStoreAndEnablingBringsItBack) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    TempDir tools("corvane-launchctl");
    FakeTool launchctl(tools.path(), "launchctl", "exit 0");
    ScopedToolOverrides overrides({{"/bin/launchctl", launchctl.path()}});
    const LaunchItems engine = launchItems(mac);
    // Rescans on every lookup, since each switch moves the file and changes the item's path and
    // domain.
    const auto find = [&](const std::string& name) {
        for (const auto& item : engine.scan()) {
            if (item.name() == name) return item;
        }
        throw std::runtime_error("no " + name);
    };
    // The launchctl domain of the user's GUI session, which the expected calls for user agents
    // name.
    const std::string uid = "gui/" + std::to_string(::getuid());
    const std::string agent = mac.home() + "/Library/LaunchAgents/b.plist";
    const std::string stored = mac.home() + "/Library/Application Support/Corvane/DisabledLaunchAgents/b.plist";

    // A default-constructed outcome is a switch that moved the file and whose launchctl call
    // succeeded.
    const StartupSwitchOutcome switched;
    EXPECT_EQ(engine.setEnabled(find("Beta"), false), switched);
    EXPECT_FALSE(fs::exists(agent));
    EXPECT_TRUE(fs::exists(stored));
    const StartupItem disabled = find("Beta");
    EXPECT_EQ(disabled.domain, "Disabilitato");
    EXPECT_FALSE(disabled.isEnabled);
    EXPECT_EQ(engine.setEnabled(disabled, true), switched);
    EXPECT_TRUE(fs::exists(agent));
    EXPECT_FALSE(fs::exists(stored));
    // Both calls name the agent's place in LaunchAgents, never the store. It is booted out before
    // it leaves and bootstrapped after it is back.
    const std::vector<std::vector<std::string>> expected = {{"bootout", uid, agent}, {"bootstrap", uid, agent}};
    EXPECT_EQ(launchctl.calls(), expected);

    // Machine-wide items, and an item already in the asked state, are left alone, and the
    // answer says nothing moved.
    const StartupSwitchOutcome unchanged{StartupSwitchOutcome::Kind::unchanged};
    EXPECT_EQ(engine.setEnabled(find("alpha.plist"), false), unchanged);
    EXPECT_EQ(engine.setEnabled(find("zeta.plist"), false), unchanged);
    EXPECT_EQ(engine.setEnabled(find("Beta"), true), unchanged);
    // An item whose path is not inside the folder its record belongs to is answered as unchanged
    // and is not moved.
    StartupItem elsewhere = find("Beta");
    elsewhere.path = mac.home() + "/Library/b.plist";  // not where its record's folder is
    EXPECT_EQ(engine.setEnabled(elsewhere, false), unchanged);
    EXPECT_TRUE(fs::exists(agent));
    // Still only the two calls of the first switch pair: none of the four no-op requests reached
    // launchctl.
    EXPECT_EQ(launchctl.calls().size(), 2U);

    // A file of the same name in the store: nothing is stopped, nothing moves.
    mac.write("~/Library/Application Support/Corvane/DisabledLaunchAgents/b.plist", "already here");
    // The name check in the store runs before bootout. The collision therefore throws EEXIST while
    // the agent is still loaded and in place, and the stored file keeps its contents.
    try {
        engine.setEnabled(find("Beta"), false);
        FAIL() << "no error";
    } catch (const fsx::SystemError& error) {
        EXPECT_EQ(error.errnoValue(), EEXIST);
    }
    EXPECT_TRUE(fs::exists(agent));
    EXPECT_EQ(readFile(stored), "already here");
    EXPECT_EQ(launchctl.calls().size(), 2U) << "the agent was not stopped";
}

// An agent switched back on whose start launchctl refuses is in place, and the answer carries
// the refusal's status instead of reading as started.
TEST(LaunchItems, AnAgentBackInPlaceThatLaunchctlDoesNotStartSaysSo) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    TempDir tools("corvane-launchctl");
    // The fake exits 5 only for bootstrap, so the switch off succeeds and only the switch back on
    // fails to start.
    FakeTool launchctl(tools.path(), "launchctl", "[ \"$1\" = bootstrap ] && exit 5\nexit 0");
    ScopedToolOverrides overrides({{"/bin/launchctl", launchctl.path()}});
    const LaunchItems engine = launchItems(mac);
    const auto find = [&](const std::string& name) {
        for (const auto& item : engine.scan()) {
            if (item.name() == name) return item;
        }
        throw std::runtime_error("no " + name);
    };
    EXPECT_EQ(engine.setEnabled(find("Beta"), false), StartupSwitchOutcome{});
    const StartupSwitchOutcome notStarted{StartupSwitchOutcome::Kind::notStarted, 5};
    // The outcome carries status 5 from the refused bootstrap, yet the file has been moved back.
    EXPECT_EQ(engine.setEnabled(find("Beta"), true), notStarted);
    EXPECT_TRUE(fs::exists(mac.home() + "/Library/LaunchAgents/b.plist"));
    EXPECT_EQ(launchctl.calls().size(), 2U);
}

// The store of disabled agents is one of Corvane's own folders, reached with no link on the way:
// a link in its place or above it (the owner's own, to another folder of her Mac) refuses the
// switch before the agent is stopped, and nothing moves.
TEST(LaunchItems, TheStoreIsReachedWithNoLinkOnTheWay) {
    // One pass puts the link in place of the Corvane folder; the other puts it in place of the
    // store itself.
    const std::vector<std::string> linked{"~/Library/Application Support/Corvane",
                                          "~/Library/Application Support/Corvane/DisabledLaunchAgents"};
    for (const std::string& at : linked) {
        SCOPED_TRACE(at);
        LaunchMac fixture;
        const auto& mac = fixture.mac;
        const std::string elsewhere = mac.home() + "/Elsewhere";
        fs::create_directories(elsewhere);
        // substr(1) drops the leading "~", so the path hangs off the temporary home.
        const std::string path = mac.home() + at.substr(1);
        // Removing the Corvane folder also removes old.plist from the store. Beta is still found,
        // because it lives in LaunchAgents.
        fs::remove_all(path);
        fs::create_directory_symlink(elsewhere, path);
        TempDir tools("corvane-launchctl");
        FakeTool launchctl(tools.path(), "launchctl", "exit 0");
        ScopedToolOverrides overrides({{"/bin/launchctl", launchctl.path()}});
        const LaunchItems engine = launchItems(mac);
        std::optional<StartupItem> beta;
        for (const auto& item : engine.scan()) {
            if (item.name() == "Beta") beta = item;
        }
        ASSERT_TRUE(beta);
        try {
            engine.setEnabled(*beta, false);
            // ADD_FAILURE rather than FAIL, because FAIL returns from the whole test and would
            // skip the checks below and the second pass.
            ADD_FAILURE() << "no error";
        } catch (const fsx::SystemError& error) {
            // Both link positions must give ELOOP, before launchctl or any move.
            EXPECT_EQ(error.errnoValue(), ELOOP);
        }
        EXPECT_TRUE(fs::exists(mac.home() + "/Library/LaunchAgents/b.plist"));
        // Elsewhere stays empty, so nothing was written through the link.
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_TRUE(launchctl.calls().empty()) << "the agent was stopped";
    }
}

// The store's name is taken while launchd stops the agent: the move fails after the unload, and
// the agent is started again so that the list, which shows it enabled, tells the truth; when it
// cannot be started again the error says that it stays stopped.
TEST(LaunchItems, AnAgentStoppedForAMoveThatFailsRunsAgainOrTheErrorSaysItIsStopped) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    const std::string agent = mac.home() + "/Library/LaunchAgents/b.plist";
    const std::string taken = mac.home() + "/Library/Application Support/Corvane/DisabledLaunchAgents/b.plist";
    const std::string uid = "gui/" + std::to_string(::getuid());
    // Two passes: in one launchctl starts the agent again, in the other bootstrap exits 5.
    for (const bool startsAgain : {true, false}) {
        SCOPED_TRACE(startsAgain ? "started again" : "cannot start");
        // The previous pass left the fake's file in the store. Removing it first means the name is
        // free when setEnabled checks it, so the collision only appears during bootout.
        fs::remove(taken);
        TempDir tools("corvane-launchctl");
        // On bootout the fake creates a file under the store name, after the engine found that
        // name free; on bootstrap it exits 0 or 5.
        FakeTool launchctl(tools.path(), "launchctl",
                           "case \"$1\" in bootout) mkdir -p \"$(dirname " + testing::shellQuoted(taken) + ")\" && echo taken > " +
                               testing::shellQuoted(taken) + " ;; bootstrap) exit " + (startsAgain ? "0" : "5") + " ;; esac");
        ScopedToolOverrides overrides({{"/bin/launchctl", launchctl.path()}});
        const LaunchItems engine = launchItems(mac);
        StartupItem beta;
        for (const auto& item : engine.scan()) {
            if (item.name() == "Beta") beta = item;
        }
        try {
            engine.setEnabled(beta, false);
            FAIL() << "no error";
        } catch (const Error& error) {
            if (startsAgain) {
                // When the restart works, the error that surfaces is the move's own EEXIST.
                EXPECT_EQ(dynamic_cast<const fsx::SystemError*>(&error)->errnoValue(), EEXIST);
            } else {
                // When the restart fails, the error text (in Italian) says the item was stopped
                // and could not be started again.
                EXPECT_NE(error.description().find("L’elemento è stato fermato e non è stato possibile riavviarlo"),
                          std::string::npos)
                    << error.description();
            }
        }
        EXPECT_TRUE(fs::exists(agent));
        // In both passes the agent was stopped once and started once, on its LaunchAgents path.
        const std::vector<std::vector<std::string>> expected = {{"bootout", uid, agent}, {"bootstrap", uid, agent}};
        EXPECT_EQ(launchctl.calls(), expected);
    }
}

TEST(LaunchItems, TheGuardRefusesLinksOtherFoldersAndUnreadableAttributesBeforeAnythingMoves) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    // A recording runner shows that the refusals come before any command runs.
    RecordingRunner runner;
    const LaunchItems engine = launchItems(mac, runner.function());
    const std::string agents = mac.home() + "/Library/LaunchAgents/";
    // A relative link to b.plist inside the agents folder, and a link whose target does not exist.
    fs::create_symlink("b.plist", agents + "link.plist");
    fs::create_symlink("missing.plist", agents + "dangling.plist");
    // An agent-like property list outside every launch folder.
    mac.write("~/Desktop/loose.plist", plist({{"Label", "loose"}}));

    // Builds an item as a scan would, anchored by RemovalAnchors::make to the file's current
    // state.
    const auto item = [](const std::string& path, const std::string& domain) {
        StartupItem i;
        i.path = path;
        i.domain = domain;
        i.label = "l";
        i.presentationName = PathUtilities::lastPathComponent(path);
        i.anchor = RemovalAnchors::make(MacRoot::current(), path);
        return i;
    };
    const StartupItem valid = item(agents + "args.plist", "Utente");
    // Each refused item is paired with a valid one. A single unmanaged path throws for the whole
    // request, so the valid item is not moved either.
    for (const auto& refused : {item(agents + "link.plist", "Utente"), item(mac.home() + "/Desktop/loose.plist", "Utente")}) {
        try {
            engine.remove({valid, refused});
            FAIL() << refused.path;
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "Corvane.StartupRemoval");
            EXPECT_EQ(error.code(), 1);
            // The message names the refused item by its display name.
            EXPECT_EQ(error.description(),
                      "Il percorso di " + refused.name() + " non è un elemento di avvio gestibile.");
            EXPECT_NE(dynamic_cast<const LaunchItems::Unmanaged*>(Error::captureCurrent().get()), nullptr)
                << "a refusal is known by its type, kept when the error is held";
        }
        EXPECT_TRUE(fs::exists(agents + "args.plist")) << "nothing moved";
    }
    // Neither refused request ran a command.
    EXPECT_TRUE(runner.calls().empty());
    // A link whose target is gone counts as vanished (without a scan that saw it); the upper-case
    // extension passes the guard; a row no scan anchored is refused, named.
    StartupItem dangling = item(agents + "dangling.plist", "Utente");
    dangling.anchor.reset();
    StartupItem unscanned = item(agents + "Alpha.plist", "Utente");
    unscanned.anchor.reset();
    // Unlike the whole-request refusal above, these three are answered one by one in the result,
    // as moved, gone or refused.
    const ReviewedRemovalResult result =
        engine.remove({dangling, item(agents + "UPPER.PLIST", "Utente"), unscanned});
    EXPECT_EQ(result.moved, std::vector<std::string>{agents + "UPPER.PLIST"});
    EXPECT_EQ(result.gone, std::vector<std::string>{agents + "dangling.plist"});
    ASSERT_EQ(result.refused.size(), 1U);
    EXPECT_EQ(result.refused[0].path, agents + "Alpha.plist");
    // The unscanned row's reason is the notScanned text, not the unmanaged-path message.
    EXPECT_EQ(result.refused[0].reason->description(), RemovalAnchors::text(RemovalAnchors::Change::notScanned));
    // The path itself passes the guard, so Alpha.plist was refused only for lacking an anchor.
    EXPECT_TRUE(engine.isAllowedStartupPlist(agents + "Alpha.plist"));

    // Attributes that cannot be read prove nothing: refused (an unprivileged user cannot search
    // a folder only root may enter: mode 0, closed to its owner too when the tests run as one).
    ::chmod(agents.c_str(), 0);
    // runWithoutPrivileges brings the lambda's int back: 1 when the path is allowed, 0 when it is
    // refused.
    const int allowed = testing::runWithoutPrivileges([&] { return engine.isAllowedStartupPlist(agents + "Alpha.plist") ? 1 : 0; });
    ::chmod(agents.c_str(), 0755);
    EXPECT_EQ(allowed, 0);
}

// A folder that exists but cannot be read is named with its reason, and the other folders are
// still listed: the reading is partial, never "no items". A missing folder is no such folder.
// Run unprivileged (as nobody under root) so the folder's mode keeps the reader out.
TEST(LaunchItems, AFolderThatCannotBeReadIsNamedWithItsReason) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    const LaunchItems engine = launchItems(mac);
    const std::string daemons = mac.host("/Library/LaunchDaemons");
    // read returns the items together with the folders that could not be listed; the intact
    // fixture has none.
    const StartupItemsReading whole = engine.read();
    EXPECT_TRUE(whole.unreadFolders.empty());
    ASSERT_FALSE(whole.items.empty());

    // The disabled store missing: nothing to name.
    const std::string store = mac.host("~/Library/Application Support/Corvane/DisabledLaunchAgents");
    // Removing the whole store leaves a missing folder, which read does not report.
    fs::remove_all(store);
    EXPECT_TRUE(engine.read().unreadFolders.empty());

    ::chmod(daemons.c_str(), 0);
    const int code = testing::runWithoutPrivileges([&] {
        const StartupItemsReading reading = engine.read();
        // The unread folders must be exactly the daemons folder with EACCES and nothing more.
        if (reading.unreadFolders != std::vector<UnreadStartupFolder>{{daemons, EACCES}}) return 2;
        // The user's agents are still listed; the daemon the folder holds is not.
        const bool agents = std::any_of(reading.items.begin(), reading.items.end(),
                                        [](const StartupItem& item) { return item.domain == "Utente"; });
        const bool daemon = std::any_of(reading.items.begin(), reading.items.end(),
                                        [](const StartupItem& item) { return item.domain == "Daemon"; });
        return agents && !daemon ? 1 : 3;
    });
    ::chmod(daemons.c_str(), 0755);
    EXPECT_EQ(code, 1) << "2: the folder was not named with EACCES; 3: the other folders were not listed";
}

TEST(LaunchItems, OnePromptMovesTheMachineWideItemsThenTheUserItemsGoToTheTrash) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    // Two files of one name, one agent and one daemon. Neither is a property list, so both get the
    // label com.vendor.sync from the file name.
    mac.write("/Library/LaunchAgents/com.vendor.sync.plist", "agent copy");
    mac.write("/Library/LaunchDaemons/com.vendor.sync.plist", "daemon copy");
    // The apostrophe in this name has to survive the shell quoting of the privileged command.
    mac.write("/Library/LaunchDaemons/it's.plist", "quoted");
    TempDir tools("corvane-removal");
    // The fake osascript records each script it receives, so the prompts can be counted.
    FakeOsascript osascript(tools / "bin", tools / "sandbox");
    FakeTool launchctl(tools.path(), "launchctl", "exit 0");
    // Starts from the osascript overrides and adds the fake launchctl, so one scope covers both
    // tools.
    auto overrides = osascript.toolOverrides();
    overrides["/bin/launchctl"] = launchctl.path();
    ScopedToolOverrides scoped(overrides);
    const testing::BundleToolsFolder bundle;
    // Registers the temporary tools folder and the bundle tools folder as trusted tool folders for
    // this test.
    const testing::TrustedToolFolders trusted({tools.path(), testing::BundleToolsFolder::path()});
    const LaunchItems engine = launchItems(mac);

    std::vector<StartupItem> chosen;
    for (const auto& item : engine.scan()) {
        if (item.label == "com.vendor.sync" || item.name() == "Beta" || item.name() == "it's.plist") chosen.push_back(item);
    }
    // Four rows: the two com.vendor.sync copies, Beta and it's.plist.
    ASSERT_EQ(chosen.size(), 4U);
    // All four are moved: the three machine-wide ones through the single prompt, and Beta by the
    // user's own move.
    EXPECT_EQ(engine.remove(chosen).moved.size(), 4U);
    EXPECT_EQ(osascript.scripts().size(), 1U) << "one prompt for every machine-wide item";

    // The Trash is checked by contents, since the test does not fix the names given to the two
    // same-named files.
    std::multiset<std::string> trashed;
    for (const auto& entry : fs::directory_iterator(mac.home() + "/.Trash")) trashed.insert(readFile(entry.path()));
    EXPECT_EQ(trashed.count("agent copy"), 1U);
    EXPECT_EQ(trashed.count("daemon copy"), 1U);
    EXPECT_EQ(trashed.count("quoted"), 1U);
    EXPECT_EQ(trashed.size(), 4U) << "two items of one name both survive, under two names";
    EXPECT_FALSE(fs::exists(mac.home() + "/Library/LaunchAgents/b.plist"));

    const std::string uid = "gui/" + std::to_string(::getuid());
    // A set ignores the order of calls, which mixes the prompt's commands with the user's own
    // removal.
    std::set<std::vector<std::string>> unloads;
    for (const auto& call : launchctl.calls()) unloads.insert(call);
    // Daemons are booted out of the system domain. Machine-wide agents and user agents are booted
    // out of the user's gui domain.
    EXPECT_TRUE(unloads.contains({"bootout", "system", mac.host("/Library/LaunchDaemons/com.vendor.sync.plist")}));
    EXPECT_TRUE(unloads.contains({"bootout", uid, mac.host("/Library/LaunchAgents/com.vendor.sync.plist")}));
    EXPECT_TRUE(unloads.contains({"bootout", "system", mac.host("/Library/LaunchDaemons/it's.plist")}));
    EXPECT_TRUE(unloads.contains({"bootout", uid, mac.home() + "/Library/LaunchAgents/b.plist"}));
}

TEST(LaunchItems, TheMachineWideCommandProvesTheItemBeforeLaunchdOrTheMoveHearOfIt) {
    // The request is built by hand. No file is touched; only the command text is compared.
    PrivilegedTrashMove::Request request;
    request.macRoot = "/";
    request.trash = "/Users/me/.Trash";
    request.owner = 501;
    // The anchor holds the folder, its three identity numbers, the name, and the item's five
    // identity fields; in the words, S_IFREG appears as 32768.
    request.anchor = RemovalAnchor{"/Library/LaunchDaemons", 1, 2, 3, "a b.plist", 4, 5, 6, S_IFREG, 0};
    request.originalPath = "/Library/LaunchDaemons/a b.plist";
    request.tag = 7;
    // Paths and names go in single quotes and numbers go bare; identities are joined with colons.
    const std::string words = "--trash '/Users/me/.Trash' --owner 501 --tag 7 --folder '/Library/LaunchDaemons' "
                              "--folder-identity 1:2:3 --name 'a b.plist' --identity 4:5:6:32768:0 --original "
                              "'/Library/LaunchDaemons/a b.plist'";
    // The mover arrives already quoted. It runs with --check first, and only a passing check lets
    // launchctl boot the item out of the given domain, with its output discarded. The move itself
    // follows after fi, whatever the check answered.
    EXPECT_EQ(LaunchItems::privilegedStartupRemovalCommand(request, "system", "'/T/mover'", std::string("/bin/launchctl")),
              "if '/T/mover' --check " + words + "; then /bin/launchctl bootout 'system' '/Library/LaunchDaemons/a b.plist' "
              ">/dev/null 2>&1; fi; '/T/mover' " + words);
    // Where this computer has no launchd there is nothing to tell.
    EXPECT_EQ(LaunchItems::privilegedStartupRemovalCommand(request, "system", "'/T/mover'", std::nullopt), "'/T/mover' " + words);
}

TEST(LaunchItems, ARefusedPromptIsTheUsersAndAFailedScriptKeepsItsStatus) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    TempDir tools("corvane-removal");
    FakeOsascript osascript(tools / "bin", tools / "sandbox");
    ScopedToolOverrides scoped(osascript.toolOverrides());
    const testing::BundleToolsFolder bundle;
    const testing::TrustedToolFolders trusted({testing::BundleToolsFolder::path()});
    const LaunchItems engine = launchItems(mac);
    // Only daemons are chosen, so every item goes through the privileged prompt.
    std::vector<StartupItem> daemons;
    for (const auto& item : engine.scan()) {
        if (item.domain == "Daemon") daemons.push_back(item);
    }
    // The fake osascript answers as if the user dismissed the prompt.
    osascript.setCancelling(true);
    try {
        engine.remove(daemons);
        FAIL() << "no error";
    } catch (const Error& error) {
        // A dismissed prompt surfaces as the Cocoa user-cancelled error, and the daemon stays
        // where it was.
        EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::userCancelled));
    }
    EXPECT_TRUE(fs::exists(mac.host("/Library/LaunchDaemons/zeta.plist")));
}

// A script that exits with status 1 carries the guard's domain and code, and is still a failure:
// it is no refusal of the guard.
TEST(LaunchItems, AScriptThatExitsWithStatusOneIsNoRefusal) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    TempDir tools("corvane-removal");
    // A plain FakeTool rather than FakeOsascript: it prints an execution error on stderr and exits
    // 1.
    FakeTool osascript(tools.path(), "osascript", "echo 'execution error: not moved (1)' >&2\nexit 1");
    ScopedToolOverrides scoped({{"/usr/bin/osascript", osascript.path()}});
    const testing::BundleToolsFolder bundle;
    // The tools folder is trusted too, since this fake osascript lives in it.
    const testing::TrustedToolFolders trusted({testing::BundleToolsFolder::path(), tools.path()});
    const LaunchItems engine = launchItems(mac);
    std::vector<StartupItem> daemons;
    for (const auto& item : engine.scan()) {
        if (item.domain == "Daemon") daemons.push_back(item);
    }
    ASSERT_FALSE(daemons.empty());
    try {
        engine.remove(daemons);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is("Corvane.StartupRemoval", 1)) << error.domain() << " " << error.code();
        // The error has the guard's domain and code but is not of type Unmanaged, so only the type
        // tells the two apart.
        EXPECT_EQ(dynamic_cast<const LaunchItems::Unmanaged*>(Error::captureCurrent().get()), nullptr);
    }
    // One call: all the daemons went into a single script, and it was not run again.
    EXPECT_EQ(osascript.calls().size(), 1U);
    EXPECT_TRUE(fs::exists(mac.host("/Library/LaunchDaemons/zeta.plist")));
}

// An agent switched off whose stop launchctl refuses still goes into the store (a failed stop
// never keeps it out), and the answer carries the status: it runs until the next login. Our
// launchctl answers 0 for an agent that was not loaded, so a status is a stop that failed.
TEST(LaunchItems, AnAgentSwitchedOffThatLaunchctlDoesNotStopSaysSo) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    TempDir tools("corvane-launchctl");
    // bootout exits 5 and bootstrap exits 0.
    FakeTool launchctl(tools.path(), "launchctl", "[ \"$1\" = bootout ] && exit 5\nexit 0");
    ScopedToolOverrides overrides({{"/bin/launchctl", launchctl.path()}});
    const LaunchItems engine = launchItems(mac);
    const auto find = [&](const std::string& name) {
        for (const auto& item : engine.scan()) {
            if (item.name() == name) return item;
        }
        throw std::runtime_error("no " + name);
    };
    const StartupSwitchOutcome notStopped{StartupSwitchOutcome::Kind::notStopped, 5};
    // The outcome carries the stop's status 5, while the file has already moved to the store.
    EXPECT_EQ(engine.setEnabled(find("Beta"), false), notStopped);
    EXPECT_FALSE(fs::exists(mac.home() + "/Library/LaunchAgents/b.plist"));
    EXPECT_TRUE(fs::exists(mac.home() + "/Library/Application Support/Corvane/DisabledLaunchAgents/b.plist"));
    EXPECT_EQ(engine.setEnabled(find("Beta"), true), StartupSwitchOutcome{}) << "a start that worked is told as done";
    EXPECT_EQ(launchctl.calls().size(), 2U);
}

// ---- systemd units on a Linux host (fixtures only: nothing of the machine is touched) ----

TEST(SystemdUnits, TheUnitReaderTakesTheFirstProgramOfTheServiceSection) {
    struct Case {
        std::string unit;
        std::optional<std::string> program;
    };
    // Each case pairs a unit text with the program expected: the first word of ExecStart in
    // [Service], with "-@" dropped, quotes removed around a path with spaces, and a continued line
    // followed. ExecStart outside [Service], a commented one, ExecStartPre alone and empty text
    // give no program.
    const std::vector<Case> cases = {
        {"[Unit]\nDescription=x\n[Service]\nExecStart=/usr/bin/syncd --watch\n", "/usr/bin/syncd"},
        {"[Service]\nExecStart=-@/usr/bin/tool arg0\n", "/usr/bin/tool"},
        {"[Service]\nExecStart=\"/opt/My App/run\" --x\n", "/opt/My App/run"},
        {"[Service]\nExecStart=\\\n  /usr/bin/later\n", "/usr/bin/later"},
        {"[Install]\nExecStart=/usr/bin/no\n", std::nullopt},
        {"[Service]\n# ExecStart=/usr/bin/comment\nExecStartPre=/bin/true\nType=simple\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemdUnitReader::program(c.unit), c.program) << c.unit;
}

TEST(SystemdUnits, UserUnitsAreDisabledAndRemovedMachineWideUnitsOnlyListed) {
    TempDir machine("corvane-units-host");
    // The Mac root is "/" for this host test. The temporary folder serves as the machine's root
    // through SystemdPlaces::standard below.
    testing::ScopedMacRoot host("/");
    const std::string home = machine / "home/me";
    // Creates a wants link, making its folder first; the target is kept exactly as given.
    const auto link = [&](const std::string& target, const std::string& relative) {
        fs::create_directories(fs::path(machine / relative).parent_path());
        fs::create_symlink(target, machine / relative);
    };
    const std::string install = "[Install]\nWantedBy=default.target\n";
    machine.writeFile("home/me/.config/systemd/user/sync.service", "[Service]\nExecStart=/usr/bin/syncd\n" + install);
    link("../sync.service", "home/me/.config/systemd/user/default.target.wants/sync.service");
    machine.writeFile("etc/systemd/user/panel.service", "[Service]\nExecStart=/usr/bin/panel\n" + install);
    link("../panel.service", "etc/systemd/user/default.target.wants/panel.service");
    machine.writeFile("etc/systemd/system/backup.service", "[Service]\nExecStart=/usr/sbin/backupd -d\n" + install);
    // The system unit's link has an absolute target, while the user units' links are relative.
    link("/etc/systemd/system/backup.service", "etc/systemd/system/multi-user.target.wants/backup.service");
    // idle.service has an [Install] section but no wants link names it, and notes.txt is no unit;
    // neither is expected in the list.
    machine.writeFile("etc/systemd/system/idle.service", "[Service]\nExecStart=/usr/sbin/idle\n" + install);
    machine.writeFile("etc/systemd/system/notes.txt", "not a unit");
    TempDir tools("corvane-systemctl");
    FakeTool systemctl(tools.path(), "systemctl", "exit 0");
    ScopedToolOverrides overrides({{"/usr/bin/systemctl", systemctl.path()}});
    LaunchItems::Dependencies d;
    d.runner = defaultCommandRunner();
    d.home = home;
    // Dependencies built directly for the systemd layout of this home and the temporary machine.
    d.layout = LaunchItemsLayout::systemdUnits(SystemdPlaces::standard(home, machine.path()));
    d.language = "it";
    const LaunchItems engine(d);

    auto items = engine.scan();
    ASSERT_EQ(items.size(), 3U) << "a unit nothing links does not start by itself";
    // Rows come sorted by label: backup (a system unit, "Daemon"), panel (/etc/systemd/user,
    // "Sistema") and sync (the user's own, "Utente").
    EXPECT_EQ(items[0].label, "backup.service");
    EXPECT_EQ(items[0].domain, "Daemon");
    EXPECT_EQ(items[0].program, "/usr/sbin/backupd");
    // commands keeps every word of ExecStart, while program is only the first.
    EXPECT_EQ(items[0].commands, (std::vector<std::vector<std::string>>{{"/usr/sbin/backupd", "-d"}}));
    EXPECT_EQ(items[1].domain, "Sistema");
    EXPECT_EQ(items[2].domain, "Utente");

    try {
        // A machine-wide unit can only be listed: removing one throws with code 1, and its file
        // stays.
        engine.remove({items[0]});
        FAIL() << "a machine-wide unit was removed";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), 1);
    }
    EXPECT_TRUE(fs::exists(machine / "etc/systemd/system/backup.service"));

    // Switching the user unit off moves its file into the store, and its wants link into
    // .links/<unit>/ under the same relative path.
    engine.setEnabled(items[2], false);
    const std::string store = home + "/.local/share/Corvane/DisabledLaunchAgents";
    EXPECT_TRUE(fs::exists(store + "/sync.service"));
    EXPECT_TRUE(fs::is_symlink(store + "/.links/sync.service/default.target.wants/sync.service"))
        << "the link that started it went with it";
    items = engine.scan();
    // The switched-off unit is the only row that is not enabled.
    const auto stored = std::find_if(items.begin(), items.end(), [](const StartupItem& i) { return !i.isEnabled; });
    ASSERT_NE(stored, items.end());
    EXPECT_EQ(stored->domain, "Disabilitato");
    // Removing the stored unit takes away its file and its whole links record.
    EXPECT_EQ(engine.remove({*stored}).moved.size(), 1U);
    EXPECT_FALSE(fs::exists(store + "/sync.service"));
    EXPECT_FALSE(fs::exists(store + "/.links/sync.service")) << "its links are gone with it";
    const std::vector<std::vector<std::string>> expected = {{"--user", "stop", "sync.service"}};
    EXPECT_EQ(systemctl.calls(), expected) << "a stored unit is not loaded, so nothing is stopped";
}

using testing::SystemdHost;

// A switched-off unit's links record swapped for a link to a folder outside the store: switching
// on and removing refuse, and nothing outside (nor the stored unit) changes.
TEST(SystemdUnits, AStoreLinksRecordSwappedForALinkRefusesAndLeavesTheOutsideAlone) {
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "removal" : "switching on");
        SystemdHost host;
        const auto on = host.unit("sync.service");
        ASSERT_TRUE(on);
        host.engine().setEnabled(*on, false);
        ASSERT_TRUE(fs::is_symlink(host.store + "/.links/sync.service/default.target.wants/sync.service"));
        // The record holding the unit's links is replaced by a link to a folder outside the store.
        fs::remove_all(host.store + "/.links/sync.service");
        fs::create_symlink(host.machine / "outside", host.store + "/.links/sync.service");
        // Snapshot of the outside folder, compared after the attempt to show nothing there
        // changed.
        const testing::Tree outside = testing::treeOf(host.machine / "outside");
        const auto stored = host.unit("sync.service");
        ASSERT_TRUE(stored && !stored->isEnabled);

        if (removing) {
            // Removal answers this item as refused in the result, naming it, instead of throwing.
            const ReviewedRemovalResult result = host.engine().remove({*stored});
            EXPECT_TRUE(result.moved.empty());
            ASSERT_EQ(result.refused.size(), 1U) << "refused and named";
            EXPECT_EQ(result.refused[0].path, stored->path);
        } else {
            // Switching on throws before systemctl is asked to start anything.
            EXPECT_THROW(host.engine().setEnabled(*stored, true), Error);
            EXPECT_TRUE(host.callsWith("start").empty()) << "nothing was started";
        }
        EXPECT_EQ(testing::treeOf(host.machine / "outside"), outside) << "every outside file in place";
        EXPECT_TRUE(fs::exists(host.store + "/sync.service")) << "the stored unit stays";
        // Nothing from the outside folder was linked into the user's wants folder, and the unit
        // file did not return.
        EXPECT_FALSE(fs::exists(host.home + "/.config/systemd/user/default.target.wants/outside.service"));
        EXPECT_FALSE(fs::exists(host.home + "/.config/systemd/user/sync.service"));
    }
}

// Every check that can refuse a switch-off comes before the unit is stopped: a refused one
// leaves it running, as the list shows it.
TEST(SystemdUnits, ARefusedSwitchOffLeavesTheUnitRunning) {
    // Each entry names a refusal and the change that provokes it, made after the scan while the
    // unit is still enabled.
    const std::vector<std::pair<std::string, std::function<void(SystemdHost&)>>> refusals = {
        {"the unit file replaced since the scan",
         [](SystemdHost& h) {
             // Removing and rewriting the file gives it a new identity, so the anchor taken by the
             // scan no longer matches.
             fs::remove(h.home + "/.config/systemd/user/sync.service");
             SystemdHost::write(h.home + "/.config/systemd/user/sync.service", "[Service]\nExecStart=/usr/bin/other\n");
         }},
        {"a file of its name in the store already",
         [](SystemdHost& h) { SystemdHost::write(h.store + "/sync.service", "kept"); }},
        {"the store's links record a link out of the store",
         [](SystemdHost& h) {
             fs::create_directories(h.store + "/.links");
             fs::create_symlink(h.machine / "outside", h.store + "/.links/sync.service");
         }},
    };
    for (const auto& [name, refuse] : refusals) {
        SCOPED_TRACE(name);
        SystemdHost host;
        const auto unit = host.unit("sync.service");
        ASSERT_TRUE(unit && unit->isEnabled);
        // The change comes after the lookup, so the engine is handed a row that no longer matches
        // the disk.
        refuse(host);
        EXPECT_THROW(host.engine().setEnabled(*unit, false), Error);
        // No stop call: the refusal came before systemctl was asked.
        EXPECT_TRUE(host.callsWith("stop").empty()) << "the unit was stopped";
        EXPECT_TRUE(fs::exists(host.home + "/.config/systemd/user/sync.service"));
        EXPECT_TRUE(fs::is_symlink(host.home + "/.config/systemd/user/default.target.wants/sync.service"));
    }
}

// The user's manager that does not stop or start a switched unit is told with its status; the
// unit and its links move either way, as the switch asked.
TEST(SystemdUnits, AStopOrStartTheManagerRefusesIsToldWithItsStatus) {
    const struct Case {
        const char* label;
        const char* failingVerb;  // the systemctl verb that exits with status 4
        StartupSwitchOutcome off;
        StartupSwitchOutcome on;
    } cases[] = {
        {"every call done", "none", {}, {}},
        {"stop refused", "stop", {StartupSwitchOutcome::Kind::notStopped, 4}, {}},
        {"start refused", "start", {}, {StartupSwitchOutcome::Kind::notStarted, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SystemdHost host;
        TempDir tools("corvane-systemctl-status");
        // The verb is $2 because the fake is called as "--user <verb> <unit>".
        FakeTool systemctl(tools.path(), "systemctl", std::string("[ \"$2\" = ") + c.failingVerb + " ] && exit 4\nexit 0");
        ScopedToolOverrides failing({{"/usr/bin/systemctl", systemctl.path()}});
        const auto on = host.unit("sync.service");
        ASSERT_TRUE(on && on->isEnabled);
        // A refused stop shows only in the off outcome (status 4), and a refused start only in the
        // on outcome.
        EXPECT_EQ(host.engine().setEnabled(*on, false), c.off);
        EXPECT_TRUE(fs::exists(host.store + "/sync.service"));
        EXPECT_FALSE(fs::exists(host.home + "/.config/systemd/user/default.target.wants/sync.service"));
        const auto off = host.unit("sync.service");
        ASSERT_TRUE(off && !off->isEnabled);
        EXPECT_EQ(host.engine().setEnabled(*off, true), c.on);
        EXPECT_TRUE(fs::exists(host.home + "/.config/systemd/user/sync.service"));
        EXPECT_TRUE(fs::is_symlink(host.home + "/.config/systemd/user/default.target.wants/sync.service"));
        // In every case one stop and one start reached the user's manager.
        const std::vector<std::vector<std::string>> expected = {{"--user", "stop", "sync.service"},
                                                                {"--user", "start", "sync.service"}};
        EXPECT_EQ(systemctl.calls(), expected);
    }
}

// A unit stopped for a move that then fails (a file of its name appeared in the store meanwhile)
// is started again; when the manager does not start it, the error says that it stays stopped.
TEST(SystemdUnits, AUnitStoppedForAMoveThatFailsRunsAgainOrTheErrorSaysItIsStopped) {
    for (const bool startsAgain : {true, false}) {
        SCOPED_TRACE(startsAgain ? "started again" : "cannot start");
        SystemdHost host;
        const std::string taken = host.store + "/sync.service";
        TempDir tools("corvane-systemctl-taken");
        // On stop the fake writes a file under the unit's name in the store, after the engine
        // found the name free; start exits 0 or 4.
        FakeTool systemctl(tools.path(), "systemctl",
                           "case \"$2\" in stop) echo taken > " + testing::shellQuoted(taken) + " ;; start) exit " +
                               (startsAgain ? "0" : "4") + " ;; esac");
        ScopedToolOverrides taking({{"/usr/bin/systemctl", systemctl.path()}});
        const auto unit = host.unit("sync.service");
        ASSERT_TRUE(unit && unit->isEnabled);
        try {
            host.engine().setEnabled(*unit, false);
            FAIL() << "no error";
        } catch (const Error& error) {
            const bool saysStopped =
                error.description().find("L’elemento è stato fermato e non è stato possibile riavviarlo") != std::string::npos;
            EXPECT_EQ(saysStopped, !startsAgain) << error.description();
            if (startsAgain) {
                const auto* system = dynamic_cast<const fsx::SystemError*>(&error);
                ASSERT_NE(system, nullptr);
                // When the restart works, the error that surfaces is the move's EEXIST.
                EXPECT_EQ(system->errnoValue(), EEXIST);
            }
        }
        EXPECT_TRUE(fs::exists(host.home + "/.config/systemd/user/sync.service"));
        // The file that took the name keeps what echo wrote, trailing newline included, so the
        // move did not overwrite it.
        EXPECT_EQ(readFile(taken), "taken\n");
        const std::vector<std::vector<std::string>> expected = {{"--user", "stop", "sync.service"},
                                                                {"--user", "start", "sync.service"}};
        EXPECT_EQ(systemctl.calls(), expected);
    }
}

// An uninstalled application's launch agent among its leftovers is stopped before it moves, as the
// startup items' removal stops it; a leftover replaced since the review is neither stopped nor moved.
TEST(DiskScannerLaunchItems, AnUninstalledApplicationsAgentIsStoppedBeforeItGoesToTheTrash) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    TempDir tools("corvane-launchctl");
    FakeTool launchctl(tools.path(), "launchctl", "exit 0");
    ScopedToolOverrides overrides({{"/bin/launchctl", launchctl.path()}});
    // The scanner is given only the home.
    DiskScanner scanner(DiskScanner::Dependencies{.home = mac.home()});
    const std::string agent = mac.home() + "/Library/LaunchAgents/b.plist";
    const std::string replaced = mac.home() + "/Library/LaunchAgents/Alpha.plist";
    // mac.write returns the path it wrote; that file is a leftover that is no launch agent.
    const std::string support = mac.write("~/Library/Application Support/Beta/state.json", "{}");
    // Each leftover is anchored at review time, before Alpha.plist is replaced below.
    const auto reviewed = [](const std::string& path) { return ReviewedItem{path, RemovalAnchors::make(MacRoot::current(), path)}; };
    const std::vector<ReviewedItem> leftovers{reviewed(agent), reviewed(support), reviewed(replaced)};
    // Rewriting Alpha.plist after its anchor was made gives it a new identity, which the removal
    // has to notice.
    fs::remove(replaced);
    mac.write("~/Library/LaunchAgents/Alpha.plist", "another agent");

    const ReviewedRemovalResult result = scanner.trashApplicationLeftovers(leftovers);
    // The agent and the support file moved; the replaced file is refused and keeps its new
    // contents.
    EXPECT_EQ(result.moved, (std::vector<std::string>{agent, support}));
    ASSERT_EQ(result.refused.size(), 1U);
    EXPECT_EQ(result.refused[0].path, replaced);
    EXPECT_FALSE(fs::exists(agent));
    EXPECT_EQ(readFile(replaced), "another agent");
    // Only the agent was booted out: the support file is no launch agent, and the replaced one was
    // refused first.
    const std::vector<std::vector<std::string>> expected = {{"bootout", "gui/" + std::to_string(::getuid()), agent}};
    EXPECT_EQ(launchctl.calls(), expected);
}

TEST(DiskScannerLaunchItems, TheScanIsAnOperationOfTheScanner) {
    LaunchMac fixture;
    DiskScanner scanner(DiskScanner::Dependencies{.home = fixture.mac.home()});
    // The scanner lists the same six rows as the engine's own scan of this fixture.
    EXPECT_EQ(scanner.scanStartupItems().size(), 6U);
}

// A reading stopped before it began read nothing: it says so by a cancellation, never by an empty
// list the screen would take for "no items", although this Mac has some.
TEST(DiskScannerLaunchItems, AReadingStoppedBeforeItBeginsIsACancellation) {
    LaunchMac fixture;
    DiskScanner scanner(DiskScanner::Dependencies{.home = fixture.mac.home()});
    std::stop_source stop;
    // Stop is requested before either call begins.
    stop.request_stop();
    EXPECT_THROW(scanner.readStartupItems(stop.get_token()), CancellationError);
    EXPECT_THROW(scanner.scanStartupItems(stop.get_token()), CancellationError);
    // A call with no token reads all six items, so the cancellation above was not an empty Mac.
    EXPECT_EQ(scanner.readStartupItems().items.size(), 6U) << "an unstopped reading still reads";
}

// A launch item no scan anchored that nobody could look for (a link loop in its place, which
// stops root too) is not "vanished": the removal refuses it, and moves nothing.
TEST(NothingWhereNothingWasRead, LaunchItemsUnscannedItemBehindALinkLoopIsNotGone) {
    LaunchMac fixture;
    const auto& mac = fixture.mac;
    RecordingRunner runner;
    const LaunchItems engine = launchItems(mac, runner.function());
    const std::string agents = mac.home() + "/Library/LaunchAgents/";
    // A link that points at itself, so resolving it loops for root as well.
    fs::create_symlink("looped.plist", agents + "looped.plist");
    // Built by hand with no anchor, like a row no scan produced.
    StartupItem looped;
    looped.path = agents + "looped.plist";
    looped.domain = "Utente";
    looped.label = "l";
    looped.presentationName = "looped.plist";
    // Looked at now, a link is no startup item Corvane manages: the whole request is refused.
    EXPECT_THROW((void)engine.remove({looped}), LaunchItems::Unmanaged);
    EXPECT_TRUE(fs::is_symlink(agents + "looped.plist"));
    // The request was refused before any command ran, and the link itself stays.
    EXPECT_TRUE(runner.calls().empty());
}

}  // namespace
}  // namespace corvane
