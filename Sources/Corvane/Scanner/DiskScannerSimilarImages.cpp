// Look-alike pictures as a scanner operation.
//
// Data flow: a producer thread runs the image-only candidate search (kind `similarImages`,
// 100 KiB and more), which hands each accepted file to a closable queue while its `find` runs
// still go; the calling thread fingerprints the queued files, six at a time, each releasing its
// thumbnail before it ends; the pairs (image record, fingerprint) come back in finishing order,
// are grouped in the order of their paths (so the same folder always gives the same groups, and
// the same keeper among equal pictures), and the groups of two or more are ranked. A stop request stops the
// producer and closes the queue; the running fingerprints see it too and abandon their decodes
// (the reader fails its reads from then on), so the scan ends soon whatever is being decoded;
// the cancellation is recorded in the coverage, and the groups of what was finished are returned.
// When no decoder can run on the system at all, the search is not run as a whole: it throws,
// rather than report every picture as refused or none as similar.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "Corvane/Files/CompletionOrderedWork.h"
#include "Corvane/Files/EdgeCosineImageGrouper.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

constexpr const char* kPictureDecodingErrorDomain = "Corvane.PictureDecoding";

struct FingerprintedImage {
    SimilarImage image;
    EdgeCosineImageFingerprint::Value fingerprint;
};

// The reason a refused picture is listed with among those not examined.
PersonalScanPlanner::FailureReason pictureRefusalReason(ImageRefusal refusal) {
    using Reason = PersonalScanPlanner::FailureReason;
    switch (refusal) {
        case ImageRefusal::tooLarge: return Reason::imageTooLarge();
        case ImageRefusal::tooCostly: return Reason::imageTooCostly();
        case ImageRefusal::unsupportedCoding: return Reason::imageUnsupported();
        case ImageRefusal::failed:
        case ImageRefusal::noDecoder: return Reason::imageDecoderFailed();
        case ImageRefusal::damaged:
        case ImageRefusal::none: break;
    }
    return Reason::imageDamaged();
}

std::int64_t similarImageGroupTotal(const SimilarImageGroup& group) {
    return saturatingSum(group.images, [](const SimilarImage& image) { return image.size; });
}

std::string similarImageGroupSmallestPath(const SimilarImageGroup& group) {
    if (group.images.empty()) return {};
    return std::min_element(group.images.begin(), group.images.end(),
                            [](const SimilarImage& a, const SimilarImage& b) { return a.path < b.path; })
        ->path;
}

}  // namespace

std::vector<SimilarImageGroup> DiskScanner::rankSimilarImageGroups(std::vector<SimilarImageGroup> groups) {
    std::vector<std::pair<std::int64_t, std::string>> keys;
    keys.reserve(groups.size());
    for (const auto& group : groups) {
        keys.emplace_back(similarImageGroupTotal(group), similarImageGroupSmallestPath(group));
    }
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].first != keys[b].first) return keys[a].first > keys[b].first;
        return keys[a].second < keys[b].second;
    });
    std::vector<SimilarImageGroup> ranked;
    ranked.reserve(groups.size());
    for (const std::size_t i : order) ranked.push_back(std::move(groups[i]));
    return ranked;
}

std::vector<SimilarImageGroup> DiskScanner::scanSimilarImages(const std::string& folder, std::stop_token stop) {
    ClosableQueue<std::string> accepted;
    std::stop_source producerStop;
    std::jthread producer;  // joined below, or by its destructor should the fingerprinting throw
    std::vector<FingerprintedImage> pairs;
    // Pictures the decoder refused (their size, or its work on them) or whose details could not be
    // read: found, but not covered.
    std::mutex refusedMutex;
    std::vector<PersonalScanPlanner::Failure> refused;
    // No decoder can run on this system: no picture is read, and the search says so as a whole.
    std::atomic<bool> noDecoder{false};
    {
        std::stop_callback onStop(stop, [&] {
            producerStop.request_stop();
            accepted.close();
        });
        producer = std::jthread([&] {
            personalContentCandidateURLs(
                folder, kSimilarImageMinimumSize, PersonalScanKind::similarImages, true,
                [&](const std::string& path, const LocalFileStatus::Status&) { accepted.push(path); }, producerStop.get_token());
            accepted.close();
        });

        const std::shared_ptr<const ImageThumbnailReader> reader = personal_.imageThumbnails;
        const auto isOnlyInCloud = personal_.isOnlyInCloud;
        const std::function<std::optional<FingerprintedImage>(std::string, std::stop_token)> transform =
            [&reader, &isOnlyInCloud, &refusedMutex, &refused, &noDecoder](
                std::string path, std::stop_token token) -> std::optional<FingerprintedImage> {
            if (token.stop_requested() || !reader || noDecoder.load()) return std::nullopt;
            const auto metadata = localFileMetadata(path);
            // A found picture whose details cannot be read was not compared: the search is partial.
            if (!metadata && listedEntryUnreadable(path)) {
                std::lock_guard lock(refusedMutex);
                refused.push_back({path, PersonalScanPlanner::FailureReason::metadataUnavailable()});
            }
            if (!metadata || metadata->size < kSimilarImageMinimumSize) return std::nullopt;
            ImageRefusal refusal = ImageRefusal::none;
            bool unread = false;
            const auto thumbnail =
                EdgeCosineImageFingerprint::loadedThumbnail(path, *reader, isOnlyInCloud, &refusal, token, &unread);
            if (unread && !token.stop_requested()) {
                // Found, but it could not be opened: not compared, the search is partial.
                std::lock_guard lock(refusedMutex);
                refused.push_back({path, PersonalScanPlanner::FailureReason::metadataUnavailable()});
            }
            if (refusal == ImageRefusal::noDecoder) {
                noDecoder.store(true);
                return std::nullopt;
            }
            if (refusal != ImageRefusal::none) {
                std::lock_guard lock(refusedMutex);
                refused.push_back({path, pictureRefusalReason(refusal)});
            }
            if (!thumbnail || token.stop_requested()) return std::nullopt;
            auto fingerprint = EdgeCosineImageFingerprint::fingerprint(*thumbnail);
            if (!fingerprint) return std::nullopt;
            SimilarImage image{std::move(path),
                               metadata->size,
                               fingerprint->words.front(),
                               metadata->createdAt,
                               metadata->modifiedAt,
                               static_cast<int>(std::min<std::int64_t>(thumbnail->pixelWidth, INT32_MAX)),
                               static_cast<int>(std::min<std::int64_t>(thumbnail->pixelHeight, INT32_MAX))};
            return FingerprintedImage{std::move(image), std::move(*fingerprint)};
        };
        if (!stop.stop_requested()) {
            pairs = CompletionOrderedWork::compactMap(accepted, kSimilarImageConcurrentTasks, transform, stop);
        }
    }
    // The producer ends soon after a stop: its search sees the request and the queue is closed.
    producer.join();
    if (noDecoder.load() && !stop.stop_requested()) {
        throw Error(kPictureDecodingErrorDomain, 1,
                    "Immagini non lette: su questo sistema il lettore di immagini non può avviarsi entro i suoi "
                    "limiti di sicurezza, quindi la ricerca non è stata eseguita.");
    }
    std::sort(refused.begin(), refused.end(),
              [](const PersonalScanPlanner::Failure& a, const PersonalScanPlanner::Failure& b) { return a.url < b.url; });
    if (!refused.empty()) {
        withState([&](State& state) {
            const auto stored = state.personal.personalScanCoverage.find(PersonalScanKind::similarImages);
            if (stored == state.personal.personalScanCoverage.end()) return;
            for (auto& failure : refused) stored->second.failures.push_back(std::move(failure));
        });
    }
    if (stop.stop_requested()) {
        markPersonalScanCancelled(PersonalScanKind::similarImages, PathUtilities::standardizedPath(folder));
    }

    // Finishing order follows the machine's load: grouped by path instead.
    std::sort(pairs.begin(), pairs.end(),
              [](const FingerprintedImage& a, const FingerprintedImage& b) { return a.image.path < b.image.path; });
    std::vector<EdgeCosineImageFingerprint::Value> fingerprints;
    fingerprints.reserve(pairs.size());
    for (const auto& pair : pairs) fingerprints.push_back(pair.fingerprint);
    std::vector<SimilarImageGroup> groups;
    RemovalAnchors::Maker anchors;  // only the grouped images can be moved, so only they are anchored
    for (const auto& found : EdgeCosineImageGrouper::group(fingerprints)) {
        if (found.memberIndices.size() < 2) continue;
        SimilarImageGroup group;
        for (const std::int64_t member : found.memberIndices) {
            group.images.push_back(pairs[static_cast<std::size_t>(member)].image);
            group.images.back().anchor = anchors.make(group.images.back().path);
        }
        group.representativeHash = group.images.front().hash;
        groups.push_back(std::move(group));
    }
    return rankSimilarImageGroups(std::move(groups));
}

}  // namespace corvane
