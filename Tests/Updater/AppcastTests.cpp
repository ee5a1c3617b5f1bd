/*
 * Tests the pieces the update engine builds on: strict base64, Ed25519 verification, splitting a
 * trailing signature comment off a feed, parsing RSS items in the appcast namespace, version
 * ordering and choosing the newest update, and the fetcher's address policy. Each table-driven
 * test prints its input on failure. Signing keys and signed feeds come from the shared updater
 * fixtures.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Corvane/UI/Shell/Appcast.h"
#include "Corvane/UI/Shell/UpdateFeedError.h"
#include "Corvane/UI/Shell/UpdateFeedFetcher.h"
#include "Corvane/UI/Shell/UpdateSignature.h"
#include "Updater/UpdaterFixtures.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appcastTests {

TEST(UpdateBase64, DecodesOnlyTheStrictForm) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // Strict means: length a multiple of four, '=' only as one or two final characters, only the
    // standard alphabet, no whitespace; the empty text decodes to empty bytes, not to nullopt.
    const Case cases[] = {
        {"", std::string()},
        {"QQ==", std::string("A")},
        {"QUI=", std::string("AB")},
        {"QUJD", std::string("ABC")},
        {"AP8A", std::string("\x00\xff\x00", 3)},
        {"+/+/", std::string("\xfb\xff\xbf", 3)},
        {"QQ", std::nullopt},        // padding required
        {"QUJ", std::nullopt},
        {"QQ=A", std::nullopt},      // '=' only at the end
        {"Q===", std::nullopt},
        {"====", std::nullopt},
        {"QU JD", std::nullopt},     // no whitespace
        {"QUJD\n", std::nullopt},
        {"QU-_", std::nullopt},      // not the URL alphabet
        {"QQ==QUJD", std::nullopt},  // padding inside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateSignature::decodeBase64(c.text), c.bytes) << '"' << c.text << '"';
    }
    // All 256 byte values in order, so the prefixes include NUL and high bytes.
    const std::string all = [] {
        std::string bytes;
        for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
        return bytes;
    }();
    // The lengths cover every remainder mod 3: for example 31 bytes are ten full groups plus one
    // byte, which encodes with "==".
    for (std::size_t length : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 256u}) {
        EXPECT_EQ(UpdateSignature::decodeBase64(UpdateSignature::encodeBase64(all.substr(0, length))),
                  all.substr(0, length));
    }
}

TEST(UpdateEd25519, VerifiesOnlyTheSignedMessageUnderItsKey) {
    const testing::SigningKey key;
    const testing::SigningKey otherKey;
    const std::string message = "<rss>feed</rss>\n";
    const std::string signature = key.sign(message);
    std::string flipped = signature;
    // Flipping the lowest bit of one byte is enough to invalidate the signature.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);

    // Each rejected call changes one thing: the message, one signature bit, the key, a 63-byte
    // signature or a 31-byte key.
    EXPECT_TRUE(UpdateSignature::verifyEd25519(key.publicKey(), message, signature));
    EXPECT_FALSE(UpdateSignature::verifyEd25519(key.publicKey(), message + " ", signature));
    EXPECT_FALSE(UpdateSignature::verifyEd25519(key.publicKey(), message, flipped));
    EXPECT_FALSE(UpdateSignature::verifyEd25519(otherKey.publicKey(), message, signature));
    EXPECT_FALSE(UpdateSignature::verifyEd25519(key.publicKey(), message, signature.substr(0, 63)));
    EXPECT_FALSE(UpdateSignature::verifyEd25519(key.publicKey().substr(0, 31), message, signature));
    EXPECT_FALSE(UpdateSignature::verifyEd25519(std::string(32, '\0'), message, signature));
}

TEST(AppcastSignedFeed, SplitsOnlyATrailingSignatureComment) {
    struct Case {
        const char* feed;
        std::optional<std::pair<std::string, std::string>> parts;  // document, signature
    };
    // Only trailing whitespace may follow the comment; the document keeps everything before it,
    // including a newline and earlier comments, and spaces around the value are optional; an empty
    // value, one containing a space, a different label or an unterminated comment gives nullopt.
    const Case cases[] = {
        {"<rss/>\n<!-- corvane-feed-signature: QUJD -->", std::pair{std::string("<rss/>\n"), std::string("QUJD")}},
        {"<rss/><!--corvane-feed-signature:QUJD-->\n\n ", std::pair{std::string("<rss/>"), std::string("QUJD")}},
        {"<!-- other --><rss/><!-- corvane-feed-signature: QUJD -->", std::pair{std::string("<!-- other --><rss/>"), std::string("QUJD")}},
        {"<rss/>", std::nullopt},
        {"<rss/><!-- corvane-feed-signature: QUJD --><x/>", std::nullopt},  // content after it
        {"<rss/><!-- corvane-feed-signature: QUJD -->\n<!-- later -->", std::nullopt},
        {"<rss/><!-- corvane-feed-signature: -->", std::nullopt},
        {"<rss/><!-- corvane-feed-signature: QU JD -->", std::nullopt},
        {"<rss/><!-- signature: QUJD -->", std::nullopt},
        {"<rss/><!-- corvane-feed-signature: QUJD", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Appcast::SignedFeed> split = Appcast::splitSignedFeed(c.feed);
        ASSERT_EQ(split.has_value(), c.parts.has_value()) << c.feed;
        if (split) {
            // Converted with std::string so the comparison is by content.
            EXPECT_EQ(std::string(split->document), c.parts->first) << c.feed;
            EXPECT_EQ(std::string(split->signature), c.parts->second) << c.feed;
        }
    }
}

TEST(AppcastParse, ReadsItemsInDocumentOrder) {
    const std::string ns = Appcast::namespaceURI;
    // Four items, two of them updates: titles and versions are trimmed, the version may come from
    // the enclosure's namespaced attributes, an unparsable length becomes nullopt, and items
    // without a version in this namespace are skipped.
    const std::string document =
        "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:c=\"" + ns + "\" xmlns:other=\"urn:other\">"
        "<channel><title>Corvane</title><link>https://corvane.example</link>"
        "<item><title> Corvane 1.1 </title><c:version> 8 </c:version><c:shortVersionString>1.1.0</c:shortVersionString>"
        "<description><![CDATA[<p>Note</p>]]></description>"
        "<enclosure url=\"https://corvane.example/d/1.1.zip\" length=\"2048\" type=\"application/zip\" c:edSignature=\"QUJD\"/></item>"
        // Version on the enclosure only.
        "<item><enclosure url=\"https://corvane.example/d/1.2.zip\" c:version=\"9\" c:shortVersionString=\"1.2.0\" length=\"x\"/></item>"
        // Without a version: not an update.
        "<item><title>News</title></item>"
        // A foreign namespace's version does not count.
        "<item><other:version>99</other:version></item>"
        "</channel></rss>";
    const std::vector<AppcastItem> items = Appcast::parse(document);
    ASSERT_EQ(items.size(), 2u);
    // Field order: title, version, short version, enclosure URL, length, type and signature; the
    // CDATA description is not among them.
    EXPECT_EQ(items[0], (AppcastItem{"Corvane 1.1", "8", "1.1.0", "https://corvane.example/d/1.1.zip", 2048,
                                     "application/zip", "QUJD"}));
    EXPECT_EQ(items[1].version, "9");
    EXPECT_EQ(items[1].displayVersion(), "1.2.0");
    EXPECT_EQ(items[1].enclosureLength, std::nullopt);
    EXPECT_TRUE(Appcast::parse("<rss version=\"2.0\"><channel/></rss>").empty());
}

TEST(AppcastParse, RefusesWhatIsNotAWellFormedAppcast) {
    const std::string item = "<item><corvane:version xmlns:corvane=\"" + std::string(Appcast::namespaceURI) +
                             "\">8</corvane:version></item>";
    // Every row must fail with unreadableFeed in the updates domain: empty text, non-XML, a root
    // other than rss, truncation, two roots, any DTD even a harmless one, nested entity expansion
    // and an undeclared entity.
    const std::string cases[] = {
        "",
        "not xml",
        "<feed><channel>" + item + "</channel></feed>",                          // not RSS
        "<rss><channel>" + item + "</channel>",                                  // truncated
        "<rss><channel>" + item + "</channel></rss><rss/>",                      // two roots
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY v \"8\">]><rss/>",      // any DTD
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<rss><channel><title>&b;&b;&b;</title></channel></rss>",
        "<rss><channel><title>&undeclared;</title></channel></rss>",
    };
    for (const std::string& document : cases) {
        try {
            Appcast::parse(document);
            ADD_FAILURE() << "accepted: " << document;
        } catch (const UpdateFeedError& error) {
            EXPECT_EQ(error.kind(), UpdateFeedError::Kind::unreadableFeed) << document;
            EXPECT_EQ(error.domain(), "Corvane.Updates");
        }
    }
}

TEST(AppcastVersions, CompareByNumbersThenText) {
    struct Case {
        const char* left;
        const char* right;
        int expected;  // sign of left <=> right
    };
    // Numeric parts compare as numbers (10 > 9, 007 == 7), missing trailing zero parts are equal
    // (1.0 == 1.0.0), and a suffix such as b2 or -rc1 sorts before the plain release; a later
    // numeric part still beats a suffix (1.0.1 > 1.0b1).
    const Case cases[] = {
        {"7", "8", -1},         {"8", "7", 1},          {"10", "9", 1},       {"1.10", "1.9", 1},
        {"1.0", "1.0.0", 0},    {"1.0", "1.0.1", -1},   {"007", "7", 0},      {"1.0b2", "1.0", -1},
        {"1.0b2", "1.0b10", -1}, {"1.0a1", "1.0b1", -1}, {"1.0-rc1", "1.0", -1}, {"2", "1.99.99", 1},
        {"123456789012345678901234567890", "123456789012345678901234567889", 1},
        {"1.0.1", "1.0b1", 1},
    };
    for (const Case& c : cases) {
        const auto order = Appcast::compareVersions(c.left, c.right);
        const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.expected) << c.left << " vs " << c.right;
        // Swapping the arguments must flip the sign, so the ordering stays antisymmetric.
        const auto reverse = Appcast::compareVersions(c.right, c.left);
        EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.expected) << c.right << " vs " << c.left;
    }
}

TEST(AppcastVersions, NewestUpdateIsTheHighestNewerItem) {
    const auto item = [](const char* version, const char* shortVersion) {
        AppcastItem value;
        value.version = version;
        value.shortVersionString = shortVersion;
        return value;
    };
    const std::vector<AppcastItem> items = {item("8", "1.1.0"), item("10", "1.3.0"), item("9", "1.2.0"),
                                            item("10", "1.3.0-duplicate")};
    // With the two version-10 items equal, the first one listed wins: "1.3.0", not the duplicate.
    EXPECT_EQ(Appcast::newestUpdate(items, "7")->shortVersionString, "1.3.0");
    EXPECT_EQ(Appcast::newestUpdate(items, "9.5")->version, "10");
    // Only strictly newer items count, so a current version of 10 or above gives nullopt, as does
    // an empty list.
    EXPECT_EQ(Appcast::newestUpdate(items, "10"), std::nullopt);
    EXPECT_EQ(Appcast::newestUpdate(items, "11"), std::nullopt);
    EXPECT_EQ(Appcast::newestUpdate({}, "1"), std::nullopt);
}

TEST(UpdateFeedFetcherPolicy, HTTPOnlyForLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://corvane.example/updates/stable/appcast.xml", true},
        {"http://127.0.0.1:8080/appcast.xml", true},
        {"http://localhost/appcast.xml", true},
        {"http://[::1]:9000/appcast.xml", true},
        {"http://corvane.example/updates/stable/appcast.xml", false},
        {"http://127.0.0.1.example/appcast.xml", false},
        {"ftp://127.0.0.1/appcast.xml", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https://user@/appcast.xml", false},
        {"appcast.xml", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateFeedFetcher::isAllowedFeedURL(c.url), c.allowed) << c.url;
}

TEST(UpdateFeedFetcherPolicy, FetchRefusesAnAddressOutsideThePolicyWithoutConnecting) {
    // Never set, so any refusal comes from the policy, not from cancellation.
    const std::atomic<bool> cancelled{false};
    try {
        UpdateFeedFetcher::fetch("file:///etc/hostname", cancelled);
        ADD_FAILURE() << "fetched a file address";
    } catch (const Error& error) {
        // The refusal is raised before any connection, as an Error in the URL domain with code
        // -1002.
        EXPECT_EQ(error.domain(), kURLErrorDomain);
        EXPECT_EQ(error.code(), -1002);
    }
}

}  // namespace appcastTests
}  // namespace
}  // namespace corvane
