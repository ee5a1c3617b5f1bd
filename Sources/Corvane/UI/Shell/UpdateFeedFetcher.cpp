#include "Corvane/UI/Shell/UpdateFeedFetcher.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string body;
    bool tooLarge = false;
    const std::atomic<bool>* cancelled = nullptr;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > UpdateFeedFetcher::maximumFeedBytes) {
        transfer->tooLarge = true;
        return 0;  // aborts the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(context);
    return transfer->cancelled->load() ? 1 : 0;
}

int urlCodeFor(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return -1002;
        case CURLE_OPERATION_TIMEDOUT: return -1001;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return -1003;
        case CURLE_COULDNT_CONNECT: return -1004;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE: return -1005;
        case CURLE_TOO_MANY_REDIRECTS: return -1007;
        case CURLE_PEER_FAILED_VERIFICATION: return -1202;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return -1200;
        case CURLE_ABORTED_BY_CALLBACK: return -999;
        default: return -1;
    }
}

std::string userAgent() {
    const std::optional<std::string> version = AppBundle::infoString("CFBundleShortVersionString");
    return "Corvane/" + version.value_or("0");
}

}  // namespace

bool UpdateFeedFetcher::isAllowedFeedURL(const std::string& url) {
    initialiseCurlOnce();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool parsed = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                        curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    const std::string schemeText = parsed && scheme != nullptr ? scheme : "";
    const std::string hostText = parsed && host != nullptr ? host : "";
    curl_free(scheme);
    curl_free(host);
    if (hostText.empty()) return false;
    if (schemeText == "https") return true;
    return schemeText == "http" && (hostText == "127.0.0.1" || hostText == "[::1]" || hostText == "localhost");
}

std::string UpdateFeedFetcher::fetch(const std::string& url, const std::atomic<bool>& cancelled) {
    if (!isAllowedFeedURL(url)) throw Error::url(-1002, "unsupported feed address");
    if (cancelled.load()) throw Error::url(-999, "cancelled");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw Error::url(-1, "libcurl unavailable");

    Transfer transfer;
    transfer.cancelled = &cancelled;
    const std::string agent = userAgent();
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(transferTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(handle);
    if (transfer.tooLarge) throw Error::url(-1103, "feed too large");
    if (result != CURLE_OK) {
        if (cancelled.load()) throw Error::url(-999, "cancelled");
        throw Error::url(urlCodeFor(result), curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw Error::url(-1011, "HTTP status " + std::to_string(status));
    return std::move(transfer.body);
}

}  // namespace corvane

