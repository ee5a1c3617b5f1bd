#pragma once
// Which installed applications have a newer version published by their makers. Each application
// is at most one source: its own update feed (the Info.plist key "SUFeedURL", http or https),
// or, failing that and when a store lookup service is configured, the store lookup of its
// bundle identifier when it carries a store receipt. At most 6 sources are asked at once. The
// check only reports: it downloads and installs nothing, and a download address is kept only
// when it is an http(s) address with a host.
//
// The store lookup has no host of its own: its base address comes from `--store-lookup-url`
// (setStoreLookupBaseURLOverride) or the Corvane Info.plist key "CorvaneStoreLookupURL", and
// must be https (or http on the loopback host). Without one no store source is made or counted.
//
// This is the body of the scanner's `scanApplicationUpdates`. Static, no state; blocks the
// caller while the requests run on their own threads. Never throws.

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Applications/FeedTransfer.h"
#include "Corvane/Shared/ApplicationItem.h"

namespace corvane {

struct ApplicationUpdateCheck {
    struct Candidate {
        // receiptNotKnown: an application with no feed whose store receipt nobody could look for;
        // counted as a source and never reached, so the check says it did not ask every source.
        enum class Kind { updateFeed, appStore, receiptNotKnown };
        Kind kind = Kind::updateFeed;
        ApplicationItem application;
        std::string feedURL;  // updateFeed only

        bool operator==(const Candidate&) const = default;
    };

    struct FetchResult {
        std::optional<ApplicationUpdate> update;
        bool sourceWasReachable = false;
        bool operator==(const FetchResult&) const = default;
    };

    // One GET. Called from the request threads, at most `maximumConcurrentFetches` at once.
    using Fetch = std::function<FeedTransfer::Response(const std::string& url, std::stop_token stop)>;

    struct Environment {
        Fetch fetch;  // empty: FeedTransfer under transferPolicy()
        std::optional<std::string> storeLookupBaseURL;  // none: no store sources
        std::stop_token stop;
    };

    static constexpr std::size_t maximumConcurrentFetches = 6;
    static constexpr std::size_t maximumFeedBytes = 8u << 20;
    static constexpr const char* feedURLKey = "SUFeedURL";
    static constexpr const char* storeReceiptPath = "Contents/_MASReceipt/receipt";
    static constexpr const char* storeLookupBaseURLKey = "CorvaneStoreLookupURL";
    static constexpr const char* userAgent = "Corvane/1.0";
    static constexpr long requestTimeoutSeconds = 12;

    // 8 MiB, http and https (redirects too), 12 s to connect and 12 s without progress.
    static FeedTransfer::Policy transferPolicy();

    // Feed sources in application order, then store sources (only with a lookup service), among
    // them the applications whose receipt was not known.
    static std::vector<Candidate> candidates(const std::vector<ApplicationItem>& applications, bool storeLookupAvailable);

    // The whole check: every candidate asked, updates sorted by name (localized, case-insensitive;
    // equal names in the order their answers came). A stop request ends it with what was gathered.
    static ApplicationUpdateScanResult check(const std::vector<ApplicationItem>& applications,
                                             const Environment& environment);

    // Asks the given sources (the second half of check): `totalSources` is their number.
    static ApplicationUpdateScanResult ask(const std::vector<Candidate>& sources, const Environment& environment);

    static FetchResult fetchFeedUpdate(const ApplicationItem& application, const std::string& feedURL,
                                       const Fetch& fetch, std::stop_token stop = {});
    static FetchResult fetchStoreUpdate(const ApplicationItem& application, const std::string& storeLookupBaseURL,
                                        const Fetch& fetch, std::stop_token stop = {});
    // The lookup address: the base with "/lookup" appended to its path and the query
    // "bundleId=<identifier>&country=IT" (percent-encoded); nullopt when none can be made.
    static std::optional<std::string> storeLookupURL(const std::string& baseURL, const std::string& bundleIdentifier);

    // The configured lookup base: the override, else the Info.plist key; only an https address
    // (or http on the loopback host) counts.
    static std::optional<std::string> configuredStoreLookupBaseURL();
    static void setStoreLookupBaseURLOverride(std::optional<std::string> baseURL);
};

}  // namespace corvane
