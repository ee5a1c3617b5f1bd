// Attribution of cleanup rows to installed applications.
//
// Data flow: rows -> association keys -> candidate identifiers (keys with a ".", plus alias
// targets) -> registry lookup -> candidate bundles (installed, registered, the fixed Microsoft
// assistant) -> metadata read once each -> the two tables -> lookups per row. Invariant: a row is
// attributed only when its key names one application without ambiguity, and a row that already
// carries an application keeps it.

#include "Corvane/Scanner/CleanupApplicationIdentity.h"

#include <algorithm>
#include <memory>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/PathText.h"

namespace corvane {

namespace {

// An empty prefix matches every text, and a prefix longer than the text never matches, so compare
// never reads past the end.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The non-empty parts of `text` between "/".
std::vector<std::string> parts(std::string_view text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // The loop runs while start <= size so that a last part without a trailing "/" is still taken;
    // empty parts between repeated slashes are skipped, so "/a//b/" gives {"a", "b"}.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) result.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string withoutPathExtension(const std::string& name) {
    const auto dot = name.find_last_of('.');
    // Only the last dot counts, and a leading dot (".cache") or a trailing dot ("a.") leaves the
    // name whole: "app.2.log" gives "app.2".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

// A dated suffix of a log's name: "-2024-05-01", "_2024-05-01-101010" …
const icu::RegexPattern* datedSuffixPattern() {
    // Compiled once, on first use, and released from the unique_ptr so that it lives for the whole
    // program; if compiling fails the result is nullptr, which beforeDatedSuffix treats as no
    // suffix.
    static const icu::RegexPattern* const pattern = []() -> const icu::RegexPattern* {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"[-_]\\d{4}-\\d{2}-\\d{2}(?:[-_]|$)"), 0, parseError, status));
        return U_SUCCESS(status) ? compiled.release() : nullptr;
    }();
    return pattern;
}

// What precedes the first dated suffix, or the whole text.
std::string beforeDatedSuffix(const std::string& text) {
    const icu::RegexPattern* pattern = datedSuffixPattern();
    if (pattern == nullptr) return text;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
    // Any ICU failure, or no match, returns the text unchanged, so an error never costs the row
    // its key.
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return text;
    const int32_t start = matcher->start(status);
    if (U_FAILURE(status)) return text;
    std::string result;
    // start counts UTF-16 units, so the prefix is cut from the UnicodeString, not from the UTF-8
    // bytes: "app_2024-05-01-101010" gives "app".
    unicode.tempSubString(0, start).toUTF8String(result);
    return result;
}

// The first part of `path` after the first of `prefixes` it begins with.
std::optional<std::string> firstPartAfter(const std::string& path, const std::vector<std::string>& prefixes) {
    // Only the first matching prefix is used; if it leaves no part the result is nullopt, even
    // when a later prefix would give one. Order therefore matters: the DiagnosticReports prefixes
    // come before the plain Logs ones, so a report is keyed by its own name and not by
    // "DiagnosticReports".
    for (const auto& prefix : prefixes) {
        if (!startsWith(path, prefix)) continue;
        const auto rest = parts(std::string_view(path).substr(prefix.size()));
        if (rest.empty()) return std::nullopt;
        return rest.front();
    }
    return std::nullopt;
}

}  // namespace

const std::map<std::string, std::string>& CleanupApplicationIdentity::serviceAliases() {
    // Keys are lower case because application() looks them up with the lowered key.
    static const std::map<std::string, std::string> aliases{
        {"com.microsoft.autoupdate.helper", "com.microsoft.autoupdate.fba"},
    };
    return aliases;
}

std::string CleanupApplicationIdentity::lowercased(std::string_view text) {
    // Pure ASCII text is lowered byte by byte, which skips the ICU round trip in the common case;
    // any other text is lowered with the root locale, so the result does not depend on the user's
    // locale.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string ascii(text);
        for (char& c : ascii) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return ascii;
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

CleanupApplicationIdentity::CleanupApplicationIdentity(const std::vector<Application>& applications) {
    // The trailing "/" keeps a sibling such as "/Applications Extra/x.app" from counting as inside
    // /Applications.
    const std::string applicationsPrefix = standardizedPath(MacRoot::current().path("/Applications")) + "/";
    std::vector<Application> ordered = applications;
    // A stable sort puts bundles under /Applications first, then orders by ascending path, so for
    // a duplicated identifier the /Applications copy, or else the lexically smallest path, is
    // emplaced first.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Application& a, const Application& b) {
        const bool aGlobal = startsWith(a.path, applicationsPrefix);
        const bool bGlobal = startsWith(b.path, applicationsPrefix);
        if (aGlobal != bGlobal) return aGlobal;
        return a.path < b.path;
    });
    for (const auto& application : ordered) {
        if (application.bundleIdentifier.empty()) continue;
        const auto [entry, inserted] = identifiers.emplace(lowercased(application.bundleIdentifier), application);
        // emplace keeps the first entry for an identifier. A later bundle with the same
        // lower-cased identifier is dropped entirely, names included, so its names cannot make a
        // name ambiguous.
        if (!inserted) continue;
        for (const std::string& name : {application.name, application.executableName,
                                        withoutPathExtension(lastPathComponent(application.path))}) {
            // A name carried by two winners ends up with two entries in its set, and application()
            // then refuses that name; when one bundle has the same text as two of its names, the
            // set keeps a single entry.
            if (!name.empty()) names[lowercased(name)].insert(application);
        }
    }
}

// The places keys are read from, computed once per home folder (a scan asks for thousands of keys).
class CleanupApplicationIdentity::KeyContext {
public:
    explicit KeyContext(const std::string& homeFolder) {
        const MacRoot root = MacRoot::current();
        const std::string home = standardizedPath(homeFolder);
        home_ = home;
        // Each prefix ends in "/" so that startsWith matches whole folders only; system folders
        // are mapped through MacRoot, the home folder is used as given, after standardizing.
        containers_ = home + "/Library/Containers/";
        cachePrefixes_ = {home + "/Library/Caches/", standardizedPath(root.path("/Library/Caches")) + "/",
                          home + "/Library/Application Support/"};
        logPrefixes_ = {home + "/Library/Logs/DiagnosticReports/",
                        standardizedPath(root.path("/Library/Logs/DiagnosticReports")) + "/", home + "/Library/Logs/",
                        standardizedPath(root.path("/Library/Logs")) + "/"};
    }

    std::optional<std::string> key(const CleanupItem& row) {
        const std::string& path = row.path;
        const std::vector<std::string>* prefixes = nullptr;
        bool isLog = false;
        switch (row.category) {
            case CleanupCategory::caches:
            case CleanupCategory::systemCaches:
            case CleanupCategory::aiClutter: {
                // Under Containers, a key exists only inside <name>/Data/Library/Caches, and it is
                // the container name: ".../Containers/com.x.app/Data/Library/Caches/foo" gives
                // "com.x.app". Any other path there gives nullopt without trying the cache
                // prefixes.
                if (startsWith(path, containers_)) {
                    const auto rest = parts(std::string_view(path).substr(containers_.size()));
                    if (rest.size() > 3 && rest[1] == "Data" && rest[2] == "Library" && rest[3] == "Caches") {
                        return rest[0];
                    }
                    return std::nullopt;
                }
                // A direct child of its row's cache root is keyed by its own name, but only when
                // that root is a runtime per-user cache folder.
                if (row.cacheRootPath && standardizedPath(deletingLastPathComponent(path)) == *row.cacheRootPath &&
                    isRuntimeCacheRoot(*row.cacheRootPath)) {
                    const std::string key = lastPathComponent(path);
                    if (key.empty() || key == "/") return std::nullopt;
                    return key;
                }
                prefixes = &cachePrefixes_;
                break;
            }
            case CleanupCategory::logs:
            case CleanupCategory::systemLogs:
            case CleanupCategory::diagnostics:
                isLog = true;
                prefixes = &logPrefixes_;
                break;
            default:
                return std::nullopt;
        }
        // Other cache rows, and every log row, take the first part after the first matching
        // prefix: "~/Library/Caches/com.x.app/data" gives "com.x.app".
        auto part = firstPartAfter(path, *prefixes);
        if (!part) return std::nullopt;
        std::string key = std::move(*part);
        if (isLog) {
            const std::string extension = lowercasePathExtension(key);
            // "MyApp_2024-05-01-101010.ips" loses ".ips" here, and then beforeDatedSuffix cuts the
            // match starting at "_2024", leaving "MyApp".
            if (extension == "log" || extension == "ips" || extension == "crash") key = withoutPathExtension(key);
            key = beforeDatedSuffix(key);
        }
        // A name that is only a dated suffix, such as "-2024-05-01.log", is reduced to "" and
        // refused here.
        if (key.empty()) return std::nullopt;
        return key;
    }

private:
    // locations adds a runtimeUserCache row only when the folder has the /var/folders/<a>/<b>/C
    // form and the home is usable, so this checks both. The answer, true or false, is remembered
    // per root in runtimeRoots_.
    bool isRuntimeCacheRoot(const std::string& cacheRoot) {
        const auto cached = runtimeRoots_.find(cacheRoot);
        if (cached != runtimeRoots_.end()) return cached->second;
        bool found = false;
        for (const auto& location : CleanupCacheLocations::locations(home_, cacheRoot, {})) {
            if (location.origin == CleanupCacheLocations::Origin::runtimeUserCache) found = true;
        }
        runtimeRoots_.emplace(cacheRoot, found);
        return found;
    }

    std::string home_;
    std::string containers_;
    std::vector<std::string> cachePrefixes_;
    std::vector<std::string> logPrefixes_;
    // This memo makes key() non-const, which is why discover and annotate each reuse one
    // KeyContext for all their rows.
    std::map<std::string, bool> runtimeRoots_;
};

std::optional<std::string> CleanupApplicationIdentity::associationKey(const CleanupItem& row, const std::string& home) {
    // Builds a fresh KeyContext on every call, so the prefixes are recomputed and no runtime-root
    // answer is remembered between calls.
    return KeyContext(home).key(row);
}

namespace {

std::optional<CleanupApplicationIdentity::Application> applicationRecord(const std::string& url) {
    const auto metadata = ApplicationInventory::bundleMetadata(url);
    if (!metadata) return std::nullopt;
    const auto identifier = metadata->bundleIdentifier();
    if (!identifier || identifier->empty()) return std::nullopt;
    // The path is standardized and executableName is the last component of the executable URL;
    // unreadable metadata, or a missing or empty identifier, gives nullopt, which keeps
    // bundleIdentifier non-empty.
    return CleanupApplicationIdentity::Application{standardizedPath(url), metadata->name(), *identifier,
                                                   lastPathComponent(metadata->executableURL)};
}

}  // namespace

CleanupApplicationIdentity::ApplicationRecords CleanupApplicationIdentity::applicationRecords(
    const std::vector<std::string>& applicationURLs) {
    ApplicationRecords records;
    for (const auto& url : applicationURLs) {
        // Records are keyed by the URL exactly as given: a repeated URL is read once, but two
        // spellings of one bundle are read twice.
        if (records.count(url) == 0) records.emplace(url, applicationRecord(url));
    }
    return records;
}

CleanupApplicationIdentity CleanupApplicationIdentity::discover(const std::vector<CleanupItem>& rows,
                                                                const std::vector<std::string>& applicationURLs,
                                                                const std::string& home,
                                                                const ApplicationRegistry& registry) {
    return discover(rows, applicationURLs, home, registry, {});
}

CleanupApplicationIdentity CleanupApplicationIdentity::discover(const std::vector<CleanupItem>& rows,
                                                                const std::vector<std::string>& applicationURLs,
                                                                const std::string& home,
                                                                const ApplicationRegistry& registry,
                                                                const ApplicationRecords& known) {
    std::set<std::string> candidateIdentifiers;
    KeyContext keys(home);
    for (const auto& row : rows) {
        // Only keys that contain a "." are sent to the registry as possible bundle identifiers;
        // the set drops duplicates across rows.
        if (auto key = keys.key(row); key && key->find('.') != std::string::npos) {
            candidateIdentifiers.insert(std::move(*key));
        }
    }
    // Alias targets are always looked up, so an aliased key can resolve even when no row carries
    // the target's own key.
    for (const auto& [alias, identifier] : serviceAliases()) candidateIdentifiers.insert(identifier);

    std::vector<std::string> candidates = applicationURLs;
    const auto registered = ApplicationInventory::registeredURLs(candidateIdentifiers, registry);
    candidates.insert(candidates.end(), registered.begin(), registered.end());
    // The assistant is always a candidate; if it is absent or unreadable, applicationRecord gives
    // nullopt and it is dropped.
    candidates.push_back(MacRoot::current().path(kMicrosoftUpdateAssistantPath));

    std::set<std::string> seen;
    std::vector<Application> applications;
    for (const auto& candidate : candidates) {
        // Duplicates are dropped by exact string, keeping the first occurrence; which bundle wins
        // an identifier is decided later by the constructor's sort.
        if (!seen.insert(candidate).second) continue;
        const auto found = known.find(candidate);
        // A record found in known is used as is, even a nullopt one, so a bundle already found
        // unreadable is not read again.
        auto record = found != known.end() ? found->second : applicationRecord(candidate);
        if (record) applications.push_back(std::move(*record));
    }
    return CleanupApplicationIdentity(applications);
}

std::optional<CleanupApplicationIdentity::Application> CleanupApplicationIdentity::application(
    std::string_view key) const {
    const std::string lower = lowercased(key);
    if (const auto alias = serviceAliases().find(lower); alias != serviceAliases().end()) {
        if (const auto found = identifiers.find(alias->second); found != identifiers.end()) return found->second;
    }
    if (const auto found = identifiers.find(lower); found != identifiers.end()) return found->second;
    // A name answers only when exactly one winning bundle carries it; two bundles both named
    // "Helper" make "helper" answer nothing.
    if (const auto found = names.find(lower); found != names.end() && found->second.size() == 1) {
        return *found->second.begin();
    }
    // The longest identifier I with key = I + "." + more: I ends at one of the key's dots, the
    // longest at the last dot that names an identifier.
    for (std::size_t dot = lower.rfind('.'); dot != std::string::npos && dot > 0; dot = lower.rfind('.', dot - 1)) {
        if (const auto found = identifiers.find(lower.substr(0, dot)); found != identifiers.end()) return found->second;
    }
    return std::nullopt;
}

std::vector<CleanupItem> CleanupApplicationIdentity::annotate(std::vector<CleanupItem> rows,
                                                              const std::string& home) const {
    KeyContext keys(home);
    for (auto& row : rows) {
        // A row that already carries an application path is kept as it is, even if its key would
        // name another application.
        if (row.applicationPath) continue;
        const auto key = keys.key(row);
        if (!key) continue;
        if (const auto found = application(*key)) {
            row.applicationName = found->name;
            row.applicationPath = found->path;
        }
    }
    return rows;
}

}  // namespace corvane
