// A link in a folder above a row. Inside a Mac root the Mac's "/" is the root: an absolute link
// resolves inside it and a relative one never climbs above it, so a link pointing out of the
// root offers nothing and removes nothing, while a link to another folder of the root offers
// that folder's items and removes exactly them. A link put in place after the scan refuses the
// row, whatever it points at.

#include "SafetyMac.h"

#include <filesystem>

namespace corvane::safetytest {
namespace {

namespace fs = std::filesystem;

// A folder of the home that is a link, and the files the linked folder holds.
struct LinkedFolder {
    std::string at;                  // below the home
    std::vector<std::string> files;  // below the linked folder
};

const LinkedFolder kLinkedFolders[] = {
    {"Library/Logs", {"victim.log", "app/victim.log", "DiagnosticReports/victim.ips"}},
    {"Library",
     {"Logs/victim.log", "Caches/com.victim/data", "Logs/DiagnosticReports/victim.ips",
      "Application Support/Cursor/Cache/blob"}},
    {"Library/Logs/DiagnosticReports", {"victim.ips", "Retired/old.ips"}},
    {".claude", {"cache/victim.json", "logs/victim.log"}},
    {"Library/Application Support/Cursor", {"Cache/blob", "GPUCache/shader"}},
};

enum class Target { outsideAbsolute, outsideClimbing, insideAbsolute };

class ParentLinkTest : public SafetyMac {
protected:
    // The home made again with its usual folders and one file that is always offered.
    void resetHome() {
        fs::remove_all(home());
        fs::create_directories(home("Library/Logs/DiagnosticReports"));
        fs::create_directories(home(".Trash"));
        ::chmod(home(".Trash").c_str(), 0700);
        write(home("Library/Logs/own.log"), "own");
    }

    // Puts the folder's files where the link will point, and the link in place of the folder.
    void plant(const LinkedFolder& folder, Target target, const std::string& label) {
        const std::string at = home(folder.at);
        fs::remove_all(at);
        std::string linkTarget;
        std::string holder;
        switch (target) {
            case Target::outsideAbsolute:
                holder = outside(label);
                linkTarget = holder;
                break;
            case Target::outsideClimbing: {
                holder = outside(label);
                // Enough ".." to leave the root from the link's folder, then into "outside".
                std::string up;
                for (int depth = 0; depth < 12; ++depth) up += "../";
                linkTarget = up + holder.substr(1);
                break;
            }
            case Target::insideAbsolute:
                holder = mac("Volumes/Data/" + label);
                linkTarget = "/Volumes/Data/" + label;
                break;
        }
        for (const auto& file : folder.files) write(holder + "/" + file, "victim " + file);
        link(linkTarget, at);
    }
};

TEST_F(ParentLinkTest, ALinkOutOfTheRootOffersAndRemovesNothingThere) {
    int run = 0;
    for (const auto& folder : kLinkedFolders) {
        for (const Target target : {Target::outsideAbsolute, Target::outsideClimbing}) {
            const std::string label = "case" + std::to_string(run++);
            SCOPED_TRACE(folder.at + (target == Target::outsideAbsolute ? " -> absolute" : " -> climbing") + " " + label);
            resetHome();
            plant(folder, target, label);
            const testing::Tree before = everything(scratch);

            const CleanupScanResult result = scan();
            for (const auto& row : result.items) {
                EXPECT_EQ(row.path.find(label), std::string::npos) << "offered: " << row.path;
            }
            const auto rows = removable(result);
            const auto failure = remove(rows);
            EXPECT_FALSE(failure.has_value()) << failure->description();
            const testing::Tree after = everything(scratch);
            // Everything outside the removed rows is as it was, the folder outside included.
            expectUnchangedOutside(before, after, anchoredPaths(*scanner, rows, scratch.path()),
                                   "mac/Users/" + MacRoot::current().userName() + "/.Trash");
        }
    }
}

TEST_F(ParentLinkTest, ALinkToAnotherFolderOfTheRootRemovesThatFolderItemsOnly) {
    int run = 0;
    for (const auto& folder : kLinkedFolders) {
        const std::string label = "inside" + std::to_string(run++);
        SCOPED_TRACE(folder.at);
        resetHome();
        plant(folder, Target::insideAbsolute, label);
        const testing::Tree before = everything(scratch);

        const CleanupScanResult result = scan();
        const auto rows = removable(result);
        const auto changed = anchoredPaths(*scanner, rows, scratch.path());
        const auto failure = remove(rows);
        EXPECT_FALSE(failure.has_value()) << failure->description();
        const testing::Tree after = everything(scratch);
        expectUnchangedOutside(before, after, changed, "mac/Users/" + MacRoot::current().userName() + "/.Trash");
        for (const auto& path : changed) EXPECT_EQ(after.count(path), 0u) << "still in place: " << path;
        // What was removed came from the linked folder, and now lies in the Trash.
        const bool offeredThere = std::any_of(changed.begin(), changed.end(), [&](const std::string& path) {
            return path.rfind("mac/Volumes/Data/" + label + "/", 0) == 0;
        });
        EXPECT_TRUE(offeredThere);
    }
}

TEST_F(ParentLinkTest, ALinkPutInPlaceAfterTheScanRefusesTheRow) {
    write(home("Library/Logs/old.log"), "mine");
    write(home("Library/Logs/DiagnosticReports/old.ips"), "mine");
    const CleanupScanResult result = scan();
    const std::string row = home("Library/Logs/old.log");
    ASSERT_EQ(removable(result), (std::vector<std::string>{home("Library/Logs/DiagnosticReports/old.ips"), row}))
        << "both offered";

    // The Logs folder is swapped for a link to a folder outside holding the same names, then
    // for one inside the root.
    for (const std::string& target : {outside("Logs"), std::string("/Volumes/Data/Logs")}) {
        SCOPED_TRACE(target);
        const std::string holder = target.front() == '/' && target.rfind(scratch.path(), 0) != 0 ? mac(target.substr(1))
                                                                                                  : target;
        write(holder + "/old.log", "victim");
        write(holder + "/DiagnosticReports/old.ips", "victim");
        fs::rename(home("Library/Logs"), home("Library/Logs-real"));
        link(target, home("Library/Logs"));
        const testing::Tree before = everything(scratch);

        const auto failure = remove({row});
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->failedPath(), row);
        EXPECT_EQ(failure->partialResult(), CleanupRemovalResult{});
        EXPECT_EQ(everything(scratch), before);

        fs::remove(home("Library/Logs"));
        fs::rename(home("Library/Logs-real"), home("Library/Logs"));
    }
    // Put back as it was, the row goes.
    EXPECT_FALSE(remove({row}).has_value());
    EXPECT_TRUE(fs::exists(home(".Trash/old.log")));
}

}  // namespace
}  // namespace corvane::safetytest
