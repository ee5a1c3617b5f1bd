/*
 * FeedTransfer::fetch runs with the feed's own policy, and each outcome becomes a URL-domain
 * Error. The checks run in a fixed order: the address, then the cancel flag, then the transfer's
 * failure, then the status. Only a 200 body is returned. The cancel flag is also polled during the
 * transfer through the lambda passed to FeedTransfer.
 */
#include "Corvane/UI/Shell/UpdateFeedFetcher.h"

#include "Corvane/Applications/FeedTransfer.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

namespace {

// `none` and `other` both fall through to -1. fetch never calls this with `none`, because it
// checks for a failure first.
int urlCodeFor(FeedTransfer::Failure failure) {
    using Failure = FeedTransfer::Failure;
    switch (failure) {
        case Failure::refusedAddress: return -1002;
        case Failure::timedOut: return -1001;
        case Failure::hostNotFound: return -1003;
        case Failure::cannotConnect: return -1004;
        case Failure::connectionLost: return -1005;
        case Failure::tooManyRedirects: return -1007;
        case Failure::tooLarge: return -1103;
        case Failure::secureConnectionFailed: return -1200;
        case Failure::serverCertificateUntrusted: return -1202;
        case Failure::cancelled: return -999;
        case Failure::none:
        case Failure::other: break;
    }
    return -1;
}

// The application's own feed: HTTPS (plain HTTP only on the loopback host, where tests serve
// fixture feeds), redirects only to HTTPS.
FeedTransfer::Policy ownFeedPolicy() {
    FeedTransfer::Policy policy;
    policy.maximumBodyBytes = UpdateFeedFetcher::maximumFeedBytes;
    policy.plainHTTPOnlyOnLoopback = true;
    policy.redirectsToPlainHTTP = false;
    policy.maximumRedirects = 5;
    // Without a short version string in the bundle, the agent becomes "Corvane/0".
    policy.userAgent = "Corvane/" + AppBundle::infoString("CFBundleShortVersionString").value_or("0");
    policy.connectTimeout = UpdateFeedFetcher::connectTimeout;
    policy.transferTimeout = UpdateFeedFetcher::transferTimeout;
    return policy;
}

}  // namespace

bool UpdateFeedFetcher::isAllowedFeedURL(const std::string& url) { return FeedTransfer::isSecureOrLoopbackURL(url); }

std::string UpdateFeedFetcher::fetch(const std::string& url, const std::atomic<bool>& cancelled) {
    // A disallowed address is refused here with -1002 before FeedTransfer is reached.
    if (!isAllowedFeedURL(url)) throw Error::url(-1002, "unsupported feed address");
    // A flag that is already set ends the call before any connection is opened.
    if (cancelled.load()) throw Error::url(-999, "cancelled");
    FeedTransfer::Response response =
        FeedTransfer::fetch(url, ownFeedPolicy(), [&cancelled] { return cancelled.load(); });
    if (response.failure != FeedTransfer::Failure::none) {
        throw Error::url(urlCodeFor(response.failure), response.description);
    }
    // Any other status is an error, including other 2xx codes; for example, a 404 throws -1011
    // with "HTTP status 404".
    if (response.status != 200) throw Error::url(-1011, "HTTP status " + std::to_string(response.status));
    return std::move(response.body);
}

}  // namespace corvane
