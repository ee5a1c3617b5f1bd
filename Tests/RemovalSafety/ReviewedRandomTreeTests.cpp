// Random trees of folders, files, links (relative and absolute, into the root and out of it),
// hard links (between rows, into iCloud Drive, out of the root) and deep chains in and around
// everything the reviewed roads and the iCloud scan read, sometimes with a scanned folder itself
// replaced by a link. Every road scans, a random sample of the rows found is swapped (for another
// file, a link in or out of the root, a folder, or its folder for a link), then every row is
// removed and every iCloud item evicted. Afterwards everything but the reviewed, unswapped rows
// (and the Trash that received them) is as it was, byte for byte, inside the Mac root and beside
// it; every swapped row was refused by name; and the files that moved lie in the Trash.

#include "ReviewedRoads.h"

#include <filesystem>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Corvane/Platform/RemovalAnchors.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"

namespace corvane::safetytest {
namespace {

namespace fs = std::filesystem;

const std::string kRoadTreeWorker = std::string(CORVANE_APP_CONTENTS) + "/MacOS/CorvaneCloudWorker";
const std::string kRoadTreeEvictable =
    R"({"status":"current","uploaded":true,"uploading":false,"downloading":false,"conflicts":false})";

class RoadTree {
public:
    RoadTree(SafetyMac& mac, unsigned seed) : mac_(mac), random_(seed) {}

    std::string drive() const { return mac_.home("Library/Mobile Documents/com~apple~CloudDocs"); }

    // False when this file system keeps no user extended attributes (no iCloud states).
    bool build() {
        SafetyMac::write(mac_.mac("Applications/Roads.app/Contents/Info.plist"), "<plist/>");
        fill(mac_.outside("victims"), 1, Kind::plain);
        fill(mac_.mac("Volumes/Data"), 1, Kind::plain);
        fill(mac_.home("Elsewhere"), 1, Kind::plain);
        fill(mac_.home("Movies"), 2, Kind::large);
        fill(mac_.home("Documents"), 2, Kind::copies);
        fill(mac_.home("Pictures"), 1, Kind::pictures);
        for (int picture = 0; picture < 2; ++picture) {
            auto [name, text] = rowFile(Kind::pictures);
            SafetyMac::write(mac_.home("Pictures/" + name), text);
        }
        fill(mac_.home("Downloads"), 1, Kind::downloads);
        fill(mac_.home("Installer"), 1, Kind::installers);
        for (const char* folder : {"Caches", "Logs", "Application Support"}) {
            fill(mac_.home(std::string("Library/") + folder + "/com.example.roads"), 1, Kind::plain);
            fill(mac_.home(std::string("Library/") + folder + "/com.other.app"), 0, Kind::plain);
        }
        SafetyMac::write(mac_.home("Library/Preferences/com.example.roads.plist"), newContents(200));
        fs::create_directories(drive());
        if (!fillDrive()) return false;
        // Now and then a scanned folder is itself a link: out of the root, or into it.
        if (chance(0.4)) {
            const std::string folders[] = {mac_.home("Movies"), mac_.home("Downloads"), mac_.home("Installer"),
                                           mac_.home("Pictures")};
            const std::string& folder = folders[pick(4)];
            fs::remove_all(folder);
            const std::string target = chance(0.5) ? mac_.outside("victims")
                                                   : "/Users/" + MacRoot::current().userName() + "/Elsewhere";
            fs::create_symlink(target, folder);
        }
        return true;
    }

    bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(random_) < p; }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

private:
    enum class Kind { plain, large, copies, pictures, downloads, installers };

    std::string newContents(std::size_t size) {
        std::string text = "file " + std::to_string(counter_++) + " ";
        text.append(size > text.size() ? size - text.size() : 0, static_cast<char>('a' + pick(26)));
        return text;
    }

    // A file the road of `kind` offers (most of the time), with its name and contents.
    std::pair<std::string, std::string> rowFile(Kind kind) {
        const std::string number = std::to_string(counter_);
        switch (kind) {
            case Kind::large: return {"grande" + number + ".mov", newContents(4000 + pick(4000))};
            case Kind::copies:
                if (!copyContents_.empty() && chance(0.6)) return {"copia" + number + ".bin", copyContents_[pick(copyContents_.size())]};
                copyContents_.push_back(newContents(4500));
                return {"copia" + number + ".bin", copyContents_.back()};
            case Kind::pictures: return {"foto" + number + ".jpg", newContents(110 * 1024)};
            case Kind::downloads: return {"scaricato" + number + (chance(0.5) ? ".zip" : ".pdf"), newContents(300)};
            case Kind::installers: return {"Setup" + number + ".dmg", newContents(2000)};
            case Kind::plain: break;
        }
        return {"n" + number, newContents(pick(3) == 0 ? 5000 : 10)};
    }

    std::string linkTarget(const std::string& at) {
        const std::string user = MacRoot::current().userName();
        switch (pick(5)) {
            case 0: return "../" + fs::path(at).parent_path().filename().string();
            case 1: return "../../../../../../../../../../../../../../../../outside/victims";
            case 2: return "/Users/" + user + "/Documents";
            case 3: return mac_.outside("victims");
            default: return "/Volumes/Data";
        }
    }

    void fill(const std::string& folder, int depth, Kind kind) {
        fs::create_directories(folder);
        const std::size_t count = 2 + pick(4);
        for (std::size_t index = 0; index < count; ++index) {
            const std::size_t what = pick(10);
            if (what < 5) {
                auto [name, text] = rowFile(kind);
                const std::string path = SafetyMac::write(folder + "/" + name, text);
                if (kind == Kind::downloads && chance(0.8)) makeOld(path);
                if (chance(0.3)) hardLinkSources_.push_back(path);
            } else if (what < 6 && depth > 0) {
                fill(folder + "/d" + std::to_string(counter_++), depth - 1, kind);
            } else if (what < 8) {
                const std::string path = folder + "/l" + std::to_string(counter_++);
                fs::create_symlink(linkTarget(path), path);
            } else if (what == 8 && !hardLinkSources_.empty()) {
                fs::create_hard_link(hardLinkSources_[pick(hardLinkSources_.size())],
                                     folder + "/h" + std::to_string(counter_++));
            } else {
                // A deep chain with a file at the bottom.
                std::string bottom = folder + "/c" + std::to_string(counter_++);
                const std::size_t levels = 20 + pick(40);
                for (std::size_t level = 0; level < levels; ++level) bottom += "/d";
                auto [name, text] = rowFile(kind);
                SafetyMac::write(bottom + "/" + name, text);
            }
        }
    }

    // iCloud Drive: evictable files, one without a state, and names shared with files elsewhere
    // (inside the root and out of it) through hard links.
    bool fillDrive() {
        const std::size_t count = 4 + pick(4);
        for (std::size_t index = 0; index < count; ++index) {
            const std::string path = SafetyMac::write(drive() + "/cloud" + std::to_string(counter_++) + ".bin",
                                                      newContents(8000 + pick(30000)));
            if (::setxattr(path.c_str(), CloudUbiquityState::attributeName, kRoadTreeEvictable.data(),
                           kRoadTreeEvictable.size(), 0) != 0) {
                return false;
            }
            if (chance(0.25)) {
                const std::string other = chance(0.5) ? mac_.home("Documents/shared-with-icloud" + std::to_string(index) + ".bin")
                                                      : mac_.outside("victims/linked" + std::to_string(index) + ".bin");
                fs::create_directories(fs::path(other).parent_path());
                fs::create_hard_link(path, other);
            }
        }
        SafetyMac::write(drive() + "/senza-stato.txt", newContents(500));
        return true;
    }

    SafetyMac& mac_;
    std::mt19937 random_;
    std::vector<std::string> hardLinkSources_;
    std::vector<std::string> copyContents_;
    int counter_ = 0;
};

class RoadRandomTreeTest : public SafetyMac {
protected:
    std::string relative(const std::string& path) const {
        return path.rfind(scratch.path() + "/", 0) == 0 ? path.substr(scratch.path().size() + 1) : path;
    }
};

struct SampledRow {
    std::string path;
    std::optional<RemovalAnchor> anchor;
    bool swapped = false;
};

TEST_F(RoadRandomTreeTest, RemovingEveryRowOfEveryRoadAndEvictingEveryCopyChangesOnlyTheUnswappedRows) {
    const std::string trash = "mac/Users/" + MacRoot::current().userName() + "/.Trash";
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        emptyMac();
        RoadTree tree(*this, seed);
        if (!tree.build()) GTEST_SKIP() << "no user extended attributes here";

        DiskScanner::Dependencies dependencies = roadDependencies(*this);
        dependencies.cloud.workerExecutable = kRoadTreeWorker;
        DiskScanner scanner(std::move(dependencies));
        std::vector<RoadRows> roads;
        std::vector<SampledRow> rows;
        for (const ReviewedRoad& road : reviewedRoads()) {
            roads.push_back(road.scan(*this, scanner));
            for (const auto& row : roads.back().rows) rows.push_back({row.path, row.anchor});
        }
        const CloudScanResult cloud = scanner.scanCloud(tree.drive());
        ASSERT_TRUE(cloud.isComplete);
        std::vector<std::size_t> cloudRows;  // indices into `rows` of the iCloud items with a local file
        for (const auto& item : cloud.items) {
            if (!item.localFile) continue;
            cloudRows.push_back(rows.size());
            rows.push_back({item.path, item.localFile->anchor});
        }

        // Swap a random sample: a row for something else, or its folder for a link.
        std::set<std::string> swappedPrefixes;  // real paths
        const auto under = [&](const std::string& real) {
            for (const auto& prefix : swappedPrefixes) {
                if (real == prefix || real.rfind(prefix + "/", 0) == 0) return true;
            }
            return false;
        };
        const std::string user = MacRoot::current().userName();
        for (auto& row : rows) {
            if (!row.anchor || !tree.chance(0.3)) continue;
            const std::string real = row.anchor->folder + "/" + row.anchor->name;
            struct stat st {};
            if (under(real) || ::lstat(real.c_str(), &st) != 0) continue;
            const std::size_t kind = tree.pick(5);
            if (kind == 4) {
                const std::string folder = row.anchor->folder;
                if (under(folder) || folder == home() || folder == mac() || home().rfind(folder + "/", 0) == 0) continue;
                const bool inside = tree.chance(0.5);
                const std::string holder = inside ? home("Elsewhere/holder" + std::to_string(swappedPrefixes.size()))
                                                  : outside("holder" + std::to_string(swappedPrefixes.size()));
                for (const auto& name : testing::namesIn(folder)) write(holder + "/" + name, "victim " + name);
                fs::rename(folder, folder + ".real");
                fs::create_symlink(inside ? "/Users/" + user + holder.substr(home().size()) : holder, folder);
                swappedPrefixes.insert(folder);
                continue;
            }
            fs::remove_all(real);
            if (kind == 0) {
                write(real, "replacement");
                ::setxattr(real.c_str(), CloudUbiquityState::attributeName, kRoadTreeEvictable.data(),
                           kRoadTreeEvictable.size(), 0);
            } else if (kind == 1) {
                fs::create_symlink("/Users/" + user + "/Elsewhere", real);
            } else if (kind == 2) {
                fs::create_symlink(outside("victims"), real);
            } else {
                write(real + "/inside.txt", "inside");
            }
            swappedPrefixes.insert(real);
        }
        for (auto& row : rows) {
            row.swapped = !row.anchor || under(row.anchor->folder + "/" + row.anchor->name);
        }
        const testing::Tree before = everything(scratch);

        // Remove every row of every road, then free every iCloud copy.
        ReviewedRemovalResult all;
        for (auto& road : roads) {
            const ReviewedRemovalResult result = road.remove();
            all.moved.insert(all.moved.end(), result.moved.begin(), result.moved.end());
            all.gone.insert(all.gone.end(), result.gone.begin(), result.gone.end());
            all.refused.insert(all.refused.end(), result.refused.begin(), result.refused.end());
        }
        std::set<std::string> evicted;
        for (const auto& item : cloud.items) {
            try {
                scanner.evictCloudItem(item);
                evicted.insert(item.path);
            } catch (const Error&) {
                // Refused: it must be unchanged, which the listing below proves.
            }
        }
        const testing::Tree after = everything(scratch);

        std::set<std::string> refused;
        for (const auto& refusal : all.refused) refused.insert(refusal.path);
        const std::set<std::string> moved(all.moved.begin(), all.moved.end());
        const std::set<std::string> gone(all.gone.begin(), all.gone.end());
        std::vector<std::string> changed;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const SampledRow& row = rows[index];
            const bool isCloud = std::find(cloudRows.begin(), cloudRows.end(), index) != cloudRows.end();
            if (row.swapped) {
                if (isCloud) {
                    EXPECT_FALSE(evicted.contains(row.path)) << "a swapped copy was freed: " << row.path;
                } else {
                    EXPECT_TRUE(refused.contains(row.path)) << "a swapped row not refused: " << row.path;
                }
                continue;
            }
            changed.push_back(relative(row.anchor->folder + "/" + row.anchor->name));
            if (!isCloud) {
                EXPECT_TRUE(moved.contains(row.path) || gone.contains(row.path)) << "not moved: " << row.path;
            }
        }
        expectUnchangedOutside(before, after, changed, trash);

        // Nothing of what moved is lost: the files now lie in the Trash.
        std::set<std::string> inTrash;
        for (const auto& [path, kind] : after) {
            if (path.rfind(trash + "/", 0) == 0 && kind.rfind("file:", 0) == 0) inTrash.insert(kind);
        }
        for (const auto& path : all.moved) {
            const auto kind = before.find(relative(path));
            if (kind != before.end() && kind->second.rfind("file:", 0) == 0) {
                EXPECT_EQ(inTrash.count(kind->second), 1u) << "lost: " << path;
            }
        }
    }
}

}  // namespace
}  // namespace corvane::safetytest
