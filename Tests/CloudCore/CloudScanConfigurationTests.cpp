/*
 * Table-driven tests cover three things: how scan paths are normalised as plain text, how a parent
 * path is found, and how a scan configuration checks its root, deadline and entry limit. In each
 * table row, std::nullopt or an error kind marks input that must be rejected. The value streamed
 * after each expectation names the failing row. The configuration test expects three things: root
 * checks run before limit checks, the length limit applies to the raw text, and a valid root is
 * stored in normalised form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "CorvaneCloudCore/CloudScanConfiguration.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cloudScanConfigurationTests {

using Kind = CloudScanConfiguration::ValidationError::Kind;

// Dot segments are resolved by text alone. A ".." at the top stays at "/", runs of slashes
// collapse to one, a trailing slash is dropped, and "..." is an ordinary name. Relative, empty and
// NUL-bearing input all give nullopt.
TEST(CloudScanPathTests, NormalizesAbsolutePathsByText) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"/..", "/"},
        {"//", "/"},
        {"/", "/"},
        {"/a/b/", "/a/b"},
        {"/../../a", "/a"},
        {"/a/b/../../..", "/"},
        {"/a//b///c", "/a/b/c"},
        {"/a/.../b", "/a/.../b"},
        {"a/b", std::nullopt},
        {"", std::nullopt},
        {"./a", std::nullopt},
        {std::string("/a\0b", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudScanPath::normalizedAbsolutePath(c.input), c.expected) << c.input;
    }
}

// parentPath accepts only text that is already normalised. Input that normalisation would change,
// such as a trailing slash, a dot segment or a doubled slash, gives nullopt. So does the root,
// which has no parent.
TEST(CloudScanPathTests, ParentOnlyOfNormalizedPaths) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/a", "/"},
        {"/a/b", "/a"},
        {"/a/b/c", "/a/b"},
        {"/", std::nullopt},
        {"/a/", std::nullopt},
        {"/a/../b", std::nullopt},
        {"/a/./b", std::nullopt},
        {"//a", std::nullopt},
        {"a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudScanPath::parentPath(c.input), c.expected) << c.input;
    }
}

TEST(CloudScanConfigurationTests, ChecksInOrderAndNormalizesTheRoot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The longest accepted root is one slash plus 4,095 letters, 4,096 bytes in all.
    const std::string longest = "/" + std::string(4095, 'a');
    // 4,097 bytes that normalisation would shorten to "/a": the length counts before normalising.
    const std::string tooLongButShrinking = "/" + std::string(4094, '/') + "aa";

    struct Case {
        std::string root;
        double deadline;
        std::int64_t entries;
        std::optional<Kind> error;
        std::string storedRoot;
    };
    // Accepted deadlines must be finite and lie above 0 and at most 50. Accepted entry counts lie
    // from 1 to 200,000. Every error row expects an empty stored root because that field is read
    // only on success.
    const Case cases[] = {
        {"/x//y/./", 50.0, 200'000, std::nullopt, "/x/y"},
        {longest, 1, 1, std::nullopt, longest},
        {tooLongButShrinking, 1, 1, Kind::invalidRoot, ""},
        {"relative/root", 10, 10, Kind::invalidRoot, ""},
        {"", 10, 10, Kind::invalidRoot, ""},
        {std::string("/a\0b", 4), 10, 10, Kind::invalidRoot, ""},
        {"relative", 0, 10, Kind::invalidRoot, ""},  // root checks come first
        {"/root", 0, 10, Kind::invalidLimits, ""},
        {"/root", 0.001, 10, std::nullopt, "/root"},
        {"/root", 50.000001, 10, Kind::invalidLimits, ""},
        {"/root", -1, 10, Kind::invalidLimits, ""},
        {"/root", nan, 10, Kind::invalidLimits, ""},
        {"/root", infinity, 10, Kind::invalidLimits, ""},
        {"/root", 5, 1, std::nullopt, "/root"},
        {"/root", 5, 0, Kind::invalidLimits, ""},
        {"/root", 5, -5, Kind::invalidLimits, ""},
        {"/root", 5, 200'001, Kind::invalidLimits, ""},
    };
    // Guards the table itself: the shrinking root must be exactly one byte over the accepted
    // 4,096.
    ASSERT_EQ(tooLongButShrinking.size(), 4097u);
    for (const auto& c : cases) {
        // The root is cut to 40 characters so the 4,096-byte roots do not flood the trace.
        SCOPED_TRACE(c.root.substr(0, 40) + " " + std::to_string(c.deadline) + " " + std::to_string(c.entries));
        // A rejected row must throw ValidationError of the listed kind. If construction succeeds,
        // the stored root is reported as a failure.
        if (c.error) {
            try {
                CloudScanConfiguration configuration(c.root, c.deadline, c.entries);
                ADD_FAILURE() << "accepted " << configuration.rootPath();
            } catch (const CloudScanConfiguration::ValidationError& error) {
                EXPECT_EQ(error.kind(), *c.error);
            }
        } else {
            // On success, the deadline and entry limit come back unchanged while the root comes
            // back normalised.
            const CloudScanConfiguration configuration(c.root, c.deadline, c.entries);
            EXPECT_EQ(configuration.rootPath(), c.storedRoot);
            EXPECT_EQ(configuration.deadlineSeconds(), c.deadline);
            EXPECT_EQ(configuration.maximumEntries(), c.entries);
        }
    }
}

}  // namespace cloudScanConfigurationTests
}  // namespace
}  // namespace corvane
