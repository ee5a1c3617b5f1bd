// The words of the administrator's anchored move: what Corvane writes reaches the tool as the
// same request through /bin/sh whatever the names hold, anything else is no request, and the
// tool's lines are read back per item.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/PrivilegedTrashMove.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedTrashMoveTests {

using Kind = PrivilegedTrashMove::Outcome::Kind;

// The words /bin/sh makes of `text`.
std::vector<std::string> shellWords(const std::string& text) {
    const CommandResult run = runCommand("/bin/sh", {"-c", "printf '%s\\0' " + text}, 10);
    EXPECT_EQ(run.status, 0) << run.error;
    std::vector<std::string> words;
    std::string current;
    for (const char c : run.output) {
        if (c == '\0') {
            words.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return words;
}

TEST(PrivilegedTrashMove, TheRequestReachesTheToolUnchangedThroughTheShell) {
    for (const std::string& name : {std::string("plain.plist"), std::string("it's \"x\" $(touch pwned) `id`.plist"),
                                    std::string("line\nbreak\ttab.app"), std::string("--check")}) {
        for (const bool checkOnly : {false, true}) {
            SCOPED_TRACE(name);
            PrivilegedTrashMove::Request request;
            request.macRoot = "/Macs/demo root";
            request.trash = "/Macs/demo root/Users/me/.Trash";
            request.owner = 501;
            request.anchor = RemovalAnchor{"/Macs/demo root/Library/LaunchDaemons", 18446744073709551615ULL, 2, -3, name,
                                           4, 5, 1700000000123456789, S_IFREG, 0};
            request.originalPath = "/Macs/demo root/Library/LaunchDaemons/" + name;
            request.tag = 12;
            request.checkOnly = checkOnly;
            EXPECT_EQ(PrivilegedTrashMove::parse(shellWords(PrivilegedTrashMove::argumentsText(request)), request.macRoot),
                      request);
        }
    }
}

TEST(PrivilegedTrashMove, AnythingElseIsNoRequest) {
    PrivilegedTrashMove::Request request;
    request.trash = "/Users/me/.Trash";
    request.anchor = RemovalAnchor{"/Library/LaunchDaemons", 1, 2, 3, "a.plist", 4, 5, 6, S_IFREG, 0};
    request.originalPath = "/Library/LaunchDaemons/a.plist";
    const std::vector<std::string> words = shellWords(PrivilegedTrashMove::argumentsText(request));
    ASSERT_TRUE(PrivilegedTrashMove::parse(words, "/"));
    const auto changed = [&](const std::function<void(std::vector<std::string>&)>& change) {
        std::vector<std::string> copy = words;
        change(copy);
        return copy;
    };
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
    for (const auto& attempt : refused) EXPECT_FALSE(PrivilegedTrashMove::parse(attempt, "/")) << ::testing::PrintToString(attempt);
    EXPECT_FALSE(PrivilegedTrashMove::parse(words, "relative/root"));
}

TEST(PrivilegedTrashMove, TheToolsLinesAreReadBackPerItem) {
    const std::string output =
        "0\tmoved\t/Users/me/.Trash/a b\tc.plist\r1\tgone\r2\tchanged\t3\r3\tfailed\t13\r"
        "4\tchanged\t99\rnoise\r5\tmoved\r6\tgone\textra\n";
    const auto outcomes = PrivilegedTrashMove::outcomes(output);
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes.at(0).kind, Kind::moved);
    EXPECT_EQ(outcomes.at(0).destination, "/Users/me/.Trash/a b\tc.plist");
    EXPECT_EQ(outcomes.at(1).kind, Kind::gone);
    EXPECT_EQ(outcomes.at(2).kind, Kind::changed);
    EXPECT_EQ(outcomes.at(2).change, RemovalAnchors::Change::itemLinked);
    EXPECT_EQ(outcomes.at(2).reason()->description(), RemovalAnchors::ChangedError(RemovalAnchors::Change::itemLinked).description());
    EXPECT_EQ(outcomes.at(3).kind, Kind::failed);
    EXPECT_EQ(outcomes.at(3).reason()->code(), 13);
}

}  // namespace privilegedTrashMoveTests
}  // namespace
}  // namespace corvane
