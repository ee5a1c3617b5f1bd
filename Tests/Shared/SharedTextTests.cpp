/*
 * Checks that SharedText and SharedOptional act as values: they compare equal by the text or value
 * they hold, however they were built, while sharesWith tells whether two of them use the same
 * storage. BrowserPrivacyRecord is then held to value equality across each of its fields. anchorAt
 * builds the removal anchors that both SharedOptional and the records compare.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/SharedText.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace sharedTextTests {

// The device is fixed at 7, so anchors differ only in folder, name and inode. The cases change the
// inode from 12 to 13 to point at another file with the same name.
RemovalAnchor anchorAt(std::string folder, std::string name, std::uint64_t inode) {
    RemovalAnchor anchor;
    anchor.folder = std::move(folder);
    anchor.name = std::move(name);
    anchor.device = 7;
    anchor.inode = inode;
    return anchor;
}

// Two texts built apart from the same characters are equal yet share no storage. Comparing with
// std::string, string_view and a literal, joining on either side, and binding to const
// std::string& all go by the characters.
TEST(SharedTextTests, ReadsAndComparesAsItsText) {
    const SharedText made("/Users/anna/Library/Cookies");
    const SharedText again(std::string("/Users/anna/Library/Cookies"));
    EXPECT_EQ(made, again);  // made apart, equal by their texts
    EXPECT_FALSE(made.sharesWith(again));
    EXPECT_EQ(made, std::string("/Users/anna/Library/Cookies"));
    EXPECT_EQ(made, std::string_view("/Users/anna/Library/Cookies"));
    EXPECT_EQ(made, "/Users/anna/Library/Cookies");
    EXPECT_NE(made, "/Users/anna/Library/Cookie");
    EXPECT_NE(made, SharedText("/Users/anna/Library/Cookiez"));
    EXPECT_EQ(made + "-wal", "/Users/anna/Library/Cookies-wal");
    EXPECT_EQ("file:" + made, "file:/Users/anna/Library/Cookies");
    const std::string& text = made;
    EXPECT_EQ(text, "/Users/anna/Library/Cookies");

    // Empty text, however made, is the default one.
    for (const SharedText& empty : {SharedText(), SharedText(""), SharedText(std::string()), SharedText(std::string_view())}) {
        // Each way of making an empty text gives one that is empty(), equals the default, and
        // whose c_str() is an empty string rather than null.
        EXPECT_TRUE(empty.empty());
        EXPECT_EQ(empty, SharedText());
        EXPECT_EQ(empty, "");
        EXPECT_NE(empty, made);
        EXPECT_STREQ(empty.c_str(), "");
    }
    // A copy shares the original's storage, unlike a text rebuilt from the same characters.
    const SharedText copy = made;
    EXPECT_TRUE(copy.sharesWith(made));
}

// Two empty optionals are equal, an empty one and a full one differ in either order, and full ones
// compare by the anchor they hold. Inode 12 against 13 is enough to tell them apart.
TEST(SharedTextTests, SharedOptionalComparesTheValuesItHolds) {
    const SharedOptional<RemovalAnchor> none;
    const SharedOptional<RemovalAnchor> one(anchorAt("/Users/anna", "Cookies", 12));
    const SharedOptional<RemovalAnchor> same(std::optional<RemovalAnchor>(anchorAt("/Users/anna", "Cookies", 12)));
    EXPECT_EQ(one, same);
    EXPECT_FALSE(one.sharesWith(same));
    EXPECT_EQ(none, SharedOptional<RemovalAnchor>(std::optional<RemovalAnchor>()));
    EXPECT_EQ(none, std::nullopt);
    EXPECT_FALSE(none);
    EXPECT_NE(one, none);
    EXPECT_NE(none, one);
    EXPECT_NE(one, SharedOptional<RemovalAnchor>(anchorAt("/Users/anna", "Cookies", 13)));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->name, "Cookies");
    EXPECT_EQ(one.optional(), anchorAt("/Users/anna", "Cookies", 12));
    EXPECT_EQ(none.optional(), std::nullopt);
}

// Records are values: two made apart with the same facts are equal, and each fact tells them apart.
TEST(SharedTextTests, BrowserRecordsCompareByEveryFact) {
    // Builds a fresh record on each call, so equality here is equality of values, not of shared
    // storage.
    const auto record = [] {
        return BrowserPrivacyRecord{BrowserPrivacyBrowser::chrome, BrowserPrivacyRecordKind::cookieHost, "Cookie",
                                    "news.example", "Profilo Default", 3, "/Users/anna/Chrome/Default/Cookies",
                                    "news.example", anchorAt("/Users/anna/Chrome/Default", "Cookies", 12)};
    };
    EXPECT_EQ(record(), record());
    struct Change {
        const char* what;
        void (*change)(BrowserPrivacyRecord&);
    };
    const Change changes[] = {
        {"category", [](BrowserPrivacyRecord& r) { r.category = "Cronologia browser"; }},
        {"title", [](BrowserPrivacyRecord& r) { r.title = "other.example"; }},
        {"subtitle", [](BrowserPrivacyRecord& r) { r.subtitle = "Profilo Work"; }},
        {"count", [](BrowserPrivacyRecord& r) { r.itemCount = 4; }},
        {"source", [](BrowserPrivacyRecord& r) { r.sourcePath = "/Users/anna/Chrome/Work/Cookies"; }},
        {"key", [](BrowserPrivacyRecord& r) { r.key = ".news.example"; }},
        {"anchor's file", [](BrowserPrivacyRecord& r) { r.anchor = anchorAt("/Users/anna/Chrome/Default", "Cookies", 13); }},
        {"no anchor", [](BrowserPrivacyRecord& r) { r.anchor = std::nullopt; }},
    };
    // Each change alters one field, dropping the anchor among them, and must make the records
    // unequal in both argument orders.
    for (const auto& [what, change] : changes) {
        BrowserPrivacyRecord changed = record();
        change(changed);
        EXPECT_NE(changed, record()) << what;
        EXPECT_NE(record(), changed) << what;
    }
}

}  // namespace sharedTextTests
}  // namespace
}  // namespace corvane
