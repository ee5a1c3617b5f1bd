/*
 * Checks the catalogue of log identifiers: its size and sort order, the separate order in which it
 * is built, how each raw identifier maps to a Mac path and kind, and how an unknown identifier
 * affects decoding. allCases gives the catalogue sorted by key and catalogueOrder gives the
 * building order. fromRawValue turns text back into an identifier and returns nothing for a name
 * outside the catalogue.
 */
#include <gtest/gtest.h>

#include <set>

#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedLogIDTests {

// 310 is 10 named folders and files plus wifi archives numbered 0 to 99, each in three suffixes
// (100 × 3 = 300), as the head and tail of the building order below show.
TEST(PrivilegedLogIDTests, CatalogueHas310EntriesInCodePointOrder) {
    const auto all = PrivilegedLogID::allCases();
    ASSERT_EQ(all.size(), 310u);
    EXPECT_EQ(all.front().rawValue(), "asl");
    std::set<std::string> keys;
    for (std::size_t i = 0; i < all.size(); ++i) {
        keys.insert(all[i].rawValue());
        if (i > 0) {
            // Strict less-than on std::string compares bytes, so this proves both code-point order
            // and that no key repeats.
            EXPECT_LT(all[i - 1].rawValue(), all[i].rawValue());
        }
    }
    // The set confirms the keys are distinct, independently of the order check above.
    EXPECT_EQ(keys.size(), 310u);
    const auto position = [&](const std::string& key) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].rawValue() == key) return i;
        }
        // A key that is not found gets all.size(), a position past every real entry.
        return all.size();
    };
    // "wifi" is a prefix of every archive key, so it sorts before all of them.
    EXPECT_LT(position("wifi"), position("wifiArchive0bz2"));
    // The order is by bytes, not by number: '0' sorts before 'b', so archive 10 comes before
    // archive 1.
    EXPECT_LT(position("wifiArchive10bz2"), position("wifiArchive1bz2"));
    // The digit '9' is the highest first digit and "plain" sorts after "bz2" and "gz", so this key
    // sorts last.
    EXPECT_EQ(all.back().rawValue(), "wifiArchive9plain");

    // The building order: folders, files, then archives by number and suffix.
    const auto built = PrivilegedLogID::catalogueOrder();
    // The building order lists folders first, then the single log files, then the archives by
    // number, with plain, gz and bz2 for each number.
    const std::vector<std::string> head = {"diagnosticMessages", "diagnosticReports", "microsoft", "asl", "cups",
                                           "install", "wifi", "system", "fsckApfs", "fsckHfs",
                                           "wifiArchive0plain", "wifiArchive0gz", "wifiArchive0bz2", "wifiArchive1plain"};
    for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(built[i].rawValue(), head[i]);
    EXPECT_EQ(built.back().rawValue(), "wifiArchive99bz2");
}

// Archives of the wifi log and the fsck logs remove archives; the current logs and the folders do
// not.
TEST(PrivilegedLogIDTests, IdentifiersPathsAndKinds) {
    struct Case {
        const char* raw;
        bool exists;
        const char* path;
        bool directory;
        bool removesArchives;
    };
    const Case cases[] = {
        {"wifiArchive99bz2", true, "/var/log/wifi.log.99.bz2", false, true},
        {"wifiArchive0plain", true, "/var/log/wifi.log.0", false, true},
        {"wifiArchive7gz", true, "/var/log/wifi.log.7.gz", false, true},
        {"fsckHfs", true, "/var/log/fsck_hfs.log", false, true},
        {"fsckApfs", true, "/var/log/fsck_apfs.log", false, true},
        {"wifi", true, "/var/log/wifi.log", false, false},
        {"system", true, "/var/log/system.log", false, false},
        {"install", true, "/var/log/install.log", false, false},
        {"asl", true, "/var/log/asl", true, false},
        {"diagnosticReports", true, "/Library/Logs/DiagnosticReports", true, false},
        {"microsoft", true, "/Library/Logs/Microsoft", true, false},
        {"wifiArchive100plain", false, "", false, false},
        {"wifiArchive7", false, "", false, false},
        {"Wifi", false, "", false, false},
        {"wifiArchive07gz", false, "", false, false},
    };
    for (const auto& c : cases) {
        // Lookups are exact: a wrong case, a leading zero, a number above 99 or a missing suffix
        // all give no identifier.
        const auto id = PrivilegedLogID::fromRawValue(c.raw);
        ASSERT_EQ(id.has_value(), c.exists) << c.raw;
        // An identifier that does not exist has no path or kind to check.
        if (!id) continue;
        EXPECT_EQ(id->macPath(), c.path) << c.raw;
        EXPECT_EQ(id->isDirectory(), c.directory) << c.raw;
        EXPECT_EQ(id->removesArchives(), c.removesArchives) << c.raw;
    }
    EXPECT_EQ(PrivilegedLogID::system().rawValue(), "system");
    EXPECT_EQ(PrivilegedLogID::diagnosticMessages().macPath(), "/var/log/DiagnosticMessages");
}

TEST(PrivilegedLogIDTests, UnknownIdentifierMakesTheWholeMessageInvalid) {
    const std::string token = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    // One unknown log among valid ones refuses the whole request as invalidRequest, not just that
    // selection.
    try {
        decodePrivileged<PrivilegedLogRequest>(R"({"version":4,"selections":[{"id":"cups","token":")" + token +
                                               R"("},{"id":"wifiArchive100gz","token":")" + token + R"("}]})");
        FAIL() << "decoded an unknown log";
    } catch (const PrivilegedOperationError& error) {
        EXPECT_EQ(error.kind(), PrivilegedOperationErrorCode::invalidRequest);
    }
    // A log that is not a string is a decoding error like any other.
    EXPECT_THROW(decodePrivileged<PrivilegedLogSelection>(R"({"id":7,"token":"x"})"), PrivilegedDecodingError);
}

}  // namespace privilegedLogIDTests
}  // namespace
}  // namespace corvane
