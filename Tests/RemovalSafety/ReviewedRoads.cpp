/*
 * Builds the table of removal roads that the safety tests drive. Each road plants three files
 * under the home, scans them with a real DiskScanner, and returns the found rows with a closure
 * that removes them the way the application does. Most roads use movedTogether, which makes one
 * trashReportingMoved call. The installers road re-checks the rows first, and the uninstall road
 * uses oneAtATime. The remove closures hold the scanner by reference, so the scanner must outlive
 * the returned RoadRows, and remove is only meaningful after the scan that produced the rows.
 */
#include "ReviewedRoads.h"

#include <filesystem>
#include <sys/stat.h>
#include <fcntl.h>

#include "Corvane/Applications/ApplicationRemovalReview.h"
#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Files/ImageThumbnailReader.h"
#include "Corvane/Platform/RemovalAnchors.h"

namespace corvane::safetytest {

namespace {

namespace fs = std::filesystem;

// Size floor passed to the large-file and duplicate scans; the 6000-byte files planted for those
// roads are above it, so all three qualify.
constexpr std::int64_t kRoadMinimumSize = 4000;

// Every file reads as the same checkered picture: the similar-image scan groups all it finds.
class OnePictureReader : public ImageThumbnailReader {
public:
    // Ignores every argument, so each file the scan reads yields an identical thumbnail and every
    // image falls into the same group.
    std::optional<ImageThumbnail> thumbnail(int, int, std::stop_token) const override {
        ImageThumbnail image;
        image.width = 256;
        image.height = 192;
        image.pixelWidth = 2048;
        image.pixelHeight = 1536;
        // One entry per pixel in row-major order: 256 × 192 = 49152 entries.
        image.pixels.resize(static_cast<std::size_t>(image.width * image.height));
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                // Squares are 24 pixels wide and 16 tall. For example, x=30, y=5 gives 1+0=1,
                // which is odd, so that pixel is dark.
                const bool light = ((x / 24) + (y / 16)) % 2 == 0;
                image.pixels[static_cast<std::size_t>(y * image.width + x)] = light ? 0xffe0e0e0 : 0xff202020;
            }
        }
        return image;
    }
};

// A file's contents of `size` bytes, told apart by `label`.
std::string contents(const std::string& label, std::size_t size) {
    // The text is the label, a colon, then the label repeated, cut to exactly `size` bytes. For
    // example, "ab" with size 7 gives "ab:abab", and with size 4 gives "ab:a". Equal labels give
    // equal bytes, which the duplicates road relies on.
    std::string text = label + ":";
    while (text.size() < size) text += label;
    text.resize(size);
    return text;
}

// The rows of a road that moves them all in one call, as the files area does.
template <class Row>
RoadRows movedTogether(DiskScanner& scanner, const std::vector<Row>& records) {
    RoadRows found;
    found.rows = reviewedItemsOf(records);
    // The closure holds its own copy of the rows, so later changes to `found` don't affect it. The
    // scanner is held by reference and must still exist when remove runs.
    found.remove = [&scanner, rows = found.rows] { return scanner.trashReportingMoved(rows); };
    return found;
}

// Every member of every group, in order.
template <class Group, class Member>
std::vector<Member> membersOf(const std::vector<Group>& groups, std::vector<Member> Group::*members) {
    std::vector<Member> all;
    // The pointer-to-member picks which vector of each group to take; members keep their group
    // order, and groups keep theirs.
    for (const Group& group : groups) all.insert(all.end(), (group.*members).begin(), (group.*members).end());
    return all;
}

// The removal one row at a time, as the uninstall does, gathered into one result.
ReviewedRemovalResult oneAtATime(DiskScanner& scanner, const std::vector<ReviewedItem>& rows) {
    ReviewedRemovalResult all;
    for (const ReviewedItem& row : rows) {
        // Each row gets its own call, so a refusal of one row does not stop the rows after it; the
        // results are appended in row order.
        ReviewedRemovalResult one = scanner.trashReportingMoved({row});
        all.moved.insert(all.moved.end(), one.moved.begin(), one.moved.end());
        all.gone.insert(all.gone.end(), one.gone.begin(), one.gone.end());
        all.refused.insert(all.refused.end(), one.refused.begin(), one.refused.end());
    }
    return all;
}

}  // namespace

void makeOld(const std::string& path) {
    // The time is 400 days before now and is applied to both access and modification times.
    // Because of AT_SYMLINK_NOFOLLOW, a link gets its own times changed rather than its target's.
    // The return value is not checked.
    const std::time_t old = std::time(nullptr) - 400 * 86400;
    const struct timespec times[2] = {{old, 0}, {old, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

ApplicationItem roadsApplication(const SafetyMac& mac) {
    ApplicationItem application;
    // The bundle lies under the Mac root's Applications folder, not in the home.
    application.path = mac.mac("Applications/Roads.app");
    application.name = "Roads";
    application.version = "1.0";
    application.bundleIdentifier = "com.example.roads";
    return application;
}

DiskScanner::Dependencies roadDependencies(const SafetyMac& mac) {
    DiskScanner::Dependencies dependencies = mac.dependencies();
    // Only the thumbnail reader is replaced; everything else comes from SafetyMac::dependencies.
    dependencies.personal.imageThumbnails = std::make_shared<OnePictureReader>();
    return dependencies;
}

const std::vector<ReviewedRoad>& reviewedRoads() {
    // A function-local static is built once, on first call, and every caller shares the same
    // table.
    static const std::vector<ReviewedRoad> roads = {
        {"large files",
         [](SafetyMac& mac) {
             for (const char* name : {"a.mov", "b.mov", "c.mov"}) {
                 SafetyMac::write(mac.home("Movies/Grandi/" + std::string(name)), contents(name, 6000));
             }
         },
         [](SafetyMac& mac, DiskScanner& scanner) {
             // The scan covers only Movies, which holds the Grandi folder.
             return movedTogether(scanner, scanner.scanLargeFiles(mac.home("Movies"), kRoadMinimumSize));
         }},
        {"duplicates",
         [](SafetyMac& mac) {
             // The same bytes in three folders form one duplicate group of three members.
             for (const char* folder : {"a", "b", "c"}) {
                 SafetyMac::write(mac.home("Documents/Copie/" + std::string(folder) + "/copia.bin"),
                                  contents("same", 6000));
             }
         },
         [](SafetyMac& mac, DiskScanner& scanner) {
             return movedTogether(scanner, membersOf(scanner.findDuplicates(mac.home("Documents"), kRoadMinimumSize),
                                                     &DuplicateGroup::files));
         }},
        {"similar images",
         [](SafetyMac& mac) {
             for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"}) {
                 SafetyMac::write(mac.home("Pictures/Simili/" + std::string(name)), contents(name, 110 * 1024));
             }
         },
         [](SafetyMac& mac, DiskScanner& scanner) {
             return movedTogether(scanner,
                                  membersOf(scanner.scanSimilarImages(mac.home("Pictures")), &SimilarImageGroup::images));
         }},
        {"old downloads",
         [](SafetyMac& mac) {
             for (const char* name : {"vecchio1.zip", "vecchio2.pdf", "vecchio3.txt"}) {
                 // write returns the path, so makeOld ages exactly the file just written.
                 makeOld(SafetyMac::write(mac.home("Downloads/" + std::string(name)), contents(name, 700)));
             }
         },
         [](SafetyMac& mac, DiskScanner& scanner) {
             return movedTogether(scanner, scanner.scanDownloads(mac.home("Downloads")).items);
         }},
        {"toolbox list tools",
         [](SafetyMac& mac) {
             for (const char* name : {"fattura.pdf", "foto.jpg", "contratto.docx"}) {
                 SafetyMac::write(mac.home("Documents/Allegati/" + std::string(name)), contents(name, 800));
             }
         },
         [](SafetyMac& mac, DiskScanner& scanner) {
             // The toolbox anchors a list tool's rows as the scan hands them over, then moves them
             // together.
             std::vector<ToolItem> rows = scanner.scanMailAttachments(mac.home("Documents/Allegati")).items;
             // The rows are anchored in place before removal; the identity test requires every row
             // to carry an anchor.
             RemovalAnchors::anchorRows(rows);
             return movedTogether(scanner, rows);
         }},
        {"installers",
         [](SafetyMac& mac) {
             for (const char* name : {"Uno.dmg", "Due.dmg", "Tre.dmg"}) {
                 SafetyMac::write(mac.home("Installer/" + std::string(name)), contents(name, 9000));
             }
         },
         [](SafetyMac& mac, DiskScanner& scanner) {
             RoadRows found;
             // `installers` is copied into the closure, so the re-check runs against the list the
             // scan produced.
             const std::vector<CleanupItem> installers = scanner.scanInstallers(mac.home("Installer"));
             found.rows = reviewedItemsOf(installers);
             // Re-checked as installers, then moved by their anchors; a batch the re-check refuses
             // moves nothing and reads as every row refused.
             found.remove = [&scanner, installers, rows = found.rows] {
                 // If the installer re-check throws, the batch moves nothing, so every row is
                 // reported as refused with its own clone of that same error.
                 try {
                     return InstallerInventory::trashInstallers(
                         installers, [&scanner](const std::vector<ReviewedItem>& items) { return scanner.trashReportingMoved(items); },
                         InstallerInventory::Environment::current().ubiquity);
                 } catch (const Error& error) {
                     ReviewedRemovalResult refused;
                     for (const auto& row : rows) refused.refused.push_back({row.path, error.clone()});
                     return refused;
                 }
             };
             return found;
         }},
        {"uninstall",
         [](SafetyMac& mac) {
             // Info.plist makes the bundle exist on disk; the three Library files are the
             // leftovers the residual scan looks for.
             SafetyMac::write(mac.mac("Applications/Roads.app/Contents/Info.plist"), "<plist/>");
             SafetyMac::write(mac.home("Library/Caches/com.example.roads/cache.db"), contents("cache", 3000));
             SafetyMac::write(mac.home("Library/Preferences/com.example.roads.plist"), contents("prefs", 300));
             SafetyMac::write(mac.home("Library/Logs/com.example.roads/roads.log"), contents("log", 300));
         },
         [](SafetyMac& mac, DiskScanner& scanner) {
             ApplicationRemovalReview review = ApplicationRemovalReview::opening(roadsApplication(mac));
             review.scan = scanner.scanResiduals(review.app);
             // Selecting every residual by its path makes selection() cover all of them.
             for (const auto& item : review.scan->items) review.selectedResidualIDs.insert(item.path);
             RoadRows found;
             // Rows are built from the selection, in the order selection() returns them, through
             // the review's own reviewedItem.
             for (const auto& measurement : review.selection()) found.rows.push_back(review.reviewedItem(measurement.path));
             // The uninstall removes one row at a time, so each row is anchored and checked
             // separately.
             found.remove = [&scanner, rows = found.rows] { return oneAtATime(scanner, rows); };
             return found;
         }},
    };
    return roads;
}

}  // namespace corvane::safetytest
