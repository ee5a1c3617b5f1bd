#pragma once
// The local traces of Firefox and Zen, whose profiles share the Gecko layout: cookies, visited
// sites and downloads of the places database, the saved logins of logins.json, form history,
// and the tab counts of the current and previous session files (mozLz40: an 8-byte magic, the
// content's size as 32-bit little-endian, one raw LZ4 block). Six category rows per browser.
// Reads only; never throws. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyQueries.h"

namespace corvane {

class GeckoPrivacyReader {
public:
    // A session file is decompressed only when it declares less than this.
    static constexpr std::uint32_t kSessionSizeLimit = 64u << 20;

    // The six rows of `browser` (firefox or zen) from `profiles` (profile folder paths, in
    // order), and the databases left out; `root` is the "Profiles" folder, the path of a
    // category nothing fed.
    static BrowserPrivacyReading geckoPrivacyItems(const BrowserPrivacyEnvironment& environment,
                                                             BrowserPrivacyBrowser browser,
                                                             const std::vector<std::string>& profiles,
                                                             const std::string& root);

    // The tabs the session file at `path` lists; why not, when it cannot be read (malformed when
    // it is read but not decoded).
    static std::variant<int, BrowserReadProblem> firefoxSessionTabCount(const BrowserPrivacyEnvironment& environment,
                                                                       const std::string& path);
    // The same for the file's bytes: "mozLz40\0", a size below 64 MiB, one LZ4 block that
    // decompresses into at most that size, then JSON whose "windows" is an array of objects;
    // the lengths of their "tabs" arrays summed; nothing when the bytes are not such a file.
    static std::optional<int> sessionTabCount(std::string_view fileBytes);

    // The login hosts of a logins.json text with their entry counts, in order of first
    // appearance: entries with a text "hostname", "encryptedUsername" and "encryptedPassword".
    // Nothing when the top level is not an object whose "logins" is an array of objects.
    static std::optional<std::vector<std::pair<std::string, int>>> loginHosts(std::string_view json);

    // The host of a reversed host as places.sqlite stores it: one trailing "." dropped, the
    // rest reversed; "Indirizzi locali" when nothing remains.
    static std::string hostFromReversedHost(std::string_view reversedHost);

    static const char* const kCookiesQuery;
    static const char* const kHistoryQuery;
    static const char* const kDownloadsQuery;
    static const char* const kFormHistoryQuery;
};

}  // namespace corvane
