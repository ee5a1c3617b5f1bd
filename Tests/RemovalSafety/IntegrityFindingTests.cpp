// The integrity check's findings as their removal takes them: each is anchored when the check
// judges it, and the removal moves that very bundle or refuses it, saying what changed. After the
// check the altered bundle is replaced by another application, a link takes its place (into the
// root or out of it), or /Applications becomes a link to another folder (in or out of the root):
// each is refused with its change while the other finding still moves, and nothing else changes
// on disk. A bundle gone since the check is told as gone, not as moved.

#include "SafetyMac.h"

#include <filesystem>
#include <set>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/IntegrityChecks.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::safetytest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace integrityFindingTests {

namespace fs = std::filesystem;
using Change = RemovalAnchors::Change;

enum class FindingSwap { none, otherApplication, linkInside, linkOutside, parentLinkInside, parentLinkOutside, vanished };

class IntegrityFindingTest : public SafetyMac {
protected:
    std::string altered() const { return mac("Applications/Altered.app"); }
    std::string other() const { return home("Applications/Other.app"); }

    static void plantBundle(const std::string& bundle, const std::string& marker) {
        write(bundle + "/Contents/Info.plist", "<plist>" + marker + "</plist>");
        write(bundle + "/Contents/MacOS/" + fs::path(bundle).stem().string(), marker);
    }

    // The check over both applications, each judged altered with high confidence.
    ProtectionReport check() const {
        IntegrityChecks::Dependencies d;
        d.runner = [](const std::string&, const std::vector<std::string>&, double, std::stop_token) {
            return CommandResult{0, "assessments enabled\n", ""};
        };
        d.assess = [](const ApplicationItem& application, std::stop_token) {
            ApplicationIntegrityAssessment assessment;
            assessment.finding = SecurityFinding{application.path, "Software alterato · " + application.name,
                                                 "La ricevuta App Store non corrisponde più a una firma di team attendibile.",
                                                 ProtectionLevel::critical};
            return assessment;
        };
        d.home = home();
        d.root = MacRoot::current();
        d.language = "it";
        std::vector<ApplicationItem> applications(2);
        applications[0].path = altered();
        applications[0].name = "Altered";
        applications[1].path = other();
        applications[1].name = "Other";
        return IntegrityChecks::inspect(d, applications, {});
    }

    void swap(FindingSwap kind) {
        const std::string user = MacRoot::current().userName();
        switch (kind) {
            case FindingSwap::none:
                break;
            case FindingSwap::otherApplication:
                fs::rename(altered(), mac("Applications/Altered.old"));
                plantBundle(altered(), "another application");
                break;
            case FindingSwap::linkInside:
                plantBundle(home("Elsewhere/Decoy.app"), "decoy inside");
                fs::remove_all(altered());
                link("/Users/" + user + "/Elsewhere/Decoy.app", altered());
                break;
            case FindingSwap::linkOutside:
                plantBundle(outside("Decoy.app"), "decoy outside");
                fs::remove_all(altered());
                link(outside("Decoy.app"), altered());
                break;
            case FindingSwap::parentLinkInside:
            case FindingSwap::parentLinkOutside: {
                // The folder a link now names holds a bundle of the same name.
                const bool inside = kind == FindingSwap::parentLinkInside;
                const std::string holder = inside ? home("Elsewhere/Applications") : outside("Applications");
                plantBundle(holder + "/Altered.app", "victim");
                fs::rename(mac("Applications"), mac("Applications.real"));
                link(inside ? "/Users/" + user + "/Elsewhere/Applications" : holder, mac("Applications"));
                break;
            }
            case FindingSwap::vanished:
                fs::remove_all(altered());
                break;
        }
    }

    std::string trash() const { return "mac/Users/" + MacRoot::current().userName() + "/.Trash"; }
    std::string relative(const std::string& path) const { return path.substr(scratch.path().size() + 1); }
};

TEST_F(IntegrityFindingTest, AFindingChangedSinceTheCheckIsRefusedAndNamedAndTheOthersMove) {
    const struct {
        FindingSwap swap;
        const char* name;
        std::optional<Change> change;  // nullopt: not refused
        bool gone;
    } cases[] = {
        {FindingSwap::none, "unchanged", std::nullopt, false},
        {FindingSwap::otherApplication, "replaced by another application", Change::itemReplaced, false},
        {FindingSwap::linkInside, "a link into the root in its place", Change::itemLinked, false},
        {FindingSwap::linkOutside, "a link out of the root in its place", Change::itemLinked, false},
        {FindingSwap::parentLinkInside, "/Applications a link to another folder of the root", Change::folderLinked, false},
        {FindingSwap::parentLinkOutside, "/Applications a link out of the root", Change::folderLinked, false},
        {FindingSwap::vanished, "gone since the check", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyMac();
        fs::remove_all(mac("Applications.real"));
        plantBundle(altered(), "altered");
        plantBundle(other(), "other");
        const ProtectionReport report = check();
        ASSERT_EQ(report.findings.size(), 2U);
        for (const auto& finding : report.findings) ASSERT_TRUE(finding.anchor.has_value()) << finding.path;

        swap(c.swap);
        const testing::Tree before = everything(scratch);
        const ReviewedRemovalResult result = scanner.emplace(dependencies()).trashReportingMoved(reviewedItemsOf(report.findings));
        const testing::Tree after = everything(scratch);

        std::vector<std::string> moved{other()};
        if (c.swap == FindingSwap::none) moved.insert(moved.begin(), altered());
        EXPECT_EQ(result.moved, moved);
        EXPECT_EQ(result.gone, c.gone ? std::vector<std::string>{altered()} : std::vector<std::string>{});
        ASSERT_EQ(result.refused.size(), c.change ? 1U : 0U);
        if (c.change) {
            EXPECT_EQ(result.refused[0].path, altered());
            const auto* changed = dynamic_cast<const RemovalAnchors::ChangedError*>(result.refused[0].reason.get());
            ASSERT_NE(changed, nullptr) << result.refused[0].reason->description();
            EXPECT_EQ(changed->change(), *c.change);
            // Named with the changed-item text the other roads use.
            EXPECT_EQ(AppErrorText::message(*changed, "it"), RemovalAnchors::text(*c.change));
        }
        // Only the moved bundles left their place; the decoys, the swapped-in bundle and what lies
        // outside the root are as they were.
        std::vector<std::string> changedPaths;
        for (const auto& path : moved) changedPaths.push_back(relative(path));
        expectUnchangedOutside(before, after, changedPaths, trash());
    }
}

}  // namespace integrityFindingTests
}  // namespace
}  // namespace corvane::safetytest
