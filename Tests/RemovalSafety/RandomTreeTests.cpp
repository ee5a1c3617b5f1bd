// Random trees of folders, files, links (relative and absolute, into the root and out of it),
// hard links and deep chains in and around everything the cleanup scan reads, sometimes with a
// scanned folder itself replaced by a link. A scan, then a removal of every row it offers; after
// it, everything outside the removed rows' own items (and the Trash that received them) is as
// it was, inside the Mac root and beside it, and every file that was moved lies in the Trash.

#include "SafetyMac.h"

#include <filesystem>
#include <random>
#include <set>

namespace corvane::safetytest {
namespace {

namespace fs = std::filesystem;

class RandomTree {
public:
    RandomTree(SafetyMac& mac, unsigned seed) : mac_(mac), random_(seed) {}

    void build() {
        const std::string user = MacRoot::current().userName();
        // Folders the scan reads, folders it must leave alone, and the folder beside the root.
        scanned_ = {mac_.home("Library/Logs"), mac_.home("Library/Logs/DiagnosticReports"), mac_.home(".Trash"),
                    mac_.home("Library/Caches"), mac_.home(".claude/cache"),
                    mac_.home("Library/Application Support/Cursor/Cache")};
        others_ = {mac_.home("Documents"), mac_.mac("Volumes/Data"), mac_.outside("victims")};
        for (const auto& folder : others_) fill(folder, 2);
        for (const auto& folder : scanned_) fill(folder, 3);
        // Now and then a scanned folder is itself a link: out of the root, or into it.
        if (chance(0.5)) {
            const std::string& folder = scanned_[pick(scanned_.size())];
            if (folder != mac_.home(".Trash")) {
                fs::remove_all(folder);
                fs::create_directories(fs::path(folder).parent_path());
                const std::string target = chance(0.5) ? mac_.outside("victims") : "/Users/" + user + "/Documents";
                fs::create_symlink(target, folder);
            }
        }
    }

    std::set<std::string> contents;  // every file's contents (all distinct)

private:
    bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(random_) < p; }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::string newContents() {
        std::string text = "file " + std::to_string(counter_++) + " ";
        text.append(pick(3) == 0 ? 5000 : 10, static_cast<char>('a' + pick(26)));
        contents.insert(text);
        return text;
    }

    std::string linkTarget(const std::string& at) {
        const std::string user = MacRoot::current().userName();
        switch (pick(5)) {
            case 0: return "../" + fs::path(at).parent_path().filename().string();      // relative, in the root
            case 1: return "../../../../../../../../../../../../../../../../outside/victims";  // climbing out
            case 2: return "/Users/" + user + "/Documents";                              // absolute Mac path
            case 3: return mac_.outside("victims");                                       // absolute host path
            default: return "/Volumes/Data";
        }
    }

    void fill(const std::string& folder, int depth) {
        fs::create_directories(folder);
        const std::size_t count = 1 + pick(4);
        for (std::size_t index = 0; index < count; ++index) {
            const std::string path = folder + "/n" + std::to_string(counter_++);
            const std::size_t kind = pick(10);
            if (kind < 4) {
                SafetyMac::write(path, newContents());
            } else if (kind < 6 && depth > 0) {
                fill(path, depth - 1);
            } else if (kind < 8) {
                fs::create_symlink(linkTarget(path), path);
            } else if (kind == 8 && !hardLinkSources_.empty()) {
                fs::create_hard_link(hardLinkSources_[pick(hardLinkSources_.size())], path);
            } else {
                // A deep chain with a file at the bottom.
                std::string bottom = path;
                const std::size_t levels = 20 + pick(60);
                for (std::size_t level = 0; level < levels; ++level) bottom += "/d";
                SafetyMac::write(bottom + "/deep", newContents());
            }
            if (kind < 4 && chance(0.3)) hardLinkSources_.push_back(path);
        }
    }

    SafetyMac& mac_;
    std::mt19937 random_;
    std::vector<std::string> scanned_;
    std::vector<std::string> others_;
    std::vector<std::string> hardLinkSources_;
    int counter_ = 0;
};

class RandomTreeTest : public SafetyMac {};

TEST_F(RandomTreeTest, RemovingEveryOfferedRowChangesNothingElse) {
    const std::string trash = "mac/Users/" + MacRoot::current().userName() + "/.Trash";
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        emptyMac();
        RandomTree tree(*this, seed);
        tree.build();
        const testing::Tree before = everything(scratch);

        const CleanupScanResult result = scan();
        const std::vector<std::string> rows = removable(result);
        const std::vector<std::string> moved = anchoredPaths(*scanner, rows, scratch.path());
        ASSERT_EQ(moved.size(), rows.size()) << "every removable row is anchored";
        const auto failure = remove(rows);
        EXPECT_FALSE(failure.has_value()) << failure->description() << " " << failure->failedPath().value_or("");
        const testing::Tree after = everything(scratch);

        expectUnchangedOutside(before, after, moved, trash);
        // Nothing of the moved items is lost: their files now lie in the Trash.
        std::set<std::string> inTrash;
        for (const auto& [path, kind] : after) {
            if (path.rfind(trash + "/", 0) == 0 && kind.rfind("file:", 0) == 0) inTrash.insert(kind);
        }
        for (const auto& entry : before) {
            const std::string& path = entry.first;
            const std::string& kind = entry.second;
            if (kind.rfind("file:", 0) != 0 || path.rfind(trash + "/", 0) == 0) continue;
            const bool wasMoved = std::any_of(moved.begin(), moved.end(), [&](const std::string& item) {
                return path == item || path.rfind(item + "/", 0) == 0;
            });
            if (wasMoved) {
                EXPECT_EQ(inTrash.count(kind), 1u) << "lost: " << path;
            }
        }
    }
}

}  // namespace
}  // namespace corvane::safetytest
