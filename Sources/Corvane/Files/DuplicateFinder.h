#pragma once
// The duplicate finder's stages after the candidate search: groups of files with identical
// content among candidate paths.
//
// 1. Size stage: each candidate's status (links not followed); regular files with content on
//    the disk and at least `minimumSize` bytes. Names of one file (hard links, a bind mount)
//    are one entry, named by its smallest path: a group always holds distinct files, so
//    (files - 1) x size is what removing the extra copies frees.
// 2. Signature stage: files sharing a size are split by their quick signature; those without
//    one stay together and go on.
// 3. Full-hash stage: files still sharing size and signature are read side by side and compared
//    chunk by chunk; each distinct content is hashed once (SHA-256 over the whole content), the
//    files equal to it byte for byte get its hash. A file of 64 KiB or less was read whole for
//    its signature and got its full hash from that read. A file is read through one descriptor that
//    must still be the file measured at the size stage (device, inode and size); anything else,
//    and every read error, gives no hash, and a file found to have no equal is read no further.
//    A file that is there but cannot be opened, or whose signature or comparison read fails
//    once opened, is listed as not read (unreadPaths): it joined no group, unknown, not unique.
// 4. Content stage: files with equal full hashes form a group (sorted by path, byte order),
//    groups sorted by reclaimable bytes, largest first (stable, equal amounts in hash order).
//    Each file carries its removal anchor (where it lies), only while its path still names the
//    very file hashed.
//
// The candidates drive the first stages as they come, so the reading overlaps a search still
// finding candidates: a file is measured when it is added, and its quick signature is read as
// soon as a second file of its size turns up (candidates are taken in by the few dozen). Files
// sharing size and signature are compared as soon as two are known, while the search goes on:
// the files of a class known by the time its comparison starts are read side by side (up to 64),
// and a file found to have no equal is read no further. Files joining the class later wait for
// that comparison to end, then are read side by side with the files of the class left without an
// equal and one file of each content found in it (a larger set in several reads, matched by
// hash), so every file meets each content of its class and no content without an equal is
// hashed. Reads run on up to `workers` threads fed from one queue, largest files first; each
// worker reads into one buffer of 4 MiB (shared by the files it compares). Until finish() is
// called they run at low priority, on the processors the search leaves; then readers of normal
// priority take over (a comparison under way is read again by them).
//
// One finder per search. add() is called from one thread at a time; finish() once, from the
// same thread. A stop request (the token given at construction) ends the reads at their next
// check; finish() then returns the groups of what was hashed.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/DuplicateGroup.h"

namespace corvane {

struct DuplicateFinderOptions {
    int workers = 0;                    // 0 or less: DuplicateFinder::hashingWorkerCount()
    MacRoot root = MacRoot::current();  // where files are opened
};

class DuplicateFinder {
public:
    using Options = DuplicateFinderOptions;

    DuplicateFinder(std::int64_t minimumSize, Options options = {}, std::stop_token stop = {});
    ~DuplicateFinder();
    DuplicateFinder(const DuplicateFinder&) = delete;
    DuplicateFinder& operator=(const DuplicateFinder&) = delete;

    // Measures one candidate (one status read) and queues the reads that it makes worthwhile.
    void add(const std::string& path);
    // The same with the status just read of `path` (links not followed).
    void add(const std::string& path, const LocalFileStatus::Status& status);
    // Waits for the queued reads (after a stop, only for the running ones) and returns the groups.
    std::vector<DuplicateGroup> finish();
    // After finish(): the files that are there but could not be opened to be compared (any error
    // but ENOENT and ENOTDIR), or whose reads failed once opened, in path order. Their content was
    // not read: the groups cover the rest.
    std::vector<std::string> unreadPaths();

    // add() of every candidate in order, then finish().
    static std::vector<DuplicateGroup> groups(const std::vector<std::string>& candidates, std::int64_t minimumSize,
                                              std::stop_token stop = {}, const Options& options = {});

    // The machine's active processors, at least 1 and at most 4.
    static int hashingWorkerCount();
    // (files - 1) x the size of the first file, saturating; 0 for fewer than two files.
    static std::int64_t reclaimableBytes(const DuplicateGroup& group);

private:
    struct Entry {
        LargeFileItem item;  // path: the smallest name of the file
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::optional<std::string> hash;
        // Where the file was anchored right after its comparison found an equal: the anchor of
        // `anchoredPath`, none when that path no longer named the file compared.
        std::string anchoredPath;
        std::optional<RemovalAnchor> anchor;
    };
    enum class Read { quickSignature, sameContent };
    struct Job {
        std::int64_t size = 0;
        Read read = Read::quickSignature;
        std::size_t index = 0;  // the entry, or the batch of entries compared
        bool operator<(const Job& other) const noexcept;  // priority: larger files first
    };
    // The files sharing one size and quick signature, the batch still open to new ones, and the
    // files waiting for the comparisons under way to end.
    struct SignatureClass {
        std::int64_t size = 0;
        std::vector<std::size_t> entries;
        std::optional<std::size_t> openBatch;
        std::size_t unfinishedBatches = 0;
        std::vector<std::size_t> late;
    };
    // Files compared side by side by one job; `hashUnmatched`: a file without an equal among them
    // may still meet one in another batch, so it is hashed too.
    struct Batch {
        std::vector<std::size_t> entries;
        SignatureClass* signatureClass = nullptr;
        bool started = false;
        bool hashUnmatched = false;
        std::vector<std::size_t> kept;  // entries that keep their hash when this read gives none
    };

    // Measures the candidates added since the last call, under one lock and with one wake-up.
    void measurePending();
    void queue(Read read, std::int64_t size, std::size_t index);  // lock held
    void signatureRead(std::size_t entry, std::int64_t size, std::optional<std::string> signature);  // lock held
    bool startWorker();   // lock held; false when no thread could be had
    void startWorkers();  // lock held: as many as the queued and running jobs want, up to the limit
    // Queues the comparison of the files waiting in each class whose earlier comparisons are done.
    void releaseLate();  // lock held
    void queueBatch(SignatureClass& signatureClass, std::vector<std::size_t> entries, bool hashUnmatched,
                    std::vector<std::size_t> kept = {});  // lock held
    // Takes and runs jobs until the queue is closed (or, when `untilEmpty`, until it is empty),
    // or a stop; takes the lock.
    // `niced`: a reader started before finish(), which ends when finish() begins (after the job
    // it runs).
    void work(bool untilEmpty, bool niced = false);
    void waitUntilIdle();  // no job queued or running, or a stop

    const std::int64_t minimumSize_;
    const Options options_;
    const int workerLimit_;
    std::stop_token stop_;

    // Candidates added but not yet measured: add() runs on one thread, and taking the lock (and
    // waking a worker) per file costs more than a small file's read.
    std::vector<std::pair<LargeFileItem, std::pair<std::uint64_t, std::uint64_t>>> pending_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<Entry> entries_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> byFile_;
    std::map<std::int64_t, std::vector<std::size_t>> bySize_;
    std::map<std::pair<std::int64_t, std::optional<std::string>>, SignatureClass> bySignature_;
    std::vector<Batch> batches_;
    std::vector<Job> jobs_;  // a heap
    std::vector<SignatureClass*> lateClasses_;  // classes with files waiting
    int running_ = 0;
    int idleWorkers_ = 0;  // workers waiting for a job
    int activeWorkers_ = 0;     // workers started and not ended
    bool searchEnded_ = false;  // finish() was called: readers started from now on are not niced
    std::vector<std::stop_source*> besideSearchReads_;  // comparisons under way on niced readers
    bool wakeOnQueue_ = true;  // false while a batch of candidates is measured
    bool closed_ = false;
    std::vector<std::thread> workers_;  // changed under the lock
    std::set<std::string> unread_;  // files there but not opened or not read
};

}  // namespace corvane
