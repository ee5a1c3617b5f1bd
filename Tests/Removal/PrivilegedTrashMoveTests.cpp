// The words of the administrator's anchored move: what Corvane writes reaches the tool as the
// same request through /bin/sh whatever the names hold, anything else is no request, and the
// tool's lines are read back per item.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/PrivilegedTrashMove.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Support/FolderTree.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedTrashMoveTests {

using Kind = PrivilegedTrashMove::Outcome::Kind;

// The words /bin/sh makes of `text`.
std::vector<std::string> shellWords(const std::string& text) {
    // Has the shell itself split `text`: printf repeats its format once for each word the shell
    // makes and ends each word with a NUL byte, and the loop below cuts the output at those bytes.
    // For text `a 'b c'` the output is a, NUL, b c, NUL, which gives {"a", "b c"}. An empty text
    // still yields one empty word, because printf uses its format at least once.
    const CommandResult run = runCommand("/bin/sh", {"-c", "printf '%s\\0' " + text}, 10);
    // A failing shell is reported but does not stop the test, so the words gathered from whatever
    // it printed are still returned.
    EXPECT_EQ(run.status, 0) << run.error;
    std::vector<std::string> words;
    std::string current;
    for (const char c : run.output) {
        // A word is pushed only when its closing NUL arrives, so a word may hold line feeds, tabs
        // or quotes.
        if (c == '\0') {
            words.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return words;
}

// Each name would come back different if argumentsText quoted it wrongly. One holds quotes plus a
// $( ) and backticks that the shell would run, one holds a line feed and a tab that would split
// words, and "--check" reads like an option. In both check modes, each must parse back equal to
// the whole request.
TEST(PrivilegedTrashMove, TheRequestReachesTheToolUnchangedThroughTheShell) {
    for (const std::string& name : {std::string("plain.plist"), std::string("it's \"x\" $(touch pwned) `id`.plist"),
                                    std::string("line\nbreak\ttab.app"), std::string("--check")}) {
        for (const bool checkOnly : {false, true}) {
            SCOPED_TRACE(name);
            PrivilegedTrashMove::Request request;
            // The Mac root holds a space, so it needs quoting too, and parse is given the same
            // root to judge the words against.
            request.macRoot = "/Macs/demo root";
            request.trash = "/Macs/demo root/Users/me/.Trash";
            request.owner = 501;
            // The anchor carries the largest unsigned 64-bit value and a negative number, so the
            // text form must carry numbers at both edges unchanged.
            request.anchor = RemovalAnchor{"/Macs/demo root/Library/LaunchDaemons", 18446744073709551615ULL, 2, -3, name,
                                           4, 5, 1700000000123456789, S_IFREG, 0};
            request.originalPath = "/Macs/demo root/Library/LaunchDaemons/" + name;
            request.tag = 12;
            request.checkOnly = checkOnly;
            // The request's own text, split by /bin/sh, must parse back to an equal request.
            EXPECT_EQ(PrivilegedTrashMove::parse(shellWords(PrivilegedTrashMove::argumentsText(request)), request.macRoot),
                      request);
        }
    }
}

// Starts from words that parse and changes one thing at a time, so each refusal comes from that
// one change alone.
TEST(PrivilegedTrashMove, AnythingElseIsNoRequest) {
    PrivilegedTrashMove::Request request;
    request.trash = "/Users/me/.Trash";
    request.anchor = RemovalAnchor{"/Library/LaunchDaemons", 1, 2, 3, "a.plist", 4, 5, 6, S_IFREG, 0};
    request.originalPath = "/Library/LaunchDaemons/a.plist";
    const std::vector<std::string> words = shellWords(PrivilegedTrashMove::argumentsText(request));
    // The unchanged words must parse, or the refusals below would prove nothing.
    ASSERT_TRUE(PrivilegedTrashMove::parse(words, "/"));
    // Returns an edited copy, so every case starts from the same valid words.
    const auto changed = [&](const std::function<void(std::vector<std::string>&)>& change) {
        std::vector<std::string> copy = words;
        change(copy);
        return copy;
    };
    // The indexes point into the layout argumentsText produced: the first word is an option and
    // the second is the Trash that follows it.
    const std::vector<std::vector<std::string>> refused = {
        {},
        changed([](auto& w) { w.pop_back(); }),                                // a value missing
        changed([](auto& w) { w.push_back("extra"); }),                        // a word too many
        changed([](auto& w) { w[1] = "Users/me/.Trash"; }),                     // a relative Trash
        changed([](auto& w) { w[3] = "-1"; }),                                  // no owner
        changed([](auto& w) { w[9] = "1:2"; }),                                 // a short identity
        changed([](auto& w) { w[13] = "4:5:6:x:0"; }),                          // not a number
        changed([](auto& w) { w[0] = "--rubbish"; }),                           // an unknown option
        changed([](auto& w) { w.insert(w.begin() + 2, {"--trash", "/T"}); }),  // an option twice
    };
    // Each edited list must give no request, and PrintToString shows the words of any list that
    // still parses.
    for (const auto& attempt : refused) EXPECT_FALSE(PrivilegedTrashMove::parse(attempt, "/")) << ::testing::PrintToString(attempt);
    // A relative Mac root turns even the valid words into no request.
    EXPECT_FALSE(PrivilegedTrashMove::parse(words, "relative/root"));
}

// Lines end in a carriage return or a line feed. Each line holds a tag, a kind and, for some
// kinds, one more field, and the destination carries %XX escapes. Only lines whose shape fits
// their kind count, and the results are keyed by tag.
TEST(PrivilegedTrashMove, TheToolsLinesAreReadBackPerItem) {
    // Tags 0 to 3 are well formed. The rest are refused: 4 names a change number the test expects
    // to be unknown, "noise" has no tag, 5 is moved with no destination, 6 is gone with a field
    // too many, 7 has a raw tab that adds a field, 8 gives a relative destination, 9 ends in a
    // cut-off escape, and 10 answers twice.
    const std::string output =
        "0\tmoved\t/Users/me/.Trash/a b%09c%0A1%09moved%09x%25.plist\r1\tgone\r2\tchanged\t3\r3\tfailed\t13\r"
        "4\tchanged\t99\rnoise\r5\tmoved\r6\tgone\textra\r7\tmoved\t/T/raw\ttab\r8\tmoved\trelative\r9\tmoved\t/T/%4\r"
        // A tag answered twice was not answered by the tool alone: neither answer counts.
        "10\tchanged\t5\r10\tmoved\t/T/forged\n";
    const auto outcomes = PrivilegedTrashMove::outcomes(output);
    // Only tags 0 to 3 survive, and each is looked up by its tag.
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes.at(0).kind, Kind::moved);
    // %09 becomes a tab, %0A a line feed and %25 a percent sign. The decoded name can therefore
    // hold what looks like another line without starting one.
    EXPECT_EQ(outcomes.at(0).destination, "/Users/me/.Trash/a b\tc\n1\tmoved\tx%.plist");
    EXPECT_EQ(outcomes.at(1).kind, Kind::gone);
    EXPECT_EQ(outcomes.at(2).kind, Kind::changed);
    // The number 3 after changed is read as itemLinked.
    EXPECT_EQ(outcomes.at(2).change, RemovalAnchors::Change::itemLinked);
    // reason() for a changed outcome describes itself the same way a ChangedError for that change
    // does.
    EXPECT_EQ(outcomes.at(2).reason()->description(), RemovalAnchors::ChangedError(RemovalAnchors::Change::itemLinked).description());
    EXPECT_EQ(outcomes.at(3).kind, Kind::failed);
    // For failed, the number after the kind comes back as the reason's error code.
    EXPECT_EQ(outcomes.at(3).reason()->code(), 13);
}

// The tool itself, as root runs it, on a small Mac root: "gone" only for a name proven absent from
// its proven folder, a refusal for every other way the item cannot be reached, one line whatever
// the name holds, and a missing Trash made as its owner or not at all.
TEST(PrivilegedTrashMove, TheToolsAnswerIsWhatHappened) {
    // The test is skipped unless it runs as root.
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root, as the administrator's script does";
    // Non-root ids, so the owner of a Trash the tool makes can be told apart from root.
    constexpr std::uint32_t kUser = 4321;
    constexpr std::uint32_t kGroup = 4322;
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const std::string& mac)> change;  // after the anchor is taken
        // True gives the home to kUser, who may then make the Trash in it. False leaves the home
        // root's with mode 0755, which kUser cannot write.
        bool homeIsTheUsers;
        Kind kind;
        RemovalAnchors::Change changed = RemovalAnchors::Change::notScanned;
        int errorNumber = 0;
    };
    // An ASSERT inside the lambda ends only the lambda, so a failed setup command is reported
    // while the case goes on.
    const auto run = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
    // The name holding "%41" must come back exactly as written, so the tool's lines must escape
    // the percent sign as well as the line feed and the tabs.
    const std::vector<Case> cases = {
        {"the item already removed", "d.plist", [&](const std::string& mac) { run("rm '" + mac + "/Library/LaunchDaemons/d.plist'"); },
         true, Kind::gone},
        {"its folder moved away for a moment", "d.plist",
         [&](const std::string& mac) { run("mv '" + mac + "/Library/LaunchDaemons' '" + mac + "/Library/Away'"); }, true,
         Kind::changed, RemovalAnchors::Change::folderReplaced},
        {"its folder swapped for a link", "d.plist",
         [&](const std::string& mac) {
             // The relative link still leads to the same folder and file, yet the tool must answer
             // folderLinked and not move the item.
             run("mv '" + mac + "/Library/LaunchDaemons' '" + mac + "/Library/Away' && ln -s Away '" + mac +
                 "/Library/LaunchDaemons'");
         },
         true, Kind::changed, RemovalAnchors::Change::folderLinked},
        {"the home swapped for a link to a missing folder", "d.plist",
         [&](const std::string& mac) { run("mv '" + mac + "/Users/u' '" + mac + "/Users/away' && ln -s /Users/none '" + mac + "/Users/u'"); },
         true, Kind::failed, RemovalAnchors::Change::notScanned, ENOENT},
        {"a name holding a line feed and tabs", "d.plist\n1\tmoved\t%41.plist", {}, true, Kind::moved},
        {"the Trash missing: made as the user", "d.plist", {}, true, Kind::moved},
        {"the Trash missing in a home the user may not write", "d.plist", {}, false, Kind::failed,
         RemovalAnchors::Change::notScanned, EACCES},
    };
    // Each case gets a fresh root with no Trash in it, so every moved case also makes the Trash.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir folder("corvane-trash-move");
        const std::string mac = folder.path();
        const std::string daemon = folder.writeFile("Library/LaunchDaemons/" + c.name, "daemon");
        // The home is made with mode 0755 by the test process, which is root here.
        const std::string home = folder.makeDirectory("Users/u", 0755);
        if (c.homeIsTheUsers) {
            ASSERT_EQ(::chown(home.c_str(), kUser, kGroup), 0);
        }
        PrivilegedTrashMove::Request request;
        request.macRoot = mac;
        // The Trash is named but never made by the test.
        request.trash = home + "/.Trash";
        request.owner = kUser;
        // The anchor is taken before the change, so it records the item as it was.
        const std::optional<RemovalAnchor> anchor = RemovalAnchors::make(MacRoot(mac), daemon);
        ASSERT_TRUE(anchor);
        request.anchor = *anchor;
        request.originalPath = daemon;
        if (c.change) c.change(mac);

        std::string out;
        std::string err;
        // The run reports success even when the item is refused; what happened is read from the
        // one line of output.
        EXPECT_EQ(PrivilegedTrashMove::run(request, out, err), 0);
        // Exactly one line feed, even for the name that holds a line feed and tabs.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line: " << out;
        const auto outcomes = PrivilegedTrashMove::outcomes(out);
        ASSERT_EQ(outcomes.size(), 1u) << out;
        const PrivilegedTrashMove::Outcome& outcome = outcomes.begin()->second;
        EXPECT_EQ(outcome.kind, c.kind) << out << err;
        if (c.kind == Kind::changed) {
            EXPECT_EQ(outcome.change, c.changed);
        } else if (c.kind == Kind::failed) {
            EXPECT_EQ(outcome.errorNumber, c.errorNumber);
        }
        if (c.kind == Kind::moved) {
            // The fresh Trash has no clash, so the item keeps its own name, line feed included.
            EXPECT_EQ(outcome.destination, home + "/.Trash/" + c.name);
            EXPECT_EQ(testing::readFile(outcome.destination), "daemon");
            struct stat trash {};
            ASSERT_EQ(::lstat((home + "/.Trash").c_str(), &trash), 0);
            // A Trash made for the user must belong to the user and the user's group, not to root.
            EXPECT_EQ(trash.st_uid, kUser) << "the Trash is the user's";
            EXPECT_EQ(trash.st_gid, kGroup);
        } else {
            // For gone, changed and failed, no Trash is made at all.
            EXPECT_FALSE(testing::exists(home + "/.Trash")) << "nothing of root's is left in the home";
        }
        if (c.kind == Kind::changed || c.kind == Kind::failed) {
            // In the cases that move the folder away, the daemon is found under Away; in every one
            // of these cases it was neither moved nor deleted.
            EXPECT_TRUE(testing::exists(mac + "/Library/LaunchDaemons/" + c.name) || testing::exists(mac + "/Library/Away/" + c.name))
                << "the daemon stays";
        }
    }
}

}  // namespace privilegedTrashMoveTests
}  // namespace
}  // namespace corvane
