// The iCloud stand-in: its state parser, where it is honoured, and its attribute round trip.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "CorvaneCloudCore/CloudPackageExtensions.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using State = CloudUbiquityState;

// Builds a state with its fields in the order status, uploaded, uploading, downloading, conflicts
// and dataless; any flag left out stays absent.
State stateOf(std::optional<std::string> status, std::optional<bool> uploaded = {}, std::optional<bool> uploading = {},
              std::optional<bool> downloading = {}, std::optional<bool> conflicts = {},
              std::optional<bool> dataless = {}) {
    return State{std::move(status), uploaded, uploading, downloading, conflicts, dataless};
}

// Parsing needs a JSON object. Null values and unknown keys read as absent, and an unknown status
// text is kept. Wrong value types, non-objects, broken JSON, bytes that are not UTF-8 and inputs
// longer than maximumBytes all give no state.
TEST(CloudUbiquityStateTests, ParsesAnObjectOfKnownKeys) {
    struct Case {
        std::string bytes;
        std::optional<State> expected;
    };
    const Case cases[] = {
        {R"({"status":"current","uploaded":true,"uploading":false,"downloading":false,"conflicts":false})",
         stateOf("current", true, false, false, false)},
        {R"({})", stateOf(std::nullopt)},
        {R"({"status":null,"uploaded":null,"extra":[1,{"x":2}]})", stateOf(std::nullopt)},
        {R"({"status":"notDownloaded","dataless":true})", stateOf("notDownloaded", {}, {}, {}, {}, true)},
        {R"({"status":"somethingNew"})", stateOf("somethingNew")},
        {R"( {"conflicts" : true} )", stateOf(std::nullopt, {}, {}, {}, true)},
        // Not a state: wrong types, not an object, not JSON, too long.
        {R"({"uploaded":"yes"})", std::nullopt},
        {R"({"status":1})", std::nullopt},
        {R"({"dataless":0})", std::nullopt},
        {R"(["status","current"])", std::nullopt},
        {R"("current")", std::nullopt},
        {R"({"status":"current")", std::nullopt},
        {"", std::nullopt},
        {std::string("{\"status\":\"caf\xe9\"}"), std::nullopt},
        {R"({"status":"current","pad":")" + std::string(4096, 'x') + R"("})", std::nullopt},
    };
    // Only the first 80 bytes are printed, so the padded case does not flood the output.
    for (const auto& c : cases) EXPECT_EQ(State::parse(c.bytes), c.expected) << c.bytes.substr(0, 80);

    // Exactly 4 KiB is still read.
    std::string limit = R"({"status":"current","pad":")";
    // The prefix is 27 bytes and the closing quote and brace are 2 more, so the padding makes the
    // text exactly maximumBytes long.
    limit += std::string(State::maximumBytes - limit.size() - 2, 'x') + R"("})";
    ASSERT_EQ(limit.size(), State::maximumBytes);
    EXPECT_EQ(State::parse(limit), stateOf("current"));
}

TEST(CloudUbiquityStateTests, StatusMapsOntoDownloadStatusAndSerialisesBack) {
    // Status texts are matched exactly by case. "notDownloaded" becomes onlineOnly, and any other
    // text, or no status at all, becomes unknown.
    EXPECT_EQ(stateOf("current").downloadStatus(), CloudScanDownloadStatus::current);
    EXPECT_EQ(stateOf("downloaded").downloadStatus(), CloudScanDownloadStatus::downloaded);
    EXPECT_EQ(stateOf("notDownloaded").downloadStatus(), CloudScanDownloadStatus::onlineOnly);
    EXPECT_EQ(stateOf("Current").downloadStatus(), CloudScanDownloadStatus::unknown);
    EXPECT_EQ(stateOf(std::nullopt).downloadStatus(), CloudScanDownloadStatus::unknown);

    const State full = stateOf("downloaded", true, false, true, false, false);
    EXPECT_EQ(State::parse(full.serialized()), full);
    // serialized writes only the fields that are present, so a state with only uploading set
    // becomes a one-key object.
    EXPECT_EQ(stateOf(std::nullopt, {}, true).serialized(), R"({"uploading":true})");
}

// A path counts only if it is absolute and has a whole component "Library" directly followed by
// "Mobile Documents" and at least one more component. The folder itself, a trailing slash or a
// name that merely contains those words does not count.
TEST(CloudUbiquityStateTests, HonouredOnlyBelowLibraryMobileDocuments) {
    struct Case {
        const char* path;
        bool below;
    };
    const Case cases[] = {
        {"/Users/a/Library/Mobile Documents/com~apple~CloudDocs/f", true},
        {"/m/Users/a/Library/Mobile Documents/x", true},
        {"/Users/a/Library/Mobile Documents", false},
        {"/Users/a/Library/Mobile Documents/", false},
        {"/Users/a/MyLibrary/Mobile Documents/x", false},
        {"/Users/a/Library/Mobile Documents Old/x", false},
        {"/Users/a/Documents/f", false},
        {"Library/Mobile Documents/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtendedAttributeCloudUbiquity::isBelowMobileDocuments(c.path), c.below) << c.path;
    }
}

TEST(CloudUbiquityStateTests, TheAttributeIsWrittenAndReadThroughTheDescriptor) {
    testing::TempDir dir;
    const std::string inside = dir.writeFile("Library/Mobile Documents/com~apple~CloudDocs/a.txt", "abc");
    const std::string outside = dir.writeFile("Documents/a.txt", "abc");
    const ExtendedAttributeCloudUbiquity provider;
    const int fd = ::open(inside.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A file with no attribute gives no state, not an empty one.
    EXPECT_EQ(provider.stateOfDescriptor(fd, inside), std::nullopt);  // no attribute: not ubiquitous
    const State state = stateOf("current", true, false, false, false);
    try {
        provider.writeState(fd, inside, state);
    } catch (const std::system_error& error) {
        ::close(fd);
        // File systems without user extended attributes refuse the write, so the test is skipped
        // instead of failed.
        if (error.code().value() == ENOTSUP || error.code().value() == EOPNOTSUPP) GTEST_SKIP() << "no user attributes";
        throw;
    }
    EXPECT_EQ(provider.stateOfDescriptor(fd, inside), state);
    EXPECT_EQ(provider.stateAt(inside), state);
    ::close(fd);

    // Read relative to the open folder as by the whole path: a state, none, a link (whose own
    // attribute is read, never its target's) and a missing entry.
    const std::string folder = dir / "Library/Mobile Documents/com~apple~CloudDocs";
    dir.writeFile("Library/Mobile Documents/com~apple~CloudDocs/plain.txt", "abc");
    ASSERT_EQ(::symlink("a.txt", (folder + "/link").c_str()), 0);
    const int folderFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFD, 0);
    for (const char* name : {"a.txt", "plain.txt", "link"}) {
        // Reading relative to the open folder must give the same answer as reading by the whole
        // path for every kind of entry.
        EXPECT_EQ(provider.stateAt(folderFD, name, folder + "/" + name), provider.stateAt(folder + "/" + name)) << name;
    }
    EXPECT_EQ(provider.stateAt(folderFD, "a.txt", folder + "/a.txt"), state);
    // The link has no attribute of its own, so it has no state even though its target has one.
    EXPECT_EQ(provider.stateAt(folderFD, "link", folder + "/link"), std::nullopt);
    try {
        // A missing entry throws a system_error carrying ENOENT instead of giving no state.
        provider.stateAt(folderFD, "missing", folder + "/missing");
        ADD_FAILURE() << "a missing entry has a state";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    ::close(folderFD);

    const int other = ::open(outside.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    try {
        // Writing is refused with EPERM outside Library/Mobile Documents, and afterwards the file
        // still has no state.
        provider.writeState(other, outside, state);
        ADD_FAILURE() << "written outside iCloud Drive";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EPERM);
    }
    ::close(other);
    EXPECT_EQ(provider.stateAt(outside), std::nullopt);
}

TEST(CloudPackageExtensionsTests, PackagesAreKnownByExtensionInAnyCase) {
    // Matching is by the final extension and ignores case.
    for (const char* name : {"Report.pages", "Sheet.NUMBERS", "Talk.key", "Notes.rtfd", "Tool.app", "Photos.photoslibrary"}) {
        EXPECT_TRUE(CloudPackageExtensions::isPackageName(name)) << name;
    }
    // Names that are only an extension, that end in a dot, or whose last extension is something
    // else are not packages.
    for (const char* name : {"pages", ".pages", "Report.", "Report.pdf", "Report.pages.zip", ""}) {
        EXPECT_FALSE(CloudPackageExtensions::isPackageName(name)) << name;
    }
}

}  // namespace
}  // namespace corvane
