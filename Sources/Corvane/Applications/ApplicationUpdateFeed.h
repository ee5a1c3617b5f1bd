#pragma once
// Reading other applications' update feeds (the appcast format of the software-update framework
// most Mac applications use: version fields in the "sparkle:" namespace, the download in an
// "enclosure" element) and comparing their versions.
//
// The fields are found by a linear scan that gives exactly what these case-insensitive
// patterns give when searched over the whole feed (captures trimmed of white space):
//   sparkle:shortVersionString\s*=\s*["']([^"']+)["']
//   <sparkle:shortVersionString>\s*([^<]+)\s*</sparkle:shortVersionString>
//   (the same two for sparkle:version), and
//   <enclosure[^>]+url\s*=\s*["']([^"']+)["']
// A feed may be 8 MiB of outside text, so no backtracking regular expression runs over it.
// Pure functions; callable from any thread. Letter case is compared in ASCII.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ApplicationUpdateFeed {
    static constexpr std::string_view namespacePrefix = "sparkle";

    enum class Form {
        attribute,  // prefix:name = "value"
        element,    // <prefix:name>value</prefix:name>
    };

    // Every capture of one of the field patterns, in order, trimmed (empty ones kept).
    static std::vector<std::string> fieldValues(std::string_view feed, std::string_view fieldName, Form form);
    // The short versions (attributes, then elements); only when there are none, the versions
    // (attributes, then elements).
    static std::vector<std::string> versions(std::string_view feed);
    // The greatest version under compareVersions; the first of equal versions wins.
    static std::optional<std::string> latestVersion(const std::vector<std::string>& versions);
    // The URL of the first enclosure match in the feed, trimmed.
    static std::optional<std::string> enclosureURL(std::string_view feed);

    // Case-insensitive, runs of ASCII digits compared by their value (so 1.10 > 1.9), no locale.
    // Negative, zero or positive as `a` is older than, equal to or newer than `b`.
    static int compareVersions(std::string_view a, std::string_view b);

    // Trimmed of Unicode white space at both ends.
    static std::string trimmed(std::string_view text);
};

}  // namespace corvane
