// Login items: the background-task dump, the merge, the System Events script (matched by path
// only) and its answer, the shared login list of a Mac root (backgrounditems.btm) and of a Linux
// host (XDG autostart).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include <qcoro/qcorotask.h>

#include "Corvane/Model/AppModelScanner.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/LoginItems.h"
#include "Corvane/Privacy/LoginItemsSharedList.h"
#include "Corvane/Privacy/SharedFileListArchive.h"
#include "Corvane/Privacy/XdgAutostart.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/PropertyList.h"
#include "Startup/StartupTestSupport.h"
#include "Support/AdministratorAnswers.h"
#include "Support/DropPrivileges.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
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

// Builds a test item whose identifier falls back to the path when none is given, so item("x",
// "/a.app", s) has identifier "/a.app". Name and path are moved in after the identifier is chosen,
// because the fallback reads `path` before it is moved.
LoginItem item(std::string name, std::string path, LoginItem::Source source, std::string identifier = "") {
    LoginItem i;
    i.identifier = identifier.empty() ? path : identifier;
    i.name = std::move(name);
    i.path = std::move(path);
    i.source = source;
    return i;
}

// The dump mixes CRLF and LF line ends and starts with a record before any UUID line. That record
// still counts, as the first expectation shows.
TEST(LoginItemsDump, RecordsBecomeLoginItems) {
    const std::string dump =
        "                 Name: Before Any UUID\r\n"
        "                 Type: login item (0x4)\r\n"
        "                  URL: file:///Applications/Early.app/\r\n"
        "========================\n"
        " #1:\n"
        "                 UUID: 11111111-1111-1111-1111-111111111111\n"
        "                 Name:  Lumen Editor \n"
        "       Developer Name: Lumen Apps\n"
        "                 Type: app (0x2)\n"
        "                  URL: file:///Applications/Lumen%20Editor.app/\n"
        " #2:\n"
        "                 UUID: 22222222-2222-2222-2222-222222222222\n"
        "                 Name: Pixel Forge\n"
        "                 Type: Legacy LOGIN ITEM (0x4)\n"
        "          Disposition: [disabled, allowed, visible] (0xa)\n"
        "           Identifier: \n"
        "                  URL: file:///Applications/Pixel%20Forge.app/ (something after it)\n"
        " #3:\n"
        "                 UUID: 33333333-3333-3333-3333-333333333333\n"
        "                 Type: login item\n"
        "          Disposition: [Enabled, ALLOWED]\n"
        "           Identifier: 4.com.x\n"
        "                  URL: <file:///Users/me/Helper%20X.app/>, bundle\n"
        "                 Bogus line without colon\n"
        " #4:\n"
        "                 UUID: 44444444-4444-4444-4444-444444444444\n"
        "                 Name: No address\n"
        "                 Type: login item\n";
    // Of five records only three are expected. #1 has type "app" and #4 has no URL, so both are
    // dropped. The type match ignores letter case, since #2's "Legacy LOGIN ITEM" is kept. The
    // line without a colon in #3 does not break that record.
    const auto items = LoginItems::loginItems(dump);
    ASSERT_EQ(items.size(), 3U);
    // The padded " Lumen Editor " never shows up because its record is dropped. "Before Any UUID"
    // shows that the name is read from the first record too.
    EXPECT_EQ(items[0].name, "Before Any UUID");
    EXPECT_EQ(items[0].path, "/Applications/Early.app");
    // A record with no Disposition line counts as enabled.
    EXPECT_TRUE(items[0].isEnabled) << "no disposition";
    EXPECT_EQ(items[1].name, "Pixel Forge");
    EXPECT_EQ(items[1].path, "/Applications/Pixel Forge.app");
    EXPECT_EQ(items[1].identifier, "/Applications/Pixel Forge.app") << "an empty identifier gives the path";
    // The disposition list holds "disabled" and no "enabled", so the item is off even though it is
    // "allowed".
    EXPECT_FALSE(items[1].isEnabled) << "allowed but not enabled";
    EXPECT_EQ(items[2].name, "Helper X") << "no name: the file name without its extension";
    EXPECT_EQ(items[2].identifier, "4.com.x");
    // "[Enabled, ALLOWED]" counts as enabled, so the disposition words are matched without regard
    // to letter case.
    EXPECT_TRUE(items[2].isEnabled);
    // Record #3 has no Developer Name line, so developer stays empty rather than an empty string.
    EXPECT_EQ(items[2].developer, std::nullopt);
    for (const auto& i : items) EXPECT_EQ(i.source, LoginItem::Source::backgroundTaskManagement);
}

// Each URL is searched for a file address, which is then cut down to a plain path.
TEST(LoginItemsDump, FileAddresses) {
    struct Case {
        std::string url;
        std::optional<std::string> path;
    };
    // The cases show the rules. The address ends at whitespace, a trailing slash is dropped and
    // %20 decodes to a space. Angle brackets are stripped. An address can start mid-text and ends
    // at ")" or ",". A non-file scheme, a file address with no path, and empty text all give no
    // path.
    const std::vector<Case> cases = {
        {"file:///Applications/Pixel%20Forge.app/ more", "/Applications/Pixel Forge.app"},
        {"<file:///a/b>", "/a/b"},
        {"x file:///a/b),y", "/a/b"},
        {"https://example.com/x", std::nullopt},
        {"file://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LoginItems::filePath(c.url), c.path) << c.url;
}

TEST(LoginItemsMerge, ABackgroundRecordWinsOverTheSharedListForOneFileWhateverItsCase) {
    using Source = LoginItem::Source;
    // Zeta and Beta each appear under one file written in different letter cases or with a
    // trailing slash. Alpha appears as two records whose paths differ only in case, so all three
    // groups exercise the file-matching rule.
    const std::vector<LoginItem> items = {
        item("zeta (list)", "/Applications/Zeta.app", Source::sharedFileList),
        item("beta first", "/Applications/Beta.app", Source::sharedFileList),
        item("beta second", "/Applications/Beta.app/", Source::sharedFileList),
        item("Zeta (record)", "/applications/zeta.APP", Source::backgroundTaskManagement),
        item("alpha one", "/A.app", Source::backgroundTaskManagement),
        item("Alpha two", "/a.app", Source::backgroundTaskManagement),
    };
    // The grouping key ignores letter case and a trailing slash. A background record beats any
    // list entry for its file, the last record of a file wins, and the first list entry wins. The
    // expected order (Alpha, beta, Zeta) is by name with case ignored.
    const auto merged = LoginItems::merged(items);
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(merged[0].name, "Alpha two") << "the last record of one file wins";
    EXPECT_EQ(merged[1].name, "beta first") << "the first list entry of one file wins";
    EXPECT_EQ(merged[2].name, "Zeta (record)");
    std::stop_source stopped;
    stopped.request_stop();
    // A stop already requested before merging gives an empty result rather than a partial one.
    EXPECT_TRUE(LoginItems::merged(items, stopped.get_token()).empty());
}

TEST(LoginItemsScript, TheSystemEventsScriptMatchesByPathOnly) {
    using Source = LoginItem::Source;
    // Both items share one name. The second path holds double quotes and a backslash, which the
    // script must escape inside an AppleScript string literal.
    const std::vector<LoginItem> items = {
        item("Harbor Mail", "/Applications/Harbor Mail.app", Source::backgroundTaskManagement),
        item("Harbor Mail", "/Users/me/Apps/Nome \"strano\"\\ .app", Source::backgroundTaskManagement),
    };
    const std::string script = LoginItems::loginRemovalAppleScript(items);
    // The generated script is compared byte for byte with a fixture, so any change in wording or
    // escaping shows up here.
    EXPECT_EQ(script, readFile(std::string(CORVANE_SOURCE_DIR) + "/Tests/Startup/Fixtures/login-removal.applescript"));
    EXPECT_EQ(script.find("name of currentItem"), std::string::npos) << "a shared name never selects an item";

    // Parsing the script back must recover each (index, path) pair exactly. The test treats this
    // as a check that the script is one the generator could have made.
    const auto targets = LoginItems::loginRemovalTargets(script);
    ASSERT_TRUE(targets);
    const std::vector<std::pair<int, std::string>> expected = {{0, items[0].path}, {1, items[1].path}};
    EXPECT_EQ(*targets, expected);
    // A path containing a line feed survives the round trip unchanged.
    const auto withLineFeed = LoginItems::loginRemovalTargets(
        LoginItems::loginRemovalAppleScript({item("x", "/a\nb", Source::sharedFileList)}));
    ASSERT_TRUE(withLineFeed);
    EXPECT_EQ(withLineFeed->front().second, "/a\nb");
    // Text that is not in the generator's shape gives no targets at all.
    EXPECT_FALSE(LoginItems::loginRemovalTargets("do shell script \"rm -rf /\""));
}

// The script's answer is a "|"-separated list of item indexes. The second argument is the number
// of items that were sent.
TEST(LoginItemsScript, TheAnswerNamesTheRemovedIndexes) {
    EXPECT_EQ(LoginItems::removedIndexes("0|2\n", 3), (std::vector<int>{0, 2}));
    // Spaces are trimmed and repeats are kept once. Non-numbers and indexes outside 0..count-1
    // (here -1 and 3, with count 3) are dropped. The order of first appearance stays:
    // "2|2|x|-1|3|1" gives {2, 1}.
    EXPECT_EQ(LoginItems::removedIndexes(" 2 | 2 |x| -1 |3|1", 3), (std::vector<int>{2, 1}));
    EXPECT_TRUE(LoginItems::removedIndexes("", 3).empty());
}

// A shared login list in memory; its removals succeed from the `refusals`-th call on.
class MemoryLoginList final : public SharedLoginList {
public:
    // Both pointers belong to the test, which must keep the vector and the counter alive for as
    // long as the list is used.
    MemoryLoginList(std::vector<Entry>* entries, int* refusals) : entries_(entries), refusals_(refusals) {}
    // Returns a copy of the current entries, so the list never reports that it could not be read.
    std::optional<std::vector<Entry>> snapshot() override { return *entries_; }
    // Each call decrements the counter. While it was above zero, the call removes nothing and
    // returns an empty set. With refusals at 1, the first call refuses and the second succeeds.
    std::set<std::size_t> remove(const std::set<std::size_t>& tokens) override {
        if ((*refusals_)-- > 0) return {};
        std::erase_if(*entries_, [&](const Entry& e) { return tokens.contains(e.token); });
        // On success, every requested token is reported as removed, including tokens that matched
        // no entry.
        return tokens;
    }

private:
    std::vector<Entry>* entries_;
    int* refusals_;
};

TEST(LoginItemsRemoval, TheSharedListFirstThenOneScriptForTheRest) {
    using Source = LoginItem::Source;
    // The list holds Harbor Mail under token 0. The request below names it with a trailing slash,
    // which still has to match.
    std::vector<SharedLoginList::Entry> entries = {{0, "/Applications/Harbor Mail.app", "Harbor Mail"}};
    int refusals = 0;
    TempDir tools("corvane-login");
    // The fake osascript always answers "0|2", meaning the first and third items sent were
    // removed.
    FakeTool osascript(tools.path(), "osascript", "printf '0|2\\n'");
    // Removal runs osascript through its fixed system path, so this override points that path at
    // the fake.
    ScopedToolOverrides overrides({{"/usr/bin/osascript", osascript.path()}});
    LoginItems::Dependencies d;
    d.runner = defaultCommandRunner();
    d.sharedList = [&]() -> std::unique_ptr<SharedLoginList> { return std::make_unique<MemoryLoginList>(&entries, &refusals); };
    d.language = "it";
    const LoginItems engine(d);

    const std::vector<LoginItem> requested = {
        item("Uno", "/Applications/Uno.app", Source::backgroundTaskManagement),
        item("Harbor", "/Applications/Harbor Mail.app/", Source::sharedFileList),
        item("Due", "/Applications/Due.app", Source::backgroundTaskManagement),
        item("Tre", "/Applications/Tre.app", Source::backgroundTaskManagement),
    };
    // Harbor goes to the shared list. The remaining three records go in one script as indexes 0
    // (Uno), 1 (Due) and 2 (Tre). The answer "0|2" removes Uno and Tre and leaves Due.
    const auto result = engine.remove(requested);
    EXPECT_EQ(result.removedIDs, (std::set<std::string>{requested[0].id(), requested[1].id(), requested[3].id()}));
    EXPECT_EQ(result.unremovedNames, std::vector<std::string>{"Due"});
    ASSERT_EQ(osascript.calls().size(), 1U);
    // Argument 1 of the call is the script itself, built from the three records in request order.
    EXPECT_EQ(osascript.calls()[0][1], LoginItems::loginRemovalAppleScript({requested[0], requested[2], requested[3]}));

    // Now the list holds Uno's path, so even a background record is taken off the list. Nothing is
    // left for System Events.
    entries = {{0, "/Applications/Uno.app", ""}};
    EXPECT_EQ(engine.remove({requested[0]}).removedIDs, std::set<std::string>{requested[0].id()});
    EXPECT_EQ(osascript.calls().size(), 1U) << "nothing left for System Events: no script runs";
    // An empty request removes nothing.
    EXPECT_TRUE(engine.remove({}).removedIDs.empty());
}

TEST(LoginItemsRemoval, ARefusedScriptIsTheUsersAndOtherFailuresKeepTheirStatus) {
    using Source = LoginItem::Source;
    // No shared list is given, so every record goes to the script.
    LoginItems::Dependencies d;
    d.language = "it";
    // Every kind of answer is told as what it was; a failure keeps the script's status.
    for (const testing::AdministratorAnswer& answer : testing::administratorAnswers()) {
        SCOPED_TRACE(answer.name);
        // The runner answers every command with the prepared answer. The exit code of the fake
        // tool therefore never decides the outcome; the fake only gives the override a file to
        // point at.
        RecordingRunner runner([&answer](const RecordingRunner::Call&) { return answer.answer; });
        TempDir tools("corvane-login");
        FakeTool osascript(tools.path(), "osascript", "exit 0");
        ScopedToolOverrides overrides({{"/usr/bin/osascript", osascript.path()}});
        // `d` is reused across answers. Only its runner changes, so each pass builds a fresh
        // engine with the current answer.
        d.runner = runner.function();
        const std::shared_ptr<const Error> error = testing::thrownError(
            [&] { LoginItems(d).remove({item("Uno", "/Uno.app", Source::backgroundTaskManagement)}); });
        ASSERT_TRUE(error);
        // The test asserts that every prepared answer leads to a thrown error. The prompt's
        // reading of that error must match the answer's expected outcome.
        EXPECT_EQ(AdministratorPrompt::statusOutcome(*error), answer.outcome) << error->description();
        EXPECT_EQ(dynamic_cast<const AdministratorPrompt::TimedOut*>(error.get()) != nullptr, answer.timedOut);
        // An ordinary failure that is not a timeout is reported in the removal domain, with the
        // script's exit status as its code.
        if (answer.outcome == StatusOutcome::failed && !answer.timedOut) {
            EXPECT_EQ(error->domain(), "Corvane.LoginItemRemoval");
            EXPECT_EQ(error->code(), answer.answer.status);
        }
    }
}

TEST(LoginItemsRemoval, WithoutOsascriptTheScriptIsDoneOnTheSharedList) {
    using Source = LoginItem::Source;
    std::vector<SharedLoginList::Entry> entries = {{0, "/Applications/Uno.app", "Uno"}};
    // The first removal call is refused. That is the list's own attempt at Uno, so the work passes
    // to the script step.
    int refusals = 1;  // the list refuses the first change, so the script's turn comes
    TempDir tools("corvane-login");
    // The override points at a file that does not exist, so there is no osascript to run.
    ScopedToolOverrides overrides({{"/usr/bin/osascript", tools / "missing"}});
    LoginItems::Dependencies d;
    d.runner = defaultCommandRunner();
    d.sharedList = [&]() -> std::unique_ptr<SharedLoginList> { return std::make_unique<MemoryLoginList>(&entries, &refusals); };
    d.language = "it";
    const std::vector<LoginItem> requested = {item("Uno", "/Applications/Uno.app", Source::sharedFileList),
                                              item("Solo record", "/Applications/Record.app", Source::backgroundTaskManagement)};
    // With osascript missing, the script's targets are tried on the shared list instead. The
    // second call succeeds there and removes Uno.
    const auto result = LoginItems(d).remove(requested);
    EXPECT_EQ(result.removedIDs, std::set<std::string>{requested[0].id()});
    // The record is not on the list, and no script could run, so it is reported by name as not
    // removed.
    EXPECT_EQ(result.unremovedNames, std::vector<std::string>{"Solo record"}) << "a record System Events cannot reach stays";
    EXPECT_TRUE(entries.empty());
}

TEST(LoginItemsScan, WithoutAuthorisationNoProcessRunsAndTheDumpFallsBackToThePrompt) {
    TemporaryMac mac;
    // Harbor Mail has a bundle identifier. Studio Meter's Info.plist has none, which forces the
    // path fallback checked below.
    mac.write("/Applications/Harbor Mail.app/Contents/Info.plist",
              PropertyList::toXML(PlistValue::Dictionary{{"CFBundleIdentifier", "com.harbor.mail"}}));
    mac.write("/Applications/Studio Meter.app/Contents/Info.plist", PropertyList::toXML(PlistValue::Dictionary{}));
    const std::string btm = mac.home() + "/Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm";
    fs::create_directories(fs::path(btm).parent_path());
    // The legacy list names three apps. Gone.app has nothing on disk, so it is never listed by the
    // scans below.
    testing::writeSharedFileList(btm, "btm",
                                 {{{"path", "/Applications/Harbor Mail.app"}, {"name", "Harbor Mail"}},
                                  {{"path", "/Applications/Studio Meter.app"}},
                                  {{"path", "/Applications/Gone.app"}, {"name", "Gone"}}});
    TempDir tools("corvane-sfltool");
    const testing::TrustedToolFolders trusted({tools.path()});
    // The fake osascript runs the scripts it receives in `tools/sandbox` and records them. This is
    // the route the administrator prompt takes.
    FakeOsascript osascript(tools / "bin", tools / "sandbox");
    // Without rights (no "granted" file in its working folder, which only the prompt's sandbox has)
    // the tool fails.
    testing::writeShellScript(tools / "sandbox/granted", "");
    // The printf format doubles the percent sign so the dump carries "%20". The first URL writes
    // APPLICATIONS in capitals, which tests the case-blind merge.
    FakeTool sfltool(tools.path(), "sfltool",
                     "[ -e granted ] || { echo 'Operation not permitted' >&2; exit 1; }\n"
                     "printf ' #1:\\n UUID: 1\\n Name: Harbor Mail\\n Type: login item\\n"
                     " URL: file:///APPLICATIONS/Harbor%%20Mail.app/\\n #2:\\n UUID: 2\\n Name: Lumen\\n Type: login item\\n"
                     " URL: file:///Applications/Lumen.app\\n'\n");
    auto overrides = osascript.toolOverrides();
    overrides["/usr/bin/sfltool"] = sfltool.path();
    ScopedToolOverrides scoped(overrides);
    const LoginItems engine(LoginItems::standard(defaultCommandRunner(), mac.home(), MacRoot::current(), "it"));

    // Without authorisation only the legacy list is read. The checks below confirm that no sfltool
    // call and no script ran.
    const auto shared = engine.scan(false);
    ASSERT_EQ(shared.size(), 2U);
    EXPECT_EQ(shared[0].name, "Harbor Mail");
    EXPECT_EQ(shared[0].identifier, "com.harbor.mail");
    // Paths come back mapped into the temporary Mac's host folder.
    EXPECT_EQ(shared[0].path, mac.host("/Applications/Harbor Mail.app"));
    EXPECT_EQ(shared[1].name, "Studio Meter") << "no stored name: the file name";
    EXPECT_EQ(shared[1].identifier, mac.host("/Applications/Studio Meter.app")) << "no bundle identifier: the path";
    EXPECT_TRUE(sfltool.calls().empty());
    EXPECT_TRUE(osascript.scripts().empty());

    // With authorisation, sfltool is first run directly and fails for lack of the marker. It is
    // then run again through the prompt, where it succeeds.
    const auto all = engine.scan(true);
    EXPECT_EQ(sfltool.calls().size(), 2U) << "once directly, once behind the prompt";
    EXPECT_EQ(osascript.scripts().size(), 1U);
    // The three items are Harbor Mail (record and list entry merged), Lumen (record only) and
    // Studio Meter (list only).
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].name, "Harbor Mail");
    EXPECT_EQ(all[0].source, LoginItem::Source::backgroundTaskManagement) << "merged with the list entry, whose letter case differs";
    EXPECT_EQ(all[1].name, "Lumen");
    EXPECT_EQ(all[1].path, mac.host("/Applications/Lumen.app"));

    // When the prompt is cancelled, the scan throws the Cocoa user-cancelled error instead of
    // returning the items it read without authorisation.
    osascript.setCancelling(true);
    try {
        engine.scan(true);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::userCancelled));
    }

    // Removing a list entry rewrites the legacy list without it.
    EXPECT_EQ(engine.remove({shared[1]}).removedIDs, std::set<std::string>{shared[1].id()});
    const auto rewritten = SharedFileListArchive::parse(readFile(btm));
    ASSERT_TRUE(rewritten);
    // Harbor Mail and Gone remain in the file. Gone still has nothing on disk, so a scan without
    // authorisation lists only Harbor Mail.
    EXPECT_EQ(rewritten->items().size(), 2U);
    EXPECT_EQ(engine.scan(false).size(), 1U);
}

// The login items of a host whose autostart folders are `home`'s own and `etc`.
LoginItems hostLoginItems(const TempDir& home, const TempDir& etc) {
    // The user folder sits in `home`, and `etc` is the only machine folder. Locale "it" selects
    // which localized names apply.
    XdgAutostartContext autostart;
    autostart.userFolder = home / ".config/autostart";
    autostart.machineFolders = {etc.path()};
    autostart.locale = "it";
    LoginItems::Dependencies d = LoginItems::standard(defaultCommandRunner(), home.path(), MacRoot::current(), "it");
    // The lambda copies the context and the home path, so each call builds a new autostart list
    // that does not depend on the caller's locals.
    d.sharedList = [autostart, homePath = home.path()]() -> std::unique_ptr<SharedLoginList> {
        return std::make_unique<AutostartLoginList>(autostart, homePath, MacRoot::current());
    };
    // Machine entries become background records. Folders they could not read are appended to the
    // caller's `unread` vector.
    d.hostBackgroundRecords = [autostart](std::vector<UnreadStartupFolder>& unread) {
        return XdgAutostart::backgroundRecords(autostart, &unread);
    };
    return LoginItems(std::move(d));
}

TEST(LoginItemsHost, AutostartEntriesAreTheListAndTheMachinesEntriesAreRecordsNeverRemoved) {
    TempDir home("corvane-autostart-home");
    TempDir etc("corvane-autostart-etc");
    testing::ScopedMacRoot host("/");
    // Name[en] must be ignored under locale "it", leaving the plain name "Appunti".
    home.writeFile(".config/autostart/appunti.desktop", "[Desktop Entry]\nType=Application\nName=Appunti\nName[en]=Notes\nExec=appunti\n");
    // A hidden user entry with no machine entry of the same file name is expected to leave no item
    // at all.
    home.writeFile(".config/autostart/nascosto.desktop", "[Desktop Entry]\nName=Nascosto\nHidden=true\n");
    // This hidden user entry shares its file name with a machine entry and switches that machine
    // entry off.
    home.writeFile(".config/autostart/backup.desktop", "[Desktop Entry]\nName=Backup\nHidden=true\n");
    etc.writeFile("backup.desktop", "[Desktop Entry]\nName=Backup\nExec=backupd\n");
    etc.writeFile("tracker.desktop", "[Desktop Entry]\nName=Indicizzatore\nExec=tracker\nX-GNOME-Autostart-enabled=true\n");
    // A machine entry without Exec is expected to be dropped.
    etc.writeFile("no-command.desktop", "[Desktop Entry]\nName=Senza comando\n");
    TempDir tools("corvane-login");
    ScopedToolOverrides overrides({{"/usr/bin/osascript", tools / "missing"}});
    const LoginItems engine = hostLoginItems(home, etc);

    // Three items are expected, sorted by name: the user's Appunti, the machine's Backup and the
    // machine's Indicizzatore.
    const auto items = engine.scan(true);
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].name, "Appunti");
    EXPECT_EQ(items[0].source, LoginItem::Source::sharedFileList);
    EXPECT_EQ(items[1].name, "Backup");
    EXPECT_FALSE(items[1].isEnabled) << "switched off by the user's own entry";
    // The machine item is identified by its file name without ".desktop", and its path is the
    // machine file, not the user's overriding file.
    EXPECT_EQ(items[1].identifier, "backup");
    EXPECT_EQ(items[1].path, etc / "backup.desktop");
    EXPECT_EQ(items[2].name, "Indicizzatore");
    EXPECT_TRUE(items[2].isEnabled);

    // Every item is requested, but only the user's entry goes. Machine records are reported by
    // name as unremoved, and osascript is missing, so no script runs.
    const auto result = engine.remove(items);
    EXPECT_EQ(result.removedIDs, std::set<std::string>{items[0].id()});
    EXPECT_EQ(result.unremovedNames, (std::vector<std::string>{"Backup", "Indicizzatore"}));
    EXPECT_FALSE(fs::exists(home / ".config/autostart/appunti.desktop"));
    // The removed entry is moved into the user's XDG trash rather than deleted outright.
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/appunti.desktop"));
    EXPECT_TRUE(fs::exists(etc / "backup.desktop"));
    EXPECT_TRUE(fs::exists(etc / "tracker.desktop"));
}

// The login list hides nothing: the user's own entry switched off shows switched off, and an
// entry that could not be read shows under its file name with a note saying so.
TEST(LoginItemsHost, SwitchedOffAndUnreadableEntriesAreListedAsSuch) {
    TempDir home("corvane-autostart-home");
    TempDir etc("corvane-autostart-etc");
    testing::ScopedMacRoot host("/");
    home.writeFile(".config/autostart/spento.desktop",
                   "[Desktop Entry]\nType=Application\nName=Spento\nExec=spento\nX-GNOME-Autostart-enabled=false\n");
    // The line "not a key" makes this whole file unreadable, even though it has a Name and an
    // Exec.
    home.writeFile(".config/autostart/rotto.desktop", "[Desktop Entry]\nName=Rotto\nnot a key\nExec=rotto\n");
    // An unterminated group header makes the machine file unreadable.
    etc.writeFile("guasto.desktop", "[Desktop Entry]\nName=Guasto\nExec=guasto\n[Desktop Entry\n");
    const LoginItems engine = hostLoginItems(home, etc);

    // The expected order, guasto, rotto, Spento, sorts names without regard to letter case.
    // Unreadable files are named by their file name without extension.
    const auto items = engine.scan(true);
    ASSERT_EQ(items.size(), 3U);
    const std::optional<std::string> unreadable = std::string(XdgAutostart::kUnreadableNote);
    EXPECT_EQ(items[0].name, "guasto");
    // An unreadable file carries the note in its developer field and keeps the source of the
    // folder it came from.
    EXPECT_EQ(items[0].developer, unreadable);
    EXPECT_EQ(items[0].source, LoginItem::Source::backgroundTaskManagement);
    EXPECT_EQ(items[1].name, "rotto");
    EXPECT_EQ(items[1].developer, unreadable);
    EXPECT_EQ(items[1].source, LoginItem::Source::sharedFileList);
    EXPECT_EQ(items[2].name, "Spento");
    EXPECT_FALSE(items[2].isEnabled);
    // A readable entry has no developer note, even when it is switched off.
    EXPECT_EQ(items[2].developer, std::nullopt);
}


// A closed autostart folder makes the reading partial, named where its items come from: the
// user's folder through the login list (read with or without authorisation), a machine folder
// through the background records (read only with it). The other folder's items are still listed.
TEST(LoginItemsHost, AnAutostartFolderThatCannotBeListedMakesTheReadingPartial) {
    // Each case closes one folder, reads with or without authorisation, and lists the folders
    // expected to be named and the items expected to be listed.
    struct Case {
        bool userClosed;  // else the machine folder is closed
        bool requestingAuthorization;
        bool named;  // the closed folder is named
        std::vector<std::string> listed;
    };
    // The machine folder is read only with authorisation. When it is closed and the reading runs
    // without authorisation, nothing notices the closure and nothing is named. A closed user
    // folder is named in both modes.
    const std::vector<Case> cases = {
        {true, false, true, {}},
        {true, true, true, {"Macchina"}},
        {false, false, false, {"Mio"}},
        {false, true, true, {"Mio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userClosed ? "user" : "machine") + (c.requestingAuthorization ? ", authorised" : ""));
        TempDir home("corvane-autostart-home");
        TempDir etc("corvane-autostart-etc");
        testing::ScopedMacRoot host("/");
        home.writeFile(".config/autostart/mio.desktop", "[Desktop Entry]\nType=Application\nName=Mio\nExec=/bin/true\n");
        etc.writeFile("macchina.desktop", "[Desktop Entry]\nType=Application\nName=Macchina\nExec=/bin/true\n");
        const LoginItems engine = hostLoginItems(home, etc);
        // Before any folder is closed, the reading must name no unread folder.
        EXPECT_TRUE(engine.read(true).unreadFolders.empty());

        const std::string closed = c.userClosed ? home / ".config/autostart" : etc.path();
        ::chmod(closed.c_str(), 0);
        // The lambda returns 1 on success, 2 for the wrong named folders and 3 for the wrong
        // items. A result of -1 means the run could not be made.
        const int code = testing::runWithoutPrivileges([&] {
            const LoginItems::Reading reading = engine.read(c.requestingAuthorization);
            const std::vector<UnreadStartupFolder> named =
                c.named ? std::vector<UnreadStartupFolder>{{closed, EACCES}} : std::vector<UnreadStartupFolder>{};
            if (reading.unreadFolders != named) return 2;
            std::vector<std::string> listed;
            for (const auto& item : reading.items) listed.push_back(item.name);
            return listed == c.listed ? 1 : 3;
        });
        ::chmod(closed.c_str(), 0755);
        if (code == -1) GTEST_SKIP() << "the reading could not be run without privileges here";
        EXPECT_EQ(code, 1) << "2: the closed folder was not named as expected; 3: the other items were not listed";
    }
}

// Sets environment variables for its lifetime and puts back what was there.
class ScopedEnvironment {
public:
    // For each name, the current value is saved (or its absence noted), and the new value is then
    // set, overwriting the old one.
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // Saved values are put back, and names that were unset before are unset again.
    ~ScopedEnvironment() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // Copying is deleted so the restore happens exactly once.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The reading the model asks the scanner for carries the folder it could not list, with the
// system's reason, beside what it did list: a user's autostart folder that is a link loop
// (ELOOP for root too), with and without authorisation.
TEST(LoginItemsHost, TheScannersReadingForTheModelNamesAFolderItCouldNotList) {
    TempDir config("corvane-autostart-config");
    TempDir machine("corvane-autostart-machine");
    testing::ScopedMacRoot host("/");
    machine.writeFile("autostart/macchina.desktop", "[Desktop Entry]\nType=Application\nName=Macchina\nExec=/bin/true\n");
    const std::string loop = config / "autostart";
    // The link's target is its own name, so resolving config/autostart loops. Even root gets
    // ELOOP.
    std::filesystem::create_symlink("autostart", loop);
    // The scanner finds the user folder through XDG_CONFIG_HOME and the machine folder through
    // XDG_CONFIG_DIRS, with "autostart" added to each.
    const ScopedEnvironment xdg({{"XDG_CONFIG_HOME", config.path()}, {"XDG_CONFIG_DIRS", machine.path()}});
    const auto calls = makeDiskScannerModelCalls(std::make_shared<DiskScanner>());
    for (const bool authorised : {false, true}) {
        SCOPED_TRACE(authorised ? "authorised" : "without authorisation");
        // The model's call is a coroutine, and waitFor blocks until it yields the reading.
        const LoginItemsReading reading = QCoro::waitFor(calls->readLoginItems(authorised));
        // Both with and without authorisation, the looping user folder is named with ELOOP.
        EXPECT_EQ(reading.unreadFolders, (std::vector<UnreadStartupFolder>{{loop, ELOOP}}));
        std::vector<std::string> listed;
        for (const auto& item : reading.items) listed.push_back(item.name);
        // Only the machine entry can be listed, and only when authorised, because machine entries
        // are background records.
        EXPECT_EQ(listed, authorised ? std::vector<std::string>{"Macchina"} : std::vector<std::string>{});
    }
}

// An entry of the shared login list that nobody could look at (a link loop on its way, which
// stops root too) is named as not read with its reason; it is neither listed nor taken for a
// login item that is gone. A gone one is simply not listed.
TEST(NothingWhereNothingWasRead, LoginItemsSharedListEntryBehindALinkLoop) {
    TemporaryMac mac;
    mac.write("/Applications/Harbor Mail.app/Contents/Info.plist",
              PropertyList::toXML(PlistValue::Dictionary{{"CFBundleIdentifier", "com.harbor.mail"}}));
    fs::create_directories(mac.host("/opt"));
    // The link points at its own name, so any path through /opt/loop ends in ELOOP.
    fs::create_symlink("loop", mac.host("/opt/loop"));
    const std::string btm = mac.home() + "/Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm";
    fs::create_directories(fs::path(btm).parent_path());
    // Of the three entries, one is present, one sits behind the loop and one has nothing on disk.
    testing::writeSharedFileList(btm, "btm",
                                 {{{"path", "/Applications/Harbor Mail.app"}, {"name", "Harbor Mail"}},
                                  {{"path", "/opt/loop/Looped.app"}, {"name", "Looped"}},
                                  {{"path", "/Applications/Gone.app"}, {"name", "Gone"}}});
    const LoginItems engine(LoginItems::standard(defaultCommandRunner(), mac.home(), MacRoot::current(), "it"));
    // Reading without authorisation uses only the legacy list.
    const LoginItems::Reading reading = engine.read(false);
    ASSERT_EQ(reading.items.size(), 1U);
    EXPECT_EQ(reading.items[0].name, "Harbor Mail");
    // The entry behind the loop is named with its host path and ELOOP. Gone.app is neither listed
    // nor named.
    EXPECT_EQ(reading.unreadFolders, (std::vector<UnreadStartupFolder>{{mac.host("/opt/loop/Looped.app"), ELOOP}}));
}

}  // namespace
}  // namespace corvane
