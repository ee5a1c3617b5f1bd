#include "Corvane/Files/DuplicateFinder.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <sched.h>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "Corvane/Files/FileContentHash.h"
#include "Corvane/Files/LocalFileOpening.h"
#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane::DuplicateFinder {

namespace {

constexpr int kMaximumHashingWorkers = 4;

// One file as the size stage measured it: the record and the identity it must still have.
struct DuplicateCandidate {
    LargeFileItem item;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Runs work(index, worker) for every index below `count`, on `workers` threads (the calling one
// included) that each take the next index from one counter, until the indices run out or a
// stop is requested. Fewer threads run when no more can be had.
template <typename Work>
void runDuplicateWork(std::size_t count, int workers, const std::stop_token& stop, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto body = [&](int worker) {
        for (;;) {
            if (stop.stop_requested()) return;
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count) return;
            work(index, worker);
        }
    };
    std::vector<std::thread> threads;
    const auto helpers = static_cast<std::size_t>(std::max(workers, 1) - 1);
    for (std::size_t worker = 1; worker <= helpers && worker < count; ++worker) {
        try {
            threads.emplace_back(body, static_cast<int>(worker));
        } catch (const std::system_error&) {
            break;
        }
    }
    body(0);
    for (auto& thread : threads) thread.join();
}

// The file a candidate names, opened, when it is still the one measured.
std::optional<LocalFileOpening::OpenedFile> openMeasuredDuplicate(const DuplicateCandidate& candidate,
                                                                  const MacRoot& root) {
    auto opened = LocalFileOpening::openRegularFile(candidate.item.path, root);
    if (!opened) return std::nullopt;
    const struct stat& status = opened->status;
    if (static_cast<std::uint64_t>(status.st_dev) != candidate.device || status.st_ino != candidate.inode ||
        status.st_size != candidate.item.size) {
        return std::nullopt;
    }
    return opened;
}

// Size stage: one entry per file, by size.
std::map<std::int64_t, std::vector<DuplicateCandidate>> duplicateSizeBuckets(const std::vector<std::string>& candidates,
                                                                             std::int64_t minimumSize,
                                                                             const std::stop_token& stop) {
    std::map<std::int64_t, std::vector<DuplicateCandidate>> buckets;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seenFiles;
    for (const auto& path : candidates) {
        if (stop.stop_requested()) break;
        const auto status = LocalFileStatus::read(path);
        if (!status) continue;
        auto item = LocalFileStatus::largeFileItem(path, *status);
        if (!item || item->size < minimumSize) continue;
        if (!seenFiles.emplace(status->device, status->inode).second) continue;
        item->lastAccessedAt.reset();
        buckets[item->size].push_back({std::move(*item), status->device, status->inode});
    }
    return buckets;
}

}  // namespace

int hashingWorkerCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, kMaximumHashingWorkers);
}

std::int64_t reclaimableBytes(const DuplicateGroup& group) {
    if (group.files.size() < 2) return 0;
    return saturatingMultiply(static_cast<std::int64_t>(group.files.size() - 1), group.files.front().size);
}

std::vector<DuplicateGroup> groups(const std::vector<std::string>& candidates, std::int64_t minimumSize,
                                   std::stop_token stop, const Options& options) {
    const int workers = options.workers > 0 ? options.workers : hashingWorkerCount();
    const auto bySize = duplicateSizeBuckets(candidates, minimumSize, stop);

    // Signature stage, over every file that shares its size.
    std::vector<const DuplicateCandidate*> sharingSize;
    for (const auto& [size, bucket] : bySize) {
        if (bucket.size() < 2) continue;
        for (const auto& candidate : bucket) sharingSize.push_back(&candidate);
    }
    std::vector<std::optional<std::string>> signatures(sharingSize.size());
    runDuplicateWork(sharingSize.size(), workers, stop, [&](std::size_t index, int) {
        const auto opened = openMeasuredDuplicate(*sharingSize[index], options.root);
        if (opened) signatures[index] = FileContentHash::quickSignature(opened->descriptor.get(), opened->status.st_size);
    });
    if (stop.stop_requested()) return {};

    std::vector<const DuplicateCandidate*> toHash;
    for (std::size_t start = 0; start < sharingSize.size();) {
        std::size_t end = start;
        while (end < sharingSize.size() && sharingSize[end]->item.size == sharingSize[start]->item.size) ++end;
        std::map<std::optional<std::string>, std::vector<const DuplicateCandidate*>> bySignature;
        for (std::size_t i = start; i < end; ++i) bySignature[signatures[i]].push_back(sharingSize[i]);
        for (auto& [signature, members] : bySignature) {
            if (members.size() >= 2) toHash.insert(toHash.end(), members.begin(), members.end());
        }
        start = end;
    }

    // Full-hash stage, largest first so the big files do not end up queued behind one worker.
    std::stable_sort(toHash.begin(), toHash.end(), [](const DuplicateCandidate* a, const DuplicateCandidate* b) {
        return a->item.size > b->item.size;
    });
    std::vector<std::optional<std::string>> hashes(toHash.size());
    std::vector<std::unique_ptr<std::byte[]>> buffers(static_cast<std::size_t>(workers));
    runDuplicateWork(toHash.size(), workers, stop, [&](std::size_t index, int worker) {
        const auto opened = openMeasuredDuplicate(*toHash[index], options.root);
        if (!opened) return;
        auto& buffer = buffers[static_cast<std::size_t>(worker)];
        if (!buffer) buffer = std::make_unique<std::byte[]>(FileContentHash::kFullHashReadSize);
        hashes[index] = FileContentHash::sha256(opened->descriptor.get(), opened->status.st_size,
                                                {buffer.get(), FileContentHash::kFullHashReadSize}, stop);
    });
    buffers.clear();

    // Content stage.
    std::map<std::string, std::vector<LargeFileItem>> byContent;
    for (std::size_t i = 0; i < toHash.size(); ++i) {
        if (hashes[i]) byContent[*hashes[i]].push_back(toHash[i]->item);
    }
    std::vector<DuplicateGroup> result;
    for (auto& [hash, files] : byContent) {
        if (files.size() < 2) continue;
        std::sort(files.begin(), files.end(),
                  [](const LargeFileItem& a, const LargeFileItem& b) { return a.path < b.path; });
        result.push_back({hash, std::move(files)});
    }
    std::stable_sort(result.begin(), result.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return reclaimableBytes(a) > reclaimableBytes(b);
    });
    return result;
}

}  // namespace corvane::DuplicateFinder
