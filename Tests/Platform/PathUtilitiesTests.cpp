#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/PathUtilities.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace pathUtilitiesTests {
// Its own namespace, so that the using-directive below stays in this file.
namespace pathutilitiestests {

using namespace PathUtilities;

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(PathUtilitiesTests, StandardizesLexically) {
    const TextCase cases[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"/a/b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a//b///c", "/a/b/c"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/..", "/a"},
        {"/a/..", "/"},
        {"/..", "/"},
        {"/../../a", "/a"},
        {"/a/../../b", "/b"},
        {"/a/b/c/../../d", "/a/d"},
        {"/a/.../b", "/a/.../b"},   // three dots is a name
        {"/a/..b/c", "/a/..b/c"},   // so is a name starting with two dots
        {".", "."},
        {"./", "."},
        {"a/..", "."},
        {"a/./b/", "a/b"},
        {"../a", "../a"},
        {"a/../../b", "../b"},
        {"../../a/../b", "../../b"},
        {"a/link/../b", "a/b"},
        {"/Users/me/Library/Caches/../Caches/./com.apple.Safari/", "/Users/me/Library/Caches/com.apple.Safari"},
        {"/caf\xC3\xA9/na\xC3\xAFve/..", "/caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathUtilities::standardizedPath(c.input), c.expected) << '"' << c.input << '"';
}

TEST(PathUtilitiesTests, StandardFormIsAFixedPoint) {
    for (const char* path : {"/a/../b/./c//", "../x/../../y", "a/b/../../..", "/private/var/../tmp/"}) {
        const std::string once = PathUtilities::standardizedPath(path);
        EXPECT_EQ(PathUtilities::standardizedPath(once), once) << path;
    }
}

TEST(PathUtilitiesTests, SplitsAndJoinsComponents) {
    struct Case {
        std::string input;
        std::vector<std::string> components;
        std::string last;
        std::string parent;
    };
    const Case cases[] = {
        {"", {}, "", ""},
        {"/", {"/"}, "/", "/"},
        {"///", {"/"}, "/", "/"},
        {"/a", {"/", "a"}, "a", "/"},
        {"/a/b", {"/", "a", "b"}, "b", "/a"},
        {"/a/b/", {"/", "a", "b"}, "b", "/a"},
        {"/a//b", {"/", "a", "b"}, "b", "/a"},
        {"//a", {"/", "a"}, "a", "/"},
        {"a", {"a"}, "a", ""},
        {"a/b", {"a", "b"}, "b", "a"},
        {"a/", {"a"}, "a", ""},
        {"/a/b/..", {"/", "a", "b", ".."}, "..", "/a/b"},  // nothing is interpreted
        {"/var/folders/ab/xyz/C/", {"/", "var", "folders", "ab", "xyz", "C"}, "C", "/var/folders/ab/xyz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathComponents(c.input), c.components) << c.input;
        EXPECT_EQ(lastPathComponent(c.input), c.last) << c.input;
        EXPECT_EQ(deletingLastPathComponent(c.input), c.parent) << c.input;
    }
}

TEST(PathUtilitiesTests, AppendsOneComponent) {
    struct Case {
        std::string base;
        std::string component;
        std::string expected;
    };
    const Case cases[] = {
        {"/a", "b", "/a/b"},
        {"/a/", "b", "/a/b"},
        {"/a", "/b", "/a/b"},
        {"/a", "b/", "/a/b"},
        {"/a", "b/c", "/a/b/c"},
        {"/", "b", "/b"},
        {"/a/", "", "/a"},
        {"/", "", "/"},
        {"", "b", "b"},
        {"a", "b", "a/b"},
        {"/Users/me", "Library/Caches", "/Users/me/Library/Caches"},
        {"/a", "..", "/a/.."},  // not standardised: callers standardise when they mean to
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appendingPathComponent(c.base, c.component), c.expected) << c.base << " + " << c.component;
    }
}

TEST(PathUtilitiesTests, ReadsExtensionsAsAFileURLDoes) {
    struct Case {
        std::string input;
        std::string extension;
        std::string withoutExtension;
    };
    const Case cases[] = {
        {"/Applications/Foo.app", "app", "/Applications/Foo"},
        {"/Applications/Foo.app/", "app", "/Applications/Foo"},
        {"/d/archive.tar.gz", "gz", "/d/archive.tar"},
        {"/d/Report_2024-05-01-101010_mac.ips", "ips", "/d/Report_2024-05-01-101010_mac"},
        {"/d/.hidden", "", "/d/.hidden"},
        {"/d/.hidden.txt", "txt", "/d/.hidden"},
        {"/d/name.", "", "/d/name."},
        {"/d/noext", "", "/d/noext"},
        {"/d.dir/noext", "", "/d.dir/noext"},  // a dot in a folder is no extension
        {"/d/..", "", "/d/.."},
        {"/", "", "/"},
        {"", "", ""},
        {"it.lproj", "lproj", "it"},
        {"/d/Setup.PKG", "PKG", "/d/Setup"},  // case is kept; callers lower-case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathExtension(c.input), c.extension) << c.input;
        EXPECT_EQ(deletingPathExtension(c.input), c.withoutExtension) << c.input;
    }
}

// A tree with links: root/a/link -> x/y (relative), root/a/x/y, root/a/b, root/a/x/b,
// root/abs -> root/a/x (absolute), root/dangling -> missing.
class PathResolutionTests : public ::testing::Test {
protected:
    void SetUp() override {
        dir.makeDirectory("a/x/y");
        dir.makeDirectory("a/b");
        dir.makeDirectory("a/x/b");
        std::filesystem::create_directory_symlink("x/y", dir / "a/link");
        std::filesystem::create_directory_symlink(dir / "a/x", dir / "abs");
        std::filesystem::create_symlink("missing", dir / "dangling");
        root = *realPath(dir.path());  // the temporary folder may itself sit behind a link
    }

    testing::TempDir dir{"corvane-paths"};
    std::string root;
    MacRoot host;
};

TEST_F(PathResolutionTests, LexicalAndResolvedFormsDiffer) {
    const std::string input = root + "/a/link/../b";
    // Lexical: ".." removes "link" itself.
    EXPECT_EQ(PathUtilities::standardizedPath(input), root + "/a/b");
    // Resolved: the link is followed first, then ".." climbs from its target x/y to x.
    EXPECT_EQ(resolvingSymlinksInPath(input, host), root + "/a/x/b");
    EXPECT_EQ(realPath(input), root + "/a/x/b");
    // Canonical: standardised first, so it names a/b.
    EXPECT_EQ(canonicalPath(input, host), root + "/a/b");
}

TEST_F(PathResolutionTests, ResolvesLinksAndKeepsWhatDoesNotExist) {
    struct Case {
        std::string input;
        std::string resolved;   // resolvingSymlinksInPath
        std::string canonical;  // canonicalPath
    };
    const Case cases[] = {
        {root + "/a/link", root + "/a/x/y", root + "/a/x/y"},
        {root + "/abs/y/", root + "/a/x/y", root + "/a/x/y"},
        {root + "/a/./x//y", root + "/a/x/y", root + "/a/x/y"},
        // Missing: the whole path stays as written for the first; the canonical form
        // resolves the existing part and appends the missing rest.
        {root + "/abs/missing/deeper", root + "/abs/missing/deeper", root + "/a/x/missing/deeper"},
        {root + "/abs/missing/../y/", root + "/abs/missing/../y/", root + "/a/x/y"},
        {root + "/dangling", root + "/dangling", root + "/dangling"},
        {root + "/dangling/x", root + "/dangling/x", root + "/dangling/x"},
        {"/", "/", "/"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolvingSymlinksInPath(c.input, host), c.resolved) << c.input;
        EXPECT_EQ(canonicalPath(c.input, host), c.canonical) << c.input;
    }
    EXPECT_FALSE(realPath(root + "/dangling").has_value());
    EXPECT_FALSE(realPath("").has_value());
}

TEST_F(PathResolutionTests, RelativePathsResolveFromTheCurrentFolder) {
    const std::string previous = std::filesystem::current_path();
    ASSERT_EQ(::chdir(root.c_str()), 0);
    const std::string linkInput = "a/link";
    const std::string missingInput = "a/nothing/here";
    const std::string resolved = resolvingSymlinksInPath(linkInput, host);
    const std::string canonicalLink = canonicalPath(linkInput, host);
    const std::string canonicalMissing = canonicalPath(missingInput, host);
    const std::string missingResolved = resolvingSymlinksInPath(missingInput, host);
    ASSERT_EQ(::chdir(previous.c_str()), 0);
    EXPECT_EQ(resolved, root + "/a/x/y");
    EXPECT_EQ(canonicalLink, root + "/a/x/y");
    EXPECT_EQ(canonicalMissing, root + "/a/nothing/here");
    EXPECT_EQ(missingResolved, missingInput);
}

// A Mac root whose /var and /tmp are links into /private, as on a Mac.
TEST(PathUtilitiesMacRootTests, DropsPrivatePrefixOnlyForTheSameFile) {
    testing::TempDir dir{"corvane-macroot"};
    dir.makeDirectory("private/var/folders/ab/xyz/C");
    dir.makeDirectory("private/tmp");
    dir.makeDirectory("private/etc");
    dir.makeDirectory("etc");  // a different folder of the same name: not the same file
    dir.makeDirectory("private/only");
    std::filesystem::create_directory_symlink("private/var", dir / "var");
    std::filesystem::create_directory_symlink("private/tmp", dir / "tmp");
    const std::string top = *realPath(dir.path());
    const MacRoot mac(top, "me");

    const TextCase cases[] = {
        {top + "/var/folders/ab/xyz/C", top + "/var/folders/ab/xyz/C"},
        {top + "/private/var/folders/ab/xyz/C/", top + "/var/folders/ab/xyz/C"},
        {top + "/tmp", top + "/tmp"},
        {top + "/private/tmp", top + "/tmp"},
        {top + "/private/etc", top + "/private/etc"},    // top/etc is another folder
        {top + "/private/only", top + "/private/only"},  // nothing at top/only
        {top + "/private", top + "/private"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolvingSymlinksInPath(c.input, mac), c.expected) << c.input;
        EXPECT_EQ(canonicalPath(c.input, mac), c.expected) << c.input;
    }
    // The canonical form applies the same rule to the existing part of a missing path.
    EXPECT_EQ(canonicalPath(top + "/var/folders/ab/xyz/C/gone/x", mac), top + "/var/folders/ab/xyz/C/gone/x");
    // Outside the Mac root no "/private" rule applies.
    EXPECT_EQ(resolvingSymlinksInPath(top + "/private/tmp", MacRoot(top + "/private/var", "me")), top + "/private/tmp");
}

}  // namespace pathutilitiestests
}  // namespace pathUtilitiesTests
}  // namespace
}  // namespace corvane
