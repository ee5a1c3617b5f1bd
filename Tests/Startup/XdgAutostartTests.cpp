// The desktop's autostart entries: values and their escapes, Exec='s quoting and field codes
// (compared with the launcher GLib gives the desktop, `gio launch`, where it is installed), the
// desktops an entry shows in (compared with systemd's systemd-xdg-autostart-condition), and the
// entries of a checked-in pair of folders (Debian's own entries and entries with every key that
// decides) compared with what systemd's autostart generator makes of them.
#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Privacy/SystemdUnitFolders.h"
#include "Corvane/Privacy/XdgAutostart.h"
#include "Support/DropPrivileges.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using Arguments = std::vector<std::string>;

// ---- Values ----

TEST(DesktopEntry, ValuesAreReadAndDecodedByTheDesktopEntryRules) {
    const auto entry = DesktopEntry::parse(
        "# a comment\n[Other Group]\nName=Not this one\n[Desktop Entry]\r\nName = Spaced  \r\n"
        "Comment=first\nComment=second\nGenericName=a\\sb\\nc\\td\\re\\\\f\\qg\n  Icon=  icon \n"
        "OnlyShowIn=GNOME;KDE;\nNotShowIn=a\\;b;c\nCategories=Single\nHidden=true\nNoDisplay= 0 \nTerminal=yes\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string("Name"), "Spaced  ") << "only the spaces before a value go";
    EXPECT_EQ(entry->string("Comment"), "second") << "a repeated key: the last counts";
    EXPECT_EQ(entry->string("GenericName"), "a b\nc\td\re\\f\\qg") << "an unknown escape stays as written";
    EXPECT_EQ(entry->string("Icon"), "icon ");
    EXPECT_EQ(entry->strings("OnlyShowIn"), (std::vector<std::string>{"GNOME", "KDE"}));
    EXPECT_EQ(entry->strings("NotShowIn"), (std::vector<std::string>{"a;b", "c"}));
    EXPECT_EQ(entry->strings("Categories"), std::vector<std::string>{"Single"});
    EXPECT_EQ(entry->boolean("Hidden"), true);
    EXPECT_EQ(entry->boolean("NoDisplay"), false);
    EXPECT_EQ(entry->boolean("Terminal"), std::nullopt);
    EXPECT_EQ(entry->string("Missing"), std::nullopt);

    const auto latin1 = DesktopEntry::parse("[Desktop Entry]\nName=\xC3\x28\nIcon=kept\n");
    ASSERT_TRUE(latin1) << "a value that is not UTF-8 leaves the entry standing";
    EXPECT_EQ(latin1->string("Name"), std::nullopt) << "and is unusable itself";
    EXPECT_EQ(latin1->string("Icon"), "kept");
}

TEST(DesktopEntry, NamesFollowTheLocaleRules) {
    const auto entry = DesktopEntry::parse(
        "[Desktop Entry]\nName=Default\nName[it]=Italiano\nName[it_CH]=Svizzero\nName[sr@latin]=Srpski\n"
        "Name[sr_RS@latin]=Srbija\nName[de_DE]=Deutschland\n");
    ASSERT_TRUE(entry);
    const std::map<std::string, std::string> cases = {
        {"it", "Italiano"},          {"it_IT", "Italiano"},         {"it_CH", "Svizzero"},
        {"it_CH.UTF-8", "Svizzero"}, {"it_CH@euro", "Svizzero"},    {"sr_RS@latin", "Srbija"},
        {"sr_BA@latin", "Srpski"},   {"sr", "Default"},             {"de", "Default"},
        {"de_DE", "Deutschland"},    {"en", "Default"},             {"", "Default"},
    };
    for (const auto& [locale, name] : cases) EXPECT_EQ(entry->localeString("Name", locale), name) << locale;

    const std::map<std::pair<std::string, std::string>, std::string> locales = {
        {{"it", "it_CH.UTF-8@euro"}, "it_CH@euro"}, {{"it", "it_IT.UTF-8"}, "it_IT"}, {{"it", "en_US.UTF-8"}, "it"},
        {{"en", "C.UTF-8"}, "en"},                  {{"en", ""}, "en"},                {{"en", "en"}, "en"},
    };
    for (const auto& [input, locale] : locales) {
        EXPECT_EQ(XdgAutostartContext::localeFor(input.first, input.second), locale) << input.second;
    }
}

// ---- Exec= ----

struct ExecCase {
    std::string exec;  // as written in the file
    std::optional<Arguments> arguments;
};

const std::vector<ExecCase>& execCases() {
    static const std::vector<ExecCase> cases = {
        {"prog a  b\tc", Arguments{"prog", "a", "b", "c"}},
        {R"(prog "two words" x\sy)", Arguments{"prog", "two words", "x", "y"}},
        {R"(prog "q\\"uote" "back\\\\slash" "dol\\$lar" "tick\\`")",
         Arguments{"prog", "q\"uote", "back\\slash", "dol$lar", "tick`"}},
        {R"(prog 'single "kept"' 'it''s')", Arguments{"prog", "single \"kept\"", "its"}},
        {R"(prog out\\side "" end)", Arguments{"prog", "outside", "", "end"}},
        {"prog %f %F %u %U %d %D %n %N %v %m %% 100%% \"%%\" '%%'", Arguments{"prog", "%", "100%", "%", "%"}},
        {"prog %c --name=%c", Arguments{"prog", "Nome app", "--name=Nome app"}},
        {"prog %i next", Arguments{"prog", "--icon", "an-icon", "next"}},
        {"prog #comment", Arguments{"prog"}},
        {"prog a#b", Arguments{"prog", "a#b"}},
        {R"(prog "unterminated)", std::nullopt},
        {"prog 'unterminated", std::nullopt},
        {R"(prog bad\q "in\q")", Arguments{"prog", "badq", "in\\q"}},
        {"prog last\\\\", std::nullopt},
        {"%f", std::nullopt},
        {"   ", std::nullopt},
    };
    return cases;
}

TEST(DesktopEntry, ExecIsSplitByTheQuotingRulesAndTheFieldCodes) {
    for (const auto& c : execCases()) {
        EXPECT_EQ(DesktopEntry::execArguments(c.exec, "Nome app", "an-icon", "/a/x.desktop"), c.arguments) << c.exec;
    }
    EXPECT_EQ(DesktopEntry::execArguments("prog %k %i", "n", "", "/a/x.desktop"), (Arguments{"prog", "/a/x.desktop"}))
        << "%k is the entry's file; %i without an icon is nothing";
}

// The arguments the desktop's launcher (GLib, through `gio launch`) hands to the program.
std::optional<Arguments> launchedArguments(const TempDir& folder, const std::string& exec) {
    const std::string out = folder / "arguments";
    const std::string done = folder / "done";
    fs::remove(out);
    fs::remove(done);
    const std::string dump = folder / "dump";
    std::ofstream(dump) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " << testing::shellQuoted(out)
                        << "\n: > " << testing::shellQuoted(done) << "\n";
    fs::permissions(dump, fs::perms::owner_all);
    const std::string entry = folder / "case.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Nome app\nIcon=an-icon\nExec=" << dump << " "
                         << exec << "\n";
    const CommandResult run =
        runCommand("/usr/bin/env", {"-i", "PATH=/usr/bin:/bin", "HOME=" + folder.path(), "LANG=C", "gio", "launch", entry}, 30);
    if (run.status != 0) return std::nullopt;
    // gio returns once the program is started; the program says when it has written (a minute at
    // most, for a loaded machine: every case here is expected to run).
    for (int waited = 0; waited < 6000 && !fs::exists(done); ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(done)) return std::nullopt;
    Arguments arguments{"prog"};
    std::istringstream text(readFile(out));
    std::string argument;
    while (std::getline(text, argument, '\0')) arguments.push_back(argument);
    return arguments;
}

TEST(DesktopEntry, ExecArgumentsAreWhatTheDesktopsLauncherPasses) {
    if (::access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "GLib's gio is not installed (Debian: libglib2.0-bin)";
    TempDir folder("corvane-gio-launch");
    for (const auto& c : execCases()) {
        if (c.exec.starts_with("%") || c.exec.find_first_not_of(' ') == std::string::npos) continue;  // no program to run
        ASSERT_TRUE(c.exec.starts_with("prog"));
        EXPECT_EQ(launchedArguments(folder, c.exec.substr(4)), c.arguments) << c.exec;
    }
}

// ---- Desktops ----

TEST(XdgAutostart, TheSessionsDesktopsDecideInTheirOrder) {
    struct Case {
        std::string onlyShowIn, notShowIn, desktops;
        bool shows;
    };
    const std::vector<Case> cases = {
        {"", "", "", true},           {"GNOME", "", "", false},        {"", "GNOME", "", true},
        {"GNOME", "", "GNOME", true}, {"", "GNOME", "GNOME", false},   {"KDE", "GNOME", "GNOME", false},
        {"GNOME", "KDE", "GNOME", true}, {"GNOME", "", "ubuntu:GNOME", true}, {"KDE", "GNOME", "KDE:GNOME", true},
        {"GNOME", "KDE", "KDE:GNOME", false}, {"", "KDE", "XFCE", true}, {"KDE", "", "XFCE", false},
    };
    const bool haveTool = ::access("/usr/lib/systemd/systemd-xdg-autostart-condition", X_OK) == 0;
    for (const auto& c : cases) {
        const auto list = [](std::string text) {
            std::replace(text.begin(), text.end(), ':', ';');
            return text.empty() ? text : text + ";";
        };
        const auto entry = DesktopEntry::parse("[Desktop Entry]\nOnlyShowIn=" + list(c.onlyShowIn) +
                                               "\nNotShowIn=" + list(c.notShowIn) + "\n");
        ASSERT_TRUE(entry);
        std::vector<std::string> desktops;
        std::istringstream words(c.desktops);
        for (std::string d; std::getline(words, d, ':');) desktops.push_back(d);
        EXPECT_EQ(XdgAutostart::showsIn(*entry, desktops), c.shows) << c.onlyShowIn << " / " << c.notShowIn << " on " << c.desktops;
        if (haveTool) {
            const CommandResult run = runCommand("/usr/bin/env", {"-i", "XDG_CURRENT_DESKTOP=" + c.desktops,
                                                                  "/usr/lib/systemd/systemd-xdg-autostart-condition",
                                                                  c.onlyShowIn, c.notShowIn},
                                                 30);
            EXPECT_EQ(run.status == 0, c.shows) << "systemd's condition, " << c.onlyShowIn << " / " << c.notShowIn;
        }
    }
}

// ---- The checked-in folders ----

struct AutostartFixture {
    AutostartFixture() {
        fs::copy(std::string(CORVANE_SOURCE_DIR) + "/Tests/Startup/Fixtures/xdg-autostart", copy.path() + "/f",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The program folder-names.desktop tries, present on the search path given here.
        const std::string tool = copy.writeFile("bin/ombrello-folder-names", "#!/bin/sh\n", 0755);
        context.userFolder = copy / "f/home/.config/autostart";
        context.machineFolders = {copy / "f/etc/xdg/autostart"};
        context.searchPath = {copy / "nowhere", copy / "bin"};
        context.desktops = {"GNOME"};
        context.locale = "it";
    }
    std::string user(const std::string& name) const { return context.userFolder + "/" + name; }
    std::string machine(const std::string& name) const { return context.machineFolders.front() + "/" + name; }
    TempDir copy{"corvane-autostart"};
    XdgAutostartContext context;
};

TEST(XdgAutostart, TheEntriesThatStartAreTheUsersThenTheMachinesOverriddenByFileName) {
    AutostartFixture f;
    const auto entries = XdgAutostart::entries(f.context);
    const std::vector<XdgAutostartEntry> expected = {
        {"appunti.desktop", f.user("appunti.desktop"), true, true, "Appunti di\tlavoro",
         {"sh", "-c", "echo \"ciao a tutti\" | cat", "x", "y", "100%"}},
        {"replaced.desktop", f.user("replaced.desktop"), true, true, "Sostituito dall’utente", {"/bin/true", "--replaced"}},
        // The user's own, switched off by X-GNOME-Autostart-enabled=false: listed, switched off.
        {"spento.desktop", f.user("spento.desktop"), true, false, "Spento", {"/usr/bin/spento"}},
        {"backup.desktop", f.machine("backup.desktop"), false, false, "Backup", {"/usr/bin/backupd", "--daily"}},
        {"bus-launcher.desktop", f.machine("bus-launcher.desktop"), false, true, "Ombrello Session Bus",
         {"/usr/libexec/ombrello-bus-launcher", "--launch-immediately"}},
        {"dbus-only.desktop", f.machine("dbus-only.desktop"), false, true, "Solo D-Bus", {}},
        {"folder-names.desktop", f.machine("folder-names.desktop"), false, true, "Folder names update",
         {"ombrello-folder-names"}},
        {"tracker.desktop", f.machine("tracker.desktop"), false, false, "Indicizzatore", {"/usr/bin/tracker-start"}},
    };
    EXPECT_EQ(entries, expected);

    // Another desktop and language: the quota tray icon, hidden on GNOME, shows, in its Italian
    // name (it_CH has none of its own) or its plain one (en_GB's is no "en" name).
    f.context.desktops = {"XFCE"};
    for (const auto& [locale, name] : std::map<std::string, std::string>{{"it_CH", "Sentinella delle quote"},
                                                                         {"en", "Quota Sentinel"}}) {
        f.context.locale = locale;
        const auto others = XdgAutostart::entries(f.context);
        const auto sentinel = std::find_if(others.begin(), others.end(),
                                           [](const XdgAutostartEntry& e) { return e.fileName == "quota-sentinel.desktop"; });
        ASSERT_NE(sentinel, others.end()) << locale;
        EXPECT_EQ(sentinel->name, name);
        EXPECT_TRUE(std::any_of(others.begin(), others.end(), [](const auto& e) { return e.fileName == "wrong-desktop.desktop"; }));
    }
    f.context.searchPath = {};
    const auto withoutTool = XdgAutostart::entries(f.context);
    EXPECT_TRUE(std::none_of(withoutTool.begin(), withoutTool.end(),
                             [](const auto& e) { return e.fileName == "folder-names.desktop"; }))
        << "TryExec= names a program that is not there";
}

// Entries that once hid from the list, read as GLib reads them (its `gio launch` confirms which
// ones it loads and starts, where it is installed): an entry is never left out for its size or
// for a byte that is not UTF-8 where it does not count, and one that cannot be read is listed as
// such.
TEST(XdgAutostart, EntriesAreReadAsGLibReadsThemAndNoneHides) {
    struct Listed {
        bool usersOwn = false;
        bool switchedOn = true;
        bool readable = true;
        std::string name;
        Arguments arguments;
    };
    struct Case {
        const char* what;
        std::string machine;  // the machine's "case.desktop"; "" for none
        std::string user;     // the user's "case.desktop"; "" for none
        std::optional<Listed> listed;
        bool glibStarts;  // the machine's file alone, launched by GLib
    };
    const std::string padding = [] {
        std::string text;
        for (int line = 0; line < 3000; ++line) text += "# " + std::string(98, 'x') + "\n";
        return text;  // 300 KB of comments
    }();
    const std::string head = "[Desktop Entry]\nType=Application\n";
    const std::string exec = "Exec=@EXEC@ started\n";
    const Arguments started{"@EXEC@", "started"};
    const std::vector<Case> cases = {
        {"padded past 256 KiB", head + "Name=Imbottito\n" + padding + exec, "", Listed{false, true, true, "Imbottito", started}, true},
        {"a Latin-1 byte in a comment", "# caff\xE8\n" + head + "# caff\xE8\nName=Commento\n" + exec, "",
         Listed{false, true, true, "Commento", started}, true},
        {"a Latin-1 byte in Name", head + "Name=Caff\xE8\n" + exec, "", Listed{false, true, true, "case", started}, true},
        {"a Latin-1 byte in Exec", head + "Name=Comando\nExec=@EXEC@ caff\xE8\n", "", std::nullopt, false},
        {"first group not Desktop Entry", "[Desktop Action x]\nName=x\n" + head + "Name=Altro\n" + exec, "", std::nullopt, false},
        {"a line GLib cannot read", head + "Name=Rotto\nnot a key\n" + exec, "", Listed{false, true, false, "case", {}}, false},
        {"the user's own, X-GNOME-Autostart-enabled=false", "", head + "Name=Mio\nX-GNOME-Autostart-enabled=false\n" + exec,
         Listed{true, false, true, "Mio", started}, false},
        {"a padded Hidden=true copy of the user's", head + "Name=Macchina\n" + exec,
         "[Desktop Entry]\n" + padding + "Hidden=true\n", Listed{false, false, true, "Macchina", started}, true},
        {"the user's own, unreadable, beside the machine's", head + "Name=Macchina\n" + exec,
         head + "Name=Mio\n[Desktop Entry\n" + exec, Listed{true, true, false, "case", {}}, true},
    };
    const bool haveGio = ::access("/usr/bin/gio", X_OK) == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder("corvane-autostart-read");
        XdgAutostartContext context;
        context.userFolder = folder / "user";
        context.machineFolders = {folder / "machine"};
        context.desktops = {"GNOME"};
        context.locale = "it";
        const auto withProgram = [](std::string text, const std::string& program) {
            for (auto at = text.find("@EXEC@"); at != std::string::npos; at = text.find("@EXEC@")) text.replace(at, 6, program);
            return text;
        };
        if (!c.machine.empty()) folder.writeFile("machine/case.desktop", withProgram(c.machine, "/bin/echo"));
        if (!c.user.empty()) folder.writeFile("user/case.desktop", withProgram(c.user, "/bin/echo"));
        const auto entries = XdgAutostart::entries(context);
        std::vector<XdgAutostartEntry> expected;
        if (c.listed) {
            const std::string path = c.listed->usersOwn ? folder / "user/case.desktop" : folder / "machine/case.desktop";
            Arguments arguments = c.listed->arguments;
            if (!arguments.empty()) arguments.front() = "/bin/echo";
            expected.push_back({"case.desktop", path, c.listed->usersOwn, c.listed->switchedOn, c.listed->name, arguments,
                                c.listed->readable});
        }
        // An unreadable copy of the user's overrides nothing: the machine's entry is listed too.
        if (c.listed && c.listed->usersOwn && !c.listed->readable) {
            expected.push_back({"case.desktop", folder / "machine/case.desktop", false, true, "Macchina", {"/bin/echo", "started"}});
        }
        EXPECT_EQ(entries, expected);

        if (!haveGio || c.machine.empty()) continue;
        const std::string marker = folder / "launched";
        const std::string machine = folder.writeFile("alone/case.desktop", withProgram(c.machine, "/bin/sh -c ': > " + marker + "'"));
        const CommandResult run = runCommand(
            "/usr/bin/env", {"-i", "PATH=/usr/bin:/bin", "HOME=" + folder.path(), "LANG=C", "gio", "launch", machine}, 30);
        // GLib starts the program after `gio launch` returns: waited for when it is expected (a
        // minute at most, for a loaded machine), five seconds otherwise.
        for (int waited = 0; run.status == 0 && waited < (c.glibStarts ? 6000 : 500) && !fs::exists(marker); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(fs::exists(marker), c.glibStarts) << "GLib's reading: " << run.error;
    }
}

// systemd's generator turns the entries into units the user's manager starts: the same entries,
// with the same arguments, where both read them alike. Where they differ: the generator skips
// entries with GNOME's startup phases, without Exec= (D-Bus activated), switched off, or whose
// program is not installed; and it accepts an unterminated quote that GLib's launcher refuses.
TEST(XdgAutostart, TheEntriesAreWhatSystemdsGeneratorStarts) {
    const std::string generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    if (::access(generator.c_str(), X_OK) != 0) GTEST_SKIP() << "systemd's autostart generator is not installed";
    AutostartFixture f;
    TempDir out("corvane-autostart-units");
    const CommandResult run =
        runCommand("/usr/bin/env",
                   {"-i", "PATH=" + f.copy / "bin" + ":/usr/bin:/bin", "HOME=" + f.copy.path(),
                    "XDG_CONFIG_HOME=" + f.copy / "f/home/.config", "XDG_CONFIG_DIRS=" + f.copy / "f/etc/xdg", generator,
                    out.path(), out.path(), out.path()},
                   30);
    ASSERT_EQ(run.status, 0) << run.error;
    std::map<std::string, Arguments> generated;  // source file -> arguments
    for (const auto& file : fs::directory_iterator(out.path())) {
        if (!file.is_regular_file()) continue;
        std::string source;
        std::optional<Arguments> arguments;
        bool conditional = false;
        for (const auto& a : SystemdUnitText::assignments(readFile(file.path()))) {
            if (a.key == "SourcePath") source = a.value;
            if (a.key == "ExecCondition") conditional = true;
            if (a.key == "ExecStart") {
                std::string value = a.value;  // "%%" is the unit file's "%"
                for (auto at = value.find("%%"); at != std::string::npos; at = value.find("%%", at + 1)) value.erase(at, 1);
                const auto commands = SystemdCommandLine::commands(value);
                if (commands && commands->size() == 1) arguments = commands->front();
            }
        }
        ASSERT_TRUE(arguments) << file.path();
        // The generator makes units for every desktop and lets a condition decide at login.
        const auto entry = DesktopEntry::parse(readFile(source));
        if (conditional && entry && !XdgAutostart::showsIn(*entry, f.context.desktops)) continue;
        generated[source] = *arguments;
    }
    EXPECT_EQ(generated.erase(f.machine("broken-exec.desktop")), 1U) << "the generator relaxes an unterminated quote";

    std::map<std::string, Arguments> listed;
    for (const auto& entry : XdgAutostart::entries(f.context)) {
        const auto text = DesktopEntry::parse(readFile(entry.path));
        if (!entry.switchedOn || entry.arguments.empty() || text->raw("X-GNOME-Autostart-Phase")) continue;
        // The generator names the program by its path, found on PATH.
        std::string program = entry.arguments.front();
        if (program.find('/') == std::string::npos) {
            for (const std::string& folder : {f.copy / "bin", std::string("/usr/bin"), std::string("/bin")}) {
                if (::access((folder + "/" + program).c_str(), X_OK) == 0) {
                    program = folder + "/" + program;
                    break;
                }
            }
        }
        if (::access(program.c_str(), X_OK) != 0) continue;
        Arguments arguments = entry.arguments;
        arguments.front() = program;
        listed[entry.path] = arguments;
    }
    EXPECT_EQ(listed, generated);
    EXPECT_TRUE(listed.contains(f.user("appunti.desktop")) && listed.contains(f.user("replaced.desktop")));
}


// A folder that exists but cannot be listed is named with its reason, and the other folders are
// still read: the reading is partial, never "nothing starts". A missing folder is no such
// folder. Read unprivileged (as nobody under root) so the folder's mode keeps the reader out.
TEST(XdgAutostart, AFolderThatCannotBeListedIsNamedWithItsReason) {
    struct Case {
        const char* closed;                  // the folder closed to the reader
        std::vector<std::string> stillListed;  // the file names read from the other folders
    };
    const std::vector<Case> cases = {
        {"user", {"macchina.desktop", "seconda.desktop"}},
        {"machine", {"mio.desktop", "seconda.desktop"}},
        {"second", {"mio.desktop", "macchina.desktop"}},
    };
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Voce\nExec=/bin/true\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        TempDir folder("corvane-autostart-closed");
        XdgAutostartContext context;
        context.userFolder = folder / "user";
        context.machineFolders = {folder / "machine", folder / "missing", folder / "second"};
        context.desktops = {"GNOME"};
        context.locale = "it";
        folder.writeFile("user/mio.desktop", entry);
        folder.writeFile("machine/macchina.desktop", entry);
        folder.writeFile("second/seconda.desktop", entry);
        const XdgAutostartReading whole = XdgAutostart::read(context);
        EXPECT_TRUE(whole.unreadFolders.empty()) << "a missing folder is not one that could not be listed";
        ASSERT_EQ(whole.entries.size(), 3U);

        const std::string closed = folder / c.closed;
        ::chmod(closed.c_str(), 0);
        const int code = testing::runWithoutPrivileges([&] {
            const XdgAutostartReading reading = XdgAutostart::read(context);
            if (reading.unreadFolders != std::vector<UnreadStartupFolder>{{closed, EACCES}}) return 2;
            std::vector<std::string> listed;
            for (const auto& e : reading.entries) listed.push_back(e.fileName);
            return listed == c.stillListed ? 1 : 3;
        });
        ::chmod(closed.c_str(), 0755);
        if (code == -1) GTEST_SKIP() << "the reading could not be run without privileges here";
        EXPECT_EQ(code, 1) << "2: the folder was not named with EACCES; 3: the other folders were not listed";
    }
}

}  // namespace
}  // namespace corvane
