/*
 * Checks how file and folder extensions map to uniform types and which kinds each type conforms
 * to. File lookups ignore letter case and give no type for unknown, empty or folder-only
 * extensions. Folder lookups separate packages from bundles that are not packages. contentType
 * picks the folder or file lookup by its flag and falls back to folder() or data(). The package
 * list must be sorted, match the folder types that are packages, and equal the cloud worker's list
 * entry for entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Corvane/Platform/UniformType.h"
#include "CorvaneCloudCore/CloudPackageExtensions.h"

namespace corvane {
namespace {

using C = UniformType::Conformance;

// The extensions mix upper, lower and title case ("JPG", "heic", "Key"), so a lookup that matched
// only one letter case would fail here.
TEST(UniformType, FilesConformToTheirKindsInAnyLetterCase) {
    struct Case {
        std::string extension;
        std::vector<C> conforms;
        std::vector<C> doesNot;
    };
    // Each case also names kinds the type must not reach: "mov" is a movie but not a video, and
    // "zip" is an archive but not a disk image. A conformance graph that is too broad fails these
    // checks.
    const std::vector<Case> cases = {
        {"JPG", {C::image, C::data}, {C::movie, C::text}},
        {"heic", {C::image}, {C::archive}},
        {"mov", {C::movie, C::audiovisualContent}, {C::video, C::image}},
        {"MKV", {C::movie, C::video}, {C::audio}},
        {"m4a", {C::audio, C::audiovisualContent}, {C::movie}},
        {"zip", {C::archive}, {C::diskImage, C::compositeContent}},
        {"dmg", {C::diskImage}, {C::archive}},
        {"md", {C::text, C::plainText}, {C::compositeContent}},
        {"swift", {C::sourceCode, C::plainText, C::text}, {}},
        {"pdf", {C::pdf, C::compositeContent}, {C::text}},
        {"xlsx", {C::spreadsheet, C::compositeContent}, {C::archive}},
        {"Key", {C::presentation}, {C::package}},
    };
    for (const auto& c : cases) {
        const auto type = UniformType::forFileExtension(c.extension);
        // ASSERT ends the test at the first missing type, so the loops below never dereference an
        // empty result.
        ASSERT_TRUE(type) << c.extension;
        for (const C conformance : c.conforms) EXPECT_TRUE(type->conformsTo(conformance)) << c.extension;
        for (const C conformance : c.doesNot) EXPECT_FALSE(type->conformsTo(conformance)) << c.extension;
    }
    // "app" has a type only as a folder (see the next test), so as a file extension it must give
    // nothing.
    EXPECT_FALSE(UniformType::forFileExtension("app"));
    EXPECT_FALSE(UniformType::forFileExtension("no-such-extension"));
    EXPECT_FALSE(UniformType::forFileExtension(""));
}

TEST(UniformType, FoldersArePackagesOrBundlesByExtension) {
    const auto app = UniformType::forDirectoryExtension("APP");
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->conformsTo(C::applicationBundle) && app->conformsTo(C::application) &&
                app->conformsTo(C::bundle) && app->conformsTo(C::package));
    const auto framework = UniformType::forDirectoryExtension("framework");
    ASSERT_TRUE(framework);
    EXPECT_TRUE(framework->conformsTo(C::bundle));
    // A framework is a bundle, but a Finder-style package must not include it.
    EXPECT_FALSE(framework->conformsTo(C::package));
    EXPECT_TRUE(UniformType::forDirectoryExtension("rtfd")->conformsTo(C::package));
    EXPECT_TRUE(UniformType::forDirectoryExtension("pages")->conformsTo(C::package));
    // These folder extensions have no type at all, not merely a non-package type.
    EXPECT_FALSE(UniformType::forDirectoryExtension("xcassets"));
    EXPECT_FALSE(UniformType::forDirectoryExtension("lproj"));

    // The same "pages" extension gives different types depending on the directory flag, so
    // contentType must route by that flag before it looks at the extension.
    EXPECT_EQ(UniformType::contentType("/a/Report.pages", true), *UniformType::forDirectoryExtension("pages"));
    EXPECT_EQ(UniformType::contentType("/a/Report.pages", false), *UniformType::forFileExtension("pages"));
    // A name with no known extension falls back to folder() for directories and to data() for
    // files.
    EXPECT_EQ(UniformType::contentType("/a/Photos", true), UniformType::folder());
    EXPECT_EQ(UniformType::contentType("/a/blob", false), UniformType::data());
    EXPECT_TRUE(UniformType::data().conformsTo(C::data));
    EXPECT_TRUE(UniformType::folder().conformsTo(C::directory));
}

TEST(UniformType, PackageExtensionsAreTheFolderTypesThatArePackages) {
    const auto& extensions = UniformType::packageExtensions();
    // The list must be sorted for the binary_search calls below to be valid.
    EXPECT_TRUE(std::is_sorted(extensions.begin(), extensions.end()));
    for (const char* expected : {"app", "appex", "bundle", "fcpbundle", "imovielibrary", "musiclibrary",
                                 "photoslibrary", "plugin", "rtfd", "sparsebundle", "theater", "xcodeproj"}) {
        EXPECT_TRUE(std::binary_search(extensions.begin(), extensions.end(), std::string(expected))) << expected;
    }
    EXPECT_FALSE(std::binary_search(extensions.begin(), extensions.end(), std::string("framework")));
    // Each listed extension must resolve to a folder type that is a package; the dereference
    // relies on every entry having a type.
    for (const auto& extension : extensions) {
        EXPECT_TRUE(UniformType::forDirectoryExtension(extension)->conformsTo(C::package)) << extension;
    }
}

TEST(UniformType, PackageFoldersAreExactlyTheCloudScansPackages) {
    // One list: the cloud worker and the application must call the same folders packages.
    const auto& extensions = UniformType::packageExtensions();
    const std::vector<std::string> cloud(CloudPackageExtensions::kPackageExtensions.begin(),
                                         CloudPackageExtensions::kPackageExtensions.end());
    // Vector equality also compares order, so both lists must hold the same extensions in the same
    // sorted order.
    EXPECT_EQ(extensions, cloud);
    for (const auto& extension : cloud) {
        const auto type = UniformType::forDirectoryExtension(extension);
        ASSERT_TRUE(type) << extension;
        EXPECT_TRUE(type->conformsTo(C::package)) << extension;
        EXPECT_TRUE(CloudPackageExtensions::isPackageName("Item." + extension)) << extension;
    }
    for (const char* folder : {"framework", "xcassets", "lproj", "localized"}) {
        const auto type = UniformType::forDirectoryExtension(folder);
        // This passes when there is no type at all, as with "lproj", or when the type is not a
        // package, as with "framework".
        EXPECT_FALSE(type && type->conformsTo(C::package)) << folder;
        EXPECT_FALSE(CloudPackageExtensions::isPackageName(std::string("Item.") + folder)) << folder;
    }
    EXPECT_TRUE(UniformType::forDirectoryExtension("framework")->conformsTo(C::bundle));
    // Mixed case "App" must still resolve, as "APP" does in the folder test.
    EXPECT_TRUE(UniformType::forDirectoryExtension("App")->conformsTo(C::applicationBundle));
}

}  // namespace
}  // namespace corvane
