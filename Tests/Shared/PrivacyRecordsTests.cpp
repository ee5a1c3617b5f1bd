#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/ProtectionReport.h"
#include "Corvane/Shared/StartupRecords.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privacyRecordsTests {

const std::string kAlias = "Alias non risolto: può comunque essere rimosso dalla lista";

TEST(PrivacyRecordsTests, StartupItemNameFallsBackToTheFileName) {
    struct Case {
        std::string path;
        std::string label;
        std::optional<std::string> presentationName;
        std::string expected;
    };
    const Case cases[] = {
        {"/Library/LaunchAgents/com.vendor.agent.plist", "com.vendor.label", "Vendor Helper", "Vendor Helper"},
        {"/Library/LaunchAgents/com.vendor.agent.plist", "com.vendor.label", std::nullopt, "com.vendor.label"},
        {"/Library/LaunchAgents/com.vendor.agent.plist", "", std::nullopt, "com.vendor.agent"},
        {"/Users/me/Library/LaunchAgents/.hidden", "", std::nullopt, ".hidden"},
        {"/Users/me/Library/LaunchAgents/noextension", "", std::nullopt, "noextension"},
        {"/Library/LaunchDaemons/x.plist", "", "", ""},  // a present, empty display name still wins
    };
    for (const auto& c : cases) {
        StartupItem item;
        item.path = c.path;
        item.label = c.label;
        item.presentationName = c.presentationName;
        EXPECT_EQ(item.name(), c.expected) << c.path << " / " << c.label;
    }
}

TEST(PrivacyRecordsTests, DirectlyRevocableOnlyForCameraAndMicrophoneBundleIdentifiers) {
    struct Case {
        std::string client;
        std::string service;
        bool expected;
    };
    const Case cases[] = {
        {"com.example.App", "kTCCServiceCamera", true},
        {"com.example.App", "kTCCServiceMicrophone", true},
        {"us.zoom.xos_2-beta", "kTCCServiceMicrophone", true},
        {"9com.example", "kTCCServiceCamera", true},
        {"com.example.App", "kTCCServiceScreenCapture", false},
        {"com.example.App", "kTCCServiceCameraX", false},
        {"/Applications/Example.app", "kTCCServiceCamera", false},
        {"/usr/bin/tool", "kTCCServiceMicrophone", false},
        {"nodot", "kTCCServiceCamera", false},
        {"com.example App", "kTCCServiceCamera", false},
        {"com.example.App\n", "kTCCServiceCamera", false},
        {".com.example", "kTCCServiceCamera", false},
        {"-com.example", "kTCCServiceCamera", false},
        {"com.exàmple", "kTCCServiceCamera", false},
        {"com.example;rm", "kTCCServiceCamera", false},
        {"", "kTCCServiceCamera", false},
    };
    for (const auto& c : cases) {
        const AppPermissionItem item{c.client, c.service, 2, std::nullopt};
        EXPECT_EQ(item.isDirectlyRevocable(), c.expected) << c.client << " " << c.service;
    }
}

TEST(PrivacyRecordsTests, RecentItemLocationText) {
    struct Case {
        std::optional<std::string> url;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, kAlias},
        {"", kAlias},
        {"file:///Users/me/Documents/Report.pdf", "/Users/me/Documents"},
        {"file:///top.txt", "/"},
        {"file:///Users/me/Folder/", "/Users/me"},
        {"file:///Users/me/My%20Docs/a%C3%A8.pdf", "/Users/me/My Docs"},
        {"FILE:///Volumes/Disk/a", "/Volumes/Disk"},
        {"file://localhost/Users/x/y.txt", "/Users/x"},
        {"file:relative", "relative"},
        {"afp://server.local/share/folder", "afp://server.local"},
        {"smb://user:secret@nas:445/share", "smb://nas"},
        {"vnc://mac.example.com", "vnc://mac.example.com"},
        {"//nas/share", "server://nas"},
        {"http://[fe80::1]:8080/x", "http://fe80::1"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"http:///no-host", "http:///no-host"},
        {"http://[fe80::1/x", kAlias},
        {"smb://nas:port/share", kAlias},
        {"1bad:thing", kAlias},
        {"file:///a\nb", kAlias},
    };
    for (const auto& c : cases) {
        RecentItemEntry entry{RecentItemCategory::documents, 3, "Report.pdf", c.url};
        EXPECT_EQ(entry.locationText(), c.expected) << c.url.value_or("<none>");
    }
}

TEST(PrivacyRecordsTests, IdentitiesJoinTheirParts) {
    const LoginItem atOnePath{"com.vendor.helper", "Helper", std::nullopt, "/Applications/A.app", true,
                              LoginItem::Source::sharedFileList};
    LoginItem atOtherPath = atOnePath;
    atOtherPath.path = "/Users/me/Applications/A.app";
    EXPECT_EQ(atOnePath.id(), "com.vendor.helper|/Applications/A.app");
    EXPECT_NE(atOnePath.id(), atOtherPath.id());

    EXPECT_EQ((AppPermissionItem{"com.a", "kTCCServiceCamera", 2, std::nullopt}.id()), "com.a:kTCCServiceCamera");
    EXPECT_EQ((RecentItemEntry{RecentItemCategory::servers, 7, "NAS", "smb://nas"}.id()), "servers:7:smb://nas");
    EXPECT_EQ((RecentItemEntry{RecentItemCategory::documents, 8, "Lost.pdf", std::nullopt}.id()), "documents:8:Lost.pdf");
    EXPECT_EQ((WiFiPrivacyEntry{"Casa", "en0"}.id()), "en0:Casa");

    BrowserPrivacyItem item;
    item.browser = BrowserPrivacyBrowser::firefox;
    item.category = "Cookie";
    item.path = "/p/cookies.sqlite";
    EXPECT_EQ(item.id(), "firefox:Cookie:/p/cookies.sqlite");
    BrowserPrivacyRecord record;
    record.browser = BrowserPrivacyBrowser::zen;
    record.kind = BrowserPrivacyRecordKind::savedLoginHost;
    record.sourcePath = "/p/logins.json";
    record.key = "example.com";
    EXPECT_EQ(record.id(), "zen:savedLoginHost:/p/logins.json:example.com");

    EXPECT_EQ(toString(ApplicationIntegrityKind::unsigned_), "unsigned");
    EXPECT_EQ(applicationIntegrityKindFromString("unsigned"), ApplicationIntegrityKind::unsigned_);
    EXPECT_EQ(loginItemSourceFromString("sharedFileList"), LoginItem::Source::sharedFileList);
    EXPECT_EQ(browserPrivacyBrowserFromString("Safari"), std::nullopt);
}

TEST(PrivacyRecordsTests, PrivacyReportTotals) {
    ProtectionPrivacyReport report;
    report.permissions = {
        {"com.allowed.cam", "kTCCServiceCamera", 2, std::nullopt},
        {"com.allowed.mic", "kTCCServiceMicrophone", 2, std::nullopt},
        {"com.denied.cam", "kTCCServiceCamera", 0, std::nullopt},
        {"com.limited.mic", "kTCCServiceMicrophone", 3, std::nullopt},
        {"com.allowed.screen", "kTCCServiceScreenCapture", 2, std::nullopt},
        {"com.allowed.cam", "kTCCServiceMicrophone", 2, std::nullopt},
    };
    EXPECT_EQ(report.allowedCameraAndMicrophoneClients(), (std::set<std::string>{"com.allowed.cam", "com.allowed.mic"}));

    BrowserPrivacyItem cookies{BrowserPrivacyBrowser::safari, "Cookie", 12, "/s/c", 100, true, {}};
    BrowserPrivacyItem history{BrowserPrivacyBrowser::safari, "Cronologia", 30, "/s/h", 200, true, {}};
    BrowserPrivacyItem cache{BrowserPrivacyBrowser::chrome, "Cache", 5, "/c/cache", 300, false, {}};
    report.browsers = {{BrowserPrivacyBrowser::safari, BrowserPrivacyScanState::ready, "", {cookies, history}},
                       {BrowserPrivacyBrowser::firefox, BrowserPrivacyScanState::profileMissing, "", {}},
                       {BrowserPrivacyBrowser::chrome, BrowserPrivacyScanState::ready, "", {cache}}};
    EXPECT_EQ(report.browserItems(), (std::vector<BrowserPrivacyItem>{cookies, history, cache}));
    EXPECT_EQ(report.browserItemCount(), 47);

    report.recentItems = {{RecentItemCategory::applications, {{RecentItemCategory::applications, 1, "A", std::nullopt}}},
                          {RecentItemCategory::documents, {}},
                          {RecentItemCategory::servers,
                           {{RecentItemCategory::servers, 1, "S", "smb://s"}, {RecentItemCategory::servers, 2, "T", "smb://t"}}}};
    EXPECT_EQ(report.recentItemCount(), 3);
}

TEST(PrivacyRecordsTests, LoginItemReadsTheBundleIdentifierOfApplicationsOnly) {
    testing::TempDir dir;
    auto writeInfo = [&](const std::string& plistPath, PlistValue::Dictionary values) {
        dir.makeDirectory(plistPath.substr(0, plistPath.rfind('/')));
        ASSERT_TRUE(PropertyList::writeFile(dir / plistPath, PlistValue(std::move(values))));
    };
    writeInfo("Good.app/Contents/Info.plist", {{"CFBundleIdentifier", "com.vendor.good"}});
    dir.makeDirectory("Binary.app/Contents");
    ASSERT_TRUE(PropertyList::writeFile(dir / "Binary.app/Contents/Info.plist",
                                        PlistValue(PlistValue::Dictionary{{"CFBundleIdentifier", "com.vendor.binary"}}),
                                        /*binary=*/true));
    writeInfo("Flat.app/Info.plist", {{"CFBundleIdentifier", "com.vendor.flat"}});
    writeInfo("NoIdentifier.app/Contents/Info.plist", {{"CFBundleName", "Nameless"}});
    writeInfo("Tool/Contents/Info.plist", {{"CFBundleIdentifier", "com.vendor.tool"}});
    dir.writeFile("Garbage.app/Contents/Info.plist", "not a property list");

    struct Case {
        std::string relative;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Good.app", "com.vendor.good"},
        {"Binary.app", "com.vendor.binary"},
        {"Flat.app", "com.vendor.flat"},
        {"NoIdentifier.app", std::nullopt},
        {"Tool", std::nullopt},
        {"Garbage.app", std::nullopt},
        {"Missing.app", std::nullopt},
    };
    for (const auto& c : cases) {
        LoginItem item;
        item.path = dir / c.relative;
        EXPECT_EQ(item.bundleIdentifier(), c.expected) << c.relative;
    }
}

}  // namespace privacyRecordsTests
}  // namespace
}  // namespace corvane
