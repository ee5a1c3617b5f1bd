// networkQuality -c: the connection's download and upload capacity and its responsiveness, as
// one JSON object with the Mac tool's keys (dl_throughput and ul_throughput in bits per
// second, responsiveness in round trips per minute, base_rtt in milliseconds).
//
// It measures against the server of a configuration the Mac's tool also reads (-C <address>: a
// JSON object whose "urls" name "small_https_download_url", "large_https_download_url" and
// "https_upload_url"), and against nothing else: without -C it reports that no server is
// configured (status 1). Only http and https are spoken, redirects included.
//   responsiveness  60 / the median time of 8 small downloads, one after the other
//   download        bytes of the large download over its time, at most 10 s
//   upload          bytes sent to the upload address over the time, at most 10 s or 128 MiB

#include <algorithm>
#include <chrono>
#include <cmath>
#include <curl/curl.h>
#include <optional>

#include <nlohmann/json.hpp>

#include "CorvaneMacTools/ToolText.h"
#include "CorvaneNetworkQuality/NetworkQualityTool.h"

namespace corvane::mactools {

namespace {

constexpr long kTransferSeconds = 10;
constexpr std::size_t kMaximumConfigurationBytes = 65536;
constexpr std::uint64_t kMaximumUploadBytes = 128ull << 20;
constexpr int kResponsivenessProbes = 8;

struct Transfer {
    std::string body;          // kept only up to `keep` bytes
    std::size_t keep = 0;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    std::uint64_t uploadLimit = 0;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    transfer->received += bytes;
    if (transfer->body.size() < transfer->keep) transfer->body.append(data, std::min(bytes, transfer->keep - transfer->body.size()));
    return bytes;
}

std::size_t send(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::uint64_t left = transfer->uploadLimit - transfer->sent;
    const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
    std::fill(data, data + bytes, 'x');
    transfer->sent += bytes;
    return bytes;
}

// One transfer with the tool's rules; the curl result and the seconds it took.
std::pair<CURLcode, double> perform(const std::string& url, Transfer& transfer, bool upload, long seconds) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return {CURLE_FAILED_INIT, 0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "networkQuality (Corvane)");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_slist* headers = nullptr;
    if (upload) {
        // No "Expect: 100-continue" round trip before the body: it would count as upload time.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &send);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.uploadLimit));
    }
    const auto start = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(curl);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return {result, elapsed};
}

// The http(s) address under `key` in the "urls" object of a configuration text.
std::optional<std::string> configuredURL(const std::string& configuration, const char* key) {
    const nlohmann::json parsed = nlohmann::json::parse(configuration, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    const auto urls = parsed.find("urls");
    if (urls == parsed.end() || !urls->is_object()) return std::nullopt;
    const auto value = urls->find(key);
    if (value == urls->end() || !value->is_string()) return std::nullopt;
    std::string url = value->get<std::string>();
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return std::nullopt;
    return url;
}

}  // namespace

int networkQuality(ToolRun& run) {
    std::optional<std::string> configuration;
    bool computerOutput = false;
    for (std::size_t i = 0; i < run.arguments.size(); ++i) {
        const std::string& argument = run.arguments[i];
        if (argument == "-c") {
            computerOutput = true;
        } else if (argument == "-C" && i + 1 < run.arguments.size()) {
            configuration = run.arguments[++i];
        } else {
            run.err = "usage: networkQuality -c [-C configuration-URL]\n";
            return 64;
        }
    }
    if (!computerOutput) {
        run.err = "networkQuality: only the computer-readable output (-c) is available here\n";
        return 64;
    }
    if (!configuration) {
        run.err = "networkQuality: no test server is configured on this computer\n";
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Transfer config;
    config.keep = kMaximumConfigurationBytes;
    const auto [configResult, configSeconds] = perform(*configuration, config, false, kTransferSeconds);
    (void)configSeconds;
    const auto small = configResult == CURLE_OK ? configuredURL(config.body, "small_https_download_url") : std::nullopt;
    const auto large = configResult == CURLE_OK ? configuredURL(config.body, "large_https_download_url") : std::nullopt;
    const auto upload = configResult == CURLE_OK ? configuredURL(config.body, "https_upload_url") : std::nullopt;
    if (!small || !large || !upload) {
        run.err = "networkQuality: the test configuration cannot be read from " + *configuration + "\n";
        return 1;
    }

    std::vector<double> roundTrips;
    for (int probe = 0; probe < kResponsivenessProbes; ++probe) {
        Transfer transfer;
        const auto [result, seconds] = perform(*small, transfer, false, kTransferSeconds);
        if (result != CURLE_OK) {
            run.err = std::string("networkQuality: ") + curl_easy_strerror(result) + "\n";
            return 1;
        }
        roundTrips.push_back(seconds);
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    const double medianTrip = std::max(roundTrips[roundTrips.size() / 2], 1e-6);

    Transfer download;
    const auto [downloadResult, downloadSeconds] = perform(*large, download, false, kTransferSeconds);
    // Running out of time ends the measurement; what arrived until then counts.
    if ((downloadResult != CURLE_OK && downloadResult != CURLE_OPERATION_TIMEDOUT) || download.received == 0) {
        run.err = std::string("networkQuality: ") + curl_easy_strerror(downloadResult) + "\n";
        return 1;
    }
    Transfer sent;
    sent.uploadLimit = kMaximumUploadBytes;
    const auto [uploadResult, uploadSeconds] = perform(*upload, sent, true, kTransferSeconds);
    if ((uploadResult != CURLE_OK && uploadResult != CURLE_OPERATION_TIMEDOUT) || sent.sent == 0) {
        run.err = std::string("networkQuality: ") + curl_easy_strerror(uploadResult) + "\n";
        return 1;
    }
    const auto bitsPerSecond = [](std::uint64_t bytes, double seconds) {
        return static_cast<long long>(std::llround(static_cast<double>(bytes) * 8 / std::max(seconds, 1e-6)));
    };
    run.out = format("{\"base_rtt\":%.3f,\"dl_throughput\":%lld,\"responsiveness\":%lld,\"ul_throughput\":%lld}\n",
                     medianTrip * 1000, bitsPerSecond(download.received, downloadSeconds),
                     static_cast<long long>(std::llround(60 / medianTrip)), bitsPerSecond(sent.sent, uploadSeconds));
    return 0;
}

}  // namespace corvane::mactools
