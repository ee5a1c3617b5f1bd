// The identity table of the startup items' roads: after the scan a launch item's property list is
// replaced by another file or by a link out of the root, or its folder by a link into the root or
// out of it. Removing a user agent, removing a machine-wide daemon (the change made while the
// administrator prompt is open, then the real script run by /bin/sh as root would run it),
// switching an agent off and switching it on each refuse the changed item, named with what
// changed, tell launchd nothing about it, and leave every byte inside the Mac root and beside it
// as it was; an unchanged item of the same removal still goes.

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/PropertyList.h"
#include "SafetyMac.h"
#include "Support/FakeOsascript.h"
#include "Support/TrustedToolFolders.h"

namespace corvane::safetytest {
namespace {

namespace fs = std::filesystem;
using Change = RemovalAnchors::Change;

enum class StartupSwap { file, linkOutside, folderLinkInside, folderLinkOutside };

struct StartupSwapCase {
    StartupSwap swap;
    const char* name;
    Change change;
};

const StartupSwapCase kStartupSwaps[] = {
    {StartupSwap::file, "the property list replaced by another file", Change::itemReplaced},
    {StartupSwap::linkOutside, "the property list replaced by a link out of the root", Change::itemLinked},
    {StartupSwap::folderLinkInside, "its folder replaced by a link into the root", Change::folderLinked},
    {StartupSwap::folderLinkOutside, "its folder replaced by a link out of the root", Change::folderLinked},
};

enum class StartupRoad { userRemoval, daemonRemoval, switchOff, switchOn };

struct StartupRoadCase {
    StartupRoad road;
    const char* name;
    const char* victim;   // the label of the item the change hits
    const char* sibling;  // another item of its folder, removed with it
};

const StartupRoadCase kStartupRoads[] = {
    {StartupRoad::userRemoval, "user agent removal", "com.example.agent", "com.example.other"},
    {StartupRoad::daemonRemoval, "daemon removal", "com.example.daemon", "com.example.second"},
    {StartupRoad::switchOff, "switching off", "com.example.agent", nullptr},
    {StartupRoad::switchOn, "switching on", "com.example.stored", nullptr},
};

std::string launchPlist(const std::string& label) {
    return PropertyList::toXML(PlistValue::Dictionary{{"Label", label}, {"Program", "/usr/bin/true"}});
}

class StartupRoadTest : public SafetyMac {
protected:
    void SetUp() override {
        SafetyMac::SetUp();
        if (IsSkipped()) return;
        launchctl.emplace(toolsDir.path(), "launchctl", "exit 0");
        osascript.emplace(toolsDir / "admin", toolsDir / "sandbox");
        std::map<std::string, std::string> table = ToolPaths::overrides();
        table["/bin/launchctl"] = launchctl->path();
        table["/usr/bin/osascript"] = osascript->path();
        tools.reset();
        tools.emplace(table);
    }

    std::string agents() const { return home("Library/LaunchAgents"); }
    std::string store() const { return home("Library/Application Support/Corvane/DisabledLaunchAgents"); }
    std::string daemons() const { return mac("Library/LaunchDaemons"); }

    void plant() {
        emptyMac();
        fs::remove_all(mac("Library"));
        for (const char* label : {"com.example.agent", "com.example.other"}) write(agents() + "/" + label + ".plist", launchPlist(label));
        for (const char* label : {"com.example.daemon", "com.example.second"}) write(daemons() + "/" + label + ".plist", launchPlist(label));
        write(store() + "/com.example.stored.plist", launchPlist("com.example.stored"));
    }

    // The change, as shell commands (run now, or by the prompt while it is open).
    std::string swapCommands(StartupSwap kind, const std::string& path) const {
        const std::string user = MacRoot::current().userName();
        const std::string folder = PathUtilities::deletingLastPathComponent(path);
        const auto q = [](const std::string& text) { return shellQuoted(text); };
        switch (kind) {
            case StartupSwap::file: return "rm -f " + q(path) + " && printf replacement > " + q(path);
            case StartupSwap::linkOutside:
                return "printf 'target outside' > " + q(outside("target.plist")) + " && rm -f " + q(path) + " && ln -s " +
                       q(outside("target.plist")) + " " + q(path);
            case StartupSwap::folderLinkInside:
            case StartupSwap::folderLinkOutside: {
                // The folder's names copied where the link now leads, so a road that followed it
                // would find an item of the same name there.
                const bool inside = kind == StartupSwap::folderLinkInside;
                const std::string holder = inside ? home("Elsewhere/holder") : outside("holder");
                const std::string target = inside ? "/Users/" + user + "/Elsewhere/holder" : holder;
                return "mkdir -p " + q(holder) + " && for n in " + q(folder) +
                       "/*; do printf 'victim %s' \"${n##*/}\" > " + q(holder) + "/\"${n##*/}\"; done && mv " + q(folder) +
                       " " + q(folder + ".real") + " && ln -s " + q(target) + " " + q(folder);
            }
        }
        return {};
    }

    std::optional<StartupItem> labelled(const std::vector<StartupItem>& items, const std::string& label) const {
        for (const auto& item : items) {
            if (item.label == label) return item;
        }
        return std::nullopt;
    }

    // Every call launchctl got that names `path`.
    std::vector<std::vector<std::string>> launchCallsNaming(const std::string& path) const {
        std::vector<std::vector<std::string>> calls;
        for (const auto& call : launchctl->calls()) {
            if (std::find(call.begin(), call.end(), path) != call.end()) calls.push_back(call);
        }
        return calls;
    }

    std::string trash() const { return "mac/Users/" + MacRoot::current().userName() + "/.Trash"; }
    std::string relative(const std::string& path) const { return path.substr(scratch.path().size() + 1); }

    std::optional<testing::FakeTool> launchctl;
    std::optional<testing::FakeOsascript> osascript;
    testing::BundleToolsFolder bundle;
    testing::TrustedToolFolders trusted{{toolsDir.path(), testing::BundleToolsFolder::path()}};
};

std::optional<Change> changeOf(const Error* error) {
    const auto* changed = dynamic_cast<const RemovalAnchors::ChangedError*>(error);
    if (changed == nullptr) return std::nullopt;
    return changed->change();
}

TEST_F(StartupRoadTest, EachRoadRefusesAChangedItemNamedAndLeavesEveryByteInPlace) {
    for (const StartupRoadCase& road : kStartupRoads) {
        for (const StartupSwapCase& c : kStartupSwaps) {
            SCOPED_TRACE(std::string(road.name) + ": " + c.name);
            plant();
            DiskScanner scanner(dependencies());
            const std::vector<StartupItem> items = scanner.scanStartupItems();
            const std::optional<StartupItem> victim = labelled(items, road.victim);
            ASSERT_TRUE(victim && victim->anchor);
            std::vector<StartupItem> chosen{*victim};
            std::optional<StartupItem> sibling;
            if (road.sibling != nullptr) {
                sibling = labelled(items, road.sibling);
                ASSERT_TRUE(sibling);
                chosen.push_back(*sibling);
            }
            const bool folderSwap = c.swap == StartupSwap::folderLinkInside || c.swap == StartupSwap::folderLinkOutside;
            const std::string swap = swapCommands(c.swap, victim->path);
            std::set<std::string> expectedRefused{victim->path};
            std::vector<std::string> moved;
            if (sibling && folderSwap) expectedRefused.insert(sibling->path);
            if (sibling && !folderSwap) moved.push_back(relative(sibling->path));

            testing::Tree before;
            if (road.road == StartupRoad::daemonRemoval) {
                // Corvane's own check passes; the change comes while the prompt is open.
                osascript->setPromptHook(swap);
            } else {
                ASSERT_TRUE(shell(swap));
                before = everything(scratch);
            }

            std::vector<ReviewedRemovalResult::Refusal> refusals;
            ReviewedRemovalResult result;
            switch (road.road) {
                case StartupRoad::userRemoval:
                case StartupRoad::daemonRemoval:
                    result = scanner.removeStartupItems(chosen);
                    refusals = result.refused;
                    break;
                case StartupRoad::switchOff:
                case StartupRoad::switchOn:
                    if (const auto error = thrownBy([&] { scanner.setStartupItem(*victim, road.road == StartupRoad::switchOn); })) {
                        refusals.push_back({victim->path, error});
                    }
                    break;
            }
            osascript->setPromptHook("");
            const testing::Tree after = everything(scratch);
            if (road.road == StartupRoad::daemonRemoval) {
                // What root found: the same Mac made again with the prompt's change, untouched.
                ASSERT_FALSE(osascript->commands().empty()) << "the script ran";
                plant();
                ASSERT_TRUE(shell(swap));
                before = everything(scratch);
            }

            std::set<std::string> refused;
            for (const auto& refusal : refusals) {
                refused.insert(refusal.path);
                EXPECT_EQ(changeOf(refusal.reason.get()), c.change) << refusal.path << ": " << refusal.reason->description();
            }
            EXPECT_EQ(refused, expectedRefused) << "refused and named";
            EXPECT_EQ(result.moved.size(), moved.size()) << "the others went";
            // Nothing but the unchanged sibling moved: every canary is byte-identical.
            expectUnchangedOutside(before, after, moved, trash());
            for (const auto& path : moved) EXPECT_EQ(after.count(path), 0u) << "still in place: " << path;
            EXPECT_TRUE(launchCallsNaming(victim->path).empty()) << "launchd was told of the changed item";
        }
    }
}

// Root's answer for daemons is what happened: a name holding a line feed and tabs cannot speak
// for another item, and a home swapped for a link while the prompt is open leaves the daemon
// refused and named, never "gone" or moved.
TEST_F(StartupRoadTest, RootsAnswerForEachDaemonIsWhatHappened) {
    struct Case {
        const char* what;
        std::string evilName;  // a second daemon's file name, removed after the victim; "" for none
        std::string change;    // made while the prompt is open
        bool victimMoves;
    };
    const std::string victimPath = daemons() + "/com.example.daemon.plist";
    const std::string user = MacRoot::current().userName();
    const std::vector<Case> cases = {
        {"a name that writes a line for the item before it", "evil.plist\n0\tmoved\tforged.plist",
         "rm -f " + shellQuoted(victimPath) + " && printf replacement > " + shellQuoted(victimPath), false},
        {"the same name, nothing changed", "evil.plist\n0\tmoved\tforged.plist", "", true},
        {"the home swapped for a link to a missing folder", "",
         "mv " + shellQuoted(home()) + " " + shellQuoted(home() + ".away") + " && ln -s /Users/nobody " + shellQuoted(home()),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plant();
        if (!c.evilName.empty()) write(daemons() + "/" + c.evilName, launchPlist("com.example.evil"));
        DiskScanner scanner(dependencies());
        const std::vector<StartupItem> items = scanner.scanStartupItems();
        std::vector<StartupItem> chosen;
        for (const char* label : {"com.example.daemon", "com.example.evil"}) {
            if (const auto item = labelled(items, label)) chosen.push_back(*item);
        }
        ASSERT_EQ(chosen.size(), c.evilName.empty() ? 1U : 2U);
        osascript->setPromptHook(c.change);
        const ReviewedRemovalResult result = scanner.removeStartupItems(chosen);
        osascript->setPromptHook("");
        ASSERT_FALSE(osascript->commands().empty()) << "the script ran";

        std::vector<std::string> expectedMoved;
        if (c.victimMoves) expectedMoved.push_back(victimPath);
        if (!c.evilName.empty()) expectedMoved.push_back(daemons() + "/" + c.evilName);
        EXPECT_EQ(result.moved, expectedMoved);
        EXPECT_TRUE(result.gone.empty()) << "nothing read as gone";
        if (!c.victimMoves) {
            ASSERT_EQ(result.refused.size(), 1U);
            EXPECT_EQ(result.refused[0].path, victimPath) << "refused and named";
            EXPECT_TRUE(testing::exists(victimPath)) << "what lies at its path stays";
        }
        if (!c.evilName.empty()) {
            EXPECT_TRUE(testing::exists(home(".Trash/" + c.evilName))) << "under its own name";
        }
    }
}

}  // namespace
}  // namespace corvane::safetytest
