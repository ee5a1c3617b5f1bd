/*
 * Tests the brand's address helpers and the About view's version text: the maker site chosen by
 * locale, the product, help and mail addresses built on the product site, which addresses may be
 * opened, and how bundle version fields become one line.
 */
#include <gtest/gtest.h>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/UI/Kit/AboutCorvaneView.h"
#include "Corvane/UI/Kit/CompanyBrand.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace companyBrandTests {

// The root is read once with "it", and every case is compared against it, so the test never
// depends on the actual host.
TEST(CompanyBrandTests, MakerSiteIsTheRootOnlyForItalian) {
    const QString root = CompanyBrand::websiteURL("it").toString();
    EXPECT_TRUE(root.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(root.endsWith(QLatin1Char('/')));
    struct Row {
        const char* locale;
        bool italian;
    };
    // A language code of "it" in any letter case, with either separator, counts as Italian; "iti"
    // and an empty locale do not.
    const Row rows[] = {{"it", true},      {"it_IT", true},  {"it-CH", true}, {"IT_it", true},
                        {"en", false},     {"en_US", false}, {"de_DE", false}, {"", false},
                        {"tr_TR", false},  {"iti", false}};
    for (const Row& row : rows) {
        const QUrl url = CompanyBrand::websiteURL(row.locale);
        // Other locales expect the root with "en" appended, which is why the root must end in a
        // slash.
        if (row.italian) EXPECT_EQ(url.toString(), root) << row.locale;
        else EXPECT_EQ(url.toString(), root + QStringLiteral("en")) << row.locale;
    }
}

TEST(CompanyBrandTests, ProductAndHelpAddressesAppendPathComponents) {
    const QString product = CompanyBrand::productWebsiteURL().toString();
    EXPECT_TRUE(product.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(product.endsWith(QLatin1Char('/')));
    EXPECT_EQ(CompanyBrand::productPageURL("it").toString(), product + QStringLiteral("it"));
    // Help hangs off the product site, not the maker site, with the path "en/supporto".
    EXPECT_EQ(CompanyBrand::helpURL("en").toString(), product + QStringLiteral("en/supporto"));
    EXPECT_EQ(CompanyBrand::supportMailURL().scheme(), QStringLiteral("mailto"));
}

TEST(CompanyBrandTests, OnlyWebAddressesWithAHostAreOpenable) {
    struct Row {
        const char* url;
        bool openable;
    };
    // Only http or https, with the scheme's case ignored, and with a host passes; a host-less
    // https address fails.
    const Row rows[] = {
        {"https://corvane.example/it", true}, {"HTTP://corvane.example/", true},  {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},       {"ftp://corvane.example/", false}, {"https:///no-host", false},
        {"mailto:someone@example.com", false}, {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CompanyBrand::isOpenableWebAddress(QUrl(QString::fromLatin1(row.url))), row.openable) << row.url;
    EXPECT_FALSE(CompanyBrand::open(QUrl(QStringLiteral("file:///etc/passwd"))));
}

TEST(AboutVersionTests, ReadsShortVersionAndBuild) {
    using Dict = PlistValue::Dictionary;
    struct Row {
        std::optional<PlistValue> info;
        std::string expected;
    };
    // Non-string values, an empty dictionary or no info all give "?"; a build alone shows as "?
    // (build)".
    const Row rows[] = {
        {PlistValue(Dict{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "812"}}), "1.4.2 (812)"},
        {PlistValue(Dict{{"CFBundleShortVersionString", "1.4.2"}}), "1.4.2"},
        {PlistValue(Dict{{"CFBundleVersion", "812"}}), "? (812)"},
        {PlistValue(Dict{{"CFBundleShortVersionString", 3}, {"CFBundleVersion", true}}), "?"},
        {PlistValue(Dict{}), "?"},
        {std::nullopt, "?"},
    };
    for (const Row& row : rows) EXPECT_EQ(AboutCorvaneView::versionText(row.info), row.expected);
}

}  // namespace companyBrandTests
}  // namespace
}  // namespace corvane::ui
