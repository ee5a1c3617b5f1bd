/*
 * Checks how AppUpdateConfiguration turns an Info.plist dictionary and a bundle identifier into an
 * availability. A parameterised table starts each case from the ready dictionary of
 * testing::readyInfo, applies one change, and expects the first deciding rule. A missing or
 * different bundle identifier, or a sandbox key set to boolean true, gives developmentBuild
 * whatever the update keys say. After that, the switch, the feed address, the public key and the
 * three safety switches each give notConfigured when missing, of the wrong type or different. A
 * fixture then points AppBundle at a temporary Contents folder to check that current() reads the
 * plist there, and that a missing plist and the shipped one turn no updates on.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/UI/Shell/AppUpdateConfiguration.h"
#include "Corvane/UI/Shell/UpdateSignature.h"
#include "Support/TempDir.h"
#include "Updater/UpdaterFixtures.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appUpdateConfigurationTests {

using Availability = AppUpdateConfiguration::Availability;
using C = AppUpdateConfiguration;

// Returns the base64 of `bytes` copies of fill. For 32 bytes that is 44 characters ending in one
// '=', so keyUnpadded's substr(0, 43) drops exactly the padding. The default fill is non-zero.
std::string keyOf(std::size_t bytes, char fill = '\x5a') { return UpdateSignature::encodeBase64(std::string(bytes, fill)); }

struct ConfigurationCase {
    const char* name;
    std::function<void(PlistValue::Dictionary&)> change;  // applied to a complete, ready dictionary
    std::optional<std::string> bundleIdentifier;
    Availability expected;
};

// Lets googletest print a failing parameter as its case name instead of raw bytes.
void PrintTo(const ConfigurationCase& c, std::ostream* out) { *out << c.name; }

class ConfigurationRules : public ::testing::TestWithParam<ConfigurationCase> {};

TEST_P(ConfigurationRules, FirstDecidingRuleWins) {
    const ConfigurationCase& c = GetParam();
    PlistValue::Dictionary info = testing::readyInfo(keyOf(32));
    if (c.change) c.change(info);
    const AppUpdateConfiguration configuration(info, c.bundleIdentifier);
    // Compares through toString so a mismatch reports the availability names.
    EXPECT_EQ(toString(configuration.availability), std::string(toString(c.expected)));
    // Every case expects feedURL to be the stable constant, including feedMissing and
    // feedOverHTTP. The configuration's feedURL is therefore not the dictionary's value.
    EXPECT_EQ(configuration.feedURL, C::stableFeedURL);
}

// The value is captured by copy, so each case carries its own PlistValue.
auto set(const char* key, PlistValue value) {
    return [key, value](PlistValue::Dictionary& info) { info[key] = value; };
}
auto erase(const char* key) {
    return [key](PlistValue::Dictionary& info) { info.erase(key); };
}
// The identifier the table treats as the distributed build. "io.corvane.app.debug" is refused, so
// it must match exactly, not by prefix.
const std::optional<std::string> app = std::string("io.corvane.app");

// The last lambda makes each case's name its test name, so names must stay unique and use only
// letters, digits and underscores. Several rows pin types rather than values. A sandbox key of
// "YES" is still ready, so only a boolean true counts as sandboxed. An updates switch of 1 is
// notConfigured, so the switch must be a boolean.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationRules,
    ::testing::Values(
        ConfigurationCase{"complete", nullptr, app, Availability::ready},
        // Builds that are not the distributed one, whatever their keys say.
        ConfigurationCase{"noBundleIdentifier", nullptr, std::nullopt, Availability::developmentBuild},
        ConfigurationCase{"otherBundleIdentifier", nullptr, std::string("io.corvane.app.debug"), Availability::developmentBuild},
        ConfigurationCase{"sandboxed", set(C::sandboxKey, true), app, Availability::developmentBuild},
        ConfigurationCase{"sandboxedWithoutAnyUpdateKey",
                          [](PlistValue::Dictionary& info) { info = {{C::sandboxKey, true}}; }, app,
                          Availability::developmentBuild},
        ConfigurationCase{"sandboxFalse", set(C::sandboxKey, false), app, Availability::ready},
        ConfigurationCase{"sandboxAsText", set(C::sandboxKey, "YES"), app, Availability::ready},
        // The switch.
        ConfigurationCase{"updatesDisabled", set(C::updatesEnabledKey, false), app, Availability::notConfigured},
        ConfigurationCase{"updatesSwitchMissing", erase(C::updatesEnabledKey), app, Availability::notConfigured},
        ConfigurationCase{"updatesSwitchAsInteger", set(C::updatesEnabledKey, 1), app, Availability::notConfigured},
        // The feed address must be the stable one, exactly.
        ConfigurationCase{"feedMissing", erase(C::feedURLKey), app, Availability::notConfigured},
        ConfigurationCase{"feedTrailingSlash", set(C::feedURLKey, std::string(C::stableFeedURL) + "/"), app,
                          Availability::notConfigured},
        ConfigurationCase{"feedOverHTTP", set(C::feedURLKey, "http://corvane.example/updates/stable/appcast.xml"), app,
                          Availability::notConfigured},
        ConfigurationCase{"feedAsData", set(C::feedURLKey, PlistValue::Data{C::stableFeedURL}), app,
                          Availability::notConfigured},
        // The public key: strict base64 of 32 bytes, not all zero.
        ConfigurationCase{"key31Bytes", set(C::publicEDKeyKey, keyOf(31)), app, Availability::notConfigured},
        ConfigurationCase{"key33Bytes", set(C::publicEDKeyKey, keyOf(33)), app, Availability::notConfigured},
        ConfigurationCase{"keyAllZero", set(C::publicEDKeyKey, keyOf(32, '\0')), app, Availability::notConfigured},
        ConfigurationCase{"keyOneNonZeroByte",
                          set(C::publicEDKeyKey, UpdateSignature::encodeBase64(std::string(31, '\0') + "\x01")), app,
                          Availability::ready},
        ConfigurationCase{"keyNotBase64", set(C::publicEDKeyKey, "not a key!"), app, Availability::notConfigured},
        ConfigurationCase{"keyUnpadded", set(C::publicEDKeyKey, keyOf(32).substr(0, 43)), app,
                          Availability::notConfigured},
        ConfigurationCase{"keyWithLineBreak", set(C::publicEDKeyKey, keyOf(32).insert(20, "\n")), app,
                          Availability::notConfigured},
        ConfigurationCase{"keyAsData", set(C::publicEDKeyKey, PlistValue::Data{std::string(32, '\x5a')}), app,
                          Availability::notConfigured},
        ConfigurationCase{"keyMissing", erase(C::publicEDKeyKey), app, Availability::notConfigured},
        // The three safety switches.
        ConfigurationCase{"verifyFalse", set(C::verifyBeforeExtractionKey, false), app, Availability::notConfigured},
        ConfigurationCase{"verifyMissing", erase(C::verifyBeforeExtractionKey), app, Availability::notConfigured},
        ConfigurationCase{"signedFeedFalse", set(C::requireSignedFeedKey, false), app, Availability::notConfigured},
        ConfigurationCase{"signedFeedAsText", set(C::requireSignedFeedKey, "true"), app, Availability::notConfigured},
        ConfigurationCase{"automaticMissing", erase(C::allowsAutomaticUpdatesKey), app, Availability::notConfigured},
        ConfigurationCase{"automaticTrue", set(C::allowsAutomaticUpdatesKey, true), app, Availability::notConfigured},
        ConfigurationCase{"automaticAsText", set(C::allowsAutomaticUpdatesKey, "NO"), app,
                          Availability::notConfigured}),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) { return std::string(info.param.name); });

class CurrentConfiguration : public ::testing::Test {
protected:
    // Runs even after a failed assertion, so neither the path override nor cached info from this
    // test reaches any later test.
    void TearDown() override {
        AppBundle::setContentsPathOverride("");
        AppBundle::clearInfoCache();
    }
    testing::TempDir folder{"corvane-update-configuration"};
};

TEST_F(CurrentConfiguration, ReadsTheBundleInfoPlist) {
    PlistValue::Dictionary info = testing::readyInfo(keyOf(32));
    folder.makeDirectory("Corvane.app/Contents");
    ASSERT_TRUE(PropertyList::writeFile(folder / "Corvane.app/Contents/Info.plist", PlistValue(info), true));
    AppBundle::setContentsPathOverride(folder / "Corvane.app/Contents");
    // The cache is cleared after the override so that current() reads the Info.plist at the new
    // path.
    AppBundle::clearInfoCache();
    EXPECT_EQ(AppUpdateConfiguration::current().availability, Availability::ready);
}

TEST_F(CurrentConfiguration, NoInfoPlistIsADevelopmentBuild) {
    AppBundle::setContentsPathOverride(folder / "Missing.app/Contents");
    AppBundle::clearInfoCache();
    // A bundle with no Info.plist is classed as developmentBuild, not notConfigured.
    EXPECT_EQ(AppUpdateConfiguration::current().availability, Availability::developmentBuild);
}

// The Info.plist we ship has no feed of ours to offer, so it must never turn updates on.
TEST_F(CurrentConfiguration, ShippedInfoPlistOffersNoUpdates) {
    folder.makeDirectory("Corvane.app/Contents");
    // Reads the Info.plist from the source tree through the CORVANE_SOURCE_DIR definition, then
    // copies it into the temporary bundle. current() judges it there like any other.
    const std::optional<PlistValue> shipped = PropertyList::readFile(std::string(CORVANE_SOURCE_DIR) + "/Resources/Info.plist");
    ASSERT_TRUE(shipped && shipped->dictionary());
    ASSERT_TRUE(PropertyList::writeFile(folder / "Corvane.app/Contents/Info.plist", *shipped));
    AppBundle::setContentsPathOverride(folder / "Corvane.app/Contents");
    AppBundle::clearInfoCache();
    EXPECT_EQ(AppUpdateConfiguration::current().availability, Availability::notConfigured);
}

}  // namespace appUpdateConfigurationTests
}  // namespace
}  // namespace corvane
