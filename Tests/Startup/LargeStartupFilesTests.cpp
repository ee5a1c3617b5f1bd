// Startup files larger than what was once read whole: systemd units and desktop entries are read
// to their end as their starters read them, with the comment and blank lines that cannot change
// their reading left out (proven equal to reading the whole text on a table of edge cases); a
// launch agent is read up to 16 MiB, and a larger one is listed as too large to read and maybe
// starting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Privacy/LaunchItems.h"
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

// The text as the streaming reader leaves it, read from a file.
template <class Read>
std::optional<std::string> readThrough(const TempDir& folder, const std::string& text, Read read) {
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
        {"a comment inside a continued line counts towards its length",
         "[Service]\nExecStart=/bin/a" + std::string(longest / 2, 'a') + "\\\n#" + std::string(longest / 2, 'b') + "\n--c\n"},
    };
    TempDir folder("corvane-large-units");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = readThrough(folder, c.text, [](int fd) { return SystemdUnitText::readMeaningful(fd); });
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(SystemdUnitText::assignments(*read), SystemdUnitText::assignments(c.text));
        EXPECT_LE(read->size(), c.text.size() + 1);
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
    };
    TempDir folder("corvane-large-entries");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = readThrough(folder, c.text, [](int fd) { return DesktopEntry::readMeaningful(fd); });
        ASSERT_TRUE(read.has_value());
        const auto fromRead = DesktopEntry::parse(*read);
        const auto fromWhole = DesktopEntry::parse(c.text);
        ASSERT_EQ(fromRead.has_value(), fromWhole.has_value());
        if (!fromWhole) continue;
        EXPECT_EQ(fromRead->firstGroup(), fromWhole->firstGroup());
        for (const char* key : {"Type", "Exec"}) EXPECT_EQ(fromRead->raw(key), fromWhole->raw(key)) << key;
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
