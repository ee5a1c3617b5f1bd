#include "Corvane/Files/DuplicateFinder.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

#include "Corvane/Files/FileContentHash.h"
#include "Corvane/Files/LocalFileOpening.h"
#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

constexpr int kMaximumHashingWorkers = 4;
// The niceness of the readers that run beside the search: the search's walkers come first, the
// reads take the processors they leave.
constexpr int kReadingBesideSearchNiceness = 10;
// Candidates measured under one lock (the last ones when the search ends).
constexpr std::size_t kCandidatesPerLock = 64;
// Files compared side by side in one read of the 4 MiB buffer (64 KiB each at most).
// Quick signatures of files of at most one signature span taken by a worker at once.
constexpr std::size_t kSmallSignaturesPerTake = 32;
constexpr std::size_t kMaximumFilesPerComparison =
    FileContentHash::kFullHashReadSize / FileContentHash::kSharedContentMinimumSlice;

struct MeasuredDuplicate {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
};

// The file, opened, when it is still the one measured. `unread` is set when it is there but could
// not be opened (its errno not ENOENT or ENOTDIR): its content was never compared.
std::optional<LocalFileOpening::OpenedFile> openMeasuredDuplicate(const MeasuredDuplicate& file, const MacRoot& root,
                                                                  bool& unread) {
    int error = 0;
    auto opened = LocalFileOpening::openRegularFile(file.path, root, &error);
    unread = !opened && error != 0 && error != ENOENT && error != ENOTDIR;
    if (!opened) return std::nullopt;
    const struct stat& status = opened->status;
    if (static_cast<std::uint64_t>(status.st_dev) != file.device || status.st_ino != file.inode ||
        status.st_size != file.size) {
        return std::nullopt;
    }
    return opened;
}

}  // namespace

bool DuplicateFinder::Job::operator<(const Job& other) const noexcept {
    // The heap keeps the greatest on top: the largest files first, then the earliest job.
    if (size != other.size) return size < other.size;
    if (read != other.read) return read == Read::quickSignature;
    return index > other.index;
}

DuplicateFinder::DuplicateFinder(std::int64_t minimumSize, Options options, std::stop_token stop)
    : minimumSize_(minimumSize),
      options_(std::move(options)),
      workerLimit_(options_.workers > 0 ? options_.workers : hashingWorkerCount()),
      stop_(std::move(stop)) {}

DuplicateFinder::~DuplicateFinder() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        jobs_.clear();
        lateClasses_.clear();
    }
    changed_.notify_all();
    for (auto& worker : workers_) worker.join();
}

int DuplicateFinder::hashingWorkerCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, kMaximumHashingWorkers);
}

std::int64_t DuplicateFinder::reclaimableBytes(const DuplicateGroup& group) {
    if (group.files.size() < 2) return 0;
    return saturatingMultiply(static_cast<std::int64_t>(group.files.size() - 1), group.files.front().size);
}

void DuplicateFinder::add(const std::string& path) {
    if (stop_.stop_requested()) return;
    const auto status = LocalFileStatus::read(path);
    if (status) add(path, *status);
}

void DuplicateFinder::add(const std::string& path, const LocalFileStatus::Status& status) {
    if (stop_.stop_requested()) return;
    auto item = LocalFileStatus::largeFileItem(path, status);
    if (!item || item->size < minimumSize_) return;
    item->lastAccessedAt.reset();
    pending_.emplace_back(std::move(*item), std::make_pair(status.device, status.inode));
    if (pending_.size() >= kCandidatesPerLock) measurePending();
}

void DuplicateFinder::measurePending() {
    if (pending_.empty()) return;
    std::lock_guard lock(mutex_);
    wakeOnQueue_ = false;  // the batch wakes the idle workers once, below
    const std::size_t jobsBefore = jobs_.size();
    for (auto& [item, file] : pending_) {
        const auto [known, added] = byFile_.emplace(file, entries_.size());
        if (!added) {
            // Another name of a file already measured: the smaller name stands for it.
            auto& entry = entries_[known->second];
            if (item.path < entry.item.path) entry.item.path = item.path;
            continue;
        }
        const std::size_t index = entries_.size();
        const std::int64_t size = item.size;
        entries_.push_back({std::move(item), file.first, file.second, std::nullopt});
        auto& sameSize = bySize_[size];
        sameSize.push_back(index);
        if (sameSize.size() == 2) queue(Read::quickSignature, size, sameSize.front());
        if (sameSize.size() >= 2) queue(Read::quickSignature, size, index);
    }
    pending_.clear();
    wakeOnQueue_ = true;
    if (idleWorkers_ > 0 && jobs_.size() > jobsBefore) changed_.notify_all();
}

void DuplicateFinder::queue(Read read, std::int64_t size, std::size_t index) {
    if (closed_) return;
    jobs_.push_back({size, read, index});
    std::push_heap(jobs_.begin(), jobs_.end());
    startWorkers();
    // A busy worker takes the job when it is done; waking costs a system call per job.
    if (idleWorkers_ > 0 && wakeOnQueue_) changed_.notify_one();
}

void DuplicateFinder::queueBatch(SignatureClass& signatureClass, std::vector<std::size_t> entries, bool hashUnmatched,
                                 std::vector<std::size_t> kept) {
    batches_.push_back({std::move(entries), &signatureClass, false, hashUnmatched, std::move(kept)});
    ++signatureClass.unfinishedBatches;
    queue(Read::sameContent, signatureClass.size, batches_.size() - 1);
}

void DuplicateFinder::releaseLate() {
    if (lateClasses_.empty()) return;
    std::vector<SignatureClass*> waiting;
    for (SignatureClass* signatureClass : lateClasses_) {
        if (signatureClass->unfinishedBatches > 0) {
            waiting.push_back(signatureClass);  // released when its comparison ends
            continue;
        }
        // The late files with those left without an equal and one file of each content found:
        // every file the late ones may equal.
        const std::set<std::size_t> late(signatureClass->late.begin(), signatureClass->late.end());
        std::vector<std::size_t> files = signatureClass->late;
        std::vector<std::size_t> kept;
        std::set<std::string> contents;
        for (const std::size_t entry : signatureClass->entries) {
            if (late.count(entry) != 0) continue;
            const auto& hash = entries_[entry].hash;
            if (!hash) {
                files.push_back(entry);
            } else if (contents.insert(*hash).second) {
                files.push_back(entry);
                kept.push_back(entry);
            }
        }
        signatureClass->late.clear();
        std::sort(files.begin(), files.end());
        if (files.size() <= kMaximumFilesPerComparison) {
            queueBatch(*signatureClass, std::move(files), false, std::move(kept));
            signatureClass->openBatch = batches_.size() - 1;  // files coming before it starts join it
            continue;
        }
        for (std::size_t from = 0; from < files.size(); from += kMaximumFilesPerComparison) {
            const std::size_t to = std::min(files.size(), from + kMaximumFilesPerComparison);
            std::vector<std::size_t> part(files.begin() + static_cast<std::ptrdiff_t>(from),
                                          files.begin() + static_cast<std::ptrdiff_t>(to));
            std::vector<std::size_t> partKept;
            for (const std::size_t entry : part) {
                if (std::find(kept.begin(), kept.end(), entry) != kept.end()) partKept.push_back(entry);
            }
            queueBatch(*signatureClass, std::move(part), true, std::move(partKept));
        }
    }
    lateClasses_.swap(waiting);
}

void DuplicateFinder::startWorkers() {
    while (activeWorkers_ < workerLimit_ &&
           static_cast<std::size_t>(activeWorkers_) < jobs_.size() + static_cast<std::size_t>(running_)) {
        if (!startWorker()) return;
    }
}

bool DuplicateFinder::startWorker() {
    const bool besideSearch = !searchEnded_;
    try {
        workers_.emplace_back([this, besideSearch] {
            if (besideSearch) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kReadingBesideSearchNiceness);
            work(false, besideSearch);
        });
        ++activeWorkers_;
        return true;
    } catch (const std::system_error&) {
        // No further thread: those running take the work, or finish() does.
        return false;
    }
}

void DuplicateFinder::signatureRead(std::size_t entry, std::int64_t size, std::optional<std::string> signature) {
    auto& signatureClass = bySignature_[{size, std::move(signature)}];
    signatureClass.size = size;
    signatureClass.entries.push_back(entry);
    if (signatureClass.entries.size() < 2) return;
    if (signatureClass.openBatch) {
        Batch& open = batches_[*signatureClass.openBatch];
        if (!open.started && open.entries.size() < kMaximumFilesPerComparison) {
            open.entries.push_back(entry);
            return;
        }
    }
    // The second file brings the first along (a file not compared yet has no hash).
    if (signatureClass.late.empty()) lateClasses_.push_back(&signatureClass);
    signatureClass.late.push_back(entry);
    releaseLate();
}

void DuplicateFinder::work(bool untilEmpty, bool niced) {
    bool besideSearch = niced;
    // One taken job: the files it reads, measured under the lock, and what the reads gave.
    struct Taken {
        Job job;
        std::vector<MeasuredDuplicate> files;
        bool hashUnmatched = false;
        std::vector<std::optional<std::string>> results;
        std::vector<std::optional<RemovalAnchor>> anchors;
        std::optional<std::string> contentHash;
        std::vector<std::string> unread;  // files there that could not be opened or read
    };
    const auto smallSignature = [](const Job& job) {
        return job.read == Read::quickSignature && job.size <= static_cast<std::int64_t>(FileContentHash::kQuickSignatureSpan);
    };
    std::unique_ptr<std::byte[]> buffer;
    std::vector<Taken> taken;
    std::unique_lock lock(mutex_);
    for (;;) {
        bool ready = !stop_.stop_requested();
        if (!untilEmpty) {
            ++idleWorkers_;
            ready = changed_.wait(lock, stop_, [this, besideSearch] {
                return !jobs_.empty() || closed_ || (besideSearch && searchEnded_);
            });
            --idleWorkers_;
        }
        if (besideSearch && searchEnded_) {
            // A niced reader would trail behind everything else on a busy machine: the rest of
            // the reads go to readers of normal priority, and a wake-up meant for a job is passed
            // on. Without another reader this one goes on.
            --activeWorkers_;
            startWorkers();
            if (activeWorkers_ > 0 || jobs_.empty()) {
                if (!jobs_.empty()) changed_.notify_all();
                break;
            }
            ++activeWorkers_;
            besideSearch = false;
            continue;
        }
        if (!ready || jobs_.empty()) break;
        // Small files' signatures are taken several at a time: each is one short read, and the
        // lock taken per file would cost more than the reads.
        taken.clear();
        do {
            std::pop_heap(jobs_.begin(), jobs_.end());
            taken.push_back({jobs_.back(), {}, false, {}, {}, {}});
            jobs_.pop_back();
        } while (smallSignature(taken.front().job) && taken.size() < kSmallSignaturesPerTake && !jobs_.empty() &&
                 smallSignature(jobs_.front()));
        for (auto& one : taken) {
            const auto measured = [this](std::size_t entry) {
                const Entry& e = entries_[entry];
                return MeasuredDuplicate{e.item.path, e.device, e.inode, e.item.size};
            };
            if (one.job.read == Read::quickSignature) {
                one.files.push_back(measured(one.job.index));
            } else {
                Batch& batch = batches_[one.job.index];
                batch.started = true;
                for (const std::size_t entry : batch.entries) one.files.push_back(measured(entry));
                one.hashUnmatched = batch.hashUnmatched;
            }
        }
        ++running_;
        // A comparison read at low priority is broken off when the search ends and read again at
        // normal priority: on a busy machine a niced read would trail behind everything else.
        std::stop_source readStop;
        const bool breakable = besideSearch && taken.front().job.read == Read::sameContent;
        if (breakable) besideSearchReads_.push_back(&readStop);
        std::optional<std::stop_callback<std::function<void()>>> forwardStop;
        if (breakable) forwardStop.emplace(stop_, [&readStop] { readStop.request_stop(); });
        const std::stop_token readToken = breakable ? readStop.get_token() : stop_;
        lock.unlock();

        for (auto& one : taken) {
            one.results.resize(one.files.size());
            std::vector<std::optional<LocalFileOpening::OpenedFile>> opened;
            for (const auto& file : one.files) {
                bool unread = false;
                opened.push_back(openMeasuredDuplicate(file, options_.root, unread));
                if (unread) one.unread.push_back(file.path);
            }
            if (one.job.read == Read::quickSignature) {
                if (opened.front()) {
                    int readError = 0;
                    one.results.front() = FileContentHash::quickSignature(opened.front()->descriptor.get(), one.job.size,
                                                                          &one.contentHash, &readError);
                    // Opened but not read (whole): nothing is known of its content.
                    if (readError != 0) one.unread.push_back(one.files.front().path);
                }
            } else {
                std::vector<int> descriptors;
                std::vector<std::size_t> positions;
                for (std::size_t i = 0; i < opened.size(); ++i) {
                    if (!opened[i]) continue;
                    descriptors.push_back(opened[i]->descriptor.get());
                    positions.push_back(i);
                }
                if (!buffer) buffer = std::make_unique_for_overwrite<std::byte[]>(FileContentHash::kFullHashReadSize);
                std::vector<int> readErrors;
                auto hashes = FileContentHash::sharedContentHashes(descriptors, one.job.size,
                                                                   {buffer.get(), FileContentHash::kFullHashReadSize},
                                                                   one.hashUnmatched, readToken, &readErrors);
                for (std::size_t i = 0; i < hashes.size(); ++i) {
                    one.results[positions[i]] = std::move(hashes[i]);
                    // A read that failed is no "different content": the file was not compared.
                    if (readErrors[i] != 0) one.unread.push_back(one.files[positions[i]].path);
                }
                // A file with an equal is anchored here, beside the search, rather than when the
                // groups are made; only where its path still names the file compared.
                RemovalAnchors::Maker anchors(options_.root);
                one.anchors.resize(one.files.size());
                for (std::size_t i = 0; i < one.files.size(); ++i) {
                    if (!one.results[i]) continue;
                    fsx::Stat found;
                    auto anchor = anchors.make(one.files[i].path, &found);
                    if (found.device == one.files[i].device && found.inode == one.files[i].inode) {
                        one.anchors[i] = std::move(anchor);
                    }
                }
            }
        }

        lock.lock();
        --running_;
        if (breakable) {
            besideSearchReads_.erase(std::find(besideSearchReads_.begin(), besideSearchReads_.end(), &readStop));
            if (readStop.stop_requested() && !stop_.stop_requested()) {
                for (const auto& one : taken) {
                    batches_[one.job.index].started = false;
                    queue(one.job.read, one.job.size, one.job.index);
                }
                continue;
            }
        }
        for (auto& one : taken) {
            if (!stop_.stop_requested()) unread_.insert(one.unread.begin(), one.unread.end());
            if (one.job.read == Read::quickSignature) {
                if (one.results.front() && one.contentHash) {
                    // A small file read whole: its hash is known, no comparison read is needed.
                    entries_[one.job.index].hash = std::move(one.contentHash);
                } else {
                    signatureRead(one.job.index, one.job.size, std::move(one.results.front()));
                }
            } else {
                Batch& batch = batches_[one.job.index];
                for (std::size_t i = 0; i < batch.entries.size(); ++i) {
                    const std::size_t entry = batch.entries[i];
                    const bool kept = std::find(batch.kept.begin(), batch.kept.end(), entry) != batch.kept.end();
                    if (kept && !one.results[i]) continue;
                    Entry& compared = entries_[entry];
                    compared.hash = std::move(one.results[i]);
                    if (!compared.hash) continue;
                    compared.anchoredPath = one.files[i].path;
                    compared.anchor = std::move(one.anchors[i]);
                }
                --batch.signatureClass->unfinishedBatches;
            }
        }
        releaseLate();
        // New jobs woke a worker as they were queued; only the wait for the end needs to hear
        // of the last one (waking every worker after each small file costs more than the read).
        if (jobs_.empty() && running_ == 0) changed_.notify_all();
    }
}

void DuplicateFinder::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    if (workers_.empty()) {
        lock.unlock();
        work(true);
        return;
    }
    changed_.wait(lock, stop_, [this] { return jobs_.empty() && running_ == 0; });
}

std::vector<DuplicateGroup> DuplicateFinder::finish() {
    measurePending();
    {
        std::lock_guard lock(mutex_);
        searchEnded_ = true;
        for (std::stop_source* read : besideSearchReads_) read->request_stop();
        startWorkers();
    }
    changed_.notify_all();
    waitUntilIdle();  // every signature and hash read
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();

    std::lock_guard lock(mutex_);
    std::map<std::string, std::vector<const Entry*>> byContent;
    for (const auto& entry : entries_) {
        if (entry.hash) byContent[*entry.hash].push_back(&entry);
    }
    std::vector<DuplicateGroup> result;
    RemovalAnchors::Maker anchors(options_.root);
    for (auto& [hash, members] : byContent) {
        if (members.size() < 2) continue;
        // Each copy is anchored where it lies, and only when that is the very file hashed.
        std::vector<LargeFileItem> files;
        for (const Entry* member : members) {
            LargeFileItem item = member->item;
            if (member->anchoredPath == item.path) {
                item.anchor = member->anchor;
            } else {
                fsx::Stat found;
                item.anchor = anchors.make(item.path, &found);
                if (found.device != member->device || found.inode != member->inode) item.anchor.reset();
            }
            files.push_back(std::move(item));
        }
        std::sort(files.begin(), files.end(),
                  [](const LargeFileItem& a, const LargeFileItem& b) { return a.path < b.path; });
        result.push_back({hash, std::move(files)});
    }
    std::stable_sort(result.begin(), result.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return reclaimableBytes(a) > reclaimableBytes(b);
    });
    return result;
}

std::vector<std::string> DuplicateFinder::unreadPaths() {
    std::lock_guard lock(mutex_);
    return {unread_.begin(), unread_.end()};
}

std::vector<DuplicateGroup> DuplicateFinder::groups(const std::vector<std::string>& candidates,
                                                    std::int64_t minimumSize, std::stop_token stop,
                                                    const Options& options) {
    DuplicateFinder finder(minimumSize, options, std::move(stop));
    for (const auto& path : candidates) finder.add(path);
    return finder.finish();
}

}  // namespace corvane
