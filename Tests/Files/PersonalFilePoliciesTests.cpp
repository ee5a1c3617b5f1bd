/*
 * Pins the rules that decide which files the scans look at. LargeFileScanPolicy escapes paths for
 * find, builds its prune-then-print arguments, and decides inclusion and pruning per path.
 * PersonalFileReviewPolicy excludes developer and support files by component or extension.
 * PersonalContentScanPolicy builds its own find arguments, judges paths under a root, and must
 * give the same answer when split into a per-folder part plus allowsChild. The last test checks
 * the single-file readers on regular files and on entries they must refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/PersonalContentScanPolicy.h"
#include "Corvane/Files/PersonalFileReviewPolicy.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/FlagOverlay.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

TEST(LargeFileScanPolicy, EscapesFindPatternCharacters) {
    EXPECT_EQ(LargeFileScanPolicy::escapeFindPath("/Users/a/[Draft] *new?\\x"), "/Users/a/\\[Draft\\] \\*new\\?\\\\x");
    EXPECT_EQ(LargeFileScanPolicy::escapeFindPath("/Users/a/plain name"), "/Users/a/plain name");
}

TEST(LargeFileScanPolicy, FindArgumentsPruneThenPrintLargeRegularFiles) {
    const std::vector<std::string> prefix = {"(",     "-path",  "/U/\\*a/Library",
                                             "-o",    "-path",  "/U/\\*a/Applications",
                                             "-o",    "-path",  "/U/\\*a/Music/Music",
                                             "-o",    "-path",  "/U/\\*a/Movies/TV",
                                             "-o",    "-name",  ".*",
                                             "-o",    "-name",  ".build",
                                             "-o",    "-name",  "DerivedData",
                                             "-o",    "-name",  "node_modules",
                                             "-o",    "-name",  "vendor",
                                             "-o",    "-iname", "*.app",
                                             "-o",    "-iname", "*.appex",
                                             "-o",    "-iname", "*.bundle",
                                             "-o",    "-iname", "*.fcpbundle",
                                             "-o",    "-iname", "*.framework",
                                             "-o",    "-iname", "*.imovielibrary",
                                             "-o",    "-iname", "*.musiclibrary",
                                             "-o",    "-iname", "*.photoslibrary",
                                             "-o",    "-iname", "*.plugin",
                                             "-o",    "-iname", "*.theater",
                                             ")",     "-prune", "-o",
                                             "-type", "f"};
    auto expected = prefix;
    // find's "+Nc" means more than N bytes, so a minimum of 52428800 becomes "+52428799c" to keep
    // files of exactly that size.
    expected.insert(expected.end(), {"-size", "+52428799c", "-print0"});
    EXPECT_EQ(LargeFileScanPolicy::findArguments("/U/*a/", 52428800), expected);
    expected = prefix;
    expected.push_back("-print0");
    // A minimum of 0 adds no size test at all.
    EXPECT_EQ(LargeFileScanPolicy::findArguments("/U/*a", 0), expected);
    // Index expected.size() is the value after "-size": a minimum of 1 gives "+0c".
    EXPECT_EQ(LargeFileScanPolicy::findArguments("/U/*a", 1)[expected.size()], "+0c");
}

TEST(LargeFileScanPolicy, IncludesFilesOutsideBuildIntermediatesAndTargetArchives) {
    // Only "build/intermediates" directly, in lower case, is excluded, and only ".a" files under
    // "target/" with the extension in any case. A relative path is never included.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/h/app/build/intermediates/dex/classes.dex", false},
        {"/h/app/build/x/intermediates/big.bin", true},
        {"/h/app/Build/intermediates/big.bin", true},
        {"/h/rust/target/debug/libfoo.a", false},
        {"/h/rust/target/debug/libfoo.A", false},
        {"/h/rust/lib/libfoo.a", true},
        {"/h/target", true},
        {"relative/file", false},
    };
    for (const auto& [path, included] : cases)
        EXPECT_EQ(LargeFileScanPolicy::shouldIncludeFile(path), included) << path;
}

TEST(LargeFileScanPolicy, PrunesHiddenExcludedAndPackageComponents) {
    const std::string home = "/Users/u";
    // Components match whole and with their own case rules: Music2 is not Music, Vendor is not
    // vendor, but PhotosLibrary matches *.photoslibrary. Under home, components are tested from
    // home down, root included. Outside home they are tested from "/".
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"/Users/u/Movies/film.mov", "/Users/u", false},
        {"/Users/u/Library/Caches/x", "/Users/u", true},
        {"/Users/u/Movies/TV/Media/show.mp4", "/Users/u", true},
        {"/Users/u/Music/Music2/a.mp3", "/Users/u", false},
        {"/Users/u/p/node_modules/x", "/Users/u", true},
        {"/Users/u/p/Vendor/x", "/Users/u", false},
        {"/Users/u/p/.git/objects/pack", "/Users/u", true},
        {"/Users/u/Pictures/Lib.PhotosLibrary/db", "/Users/u", true},
        {"/Users/u/Movies/a.mov", "/Users/u/Documents", true},  // outside the root
        {"/Users/u/.cfg/x/big", "/Users/u/.cfg/x", true},       // the root's own components count
        {"/Volumes/.Ext/big.iso", "/Volumes/.Ext", true},       // outside home: from "/"
        {"/.hidden/Users/u/big", "/.hidden/Users", false},      // home's own components are not tested
        {"/.hidden/Users/other/big", "/.hidden/Users", true},
        {"relative", "/Users/u", true},
    };
    for (const auto& [entry, root, pruned] : cases) {
        // rfind with position 0 is a starts-with test. Roots under "/.hidden" get a home below
        // "/.hidden", so that home's own hidden component is not tested.
        const std::string caseHome = root.rfind("/.hidden", 0) == 0 ? "/.hidden/Users/u" : home;
        EXPECT_EQ(LargeFileScanPolicy::shouldPrune(entry, root, caseHome), pruned) << entry << " under " << root;
    }
}

TEST(PersonalFileReviewPolicy, ExcludesDeveloperAndSupportFiles) {
    using Exclusion = PersonalFileReviewPolicy::Exclusion;
    const std::optional<std::string> none;
    // Without a root, only the file's own name and extension are judged, so .git in a folder
    // counts only when "/h" is given. Extensions are reported in lower case.
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<Exclusion>>> cases = {
        {"/h/Projects/app/.git/objects/pack.bin", "/h", Exclusion::byComponent()},
        {"/h/Projects/app/.git/objects/pack.bin", none, std::nullopt},
        {"/h/Data/settings.JSON", none, Exclusion::byExtension("json")},
        {"/h/Docs/GPL-License.txt", none, Exclusion::byComponent()},
        {"/h/Docs/report.pdf", "/h", std::nullopt},
        {"/h/Docs", "/h/Docs", std::nullopt},  // the root itself has nothing below it
        {"/h/x/y.framework/z.png", "/h", Exclusion::byExtension("framework")},
        {"relative.txt", none, Exclusion::byComponent()},
        {"/elsewhere/Credits.rtf", "/h", Exclusion::byComponent()},  // outside the root: own name only
    };
    for (const auto& [path, root, expected] : cases) {
        EXPECT_EQ(PersonalFileReviewPolicy::exclusion(path, root), expected) << path;
    }
    // These counts are also used by the argument arithmetic in the next test.
    EXPECT_EQ(PersonalFileReviewPolicy::excludedExtensions().size(), 78u);
    EXPECT_EQ(PersonalFileReviewPolicy::excludedNameFragments().size(), 13u);
}

TEST(PersonalContentScanPolicy, FindArgumentsPruneFragmentsAndExtensionsThenPrintBySize) {
    // The image exclusions are passed in, so *.psd and *.psb appear here but not in the call
    // without them below.
    const auto arguments =
        PersonalContentScanPolicy::findArguments(102400, SimilarImageScanPolicy::excludedImageExtensions());
    ASSERT_GE(arguments.size(), 12u);
    // The arguments open with the dot-name prune and the *.git* fragment. They close with the
    // prune, the regular-file test and the inclusive floor of 102400 written as "+102399c".
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 7),
              (std::vector<std::string>{"(", "-name", ".*", "-o", "-iname", "*.git*", "-o"}));
    EXPECT_EQ(std::vector<std::string>(arguments.end() - 8, arguments.end()),
              (std::vector<std::string>{")", "-prune", "-o", "-type", "f", "-size", "+102399c", "-print0"}));
    // 1 + 13 fragment groups + 78 + "xcassets" + "psd" + "psb" extensions ("framework" and the
    // other managed ones are among the 78 or added once).
    std::size_t groups = 0;
    // Counts every -name or -iname group. Each bool adds 0 or 1.
    for (const auto& argument : arguments) groups += argument == "-name" || argument == "-iname";
    EXPECT_EQ(groups, 1u + 13u + 78u + 9u + 1u + 2u);
    // Extensions are written as "*." plus the extension, with no escaping of "+".
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "*.h++"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "*.psb"), arguments.end());
    const auto plain = PersonalContentScanPolicy::findArguments(0);
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "-size"), plain.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "*.psd"), plain.end());
}

TEST(PersonalContentScanPolicy, PathRuleLooksBelowItsBase) {
    const std::string home = "/Users/u";
    // Inside home, rules apply below home even when the root is deeper, so a "Credits" folder
    // above the file still excludes it. Outside home, the root's own name counts. A non-image type
    // such as .md is refused.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"/Users/u/Pictures/a.jpg", "/Users/u", true},
        {"/Users/u/Pictures/a.jpg", "/Users/u/Documents", false},
        {"/Users/u/Library/Mobile Documents/a.jpg", "/Users/u", false},
        {"/Users/u/Music/iTunes/art.jpg", "/Users/u", false},
        {"/Users/u/Design/Icons.xcassets/a.png", "/Users/u", false},
        {"/Users/u/Design/.cache/a.png", "/Users/u", false},
        {"/Users/u/Projects/web/Credits/a.png", "/Users/u/Projects/web/Credits", false},  // base is home
        {"/Volumes/Disk/Photos/a.jpg", "/Volumes/Disk/Photos", true},
        {"/Volumes/Disk/.Photos/a.jpg", "/Volumes/Disk/.Photos", false},  // the root's name counts outside home
        {"/Volumes/Disk/Photos/notes.md", "/Volumes/Disk/Photos", false},
    };
    for (const auto& [path, root, allowed] : cases) {
        EXPECT_EQ(PersonalContentScanPolicy::allowsPath(path, root, home), allowed) << path << " under " << root;
    }
    // With no known type, the boolean alone decides. rtfd and framework types are managed, and a
    // plain folder is not.
    EXPECT_TRUE(PersonalContentScanPolicy::isManagedDirectory(std::nullopt, true));
    EXPECT_FALSE(PersonalContentScanPolicy::isManagedDirectory(std::nullopt, false));
    EXPECT_TRUE(PersonalContentScanPolicy::isManagedDirectory(UniformType::forDirectoryExtension("rtfd"), false));
    EXPECT_TRUE(PersonalContentScanPolicy::isManagedDirectory(UniformType::forDirectoryExtension("framework"), false));
    EXPECT_FALSE(PersonalContentScanPolicy::isManagedDirectory(UniformType::folder(), false));
}

// The search decides the folder part once per folder: for every file below a root, the split
// rule gives what the whole rule gives.
TEST(PersonalContentScanPolicy, SplitPathRuleAgreesWithTheWholeRule) {
    const std::string home = "/Users/u";
    // The excluded subtrees are worked out once for this home and passed to every allowsChild
    // call.
    const auto excluded = PersonalContentScanPolicy::excludedSubtrees(home);
    const std::vector<std::string> folders = {
        "/Users/u", "/Users/u/Pictures", "/Users/u/Music", "/Users/u/Music/iTunes", "/Users/u/Design/Icons.xcassets",
        "/Users/u/.cache", "/Users/u/Projects/web/Credits", "/Users/u/Projects/src", "/Volumes/Disk/Photos",
        "/Volumes/Disk/.Photos", "/Volumes/Disk/Photos/Old.app", "/Users/u/Documents/License stuff"};
    const std::vector<std::string> names = {"a.jpg",       "notes.md",  ".hidden.jpg", "Library", "iTunes",
                                            "Photo.PLIST", "my.git.png", "Kit.framework", "LICENSE", "x"};
    const std::vector<std::string> roots = {"/Users/u", "/Users/u/Pictures", "/Users/u/Music", "/Volumes/Disk/Photos",
                                            "/Volumes/Disk/.Photos", "/Users/u/Projects"};
    int compared = 0;
    for (const auto& root : roots) {
        for (const auto& folder : folders) {
            // Only folder and root pairs where the folder lies within the root are compared.
            if (!PersonalPaths::isWithin(folder, root)) continue;
            // The folder's answer is computed once, and then each name is judged by allowsChild
            // with that answer, as the search does.
            const bool folderAllowed = PersonalContentScanPolicy::allowsPath(folder, root, home);
            for (const auto& name : names) {
                const std::string file = folder + "/" + name;
                EXPECT_EQ(PersonalContentScanPolicy::allowsChild(file, folderAllowed, excluded),
                          PersonalContentScanPolicy::allowsPath(file, root, home))
                    << file << " under " << root;
                ++compared;
            }
        }
    }
    // Guards against a table change that would leave too few pairs to compare.
    EXPECT_GT(compared, 100);
}

// Both readers accept only regular files whose content is on disk. They refuse a symlink, a FIFO,
// a directory, a dataless file and a missing path.
TEST(LocalFileReaders, ReportOnlyRegularFilesWithTheirContentOnDisk) {
    testing::TempDir dir;
    const std::string file = dir.writeFile("file.bin", std::string(1234, 'x'));
    const std::string empty = dir.writeFile("empty", "");
    const std::string cloud = dir.writeFile("cloud.pdf", "placeholder");
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // SF_DATALESS marks cloud.pdf as having no local content, so both readers must refuse it
    // despite its bytes.
    testing::FlagOverlay overlay({{cloud, MacFileFlag::SF_DATALESS}});

    const auto item = DiskScanner::localLargeFileItem(file);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path, file);
    EXPECT_EQ(item->size, 1234);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // modifiedAt matches the lstat modification time to the nanosecond.
    EXPECT_EQ(item->modifiedAt,
              Date(std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    EXPECT_TRUE(item->lastAccessedAt.has_value());
    // A zero-byte regular file is still reported, with size 0.
    EXPECT_EQ(DiskScanner::localLargeFileItem(empty)->size, 0);
    for (const std::string& refused : {dir / "link", dir / "fifo", dir.path(), cloud, dir / "missing"}) {
        EXPECT_FALSE(DiskScanner::localLargeFileItem(refused)) << refused;
        EXPECT_FALSE(DiskScanner::localFileMetadata(refused)) << refused;
    }
    // The metadata reader agrees with the item reader on size and both dates.
    EXPECT_EQ(DiskScanner::localFileMetadata(file),
              (DiskScanner::LocalFileMetadata{1234, item->modifiedAt, item->createdAt}));
}

}  // namespace
}  // namespace corvane
