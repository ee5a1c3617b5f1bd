// The update check.
//
// Data flow: applications → candidates (feed sources, then store sources) → at most 6 requests
// at once → each answer judged on its own (reachable or not, an update or not) → updates sorted
// by name. Invariants: a source counts as reachable only when it answered 2xx with a usable
// body; only http and https are ever asked (also after redirects); a body over 8 MiB is never
// held whole; addresses taken from answers are kept only when they are http(s) with a host.
#include "Corvane/Applications/ApplicationUpdateCheck.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Applications/ApplicationTaskWindow.h"
#include "Corvane/Applications/ApplicationUpdateFeed.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/Presence.h"
#include "Corvane/Shared/UTF8.h"
#include "Corvane/Shared/ParsedURL.h"

namespace corvane {

namespace {

using Check = ApplicationUpdateCheck;

// The override sits behind a function-local static mutex, so setStoreLookupBaseURLOverride and
// configuredStoreLookupBaseURL may be called from any thread; both take this lock before touching
// the value.
std::mutex& storeLookupOverrideMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<std::string>& storeLookupOverride() {
    static std::optional<std::string> value;
    return value;
}

// A transport failure, or a status outside 200–299 such as 304 or 404, makes the source
// unreachable whatever the body holds.
bool answeredUsably(const FeedTransfer::Response& response) {
    return response.failure == FeedTransfer::Failure::none && response.status >= 200 && response.status <= 299;
}

// The scheme of a URL that libcurl can parse, lower-cased. A text with spaces or control
// characters (also at its ends) is no URL, as the platform's URL parser holds.
std::optional<std::string> updateFeedScheme(const std::string& url) {
    // Rejected before libcurl sees it: a value with a trailing newline or an embedded space gives
    // nullopt even if libcurl would parse it.
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) return std::nullopt;
    std::string result = scheme;
    curl_free(scheme);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Encodes a bundle identifier for the lookup query, passing "-._~" as the characters to keep, so
// that "&", "=" or "+" in an identifier cannot split or change the query.
std::string percentEncodedQueryValue(std::string_view value) { return percentEncoded(value, "-._~"); }

// Whether the application carries a store receipt inside its bundle; a lookup that failed for
// another reason than absence is not known, never "no receipt".
Presence storeReceipt(const std::string& applicationPath) {
    const std::string receipt = ApplicationPaths::appending(applicationPath, Check::storeReceiptPath);
    struct stat st {};
    // Every stat failure, absence included, is kept with its errno; candidates skips the
    // application only when the Presence reads as not there, so any other failure becomes a
    // receiptNotKnown source.
    if (::stat(receipt.c_str(), &st) != 0) return Presence::ofFailure(errno);
    // A receipt that ApplicationInventory::isContained does not place inside the application's own
    // path counts as no receipt.
    return ApplicationInventory::isContained(receipt, applicationPath) ? Presence::there() : Presence::notThere();
}

// The stop token is captured by value, so the abort callback stays valid for as long as the
// transfer polls it.
Check::Fetch defaultUpdateFetch() {
    return [](const std::string& url, std::stop_token stop) {
        return FeedTransfer::fetch(url, Check::transferPolicy(), [stop] { return stop.stop_requested(); });
    };
}

// A download address that FeedTransfer::isWebURL rejects becomes nullopt, so it never reaches the
// reported update.
std::optional<std::string> webAddressOrNothing(std::optional<std::string> url) {
    if (url && FeedTransfer::isWebURL(*url)) return url;
    return std::nullopt;
}

ApplicationUpdate updateFor(const ApplicationItem& application, std::string latestVersion, std::string feedURL,
                            std::optional<std::string> downloadURL) {
    // For store sources the feedURL field carries the lookup address, not a feed.
    return {application.path, application.name, application.version, std::move(latestVersion), std::move(feedURL),
            webAddressOrNothing(std::move(downloadURL))};
}

}  // namespace

FeedTransfer::Policy ApplicationUpdateCheck::transferPolicy() {
    FeedTransfer::Policy policy;
    policy.maximumBodyBytes = maximumFeedBytes;
    // Feeds may be plain http on any host, and an https feed may redirect to http; at most 10
    // redirects are followed.
    policy.plainHTTPOnlyOnLoopback = false;
    policy.redirectsToPlainHTTP = true;
    policy.maximumRedirects = 10;
    policy.userAgent = userAgent;
    // Both limits cover connecting and a stall without progress, not the whole transfer, so a slow
    // but moving 8 MiB feed is not cut off.
    policy.connectTimeout = std::chrono::seconds(requestTimeoutSeconds);
    policy.idleTimeout = std::chrono::seconds(requestTimeoutSeconds);
    return policy;
}

std::optional<std::string> ApplicationUpdateCheck::configuredStoreLookupBaseURL() {
    std::optional<std::string> base;
    {
        // Only the copy happens under the lock; the Info.plist read and the scheme check run
        // outside it.
        std::lock_guard lock(storeLookupOverrideMutex());
        base = storeLookupOverride();
    }
    if (!base) base = AppBundle::infoString(storeLookupBaseURLKey);
    // The check applies to whichever base was chosen, so an override that is plain http on a
    // remote host gives nullopt instead of falling back to the Info.plist key.
    if (base && FeedTransfer::isSecureOrLoopbackURL(*base)) return base;
    return std::nullopt;
}

void ApplicationUpdateCheck::setStoreLookupBaseURLOverride(std::optional<std::string> baseURL) {
    std::lock_guard lock(storeLookupOverrideMutex());
    storeLookupOverride() = std::move(baseURL);
}

std::optional<std::string> ApplicationUpdateCheck::storeLookupURL(const std::string& baseURL,
                                                                  const std::string& bundleIdentifier) {
    // Checked again because callers such as ask may pass any base directly.
    if (!FeedTransfer::isSecureOrLoopbackURL(baseURL)) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, baseURL.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* rawPath = nullptr;
    std::string path;
    // A base without a path leaves `path` empty, which becomes "/lookup".
    if (curl_url_get(handle.get(), CURLUPART_PATH, &rawPath, 0) == CURLUE_OK && rawPath != nullptr) path = rawPath;
    curl_free(rawPath);
    while (!path.empty() && path.back() == '/') path.pop_back();
    path += "/lookup";
    // Any query or fragment of the base is replaced, not merged.
    const std::string query = "bundleId=" + percentEncodedQueryValue(bundleIdentifier) + "&country=IT";
    if (curl_url_set(handle.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* url = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &url, 0) != CURLUE_OK || url == nullptr) return std::nullopt;
    std::string result = url;
    curl_free(url);
    return result;
}

std::vector<ApplicationUpdateCheck::Candidate> ApplicationUpdateCheck::candidates(
    const std::vector<ApplicationItem>& applications, bool storeLookupAvailable) {
    std::vector<Candidate> feeds;
    for (const auto& application : applications) {
        const auto metadata = ApplicationInventory::bundleMetadata(application.path);
        if (!metadata) continue;
        const auto found = metadata->infoDictionary.find(feedURLKey);
        // A missing key or a non-string value skips the application.
        if (found == metadata->infoDictionary.end() || found->second.string() == nullptr) continue;
        const std::string& value = *found->second.string();
        // A value such as "$(SU_FEED_URL)" was never filled in at build time and is skipped.
        if (value.find("$(") != std::string::npos) continue;  // an unexpanded build setting
        const auto scheme = updateFeedScheme(value);
        if (!scheme || (*scheme != "https" && *scheme != "http")) continue;
        feeds.push_back({Candidate::Kind::updateFeed, application, value});
    }
    if (!storeLookupAvailable) return feeds;
    std::vector<Candidate> all = feeds;
    for (const auto& application : applications) {
        // Matching by path keeps an application with a feed from also becoming a store source, so
        // each application is at most one candidate.
        const bool hasFeed = std::any_of(feeds.begin(), feeds.end(), [&](const Candidate& candidate) {
            return candidate.application.path == application.path;
        });
        // Without a bundle identifier no lookup can be built, so the application is not counted as
        // a source at all.
        if (hasFeed || !application.bundleIdentifier) continue;
        const Presence receipt = storeReceipt(application.path);
        if (receipt.isNotThere()) continue;
        // receiptNotKnown candidates are appended so that they count in totalSources although ask
        // never reaches them.
        all.push_back({receipt.isThere() ? Candidate::Kind::appStore : Candidate::Kind::receiptNotKnown, application, {}});
    }
    return all;
}

ApplicationUpdateCheck::FetchResult ApplicationUpdateCheck::fetchFeedUpdate(const ApplicationItem& application,
                                                                            const std::string& feedURL,
                                                                            const Fetch& fetch, std::stop_token stop) {
    const FeedTransfer::Response response = (fetch ? fetch : defaultUpdateFetch())(feedURL, std::move(stop));
    // Re-checking the size also covers a custom Fetch that does not enforce the limit; a failure
    // here returns an unreachable result with no update.
    if (!answeredUsably(response) || response.body.size() > maximumFeedBytes || !isValidUTF8(response.body)) return {};
    // From here the source counts as reachable, even when the feed names no version or nothing
    // newer.
    FetchResult result{std::nullopt, true};
    const auto latest = ApplicationUpdateFeed::latestVersion(ApplicationUpdateFeed::versions(response.body));
    // With installed "2.9" and latest "2.10", compareVersions compares the digit runs as numbers,
    // 10 > 9, so an update results; an equal or older version returns reachable with no update.
    if (!latest || ApplicationUpdateFeed::compareVersions(*latest, application.version) <= 0) return result;
    result.update = updateFor(application, *latest, feedURL, ApplicationUpdateFeed::enclosureURL(response.body));
    return result;
}

ApplicationUpdateCheck::FetchResult ApplicationUpdateCheck::fetchStoreUpdate(const ApplicationItem& application,
                                                                             const std::string& storeLookupBaseURL,
                                                                             const Fetch& fetch, std::stop_token stop) {
    if (!application.bundleIdentifier) return {};
    const auto url = storeLookupURL(storeLookupBaseURL, *application.bundleIdentifier);
    if (!url) return {};
    const FeedTransfer::Response response = (fetch ? fetch : defaultUpdateFetch())(*url, std::move(stop));
    if (!answeredUsably(response)) return {};
    // Parsing without exceptions yields a discarded value for bad JSON, so a malformed answer
    // becomes unreachable instead of throwing.
    const nlohmann::json document = nlohmann::json::parse(response.body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return {};
    const auto results = document.find("results");
    // One non-object entry anywhere in "results" makes the whole answer unusable.
    if (results == document.end() || !results->is_array() ||
        !std::all_of(results->begin(), results->end(), [](const nlohmann::json& item) { return item.is_object(); })) {
        return {};
    }
    FetchResult result{std::nullopt, true};
    // An empty array means the service answered but has no entry for this identifier: reachable,
    // no update.
    if (results->empty()) return result;
    // Only the first entry is read; later ones are ignored.
    const nlohmann::json& first = results->front();
    const auto version = first.find("version");
    if (version == first.end() || !version->is_string()) return result;
    const std::string latest = version->get<std::string>();
    if (ApplicationUpdateFeed::compareVersions(latest, application.version) <= 0) return result;
    std::optional<std::string> download;
    // The store page address becomes the download address, still subject to webAddressOrNothing.
    if (const auto page = first.find("trackViewUrl"); page != first.end() && page->is_string()) {
        download = page->get<std::string>();
    }
    result.update = updateFor(application, latest, *url, std::move(download));
    return result;
}

ApplicationUpdateScanResult ApplicationUpdateCheck::check(const std::vector<ApplicationItem>& applications,
                                                          const Environment& environment) {
    // Only whether a base exists decides if store candidates are made; its value is used later in
    // ask.
    return ask(candidates(applications, environment.storeLookupBaseURL.has_value()), environment);
}

ApplicationUpdateScanResult ApplicationUpdateCheck::ask(const std::vector<Candidate>& sources,
                                                        const Environment& environment) {
    ApplicationUpdateScanResult result;
    // Every candidate counts, including receiptNotKnown ones and any left unasked after a stop, so
    // reachableSources below totalSources shows an incomplete check.
    result.totalSources = static_cast<int>(sources.size());
    // Resolved once here, so each child reuses it instead of building the default per request.
    const Fetch fetch = environment.fetch ? environment.fetch : defaultUpdateFetch();
    runApplicationTaskWindow<FetchResult>(
        sources.size(), maximumConcurrentFetches, environment.stop,
        [&](std::size_t index, std::stop_token stop) {
            const Candidate& source = sources[index];
            // An empty FetchResult counts the source as unreachable with no update.
            if (source.kind == Candidate::Kind::receiptNotKnown) return FetchResult{};  // nothing to ask
            return source.kind == Candidate::Kind::updateFeed
                       ? fetchFeedUpdate(source.application, source.feedURL, fetch, std::move(stop))
                       : fetchStoreUpdate(source.application, environment.storeLookupBaseURL.value_or(std::string()),
                                          fetch, std::move(stop));
        },
        [&](std::size_t, FetchResult&& fetched) {
            // The window runs this on the calling thread only, so `result` is changed without a
            // lock.
            if (fetched.sourceWasReachable) ++result.reachableSources;
            if (fetched.update) result.updates.push_back(std::move(*fetched.update));
        });
    // stable_sort keeps answer order for equal names, and that order can differ between runs.
    const LocalizedCollator& order = LocalizedCollator::current(LocalizedCollator::Kind::caseInsensitive);
    std::stable_sort(result.updates.begin(), result.updates.end(),
                     [&](const ApplicationUpdate& a, const ApplicationUpdate& b) { return order.less(a.appName, b.appName); });
    return result;
}

}  // namespace corvane
