// The identity tables of the roads that move reviewed rows: after the scan one row is replaced
// by another file, a link (into the root or out of it) or a folder, its folder is replaced by a
// link (into the root or out of it), or the row is given to another owner. The removal of every
// row then refuses exactly the changed ones, each named with what changed, moves the others, and
// changes nothing else on disk, inside the Mac root or beside it.

#include "ReviewedRoads.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/RemovalAnchors.h"

namespace corvane::safetytest {
namespace {

namespace fs = std::filesystem;
using Change = RemovalAnchors::Change;

enum class Swap { file, linkInside, linkOutside, folder, parentLinkInside, parentLinkOutside, owner };

struct SwapCase {
    Swap swap;
    const char* name;
    Change change;  // what the refusal must say
};

const SwapCase kSwaps[] = {
    {Swap::file, "replaced by another file", Change::itemReplaced},
    {Swap::linkInside, "replaced by a link into the root", Change::itemLinked},
    {Swap::linkOutside, "replaced by a link out of the root", Change::itemLinked},
    {Swap::folder, "replaced by a folder", Change::itemFolder},
    {Swap::parentLinkInside, "its folder replaced by a link into the root", Change::folderLinked},
    {Swap::parentLinkOutside, "its folder replaced by a link out of the root", Change::folderLinked},
    {Swap::owner, "given to another owner", Change::ownerChanged},
};

class ReviewedRoadTest : public SafetyMac {
protected:
    // Puts the change in place for the row at `path`; the folder's other names are copied into
    // the folder a link now points to, so a removal that followed it would find them.
    void swap(Swap kind, const std::string& path) {
        const std::string user = MacRoot::current().userName();
        const std::string folder = fs::path(path).parent_path();
        switch (kind) {
            case Swap::file:
                fs::remove(path);
                write(path, "replacement");
                break;
            case Swap::linkInside:
                fs::remove(path);
                write(home("Elsewhere/target.bin"), "target inside");
                fs::create_symlink("/Users/" + user + "/Elsewhere/target.bin", path);
                break;
            case Swap::linkOutside:
                fs::remove(path);
                write(outside("target.bin"), "target outside");
                fs::create_symlink(outside("target.bin"), path);
                break;
            case Swap::folder:
                fs::remove(path);
                write(path + "/inside.txt", "inside");
                break;
            case Swap::parentLinkInside:
            case Swap::parentLinkOutside: {
                const bool inside = kind == Swap::parentLinkInside;
                const std::string holder = inside ? home("Elsewhere/holder") : outside("holder");
                for (const auto& name : testing::namesIn(folder)) write(holder + "/" + name, "victim " + name);
                fs::rename(folder, folder + ".real");
                fs::create_symlink(inside ? "/Users/" + user + "/Elsewhere/holder" : holder, folder);
                break;
            }
            case Swap::owner:
                ASSERT_EQ(::lchown(path.c_str(), 4242, 4242), 0);
                break;
        }
    }

    // The real path of an anchored row, relative to the scratch folder.
    std::string realRelative(const ReviewedItem& row) const {
        const std::string real = row.anchor->folder + "/" + row.anchor->name;
        EXPECT_EQ(real.rfind(scratch.path() + "/mac/", 0), 0u) << real;
        return real.substr(scratch.path().size() + 1);
    }

    std::string trash() const { return "mac/Users/" + MacRoot::current().userName() + "/.Trash"; }
};

// The change a refusal reports; nullopt for any other error.
std::optional<Change> changeOf(const ReviewedRemovalResult::Refusal& refusal) {
    const auto* changed = dynamic_cast<const RemovalAnchors::ChangedError*>(refusal.reason.get());
    if (changed == nullptr) return std::nullopt;
    return changed->change();
}

TEST_F(ReviewedRoadTest, EachRoadRefusesAndNamesAChangedRowAndMovesTheOthers) {
    for (const ReviewedRoad& road : reviewedRoads()) {
        for (const SwapCase& c : kSwaps) {
            if (c.swap == Swap::owner && ::geteuid() != 0) continue;  // only root gives files away
            SCOPED_TRACE(road.name + ": " + c.name);
            emptyMac();
            road.plant(*this);
            DiskScanner scanner(roadDependencies(*this));
            const RoadRows found = road.scan(*this, scanner);
            ASSERT_GE(found.rows.size(), 3u);
            for (const auto& row : found.rows) ASSERT_TRUE(row.anchor.has_value()) << row.path;

            // The changed row: the first plain file the road offers.
            const auto victim = std::find_if(found.rows.begin(), found.rows.end(),
                                             [](const ReviewedItem& row) { return row.anchor->type == S_IFREG; });
            ASSERT_NE(victim, found.rows.end());
            const bool folderSwap = c.swap == Swap::parentLinkInside || c.swap == Swap::parentLinkOutside;
            std::set<std::string> refusedPaths;
            std::vector<std::string> movedReal;
            for (const auto& row : found.rows) {
                const bool changed = row.path == victim->path || (folderSwap && row.anchor->folder == victim->anchor->folder);
                if (changed) {
                    refusedPaths.insert(row.path);
                } else {
                    movedReal.push_back(realRelative(row));
                }
            }
            swap(c.swap, victim->path);
            const testing::Tree before = everything(scratch);

            const ReviewedRemovalResult result = found.remove();
            const testing::Tree after = everything(scratch);
            std::set<std::string> refused;
            for (const auto& refusal : result.refused) {
                refused.insert(refusal.path);
                EXPECT_EQ(changeOf(refusal), c.change) << refusal.path << ": " << refusal.reason->description();
            }
            EXPECT_EQ(refused, refusedPaths) << "refused and named";
            EXPECT_EQ(result.moved.size(), movedReal.size()) << "the others moved";
            EXPECT_TRUE(result.gone.empty());
            // Nothing but the rows that moved changed, and they now lie in the Trash.
            expectUnchangedOutside(before, after, movedReal, trash());
            for (const auto& path : movedReal) EXPECT_EQ(after.count(path), 0u) << "still in place: " << path;
        }
    }
}

}  // namespace
}  // namespace corvane::safetytest
