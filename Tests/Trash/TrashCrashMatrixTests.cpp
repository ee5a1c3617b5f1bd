// A child process empties two trash folders and dies at one hook after another (killed, or
// exiting on the spot). After each death the parent checks that nothing was lost: every object
// is deleted as planned (and then everything below it too), back in place, or inside a recovery
// folder; and that the next scan settles that folder by its journal, putting everything back
// where it belongs, so the trash folder can be emptied again.

#include "TrashTestSupport.h"

#include "Support/DyingHook.h"

namespace corvane::trashtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace trashCrashMatrixTests {

using testing::runForked;

using Objects = testing::Tree;  // relative path -> kind and content

// Everything a trash folder holds, objects inside recovery folders under the names they had.
Objects objectsOf(const TrashFolder& trash, std::vector<std::string>& errors, bool& hasRecovery) {
    Objects objects;
    hasRecovery = false;
    for (const auto& name : namesIn(trash.path)) {
        if (name.rfind(TrashInventoryEngine::recoveryPrefix, 0) != 0) {
            testing::addTree(trash / name, name, objects, &errors);
            continue;
        }
        hasRecovery = true;
        const std::string stage = trash / name;
        for (const auto& inside : namesIn(stage)) {
            if (inside != "transaction.json" && inside != "payload" && inside != "deleting" && inside != "deleting.json") {
                errors.push_back("unexpected " + inside + " in " + name);
            }
        }
        if (exists(stage + "/payload")) {
            const auto journal = decodeTransactionJournal(testing::readFile(stage + "/transaction.json"));
            testing::addTree(stage + "/payload", journal.originalName, objects, &errors);
        }
        if (exists(stage + "/deleting")) {
            const auto leaf = decodeLeafJournal(testing::readFile(stage + "/deleting.json"));
            testing::addTree(stage + "/deleting", leaf.relative, objects, &errors);
        }
    }
    return objects;
}

struct Layout {
    TrashFolder first;
    TrashFolder second;
};

Layout build(const TrashScratch& t, int run) {
    Layout layout{t.makeTrash("first" + std::to_string(run)),
                  t.makeTrash("second" + std::to_string(run), ".Trashes/0", TrashSource::Kind::volume)};
    layout.first.put("alpha/one", "1");
    layout.first.put("alpha/sub/two", "22");
    EXPECT_EQ(::symlink("../one", (layout.first / "alpha/sub/link").c_str()), 0);
    layout.first.put("beta", "b");
    layout.first.put("keep/k", "k");  // never requested
    layout.second.put("gamma/x", "x");
    layout.second.put("gamma/y", "y");
    return layout;
}

const std::vector<std::string> kRequested = {"alpha", "beta", "gamma"};

// Runs the emptying in a child that dies at hook number `dieAt` (0: never). Returns the number
// of hooks the child passed, as it reported them.
testing::ForkedResult runChild(const Layout& layout, int dieAt) {
    return runForked([&](int out) {
        testing::DyingHook hook(out, dieAt);
        auto engine = makeEngine(
            {layout.first, layout.second}, [&](const std::string&) { hook(); },
            [&](const std::string&, const std::string&) { hook(); });
        const auto report = engine->scan();
        std::vector<std::string> ids;
        for (const auto& name : kRequested) ids.push_back(idOf(report, name));
        const auto result = engine->empty(ids);
        testing::writeString(out, "completed " + std::to_string(result.removedCount()) + "\n");
    });
}

void checkNothingLost(const TrashFolder& trash, const Objects& before, const std::string& label) {
    SCOPED_TRACE(label + " " + trash.path);
    std::vector<std::string> errors;
    bool hasRecovery = false;
    const Objects after = objectsOf(trash, errors, hasRecovery);
    for (const auto& error : errors) ADD_FAILURE() << error;
    for (const auto& [relative, kind] : after) {
        const auto found = before.find(relative);
        if (found == before.end()) {
            ADD_FAILURE() << "appeared: " << relative;
        } else if (found->second != kind && kind != "dir") {
            ADD_FAILURE() << "changed: " << relative << " " << kind;
        }
    }
    for (const auto& [relative, kind] : before) {
        if (after.count(relative) != 0) continue;
        // Deleted: only requested items, and never before what lies below.
        const std::string item = relative.substr(0, relative.find('/'));
        EXPECT_NE(std::find(kRequested.begin(), kRequested.end(), item), kRequested.end()) << "lost " << relative;
        for (const auto& [other, ignored] : after) {
            EXPECT_NE(other.rfind(relative + "/", 0), 0u) << relative << " deleted before " << other;
        }
    }
    // The next scan settles a left-over recovery folder: every object is back where the
    // journals say it belongs, and the trash folder can be emptied again.
    const auto engine = makeEngine({trash});
    const auto report = engine->scan();
    ASSERT_EQ(report.sources.size(), 1u);
    EXPECT_EQ(report.sources[0].diagnostic, std::nullopt) << "recovery folder left: " << hasRecovery;
    EXPECT_TRUE(trash.recoveryFolders().empty());
    Objects settled;
    for (const auto& name : namesIn(trash.path)) testing::addTree(trash / name, name, settled);
    EXPECT_EQ(settled, after);
    std::vector<std::string> ids;
    for (const auto& entry : report.entries) {
        EXPECT_TRUE(entry.canEmpty) << entry.name;
        ids.push_back(entry.id);
    }
    if (!ids.empty()) {
        EXPECT_EQ(engine->empty(ids).removedCount(), static_cast<int>(ids.size()));
    }
}

TEST(TrashCrashMatrixTests, DyingAtAnyHookLosesNothing) {
    TrashScratch t;
    CORVANE_REQUIRE_TRASH_SCRATCH(t);

    // A run that does not die: how many hooks there are, and that it deletes everything asked.
    const Layout complete = build(t, 0);
    const auto clean = runChild(complete, 0);
    ASSERT_TRUE(clean.exited && clean.exitStatus == 0) << clean.output;
    ASSERT_NE(clean.output.find("completed 3"), std::string::npos) << clean.output;
    const int hooks = testing::hookCount(clean.output);
    EXPECT_EQ(hooks, 3 + 5 + 1 + 3);  // one before each item, one before each of its objects
    EXPECT_EQ(treeListing(complete.first.path), "keep 2\nkeep/k 1 k\n");
    EXPECT_EQ(treeListing(complete.second.path), "");

    for (int dieAt = 1; dieAt <= hooks; ++dieAt) {
        const Layout layout = build(t, dieAt);
        std::vector<std::string> ignored;
        bool hasRecovery = false;
        const Objects firstBefore = objectsOf(layout.first, ignored, hasRecovery);
        const Objects secondBefore = objectsOf(layout.second, ignored, hasRecovery);
        const auto died = runChild(layout, dieAt);
        const std::string label = "died at hook " + std::to_string(dieAt);
        testing::expectDiedAt(died, dieAt, label);
        checkNothingLost(layout.first, firstBefore, label);
        checkNothingLost(layout.second, secondBefore, label);
    }
}

}  // namespace trashCrashMatrixTests
}  // namespace
}  // namespace corvane::trashtest
