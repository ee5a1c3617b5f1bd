// Safari: History.db merged by host over every scheme, and the two property lists counted.
#include <gtest/gtest.h>

#include "Corvane/Privacy/SafariPrivacyReader.h"
#include "Corvane/Shared/PropertyList.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace safariPrivacyReaderTests {

using testing::PrivacyMacHome;

// A top-level array counts its elements, a dictionary or a single value counts as 1 whatever it
// holds, an empty array counts 0, and bytes that do not parse give no count; binary and XML forms
// are both accepted.
TEST(SafariPrivacyReader, CountsThePropertyListsEntries) {
    const PlistValue::Dictionary one{{"DownloadHistory", PlistValue(PlistValue::Array{})}};
    const PlistValue::Array four{PlistValue("a"), PlistValue("b"), PlistValue("c"), PlistValue("d")};
    const std::pair<std::string, std::optional<int>> cases[] = {
        {PropertyList::toBinary(PlistValue(one)), 1},
        {PropertyList::toXML(PlistValue(four)), 4},
        {PropertyList::toBinary(PlistValue(PlistValue::Dictionary{})), 1},  // an empty dictionary still counts 1
        {PropertyList::toBinary(PlistValue(PlistValue::Array{})), 0},
        {PropertyList::toXML(PlistValue("text")), 1},
        {"not a property list", std::nullopt},
    };
    for (const auto& [bytes, count] : cases) EXPECT_EQ(SafariPrivacyReader::propertyListEntryCount(bytes), count);
}

// Five visits to one page and two to another on the same host merge into one record of 7; the file
// URL and the empty URL each form a group of their own, so history has three records.
TEST(SafariPrivacyReader, ReadsHistoryAndTheTwoListsAndMarksThreeCategoriesNotRead) {
    PrivacyMacHome mac;
    using namespace testing;
    createBrowserDatabase(mac.safari + "/History.db", "safari-history.sql",
                          safariVisitRows("https://www.apple.com/mac/", 5) +
                              safariVisitRows("https://www.apple.com/iphone/", 2) +
                              safariVisitRows("file:///Users/anna/Desktop/a.html", 1) + safariVisitRows("", 1));
    const PlistValue::Array four{PlistValue(1), PlistValue(2), PlistValue(3), PlistValue(4)};
    // An array of four values in Downloads.plist gives a count of 4.
    mac.write(mac.safari + "/Downloads.plist", PropertyList::toBinary(PlistValue(four)));
    // Bytes that are not a property list make the session category report the file as unread.
    mac.write(mac.safari + "/LastSession.plist", "garbage");

    const auto items = SafariPrivacyReader::safariPrivacyItems(mac.environment(), mac.safari).items;
    // Six categories come back in a fixed order: rows 0, 1 and 5 are not read, and rows 2, 3 and 4
    // are.
    ASSERT_EQ(items.size(), 6U);
    // The three rows no reader fills: not read by Corvane, with why; no count and no records.
    for (const std::size_t notRead : {0U, 1U, 5U}) {
        EXPECT_EQ(items[notRead].state, BrowserCategoryState::notReadByCorvane) << items[notRead].category;
        EXPECT_TRUE(items[notRead].notReadReason) << items[notRead].category;
        EXPECT_TRUE(items[notRead].records.empty()) << items[notRead].category;
        // Even a category that is not read points at the Safari folder.
        EXPECT_EQ(items[notRead].path, mac.safari);
    }
    for (const std::size_t read : {2U, 3U, 4U}) EXPECT_TRUE(items[read].isRead()) << items[read].category;
    EXPECT_EQ(items[0].category, "Archivio locale HTML5");
    EXPECT_EQ(items[1].category, "Cookie");
    EXPECT_TRUE(items[5].isSensitive);  // "Riempimento automatico"

    const auto& history = items[2];
    ASSERT_EQ(history.records.size(), 3U);
    EXPECT_EQ(history.records[0].title, "www.apple.com");
    EXPECT_EQ(history.records[0].itemCount, 7);
    // The key joins the URLs of the merged group with the byte 0x1E between them, with the mac
    // page first.
    EXPECT_EQ(history.records[0].key, "https://www.apple.com/mac/\x1Ehttps://www.apple.com/iphone/");
    EXPECT_EQ(history.records[0].subtitle, "Profilo Safari");
    // Every scheme is read: a file URL is a group of its own; an empty URL is local.
    EXPECT_EQ(history.records[1].title, "file:///Users/anna/Desktop/a.html");
    EXPECT_EQ(history.records[2].title, "Indirizzi locali");

    EXPECT_EQ(items[3].category, "Cronologia download");
    // The whole download list is one record of kind sessionFile, carrying the entry count instead
    // of one record per download.
    ASSERT_EQ(items[3].records.size(), 1U);
    EXPECT_EQ(items[3].records[0].title, "Elenco dei download");
    EXPECT_EQ(items[3].records[0].itemCount, 4);
    EXPECT_EQ(items[3].records[0].kind, BrowserPrivacyRecordKind::sessionFile);
    EXPECT_FALSE(items[3].isSensitive);
    // Not a property list: named as not read, never counted as one entry.
    EXPECT_TRUE(items[4].records.empty());
    // The item count stays 0 rather than 1, and the file is listed as malformed with zero sizes.
    EXPECT_EQ(items[4].itemCount, 0);
    EXPECT_EQ(items[4].unread, (std::vector<BrowserUnreadFile>{
                                   {mac.safari + "/LastSession.plist", BrowserReadProblem::malformed, false, 0, 0}}));
    // The session category is marked sensitive even when its file could not be read.
    EXPECT_TRUE(items[4].isSensitive);
}

}  // namespace safariPrivacyReaderTests
}  // namespace
}  // namespace corvane
