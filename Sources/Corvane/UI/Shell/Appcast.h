#pragma once
// The update feed ("appcast"): an RSS 2.0 document whose items describe released builds.
// Stateless; any thread. The document is outside input: it is size-limited by the fetcher,
// refused when it declares a DTD, and parsed only after its signature has been checked.
//
//   <rss version="2.0" xmlns:corvane="https://corvane.example/xmlns/appcast">
//     <channel>
//       <item>
//         <title>Corvane 1.1</title>
//         <corvane:version>8</corvane:version>                       (compared with CFBundleVersion)
//         <corvane:shortVersionString>1.1.0</corvane:shortVersionString>
//         <enclosure url="https://…/Corvane-1.1.0.zip" length="…" type="…"
//                    corvane:edSignature="base64 of the archive's Ed25519 signature"/>
//       </item>
//     </channel>
//   </rss>
//   <!-- corvane-feed-signature: base64 of the Ed25519 signature of every byte before "<!--" -->
//
// The version and short version may also be given as corvane: attributes of the enclosure.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct AppcastItem {
    std::string title;
    std::string version;             // build number, never empty in a parsed item
    std::string shortVersionString;  // may be empty
    std::string enclosureURL;
    std::optional<std::int64_t> enclosureLength;
    std::string enclosureType;
    std::string edSignature;  // of the archive; kept, never used: this checker does not download

    // The version shown to the user: the short version, else the build number.
    const std::string& displayVersion() const {
        return shortVersionString.empty() ? version : shortVersionString;
    }
    bool operator==(const AppcastItem&) const = default;
};

struct Appcast {
    static constexpr const char* namespaceURI = "https://corvane.example/xmlns/appcast";
    static constexpr const char* signatureMarker = "corvane-feed-signature:";

    struct SignedFeed {
        std::string_view document;   // the signed bytes: everything before the signature comment
        std::string_view signature;  // the base64 text inside the comment
    };
    // Splits a feed ending with the signature comment (only whitespace may follow it); nullopt
    // when the feed's last comment is not a well-formed signature comment at the very end.
    static std::optional<SignedFeed> splitSignedFeed(std::string_view feed);

    // The items that carry a version, in document order. Throws UpdateFeedError (unreadableFeed) when the document is
    // not well-formed XML, declares a DTD, or is not an RSS document.
    static std::vector<AppcastItem> parse(std::string_view document);

    // Orders build numbers: runs of digits compare as numbers, runs of other characters as text,
    // separators (. - _ + space) only split; a missing part counts as 0, and a number is newer
    // than text in the same place ("1.0" > "1.0b2", "1.10" > "1.9", "1.0" == "1.0.0").
    static std::strong_ordering compareVersions(std::string_view left, std::string_view right);

    // The newest item (the first one among equals) when it is newer than `currentVersion`.
    static std::optional<AppcastItem> newestUpdate(const std::vector<AppcastItem>& items,
                                                   std::string_view currentVersion);
};

}  // namespace corvane
