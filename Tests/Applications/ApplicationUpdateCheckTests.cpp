// The update check against a loopback HTTP server with recorded answers: feeds in their forms,
// failing and oversized answers, redirects, the store lookup, the 6-wide window; and the
// version comparison and the appcast scan on their own.
#include <gtest/gtest.h>

#include <filesystem>

#include "Corvane/Applications/ApplicationUpdateCheck.h"
#include "Corvane/Applications/ApplicationUpdateFeed.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/LoopbackHTTPServer.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Answer = testing::LoopbackHTTPServer::Answer;
using Feed = ApplicationUpdateFeed;

// Wraps the given text in an RSS 2.0 document with one channel that declares the sparkle prefix,
// so the scan cases read like real feeds. The items go in unchecked, so broken or unclosed tags
// reach the scanner as they are.
std::string appcast(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)" +
           items + "</channel></rss>\n";
}

// Each case runs both ways round, so compareVersions must be antisymmetric. The table pins the
// rules. Numeric parts compare as numbers ("1.10" > "1.9"). Leading zeros and letter case do not
// count ("1.01" == "1.1", "2.0B2" == "2.0b2", "Ä1" == "ä1"). A missing part ranks lower ("2.0" <
// "2.0.1"). A letter suffix ranks above the bare version ("1.0" < "1.0a"). A twenty-digit part
// must still beat "1", so parts cannot be read into a fixed-width integer that overflows.
TEST(ApplicationUpdateVersions, CompareTable) {
    struct Case {
        std::string a;
        std::string b;
        int order;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},      {"3.2", "3.2", 0},       {"3.10", "3.9", 1},        {"2.0", "2.0.1", -1},
        {"2.0b2", "2.0b10", -1}, {"2.0B2", "2.0b2", 0},   {"1.01", "1.1", 0},        {"10", "9", 1},
        {"5.0.1", "5.0", 1},     {"1.0", "1.0a", -1},     {"99999999999999999999", "1", 1},
        {"Ä1", "ä1", 0},         {"", "0", -1},           {"—", "1.0", 1},
    };
    for (const auto& c : cases) {
        const int order = Feed::compareVersions(c.a, c.b);
        // (order > 0) - (order < 0) turns any value into -1, 0 or 1, so compareVersions only has
        // to return the right sign, not a particular size.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
        const int reverse = Feed::compareVersions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " vs " << c.a;
    }
}

// Each case checks the version scan and the enclosure scan of one text. Short versions, when
// present, hide plain sparkle:version values. In the first case the '210' is dropped. Attribute
// values come before element values, which is why the second case gives {"8", "7"} although 7
// comes first in the text. Tag and attribute names match regardless of letter case.
TEST(ApplicationUpdateFeedScan, VersionsAndEnclosuresAsThePatternsFindThem) {
    struct Case {
        std::string name;
        std::string feed;
        std::vector<std::string> versions;
        std::optional<std::string> enclosure;
    };
    // In the enclosure cases, only the first enclosure tag that has a url is used, and within it
    // the last attribute whose name ends in url wins, data-url included. Values are trimmed and
    // may contain '>'. An unclosed quote gives no URL at all.
    const Case cases[] = {
        {"attributes and elements together",
         appcast(R"(<item><enclosure url="https://x.example/A-2.9.zip" sparkle:shortVersionString="2.9"/></item>
<item><sparkle:shortVersionString> 2.10 </sparkle:shortVersionString>
<enclosure sparkle:version = '210' URL = 'https://x.example/A-2.10.zip' length="1"/></item>)"),
         {"2.9", "2.10"},
         "https://x.example/A-2.9.zip"},
        {"only plain versions", appcast(R"(<item><sparkle:version>7</sparkle:version><enclosure sparkle:version="8"/></item>)"),
         {"8", "7"},
         std::nullopt},
        {"letter case of names and tags",
         appcast(R"(<SPARKLE:SHORTVERSIONSTRING>1.2</Sparkle:ShortVersionString><ENCLOSURE URL="http://x.example/a">)"),
         {"1.2"},
         "http://x.example/a"},
        {"empty values", appcast(R"(<sparkle:shortVersionString>   </sparkle:shortVersionString>sparkle:shortVersionString="")"),
         {""},
         std::nullopt},
        {"an element without content or closing tag",
         appcast(R"(<sparkle:shortVersionString></sparkle:shortVersionString><sparkle:shortVersionString>3<b></b>)"),
         {},
         std::nullopt},
        {"the last url of the first enclosure tag wins, and a value may hold >",
         R"(<enclosure url="https://a.example/1" data-url="https://a.example/2"><enclosure url="b">)",
         {},
         "https://a.example/2"},
        {"a value may hold >", R"(<enclosure length="2" url=" https://a.example/x>y ">)", {}, "https://a.example/x>y"},
        {"an enclosure without url, then one with it", R"(<enclosure type="x"><enclosure url='u'>)", {}, "u"},
        {"an unclosed enclosure", R"(<enclosure url="https://a.example/z)", {}, std::nullopt},
        {"other namespaces do not count", R"(<other:shortVersionString>9</other:shortVersionString>)", {}, std::nullopt},
    };
    // Each failure is tagged with its case name, since all the cases share these two assertions.
    for (const auto& c : cases) {
        EXPECT_EQ(Feed::versions(c.feed), c.versions) << c.name;
        EXPECT_EQ(Feed::enclosureURL(c.feed), c.enclosure) << c.name;
    }
    // "2.10" and "2.010" compare equal; the expected "2.10" is the earlier of the two, so on a tie
    // the first greatest entry is kept. "1.0" shows the answer is not simply the last entry.
    EXPECT_EQ(Feed::latestVersion({"2.9", "2.10", "2.010", "1.0"}), "2.10");
    // An empty list has no latest version, so the result is an empty optional.
    EXPECT_FALSE(Feed::latestVersion({}));
}

TEST(ApplicationUpdateFeedScan, StaysLinearOnHostileFeeds) {
    // Patterns with backtracking would take quadratic time (or overflow their stack) here.
    std::string feed;
    // Each repeat is an unclosed enclosure tag whose url attribute has no value. Together with the
    // 1 MiB run of 'x' and the 100000 unclosed version tags, the text is several megabytes and
    // holds no complete value, so both scans must come back empty.
    for (int i = 0; i < 200000; ++i) feed += "<enclosure url url=";
    feed += std::string(1 << 20, 'x');
    for (int i = 0; i < 100000; ++i) feed += "<sparkle:version>";
    EXPECT_FALSE(Feed::enclosureURL(feed));
    EXPECT_TRUE(Feed::versions(feed).empty());
}

// Each test gets its own temporary Mac root and loopback server. made numbers the bundles built,
// so their paths and default identifiers stay unique within a test.
class ApplicationUpdateCheckTests : public ::testing::Test {
protected:
    testing::TempDir mac{"corvane-updates"};
    testing::LoopbackHTTPServer server;
    int made = 0;

    // Builds a bundle under Applications in the temporary root and returns the ApplicationItem the
    // scanner would list for it. The feed becomes SUFeedURL and the version becomes
    // CFBundleShortVersionString. receipt adds a file inside Contents/_MASReceipt.
    ApplicationItem app(const std::string& name, const std::string& version, std::optional<std::string> feed,
                        std::optional<std::string> identifier = std::nullopt, bool receipt = false) {
        testing::ApplicationBundleLayout layout;
        layout.bundleIdentifier = identifier ? identifier : std::optional<std::string>("com.example.app" + std::to_string(made));
        // An explicitly empty identifier means the bundle has no identifier at all, not an empty
        // one.
        if (identifier && identifier->empty()) layout.bundleIdentifier.reset();
        if (feed) layout.extraInfo["SUFeedURL"] = *feed;
        layout.extraInfo["CFBundleShortVersionString"] = version;
        const std::string path =
            testing::makeApplicationBundle(mac / ("Applications/" + std::to_string(made++) + name + ".app"), layout);
        // Strips the root path and its separator, because writeFile takes a path relative to the
        // temporary root.
        if (receipt) mac.writeFile(path.substr(mac.path().size() + 1) + "/Contents/_MASReceipt/receipt", "receipt");
        ApplicationItem item;
        item.path = path;
        item.name = name;
        item.version = version;
        item.bundleIdentifier = layout.bundleIdentifier;
        return item;
    }

    ApplicationUpdateScanResult check(const std::vector<ApplicationItem>& applications, bool withStore = true) {
        DiskScanner::Dependencies dependencies;
        dependencies.home = mac / "Users/me";
        const std::string base = server.url("/store");
        dependencies.storeLookupBaseURL = [withStore, base]() -> std::optional<std::string> {
            return withStore ? std::optional(base) : std::nullopt;
        };
        DiskScanner scanner(std::move(dependencies));
        return scanner.scanApplicationUpdates(applications);
    }
};

TEST_F(ApplicationUpdateCheckTests, FeedAnswersAndWhatTheyMean) {
    const std::string feed = appcast(R"(<item sparkle:shortVersionString="2.9"/><item>
<sparkle:shortVersionString>2.10</sparkle:shortVersionString><enclosure url="https://dl.example/A-2.10.zip"/></item>)");
    const std::string eightMiB = appcast("<sparkle:shortVersionString>9.0</sparkle:shortVersionString>");
    // The limit is 8 << 20 = 8388608 bytes. padded fills the small appcast with spaces up to
    // exactly that size, so /exact.xml sits on the limit and the two "over" answers exceed it by
    // one byte.
    const std::size_t limit = 8u << 20;
    const std::string padded = eightMiB + std::string(limit - eightMiB.size(), ' ');
    server.answer("/a.xml", {200, feed});
    server.answer("/same.xml", {200, appcast(R"(<item sparkle:shortVersionString="3.2"/>)")});
    server.answer("/file-enclosure.xml",
                  {200, appcast(R"(<item sparkle:shortVersionString="4.0"><enclosure url="file:///etc/passwd"/></item>)")});
    server.answer("/not-modified.xml", {304, ""});
    server.answer("/html.xml", {200, "<html><body>Maintenance</body></html>"});
    server.answer("/exact.xml", {200, padded});
    server.answer("/over.xml", {200, padded + " "});
    // The fourth field false serves the same oversized body without an announced length, so the
    // limit must hold on the bytes actually read and not only on the declared size.
    server.answer("/over-unannounced.xml", {200, padded + " ", {}, false});
    // A lone \xe9 byte is not valid UTF-8, and the case below expects the whole answer to count as
    // unreached.
    server.answer("/latin1.xml", {200, appcast("<sparkle:shortVersionString>9\xe9</sparkle:shortVersionString>")});
    server.redirect("/moved.xml", server.url("/a.xml"));
    server.redirect("/to-file.xml", "file:///etc/hostname");

    struct Case {
        std::string name;
        std::string installed;
        std::string target;
        bool reachable;
        std::optional<std::string> latest;
        std::optional<std::string> download;
    };
    // A source counts as reachable only when it gave a usable answer. A 304, a 404, an oversized
    // or non-UTF-8 body and a redirect to a file URL all leave it unreached. An HTML page is
    // reached but yields no version. A file enclosure keeps the update but drops its download.
    const Case cases[] = {
        {"attributes and elements", "2.9", "/a.xml", true, "2.10", "https://dl.example/A-2.10.zip"},
        {"not newer", "3.2", "/same.xml", true, std::nullopt, std::nullopt},
        {"a file enclosure is no download", "3.9", "/file-enclosure.xml", true, "4.0", std::nullopt},
        {"304", "1.0", "/not-modified.xml", false, std::nullopt, std::nullopt},
        {"404", "1.0", "/missing.xml", false, std::nullopt, std::nullopt},
        {"an error page", "1.0", "/html.xml", true, std::nullopt, std::nullopt},
        {"exactly 8 MiB", "1.0", "/exact.xml", true, "9.0", std::nullopt},
        {"8 MiB and one byte", "1.0", "/over.xml", false, std::nullopt, std::nullopt},
        {"8 MiB and one byte, no length", "1.0", "/over-unannounced.xml", false, std::nullopt, std::nullopt},
        {"not UTF-8", "1.0", "/latin1.xml", false, std::nullopt, std::nullopt},
        {"redirected", "1.0", "/moved.xml", true, "2.10", "https://dl.example/A-2.10.zip"},
        {"redirected to a file", "1.0", "/to-file.xml", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Every case checks a fresh one-application list against the same server, so the server's
        // records add up over all the cases.
        const ApplicationItem application = app("Feed", c.installed, server.url(c.target));
        const auto result = check({application});
        EXPECT_EQ(result.totalSources, 1) << c.name;
        EXPECT_EQ(result.reachableSources, c.reachable ? 1 : 0) << c.name;
        if (!c.latest) {
            EXPECT_TRUE(result.updates.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(result.updates.size(), 1u) << c.name;
        // The reported feed URL is the one the application named, even when the answer came
        // through a redirect; the "redirected" case expects /moved.xml here.
        EXPECT_EQ(result.updates.front(), (ApplicationUpdate{application.path, "Feed", c.installed, *c.latest,
                                                             server.url(c.target), c.download}))
            << c.name;
    }
    // Every request the server saw across all the cases, the followed redirects among them, must
    // carry this agent.
    for (const auto& agent : server.userAgents()) EXPECT_EQ(agent, "Corvane/1.0");
}

TEST_F(ApplicationUpdateCheckTests, WhichApplicationsBecomeSources) {
    server.answer("/feed.xml", {200, appcast(R"(<item sparkle:shortVersionString="1.0"/>)")});
    // Only the well-formed http(s) feeds become feed sources, and a scheme in capitals still
    // counts. An unexpanded build setting, ftp and a leading space are refused. Feeds are not
    // fetched here, so the unreachable port in "Capitals" does not matter. An application with
    // both a feed and a receipt is a feed source. The store is used only for a receipt plus a
    // non-empty identifier. Input order is kept.
    const auto sources = ApplicationUpdateCheck::candidates(
        {app("Setting", "1", "$(SU_FEED_URL)"), app("Capitals", "1", "HTTPS://127.0.0.1:1/feed.xml"),
         app("FTP", "1", "ftp://ftp.example/feed.xml"), app("Spaced", "1", " https://x.example/feed.xml"),
         app("Both", "1", server.url("/feed.xml"), "com.example.both", true),
         app("Store", "1", std::nullopt, "com.example.store", true),
         app("Anonymous", "1", std::nullopt, "", true), app("Plain", "1", std::nullopt)},
        true);
    std::vector<std::pair<std::string, ApplicationUpdateCheck::Candidate::Kind>> got;
    for (const auto& source : sources) got.emplace_back(source.application.name, source.kind);
    using Kind = ApplicationUpdateCheck::Candidate::Kind;
    EXPECT_EQ(got, (std::vector<std::pair<std::string, Kind>>{
                       {"Capitals", Kind::updateFeed}, {"Both", Kind::updateFeed}, {"Store", Kind::appStore}}));
    // With the second argument false, a receipt-only application is no source at all.
    EXPECT_EQ(ApplicationUpdateCheck::candidates({app("Store", "1", std::nullopt, "com.example.s", true)}, false).size(), 0u);
}

// A store receipt nobody could look for (its folder a link loop, which stops root too) is not
// "no receipt": the application stays a source, one that was not asked, so the check does not
// say every source answered.
TEST_F(ApplicationUpdateCheckTests, AReceiptNobodyCouldLookForIsASourceNotAsked) {
    const ApplicationItem looped = app("Anello", "1", std::nullopt, "com.example.loop");
    // The relative target names the link itself, so looking for the receipt inside it ends in a
    // link loop instead of finding or missing it.
    std::filesystem::create_symlink("_MASReceipt", looped.path + "/Contents/_MASReceipt");
    const auto sources = ApplicationUpdateCheck::candidates({looped}, true);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources.front().kind, ApplicationUpdateCheck::Candidate::Kind::receiptNotKnown);
    const auto result = check({looped});
    EXPECT_EQ(result.totalSources, 1);
    EXPECT_EQ(result.reachableSources, 0);
    EXPECT_TRUE(result.updates.empty());
}

TEST_F(ApplicationUpdateCheckTests, StoreLookupAnswers) {
    struct Case {
        std::string name;
        Answer answer;
        bool reachable;
        std::optional<std::string> latest;
        std::optional<std::string> download;
    };
    // A JSON answer with a results array counts as reached, even with no results or with an
    // unusable version. Results that are not objects, an HTML page and a 503 do not. Only the
    // first result is read: its 4.0 is not newer than 5.0, so the later 9.0 is ignored.
    const Case cases[] = {
        {"newer with its page", {200, R"({"resultCount":1,"results":[{"version":"5.0.1","trackViewUrl":"https://apps.example/id1"}]})"},
         true, "5.0.1", "https://apps.example/id1"},
        {"no results", {200, R"({"resultCount":0,"results":[]})"}, true, std::nullopt, std::nullopt},
        {"no page", {200, R"({"results":[{"version":"6"}]})"}, true, "6", std::nullopt},
        {"a file page is dropped", {200, R"({"results":[{"version":"6","trackViewUrl":"file:///etc/passwd"}]})"}, true, "6",
         std::nullopt},
        {"only the first result", {200, R"({"results":[{"version":"4.0"},{"version":"9.0"}]})"}, true, std::nullopt,
         std::nullopt},
        {"a version that is no text", {200, R"({"results":[{"version":6}]})"}, true, std::nullopt, std::nullopt},
        {"results that are not objects", {200, R"({"results":[1]})"}, false, std::nullopt, std::nullopt},
        {"an error page", {200, "<html>busy</html>"}, false, std::nullopt, std::nullopt},
        {"a server error", {503, R"({"results":[]})"}, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Uses made before app() increments it, so each case asks for a new identifier that has
        // its own recorded answer.
        const std::string identifier = "com.example.store" + std::to_string(made);
        const std::string target = "/store/lookup?bundleId=" + identifier + "&country=IT";
        server.answer(target, c.answer);
        const ApplicationItem application = app("Store", "5.0", std::nullopt, identifier, true);
        const auto result = check({application});
        EXPECT_EQ(result.totalSources, 1) << c.name;
        EXPECT_EQ(result.reachableSources, c.reachable ? 1 : 0) << c.name;
        // The last request must match the full path, query included, which pins how the lookup
        // address is built from the /store base.
        EXPECT_EQ(server.targets().back(), target) << c.name;
        if (!c.latest) {
            EXPECT_TRUE(result.updates.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(result.updates.size(), 1u) << c.name;
        EXPECT_EQ(result.updates.front(),
                  (ApplicationUpdate{application.path, "Store", "5.0", *c.latest, server.url(target), c.download}))
            << c.name;
    }
    EXPECT_EQ(check({app("Store", "5.0", std::nullopt, "com.example.nostore", true)}, false).totalSources, 0);
}

TEST_F(ApplicationUpdateCheckTests, LookupAddressesAreBuiltFromTheBase) {
    struct Case {
        std::string base;
        std::string identifier;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"https://store.example", "com.a", "https://store.example/lookup?bundleId=com.a&country=IT"},
        {"https://store.example/api/", "com.a", "https://store.example/api/lookup?bundleId=com.a&country=IT"},
        {"https://store.example/x?old=1#top", "a b&c", "https://store.example/x/lookup?bundleId=a%20b%26c&country=IT"},
        {"http://127.0.0.1:8730", "com.a", "http://127.0.0.1:8730/lookup?bundleId=com.a&country=IT"},
        {"http://store.example", "com.a", std::nullopt},
        {"file:///lookup", "com.a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplicationUpdateCheck::storeLookupURL(c.base, c.identifier), c.url) << c.base;
}

TEST_F(ApplicationUpdateCheckTests, AtMostSixRequestsAtOnceAndEverySourceCounted) {
    std::vector<ApplicationItem> applications;
    for (int i = 0; i < 14; ++i) applications.push_back(app("App", "1.0", server.url("/feed" + std::to_string(i) + ".xml")));
    // Fourteen distinct feed paths with no recorded answers go out at once. The expectations below
    // need exactly six requests in flight at the peak and each of the fourteen requests made.
    server.gather(6, 14);
    const auto result = check(applications);
    EXPECT_EQ(server.requestCount(), 14);
    EXPECT_EQ(server.maximumInFlight(), 6);
    EXPECT_EQ(result.totalSources, 14);
    // No feed has an answer, so each source is counted but none reached.
    EXPECT_EQ(result.reachableSources, 0);
}

// Gamma is already at 2.0, so it is reached but lists no update. alpha must sort before Beta,
// which a plain byte comparison would put the other way round.
TEST_F(ApplicationUpdateCheckTests, UpdatesAreSortedByNameWithoutRegardToCase) {
    server.answer("/new.xml", {200, appcast(R"(<item sparkle:shortVersionString="2.0"/>)")});
    const auto result = check({app("Beta", "1.0", server.url("/new.xml")), app("alpha", "1.0", server.url("/new.xml")),
                               app("Gamma", "2.0", server.url("/new.xml"))});
    ASSERT_EQ(result.updates.size(), 2u);
    EXPECT_EQ(result.updates[0].appName, "alpha");
    EXPECT_EQ(result.updates[1].appName, "Beta");
    EXPECT_EQ(result.reachableSources, 3);
}

TEST_F(ApplicationUpdateCheckTests, AStopBeforeTheCheckAsksNothing) {
    std::stop_source stop;
    stop.request_stop();
    DiskScanner scanner(DiskScanner::Dependencies{{}, mac / "Users/me"});
    const auto result = scanner.scanApplicationUpdates({app("App", "1.0", server.url("/x.xml"))}, stop.get_token());
    // A stop requested before the call yields a result equal to a default-constructed one, with no
    // request sent.
    EXPECT_EQ(result, ApplicationUpdateScanResult{});
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace corvane
