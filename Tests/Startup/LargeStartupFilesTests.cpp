// Startup files larger than what was once read whole: systemd units are streamed and parsed line
// by line, keeping only the settings the listing reads, and desktop entries are read to their end
// with the comment and blank lines that cannot change their reading left out (both proven equal
// to reading the whole text on a table of edge cases); one with more than 64 MiB that is not
// comment is listed as too large to read and maybe starting; a launch agent is read up to 16 MiB,
// and a larger one is listed the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Privacy/LaunchItems.h"
#include "Corvane/Privacy/LoginItems.h"
#include "Corvane/Privacy/LoginItemsSharedList.h"
#include "Corvane/Privacy/SystemdUnitFolders.h"
#include "Corvane/Privacy/XdgAutostart.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/UI/Performance/PerformancePresenter.h"
#include "Startup/StartupTestSupport.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace largeStartupFilesTests {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::string_literals;

struct TextCase {
    const char* what;
    std::string text;
};

// What a streaming reader makes of the text, read from a file.
template <class Read>
auto readThrough(const TempDir& folder, const std::string& text, Read read) {
    const std::string path = folder.writeFile("case", text);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    auto out = read(fd);
    ::close(fd);
    return out;
}

std::string commentLines(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 128);
    const std::string line = "# " + std::string(125, 'x') + "\n";
    while (text.size() < bytes) text += line;
    return text;
}

TEST(LargeStartupFiles, AUnitReadWithoutItsCommentsGivesTheSameAssignments) {
    const std::size_t longest = SystemdUnitText::maximumLineBytes;
    const std::string service = "[Service]\nExecStart=/bin/a\n";
    const std::vector<TextCase> cases = {
        {"plain", service},
        {"comments and blank lines", "# c\n\n; c\n  \t# indented\n[Service]\n\n#x\nExecStart=/bin/a\n   \n"},
        {"a comment inside a continued line is passed over",
         "[Service]\nExecStart=/bin/a \\\n# not an argument\n  --flag\n"},
        {"a blank line ends a continued line", "[Service]\nExecStart=/bin/a \\\n\n--not-continued=1\n"},
        {"a comment ending in a backslash continues nothing", "[Service]\n# c \\\nExecStart=/bin/a\n"},
        {"two backslashes do not continue", "[Service]\nExecStart=/bin/a \\\\\nX=1\n"},
        {"carriage returns, NULs and CRLF end lines", "[Service]\r# c\r\nExecStart=/bin/a\0# c\0X=1\r\n\r\rY=2"s},
        {"a CRLF split from a continued line", "[Service]\r\nExecStart=/bin/a \\\r\n--b\r\n"},
        {"a byte-order mark then a comment", "\xEF\xBB\xBF# c\n" + service},
        {"a byte-order mark opening a later line is no mark", "# c\n\xEF\xBB\xBF[Service]\nExecStart=/bin/a\n"},
        {"no newline at the end", "[Service]\n# c\nExecStart=/bin/a"},
        {"a comment at the end without newline", service + "# c"},
        {"an over-long comment refuses the file", service + "#" + std::string(longest, 'x') + "\n"},
        {"a comment exactly at the limit does not", service + "#" + std::string(longest - 1, 'x') + "\n"},
        {"a byte-order mark does not count towards the first line", "\xEF\xBB\xBF#" + std::string(longest - 1, 'x') + "\n" + service},
        {"an over-long blank line refuses the file", service + std::string(longest + 1, ' ') + "\n"},
        {"an over-long assignment refuses the file", service + "X=" + std::string(longest - 1, 'x') + "\n"},
        {"an assignment exactly at the limit does not", service + "X=" + std::string(longest - 2, 'x') + "\n"},
        {"a line of only backslashes continues when their number is odd", "[Service]\nExecStart=/bin/a \\\n\\\\\\\n--b\n"},
        {"a comment inside a continued line counts towards its length",
         "[Service]\nExecStart=/bin/a" + std::string(longest / 2, 'a') + "\\\n#" + std::string(longest / 2, 'b') + "\n--c\n"},
    };
    TempDir folder("corvane-large-units");
    const SystemdUnitText::Wanted everything = [](std::string_view, std::string_view) { return true; };
    const SystemdUnitText::Wanted programs = [](std::string_view section, std::string_view key) {
        return section == "Service" && key == "ExecStart";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto whole = SystemdUnitText::assignments(c.text);
        std::vector<SystemdUnitText::Assignment> wholePrograms;
        std::copy_if(whole.begin(), whole.end(), std::back_inserter(wholePrograms),
                     [&](const auto& a) { return programs(a.section, a.key); });
        // Every split of the lines between chunks: a "\r\n", a byte-order mark or a continued
        // line cut in two reads as whole.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4093},
                                        std::size_t{65536}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            if (chunk < 4093 && c.text.size() > 100'000) continue;  // the megabyte lines: no byte-by-byte reads
            bool tooLarge = false;
            std::size_t kept = 0;
            const auto read = readThrough(folder, c.text, [&](int fd) {
                return SystemdUnitText::read(fd, everything, tooLarge, kept, chunk);
            });
            ASSERT_TRUE(read.has_value());
            EXPECT_FALSE(tooLarge);
            EXPECT_EQ(*read, whole);
            const auto kept2 = readThrough(folder, c.text, [&](int fd) { return SystemdUnitText::read(fd, programs); });
            ASSERT_TRUE(kept2.has_value());
            EXPECT_EQ(*kept2, wholePrograms);
        }
    }
}

TEST(LargeStartupFiles, ADesktopEntryReadWithoutItsCommentsIsReadTheSame) {
    const std::string head = "[Desktop Entry]\nType=Application\n";
    const std::vector<TextCase> cases = {
        {"plain", head + "Exec=/bin/a\n"},
        {"comments and blank lines", "# c\n\n" + head + "  # indented\n\t\v\f\r\nExec=/bin/a\n#\n"},
        {"a NUL opening a line makes it blank", head + "\0not a key\nExec=/bin/a\n"s},
        {"a NUL inside a kept line", head + "Exec=/bin/a\0tail\n"s},
        {"a line GLib cannot read still refuses the file", head + "# c\nnot a key\nExec=/bin/a\n"},
        {"CRLF", "[Desktop Entry]\r\n# c\r\nExec=/bin/a\r\n"},
        {"no newline at the end", head + "# c\nExec=/bin/a"},
        {"a comment at the end without newline", head + "Exec=/bin/a\n# c"},
        {"a carriage return alone then a key", head + "\r Exec=/bin/b\n"},
        {"a repeated key: the last counts", head + "Exec=/bin/a\nExec=/bin/b\n"},
        {"another group's key is not the entry's", head + "[Desktop Action x]\nExec=/bin/b\n"},
        {"an encoding other than UTF-8 refuses the file", head + "Encoding=Latin1\nExec=/bin/a\n"},
        {"kept and comment lines longer than the reader's chunks",
         head + "# " + std::string(3u << 20, 'c') + "\nExec=/bin/a " + std::string(3u << 20, 'a') + "\n# c\n"},
    };
    TempDir folder("corvane-large-entries");
    const DesktopEntry::Wanted everything = [](std::string_view) { return true; };
    const DesktopEntry::Wanted command = [](std::string_view key) { return key == "Exec"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fromWhole = DesktopEntry::parse(c.text);
        // Every split of the lines between chunks reads as whole.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4093}, std::size_t{65536}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            if (chunk < 4093 && c.text.size() > 100'000) continue;  // the megabyte lines: no byte-by-byte reads
            for (const DesktopEntry::Wanted* wanted : {&everything, &command}) {
                bool tooLarge = false;
                const auto fromRead =
                    readThrough(folder, c.text, [&](int fd) { return DesktopEntry::read(fd, *wanted, tooLarge, chunk); });
                EXPECT_FALSE(tooLarge);
                ASSERT_EQ(fromRead.has_value(), fromWhole.has_value());
                if (!fromWhole) continue;
                EXPECT_EQ(fromRead->firstGroup(), fromWhole->firstGroup());
                EXPECT_EQ(fromRead->raw("Exec"), fromWhole->raw("Exec"));
                EXPECT_EQ(fromRead->raw("Type"), wanted == &everything ? fromWhole->raw("Type") : std::nullopt);
            }
        }
    }
}

// Over 64 MiB of comments hide no command, as neither systemd nor GLib stops reading there.
TEST(LargeStartupFiles, UnitsAndDesktopEntriesPastSixtyFourMiBKeepTheirCommand) {
    const std::string padding = commentLines((64u << 20) + (1u << 20));
    TempDir root("corvane-large-host");
    fs::create_directories(root / "home/me");
    root.writeFile("etc/systemd/system/padded.service",
                   "[Unit]\nDescription=padded\n" + padding + "[Service]\nExecStart=/bin/true --padded\n"
                   "[Install]\nWantedBy=multi-user.target\n");
    fs::create_directories(root / "etc/systemd/system/multi-user.target.wants");
    fs::create_symlink("/etc/systemd/system/padded.service", root / "etc/systemd/system/multi-user.target.wants/padded.service");
    const auto units = SystemdUnitFolders(SystemdPlaces::standard(root / "home/me", root.path()), SystemdScope::system).units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.front().commands, (std::vector<std::vector<std::string>>{{"/bin/true", "--padded"}}));

    XdgAutostartContext context;
    context.userFolder = root / "autostart-user";
    context.machineFolders = {root / "autostart"};
    context.desktops = {"GNOME"};
    context.locale = "it";
    root.writeFile("autostart/padded.desktop", "[Desktop Entry]\nType=Application\nName=Imbottito\n" + padding +
                                                   "Exec=/bin/echo started\n");
    const auto entries = XdgAutostart::entries(context);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.front().readable);
    EXPECT_EQ(entries.front().arguments, (std::vector<std::string>{"/bin/echo", "started"}));
}

// Writes `head`, then `line` as often as it fits with `tail` within `target` bytes, then `tail`
// (folders made), streamed: real assignments throughout, so nothing is left out as comment, and
// the file ends within one line of `target`. Returns its path.
std::string writeFilled(const TempDir& root, const std::string& relative, std::size_t target, const std::string& head,
                        const std::string& line, const std::string& tail) {
    const std::string path = root / relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << head;
    for (std::size_t n = (target - head.size() - tail.size()) / line.size(); n > 0; --n) out << line;
    out << tail;
    return path;
}

// Over the bound in what is not comment: the unit (and a timer that starts it) and the desktop
// entries (the user's, shown through the login list, and the machine's, through its records) are
// listed without a command, as too large to read and maybe starting, in their rows and the
// detail; just under it the command is read and nothing is said.
TEST(LargeStartupFiles, UnitsAndDesktopEntriesOverTheBoundAreListedAsTooLargeToRead) {
    constexpr std::size_t bound = SystemdUnitText::maximumUnitBytes;
    static_assert(DesktopEntry::maximumBytes == bound);
    const std::string environment = "Environment=PADDING=" + std::string(1000, 'x') + "\n";
    const std::string key = "X-Padding=" + std::string(1000, 'x') + "\n";
    const std::size_t over = bound + 2 * environment.size();
    const std::size_t under = bound;
    const std::string note = kStartupFileTooLargeNote;

    TempDir root("corvane-large-host");
    testing::ScopedMacRoot host("/");
    fs::create_directories(root / "home/me");
    fs::create_directories(root / "etc/systemd/system/multi-user.target.wants");
    fs::create_directories(root / "etc/systemd/system/timers.target.wants");
    const auto unit = [&](const std::string& name, std::size_t size, const std::string& tail) {
        const std::string written =
            writeFilled(root, "etc/systemd/system/" + name, size, "[Unit]\nDescription=large\n[Service]\n", environment, tail);
        const std::string wants = name.ends_with(".timer") ? "timers.target.wants/" : "multi-user.target.wants/";
        fs::create_symlink("/etc/systemd/system/" + name, root / ("etc/systemd/system/" + wants + name));
        return written;
    };
    const std::string install = "[Install]\nWantedBy=multi-user.target\n";
    const std::string bigUnit = unit("big.service", over, "ExecStart=/bin/true --big\n" + install);
    const std::string fitsUnit = unit("fits.service", under, "ExecStart=/bin/true --fits\n" + install);
    ASSERT_GT(fs::file_size(bigUnit), bound);
    ASSERT_LE(fs::file_size(fitsUnit), bound);
    ASSERT_GT(fs::file_size(fitsUnit), bound - environment.size());
    root.writeFile("etc/systemd/system/big.timer", "[Timer]\nOnCalendar=daily\nUnit=big.service\n[Install]\nWantedBy=timers.target\n");
    fs::create_symlink("/etc/systemd/system/big.timer", root / "etc/systemd/system/timers.target.wants/big.timer");

    LaunchItems::Dependencies d;
    d.runner = defaultCommandRunner();
    d.home = root / "home/me";
    d.layout = LaunchItemsLayout::systemdUnits(SystemdPlaces::standard(root / "home/me", root.path()));
    d.language = "it";
    const auto units = LaunchItems(std::move(d)).scan();
    const struct {
        const char* label;
        bool tooLarge;
        std::vector<std::vector<std::string>> commands;
        std::string subtitle;
    } unitCases[] = {
        {"big.service", true, {}, "Daemon · " + note},
        {"big.timer", true, {}, "Daemon · " + note},
        {"fits.service", false, {{"/bin/true", "--fits"}}, "Daemon · true"},
    };
    ASSERT_EQ(units.size(), std::size(unitCases));
    for (const auto& c : unitCases) {
        SCOPED_TRACE(c.label);
        const auto found = std::find_if(units.begin(), units.end(), [&](const StartupItem& item) { return item.label == c.label; });
        ASSERT_NE(found, units.end());
        EXPECT_EQ(found->tooLargeToRead, c.tooLarge);
        EXPECT_EQ(found->commands, c.commands);
        EXPECT_EQ(found->program.has_value(), !c.tooLarge);
        EXPECT_EQ(ui::PerformancePresenter::backgroundSubtitle(*found), c.subtitle);
        const std::string program = ui::PerformancePresenter::detail(*found, false).fields[2].value;
        EXPECT_EQ(program, c.tooLarge ? note : "true");
        if (c.tooLarge) {
            EXPECT_EQ(L10n::tr(ui::PerformancePresenter::backgroundSubtitle(*found), "en"),
                      "Daemon · File too large to read: it may still start");
        }
    }

    // One file over the bound (linked in both folders, to be written once): the user's entry is
    // shown through the login list, the machine's through its records.
    XdgAutostartContext autostart;
    autostart.userFolder = root / "home/me/.config/autostart";
    autostart.machineFolders = {root / "etc/xdg/autostart"};
    autostart.desktops = {"GNOME"};
    autostart.locale = "it";
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Grande\n";
    const std::string big = writeFilled(root, "home/me/.config/autostart/big.desktop", over, entry, key, "Exec=/bin/echo big\n");
    ASSERT_GT(fs::file_size(big), bound);
    fs::create_directories(root / "etc/xdg/autostart");
    fs::create_hard_link(big, root / "etc/xdg/autostart/huge.desktop");
    LoginItems::Dependencies l = LoginItems::standard(defaultCommandRunner(), root / "home/me", MacRoot::current(), "it");
    l.sharedList = [autostart, home = root / "home/me"]() -> std::unique_ptr<SharedLoginList> {
        return std::make_unique<AutostartLoginList>(autostart, home, MacRoot::current());
    };
    l.hostBackgroundRecords = [autostart](std::vector<UnreadStartupFolder>& unread) {
        return XdgAutostart::backgroundRecords(autostart, &unread);
    };
    const auto logins = LoginItems(std::move(l)).scan(true);
    const struct {
        const char* name;
        LoginItem::Source source;
    } loginCases[] = {
        {"big", LoginItem::Source::sharedFileList},
        {"huge", LoginItem::Source::backgroundTaskManagement},
    };
    ASSERT_EQ(logins.size(), std::size(loginCases));
    for (const auto& c : loginCases) {
        SCOPED_TRACE(c.name);
        const auto login = std::find_if(logins.begin(), logins.end(), [&](const LoginItem& item) { return item.name == c.name; });
        ASSERT_NE(login, logins.end());
        EXPECT_EQ(login->source, c.source);
        EXPECT_TRUE(login->isEnabled);
        EXPECT_EQ(login->developer, note);
        EXPECT_EQ(ui::PerformancePresenter::loginRow(*login, std::nullopt).subtitle, note);
    }

    // Just under the bound: read, with its command and no note.
    XdgAutostartContext justUnder = autostart;
    justUnder.userFolder = root / "home/me/.config/autostart-none";
    justUnder.machineFolders = {root / "etc/xdg/autostart-fits"};
    const std::string fitting = writeFilled(root, "etc/xdg/autostart-fits/fits.desktop", under,
                                            "[Desktop Entry]\nType=Application\nName=Adatto\n", key, "Exec=/bin/echo fits\n");
    ASSERT_LE(fs::file_size(fitting), bound);
    ASSERT_GT(fs::file_size(fitting), bound - key.size());
    const auto fits = XdgAutostart::entries(justUnder);
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_TRUE(fits.front().readable);
    EXPECT_FALSE(fits.front().tooLargeToRead);
    EXPECT_EQ(fits.front().name, "Adatto");
    EXPECT_EQ(fits.front().arguments, (std::vector<std::string>{"/bin/echo", "fits"}));
    EXPECT_EQ(fits.front().note(), std::nullopt);
}

LaunchItems launchItemsOf(const testing::TemporaryMac& mac) {
    LaunchItems::Dependencies d;
    d.runner = defaultCommandRunner();
    d.home = mac.home();
    d.root = MacRoot::current();
    d.layout = LaunchItemsLayout::mac(mac.home(), d.root);
    d.userID = ::getuid();
    d.language = "it";
    return LaunchItems(std::move(d));
}

// A launch agent padded past the old 1 MiB (a comment is enough) keeps its program; one past
// 16 MiB is listed as too large to read, which its row says, in either language.
// What the listing keeps of a unit is bounded as well: commands whose words would cost more than
// maximumKeptBytes once split (a few megabytes of one-letter arguments) make the unit too large
// to read, as a file over the size bound does; a little fewer are read in full.
TEST(LargeStartupFiles, AUnitWhoseCommandsPassTheKeptBoundIsTooLargeToRead) {
    // 200,000 one-letter arguments a line: each costs its letter and a string of its own.
    std::string line = "ExecStart=/bin/a";
    for (int i = 0; i < 200'000; ++i) line += " a";
    line += "\n";
    const std::size_t perLine = 200'000 * 34;
    const std::size_t over = SystemdUnitText::maximumKeptBytes / perLine + 1;
    const std::size_t under = over - 2;
    TempDir root("corvane-large-host");
    fs::create_directories(root / "home/me");
    fs::create_directories(root / "etc/systemd/system/multi-user.target.wants");
    const auto unit = [&](const std::string& name, std::size_t lines) {
        std::string text = "[Service]\nType=oneshot\n";
        for (std::size_t n = 0; n < lines; ++n) text += line;
        root.writeFile("etc/systemd/system/" + name, text + "[Install]\nWantedBy=multi-user.target\n");
        fs::create_symlink("/etc/systemd/system/" + name, root / ("etc/systemd/system/multi-user.target.wants/" + name));
    };
    unit("many.service", over);
    unit("fewer.service", under);
    const auto units = SystemdUnitFolders(SystemdPlaces::standard(root / "home/me", root.path()), SystemdScope::system).units();
    ASSERT_EQ(units.size(), 2u);
    for (const SystemdUnit& found : units) {
        SCOPED_TRACE(found.name);
        const bool many = found.name == "many.service";
        EXPECT_EQ(found.tooLargeToRead, many);
        EXPECT_EQ(found.commands.size(), many ? 0u : under);
        EXPECT_TRUE(found.enabled) << "its [Install] and links are read all the same";
        if (!many) {
            EXPECT_EQ(found.commands.front().size(), 200'001u);
        }
    }
}

TEST(LargeStartupFiles, ALaunchAgentIsReadToSixteenMiBAndALargerOneSaysSo) {
    testing::TemporaryMac mac;
    const auto agent = [](std::size_t padding) {
        std::string xml = PropertyList::toXML(PlistValue::Dictionary{{"Label", "com.example.padded"},
                                                                     {"Program", "/usr/bin/padded"}});
        const auto at = xml.find("<dict>");
        std::string comment = "<!-- ";
        while (comment.size() < padding) comment += std::string(120, 'x') + "\n";
        return xml.insert(at, comment + " -->\n");
    };
    mac.write("~/Library/LaunchAgents/padded.plist", agent(2u << 20));
    mac.write("~/Library/LaunchAgents/huge.plist", agent((16u << 20) + 1024));
    const auto items = launchItemsOf(mac).scan();
    ASSERT_EQ(items.size(), 2u);
    const StartupItem& huge = items[0].path.ends_with("huge.plist") ? items[0] : items[1];
    const StartupItem& padded = items[0].path.ends_with("huge.plist") ? items[1] : items[0];
    EXPECT_EQ(padded.program, "/usr/bin/padded");
    EXPECT_EQ(padded.label, "com.example.padded");
    EXPECT_FALSE(padded.tooLargeToRead);
    EXPECT_EQ(huge.program, std::nullopt);
    EXPECT_TRUE(huge.tooLargeToRead);

    EXPECT_EQ(ui::PerformancePresenter::backgroundSubtitle(huge), "Utente · File troppo grande da leggere: potrebbe comunque avviarsi");
    EXPECT_EQ(ui::PerformancePresenter::backgroundSubtitle(padded), "Utente · padded");
    EXPECT_EQ(L10n::tr(ui::PerformancePresenter::backgroundSubtitle(huge), "en"),
              "User · File too large to read: it may still start");
}

}  // namespace largeStartupFilesTests
}  // namespace
}  // namespace corvane
