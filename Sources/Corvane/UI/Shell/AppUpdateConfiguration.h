#pragma once
// Whether this build may check for its own updates, decided once from the bundle identifier and
// the Info.plist, and the one feed address. A plain value; any thread.
//
// Info.plist keys (all optional; a value of the wrong type counts as a failed rule):
//   CorvaneSandbox                       Boolean  true marks a sandboxed build: no updates
//   CorvaneUpdatesEnabled                Boolean  must be true
//   CorvaneUpdateFeedURL                 String   must equal stableFeedURL exactly
//   CorvaneUpdatePublicEDKey             String   base64 of the 32-byte Ed25519 public key
//   CorvaneUpdateVerifyBeforeExtraction  Boolean  must be true
//   CorvaneUpdateRequireSignedFeed       Boolean  must be true
//   CorvaneUpdateAllowsAutomaticUpdates  Boolean  must be present and false (never install silently)
// The shipped Info.plist carries none of the update keys, so it offers no updates.

#include <optional>
#include <string>

#include "Corvane/Shared/PropertyList.h"

namespace corvane {

struct AppUpdateConfiguration {
    enum class Availability { ready, developmentBuild, notConfigured };

    static constexpr const char* distributedBundleIdentifier = "io.corvane.app";
    // The stable feed on the product web site, over HTTPS.
    static constexpr const char* stableFeedURL = "https://corvane.example/updates/stable/appcast.xml";

    static constexpr const char* sandboxKey = "CorvaneSandbox";
    static constexpr const char* updatesEnabledKey = "CorvaneUpdatesEnabled";
    static constexpr const char* feedURLKey = "CorvaneUpdateFeedURL";
    static constexpr const char* publicEDKeyKey = "CorvaneUpdatePublicEDKey";
    static constexpr const char* verifyBeforeExtractionKey = "CorvaneUpdateVerifyBeforeExtraction";
    static constexpr const char* requireSignedFeedKey = "CorvaneUpdateRequireSignedFeed";
    static constexpr const char* allowsAutomaticUpdatesKey = "CorvaneUpdateAllowsAutomaticUpdates";

    Availability availability = Availability::notConfigured;
    std::string feedURL = stableFeedURL;  // always stableFeedURL

    AppUpdateConfiguration() = default;
    AppUpdateConfiguration(const PlistValue::Dictionary& info, const std::optional<std::string>& bundleIdentifier);

    // The running application's configuration: its Info.plist (an empty dictionary when it has
    // none) and its CFBundleIdentifier. Computed on every call; the caller keeps the result.
    static AppUpdateConfiguration current();

    // The 32 raw bytes of a usable public key text, or nullopt when the text is not strict base64,
    // not 32 bytes long, or all zero.
    static std::optional<std::string> decodePublicKey(const std::string& base64);

    bool operator==(const AppUpdateConfiguration&) const = default;
};

const char* toString(AppUpdateConfiguration::Availability availability);

}  // namespace corvane
