/*
 * Decides whether this build may check for its own updates by running the bundle identifier and
 * the Info.plist dictionary through an ordered series of rules, where the first rule that fails
 * fixes the result. A missing or different bundle identifier, or a sandbox flag set to true,
 * yields developmentBuild. Any later failed rule yields notConfigured, and only a dictionary that
 * passes every rule yields ready. current() reads the running bundle and hands both values to the
 * constructor.
 */
#include "Corvane/UI/Shell/AppUpdateConfiguration.h"

#include <algorithm>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/UI/Shell/UpdateSignature.h"

namespace corvane {

namespace {

// Looks the key up without inserting it, and returns null when it is absent, so callers can test
// presence and type in one expression.
const PlistValue* member(const PlistValue::Dictionary& info, const char* key) {
    const auto found = info.find(key);
    return found == info.end() ? nullptr : &found->second;
}

// True only for a Boolean true; missing keys and other types are false.
bool isTrue(const PlistValue::Dictionary& info, const char* key) {
    const PlistValue* value = member(info, key);
    return value != nullptr && value->boolean() != nullptr && *value->boolean();
}

}  // namespace

std::optional<std::string> AppUpdateConfiguration::decodePublicKey(const std::string& base64) {
    std::optional<std::string> bytes = UpdateSignature::decodeBase64(base64);
    // A malformed text and a wrong length are both rejected the same way.
    if (!bytes || bytes->size() != UpdateSignature::publicKeyBytes) return std::nullopt;
    if (std::all_of(bytes->begin(), bytes->end(), [](char c) { return c == 0; })) return std::nullopt;
    return bytes;
}

AppUpdateConfiguration::AppUpdateConfiguration(const PlistValue::Dictionary& info,
                                               const std::optional<std::string>& bundleIdentifier) {
    // An immediately invoked lambda lets each rule return early. The identifier and sandbox rules
    // come first, so a sandboxed build with no update keys reports developmentBuild rather than
    // notConfigured.
    availability = [&] {
        if (!bundleIdentifier || *bundleIdentifier != distributedBundleIdentifier) return Availability::developmentBuild;
        if (isTrue(info, sandboxKey)) return Availability::developmentBuild;
        if (!isTrue(info, updatesEnabledKey)) return Availability::notConfigured;

        const PlistValue* feed = member(info, feedURLKey);
        if (feed == nullptr || feed->string() == nullptr || *feed->string() != stableFeedURL) {
            return Availability::notConfigured;
        }
        const PlistValue* key = member(info, publicEDKeyKey);
        if (key == nullptr || key->string() == nullptr || !decodePublicKey(*key->string())) {
            return Availability::notConfigured;
        }
        if (!isTrue(info, verifyBeforeExtractionKey)) return Availability::notConfigured;
        if (!isTrue(info, requireSignedFeedKey)) return Availability::notConfigured;

        const PlistValue* automatic = member(info, allowsAutomaticUpdatesKey);
        // Unlike the isTrue rules, this one needs the key present and holding a Boolean false; a
        // missing key or a true value both fail.
        if (automatic == nullptr || automatic->boolean() == nullptr || *automatic->boolean()) {
            return Availability::notConfigured;
        }
        return Availability::ready;
    }();
}

AppUpdateConfiguration AppUpdateConfiguration::current() {
    const std::optional<PlistValue> info = AppBundle::infoDictionary();
    const PlistValue::Dictionary* dictionary = info ? info->dictionary() : nullptr;
    // A missing Info.plist, or one whose root is not a dictionary, becomes an empty dictionary,
    // which then fails the updatesEnabled rule.
    return AppUpdateConfiguration(dictionary != nullptr ? *dictionary : PlistValue::Dictionary{},
                                  AppBundle::infoString("CFBundleIdentifier"));
}

const char* toString(AppUpdateConfiguration::Availability availability) {
    switch (availability) {
        case AppUpdateConfiguration::Availability::ready: return "ready";
        case AppUpdateConfiguration::Availability::developmentBuild: return "developmentBuild";
        case AppUpdateConfiguration::Availability::notConfigured: return "notConfigured";
    }
    // Reached only for a value outside the three enumerators, which then reads as notConfigured.
    return "notConfigured";
}

}  // namespace corvane
