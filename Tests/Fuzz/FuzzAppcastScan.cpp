// Feeds arbitrary text through the appcast scan (versions, enclosure, latest version) and the
// version comparison. For short valid UTF-8 inputs the scan is checked against the regular
// expressions it stands for, run by ICU (captures trimmed the same way), so the linear scanner
// and the patterns never drift apart. The version comparison must be a consistent order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Corvane/Applications/ApplicationUpdateFeed.h"
#include "Corvane/Shared/UTF8.h"

namespace {

using corvane::ApplicationUpdateFeed;

std::vector<std::string> regexCaptures(const std::string& text, const char* pattern) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) __builtin_trap();
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    std::vector<std::string> captures;
    while (matcher->find(status) && U_SUCCESS(status)) {
        std::string capture;
        matcher->group(1, status).toUTF8String(capture);
        captures.push_back(ApplicationUpdateFeed::trimmed(capture));
    }
    return captures;
}

std::vector<std::string> regexVersions(const std::string& text) {
    auto found = regexCaptures(text, R"(sparkle:shortVersionString\s*=\s*["']([^"']+)["'])");
    auto elements = regexCaptures(text, R"(<sparkle:shortVersionString>\s*([^<]+)\s*</sparkle:shortVersionString>)");
    found.insert(found.end(), elements.begin(), elements.end());
    if (!found.empty()) return found;
    found = regexCaptures(text, R"(sparkle:version\s*=\s*["']([^"']+)["'])");
    elements = regexCaptures(text, R"(<sparkle:version>\s*([^<]+)\s*</sparkle:version>)");
    found.insert(found.end(), elements.begin(), elements.end());
    return found;
}

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> versions = ApplicationUpdateFeed::versions(text);
    const std::optional<std::string> enclosure = ApplicationUpdateFeed::enclosureURL(text);
    const std::optional<std::string> latest = ApplicationUpdateFeed::latestVersion(versions);
    if (latest.has_value() != !versions.empty()) __builtin_trap();
    for (const auto& version : versions) {
        if (ApplicationUpdateFeed::compareVersions(version, version) != 0) __builtin_trap();
        if (latest && ApplicationUpdateFeed::compareVersions(version, *latest) > 0) __builtin_trap();
        if (sign(ApplicationUpdateFeed::compareVersions(version, text)) !=
            -sign(ApplicationUpdateFeed::compareVersions(text, version))) {
            __builtin_trap();
        }
    }

    // ICU folds a few non-ASCII letters onto the patterns' ASCII ones (U+017F long s, U+212A
    // Kelvin sign); the scan compares letter case in ASCII only, so such inputs are left out.
    const bool comparable = size <= 4096 && corvane::isValidUTF8(text) && text.find("\xC5\xBF") == std::string::npos &&
                            text.find("\xE2\x84\xAA") == std::string::npos;
    if (comparable) {
        if (versions != regexVersions(text)) __builtin_trap();
        const auto enclosures = regexCaptures(text, R"(<enclosure[^>]+url\s*=\s*["']([^"']+)["'])");
        const std::optional<std::string> expected =
            enclosures.empty() ? std::nullopt : std::optional<std::string>(enclosures.front());
        if (enclosure != expected) __builtin_trap();
    }
    return 0;
}
