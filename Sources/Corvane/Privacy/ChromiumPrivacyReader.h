#pragma once
// Chrome's local traces in its profile folders (the Chromium layout): cookies, visited sites,
// downloads, search terms, saved logins, form entries and the last session's files, as the
// seven category rows of the browser. Reads only; never throws. Any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyQueries.h"

namespace corvane {

class ChromiumPrivacyReader {
public:
    // The seven rows of `browser` from `profiles` (profile folder paths, in order), and the
    // databases left out; `root` is the data folder, the path of a category nothing fed.
    static BrowserPrivacyReading chromiumPrivacyItems(const BrowserPrivacyEnvironment& environment,
                                                                BrowserPrivacyBrowser browser,
                                                                const std::vector<std::string>& profiles,
                                                                const std::string& root);

    // The last used profile named by the bytes of "Local State" (profile.last_used, a non-empty
    // text); nothing for any other shape.
    static std::optional<std::string> chromiumActiveProfileName(std::string_view localState);
    // The profiles to read among `candidates` (profile folder paths, in listing order): the one
    // "Local State" in `dataFolder` names, else "Default", else all of them.
    static std::vector<std::string> chromiumActiveProfiles(const BrowserPrivacyEnvironment& environment,
                                                           const std::string& dataFolder,
                                                           const std::vector<std::string>& candidates);

    // The names Chrome shows for its profiles, by folder name, from the bytes of "Local State"
    // (profile.info_cache.<folder>.name, non-empty texts); empty for any other shape.
    static std::map<std::string, std::string> chromiumProfileNames(std::string_view localState);
    // The candidates that are not in `read`, each with the name "Local State" in `dataFolder`
    // gives it (else its folder name), why it was not read, and whether that name, as shown, is
    // also another profile's name or folder name (`nameShared`).
    static std::vector<BrowserProfileNotRead> chromiumProfilesNotRead(const BrowserPrivacyEnvironment& environment,
                                                                      const std::string& dataFolder,
                                                                      const std::vector<std::string>& candidates,
                                                                      const std::vector<std::string>& read);

    // The title of a saved-login realm: its host when it is a URL with one, "Indirizzi locali"
    // when empty, else the realm itself.
    static std::string realmTitle(const std::string& realm);

    // The queries, one per database step.
    static const char* const kCookiesQuery;
    static const char* const kHistoryQuery;
    static const char* const kDownloadsQuery;
    static const char* const kSearchTermsQuery;
    static const char* const kLoginsQuery;
    static const char* const kAutofillQuery;
};

}  // namespace corvane
