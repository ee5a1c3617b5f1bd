// The older path helpers now lean on PathUtilities: over a table of inputs they give what
// PathUtilities gives, except at the edges where each differs on purpose.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/PathText.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace pathHelperAgreementTests {

namespace P = PathUtilities;

const std::vector<std::string> kPaths = {
    "/", "//", "/a", "/a/", "/a//b///c", "/a/./b/.", "/a/b/../c", "/..", "/a/../../b", "/Foo.app/", "/x/.hidden",
    "/x/name.", "/x/a.tar.gz", "a/b", "../a", "a/../..", "", ".", "a/..",
};

TEST(PathHelperAgreementTests, StandardFormsAgreeExceptForTheEmptyRelativeOne) {
    for (const std::string& path : kPaths) {
        SCOPED_TRACE(path);
        const std::string expected = P::standardizedPath(path);
        // "." would name the working folder; the scanner and the descriptor walks say "" instead.
        const std::string noWorkingFolder = expected == "." ? "" : expected;
        EXPECT_EQ(standardizedPath(path), noWorkingFolder);
        EXPECT_EQ(fsx::standardizedPath(path), noWorkingFolder);
        // The application engines leave relative text as written.
        EXPECT_EQ(ApplicationPaths::standardized(path), isAbsolutePath(path) ? expected : path);
    }
}

TEST(PathHelperAgreementTests, ApplicationComponentsAndNamesAgree) {
    for (const std::string& path : kPaths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ApplicationPaths::lastComponent(path), P::lastPathComponent(path));
        std::vector<std::string> withoutRoot = P::pathComponents(path);
        if (!withoutRoot.empty() && withoutRoot.front() == "/") withoutRoot.erase(withoutRoot.begin());
        EXPECT_EQ(ApplicationPaths::components(path), withoutRoot);
        if (isAbsolutePath(path)) {
            EXPECT_EQ(ApplicationPaths::parent(path), P::deletingLastPathComponent(P::standardizedPath(path)));
        }
    }
    struct NameCase {
        const char* name;
        const char* stem;
    };
    for (const NameCase& c : {NameCase{"Foo.app", "Foo"}, NameCase{"a.tar.gz", "a.tar"}, NameCase{".hidden", ".hidden"},
                              NameCase{"name.", "name."}, NameCase{"plain", "plain"}}) {
        EXPECT_EQ(ApplicationPaths::deletingExtension(c.name), c.stem) << c.name;
    }
    // Relative input keeps its own parent rule.
    EXPECT_EQ(ApplicationPaths::parent("a"), ".");
    EXPECT_EQ(ApplicationPaths::parent("a/b"), "a");
}

TEST(PathHelperAgreementTests, AppendingDiffersOnlyAtTheEdgesOfTheApplicationForm) {
    struct Case {
        const char* folder;
        const char* component;
        const char* application;  // ApplicationPaths::appending
        const char* shared;       // PathUtilities (and the scanner's helper)
    };
    const Case cases[] = {
        {"/a", "b", "/a/b", "/a/b"},
        {"/a/", "/b", "/a/b", "/a/b"},
        {"/", "Applications", "/Applications", "/Applications"},
        {"", "Applications", "/Applications", "Applications"},  // an empty folder is "/" there
        {"/a", "b/", "/a/b/", "/a/b"},                          // a trailing "/" is kept there
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplicationPaths::appending(c.folder, c.component), c.application) << c.folder << " + " << c.component;
        EXPECT_EQ(P::appendingPathComponent(c.folder, c.component), c.shared) << c.folder << " + " << c.component;
        EXPECT_EQ(appendingPathComponent(c.folder, c.component), c.shared) << c.folder << " + " << c.component;
    }
}

}  // namespace pathHelperAgreementTests
}  // namespace
}  // namespace corvane
