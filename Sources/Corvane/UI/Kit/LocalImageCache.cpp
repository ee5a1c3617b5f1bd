/*
 * Caches downsampled previews of local files, decoded on a pool of its own. A lookup stamps the
 * file with lstat, answers from the LRU list, the remembered failures or a pending decode, or
 * queues a new Job. Worker threads run drain(), taking the newest Job from the shared queue under
 * queueMutex_, and post the QImage back, where deliver() stores it through insert() and signals
 * every waiter. Everything outside queue_, running_ and activeDecoders_ is touched on the main
 * thread only.
 */
#include "Corvane/UI/Kit/LocalImageCache.h"

#include <algorithm>
#include <sys/stat.h>

#include "Corvane/Files/LocalFileOpening.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/UI/Kit/OutsidePicture.h"

namespace corvane::ui {

namespace {

// Folds a timespec into one nanosecond count, for example 2 s and 5 ns give 2,000,000,005; a
// 64-bit count holds about 292 years either side of the epoch.
std::int64_t stampNanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Gathers everything a version is judged by: sameContent compares size, modification time, device
// and inode, while operator== also compares the status-change time.
LocalFileStamp stampOfStatus(const struct stat& status) {
    LocalFileStamp stamp;
    stamp.size = static_cast<std::int64_t>(status.st_size);
    stamp.modifiedNanoseconds = stampNanoseconds(status.st_mtim);
    stamp.changedNanoseconds = stampNanoseconds(status.st_ctim);
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

}  // namespace

std::optional<LocalFileStamp> LocalFileStamp::of(const std::string& path) {
    struct stat status {};
    // lstat does not follow a final link, so a symbolic link at `path` is no regular file and
    // gives nullopt; an empty path gives nullopt without a system call.
    if (path.empty() || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return stampOfStatus(status);
}

LocalImageCache& LocalImageCache::shared() {
    static LocalImageCache* cache = new LocalImageCache;  // kept until exit, like its threads
    return *cache;
}

LocalImageCache::LocalImageCache(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // At least one thread even when decodeThreads is zero or negative; idle threads leave after
    // 5000 ms.
    pool_.setMaxThreadCount(std::max(1, options_.decodeThreads));
    pool_.setThreadPriority(QThread::LowPriority);
    pool_.setExpiryTimeout(5000);
}

LocalImageCache::~LocalImageCache() {
    {
        // Under the lock: with the queue empty each drain loop returns after its current job, and
        // every running decode is asked to stop.
        std::lock_guard lock(queueMutex_);
        queue_.clear();
        for (auto& [name, stop] : running_) stop.request_stop();
    }
    pool_.waitForDone();  // what they deliver is dropped with this object's posted events
}

// For example keyName(256, "/a/b.png") is "256:/a/b.png"; the same path at another size is a
// separate entry.
std::string LocalImageCache::keyName(int maxPixelSize, const std::string& path) {
    return std::to_string(maxPixelSize) + ":" + path;
}

LocalImageCache::Lookup LocalImageCache::image(const std::string& path, int maxPixelSize, Requester requester) {
    const std::string name = keyName(maxPixelSize, path);
    const std::optional<LocalFileStamp> stamp = LocalFileStamp::of(path);
    if (!stamp) {
        erase(name);  // gone: nothing of it is shown again
        return {};
    }
    if (const auto found = entries_.find(name); found != entries_.end()) {
        // A hit needs only the same content, so a permission change keeps the preview; splice
        // moves the node to the front without invalidating the iterator kept in entries_.
        if (found->second->stamp.sameContent(*stamp)) {
            recent_.splice(recent_.begin(), recent_, found->second);
            return {State::ready, found->second->pixmap};
        }
        erase(name);  // another version of the file
    }
    if (const auto failed = failures_.find(name); failed != failures_.end()) {
        // A failure is matched on the whole stamp, change time included, so a permission change
        // makes the file worth trying again.
        if (failed->second == *stamp) return {};
        failures_.erase(failed);
    }

    // Watched before the request is recorded, so the owner's destruction always cancels what it
    // asked for.
    if (requester.owner != nullptr) watchOwner(requester.owner);
    if (const auto waiting = pending_.find(name); waiting != pending_.end()) {
        Pending& pending = waiting->second;
        if (requester.owner == nullptr) {
            pending.anonymous = true;
        } else if (std::find(pending.waiters.begin(), pending.waiters.end(), requester) == pending.waiters.end()) {
            pending.waiters.push_back(requester);
        }
        // Asked again: the row is on screen now, so its decode goes first.
        std::lock_guard lock(queueMutex_);
        const auto queued = std::find_if(queue_.begin(), queue_.end(), [&name](const Job& job) { return job.name == name; });
        // drain takes from the back, so moving the job there makes it the next one started; a job
        // already last, or already running, stays where it is.
        if (queued != queue_.end() && std::next(queued) != queue_.end()) {
            Job job = std::move(*queued);
            queue_.erase(queued);
            queue_.push_back(std::move(job));
        }
        return {State::loading, {}};
    }
    Pending pending;
    if (requester.owner == nullptr) {
        pending.anonymous = true;
    } else {
        pending.waiters.push_back(requester);
    }
    pending_.emplace(name, std::move(pending));
    enqueue({name, path, maxPixelSize, *stamp});
    return {State::loading, {}};
}

// Appends the job and, past kQueueLimit, drops the oldest one. It starts another drain loop only
// while fewer loops run than the thread count; drain decrements activeDecoders_ under the same
// lock when it finds the queue empty, so a queued job always has a loop to take it. A dropped
// job's waiters are not told; pending_ is erased after the lock is released.
void LocalImageCache::enqueue(Job job) {
    std::optional<std::string> dropped;
    bool start = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(job));
        if (queue_.size() > kQueueLimit) {
            dropped = std::move(queue_.front().name);
            queue_.pop_front();
        }
        if (activeDecoders_ < std::max(1, options_.decodeThreads)) {
            ++activeDecoders_;
            start = true;
        }
    }
    if (dropped) pending_.erase(*dropped);  // asked again when its row is painted again
    if (start) pool_.start([this] { drain(); });
}

void LocalImageCache::drain() {
    for (;;) {
        Job job;
        std::stop_source stop;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                --activeDecoders_;
                return;
            }
            // Last in, first out: a burst of requests from scrolling serves the latest rows first.
            job = std::move(queue_.back());  // the newest request: a row on screen now
            queue_.pop_back();
            // Registered before decoding, so prune can stop it; the copy in running_ shares its
            // stop state with `stop`, which is read below. A custom decoder gets no token and
            // cannot be stopped this way.
            running_[job.name] = stop;
        }
        QImage decoded = options_.decoder ? options_.decoder(job.path, job.maxPixelSize, job.stamp)
                                          : decode(job.path, job.maxPixelSize, job.stamp, stop.get_token());
        const bool stopped = stop.stop_requested();
        {
            std::lock_guard lock(queueMutex_);
            running_.erase(job.name);
        }
        // Posted to the object's thread, so deliver and everything it touches run on the main
        // thread.
        QMetaObject::invokeMethod(
            this,
            [this, job = std::move(job), decoded = std::move(decoded), stopped]() mutable {
                deliver(job, std::move(decoded), stopped);
            },
            Qt::QueuedConnection);
    }
}

QImage LocalImageCache::decode(const std::string& path, int maxPixelSize, const LocalFileStamp& stamp,
                               std::stop_token stop) {
    const std::optional<LocalFileOpening::OpenedFile> opened = LocalFileOpening::openRegularFile(path, MacRoot::current());
    // The stamp is taken again from the opened descriptor, so a file replaced between lookup and
    // decode gives a null image.
    if (!opened || !stampOfStatus(opened->status).sameContent(stamp)) return {};
    return OutsidePicture::image(PictureCaller::preview, opened->descriptor.get(), maxPixelSize, nullptr,
                                 std::move(stop));
}

// Takes the waiters and clears the pending entry, then handles three cases. A stop without an
// image is recorded nowhere. A plain failure is remembered, and the whole failure map is emptied
// once it holds 4096. An image is stored at width × height × 4, so 256 × 192 costs 196,608. Every
// waiter is signalled whichever case it was.
void LocalImageCache::deliver(const Job& job, QImage image, bool stopped) {
    std::vector<Requester> waiters;
    if (const auto waiting = pending_.find(job.name); waiting != pending_.end()) {
        waiters = std::move(waiting->second.waiters);
        pending_.erase(waiting);
    }
    if (image.isNull() && stopped) {
        // Nobody waited when it stopped; whoever asked since repaints, and asks anew.
    } else if (image.isNull()) {
        if (failures_.size() >= kFailureLimit) failures_.clear();
        failures_[job.name] = job.stamp;
    } else {
        Entry entry;
        entry.name = job.name;
        entry.stamp = job.stamp;
        entry.cost = static_cast<std::int64_t>(image.width()) * image.height() * 4;
        entry.pixmap = QPixmap::fromImage(std::move(image));
        insert(std::move(entry));
    }
    for (const Requester& waiter : waiters) emit imageArrived(waiter.owner, waiter.tag);
}

void LocalImageCache::insert(Entry entry) {
    // Removes an entry of the same name first, so totalCost_ never counts a name twice.
    erase(entry.name);
    // An entry costing more than the whole limit is never stored, and a count limit below 1 stores
    // nothing.
    if (entry.cost > options_.costLimit || options_.countLimit < 1) return;
    totalCost_ += entry.cost;
    recent_.push_front(std::move(entry));
    entries_[recent_.front().name] = recent_.begin();
    // Evicts from the back, the least recently used, until both limits hold; the new entry
    // survives because it fits both limits alone.
    while (!recent_.empty() && (static_cast<int>(entries_.size()) > options_.countLimit || totalCost_ > options_.costLimit)) {
        erase(recent_.back().name);
    }
}

void LocalImageCache::erase(const std::string& name) {
    const auto found = entries_.find(name);
    // An unknown name is a no-op, so callers may erase without checking.
    if (found == entries_.end()) return;
    totalCost_ -= found->second->cost;
    recent_.erase(found->second);
    entries_.erase(found);
}

void LocalImageCache::watchOwner(QObject* owner) {
    // One destroyed connection per owner; the pointer is only compared once the owner is gone,
    // never dereferenced.
    if (!owners_.insert(owner).second) return;
    connect(owner, &QObject::destroyed, this, [this, owner] {
        owners_.erase(owner);
        cancelRequests(owner);
    });
}

void LocalImageCache::retainRequests(const QObject* owner, const std::function<bool(int tag)>& wanted) {
    prune(owner, wanted);
}

void LocalImageCache::cancelRequests(const QObject* owner) {
    prune(owner, [](int) { return false; });
}

// A name counts as abandoned only when this call removed one of its waiters, none remain, and
// nobody asked without an owner. Queued jobs are dropped together with their pending entries. A
// running decode keeps its pending entry, so a new request joins it instead of starting a second
// decode for the same name.
void LocalImageCache::prune(const QObject* owner, const std::function<bool(int tag)>& wanted) {
    std::vector<std::string> abandoned;
    for (auto& [name, pending] : pending_) {
        const auto before = pending.waiters.size();
        std::erase_if(pending.waiters, [&](const Requester& waiter) { return waiter.owner == owner && !wanted(waiter.tag); });
        if (pending.waiters.size() != before && pending.waiters.empty() && !pending.anonymous) abandoned.push_back(name);
    }
    if (abandoned.empty()) return;
    const std::unordered_set<std::string> names(abandoned.begin(), abandoned.end());
    std::lock_guard lock(queueMutex_);
    std::erase_if(queue_, [&](const Job& job) {
        if (!names.contains(job.name)) return false;
        pending_.erase(job.name);  // not started: nobody waits for it any more
        return true;
    });
    // Started: stopped where it is, its pending entry kept until it ends (one decode per name).
    for (const std::string& name : abandoned) {
        if (const auto running = running_.find(name); running != running_.end()) running->second.request_stop();
    }
}

bool LocalImageCache::contains(int maxPixelSize, const std::string& path) const {
    // Checks the name only; the file may have changed since, which image() detects.
    return entries_.contains(keyName(maxPixelSize, path));
}

std::optional<std::int64_t> LocalImageCache::cost(int maxPixelSize, const std::string& path) const {
    const auto found = entries_.find(keyName(maxPixelSize, path));
    if (found == entries_.end()) return std::nullopt;
    return found->second->cost;
}

bool LocalImageCache::isLoading(int maxPixelSize, const std::string& path) const {
    return pending_.contains(keyName(maxPixelSize, path));
}

std::size_t LocalImageCache::queuedRequests() const {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

// Leaves pending_ and the queue alone, so queued decodes still run and are inserted when they
// arrive.
void LocalImageCache::clear() {
    recent_.clear();
    entries_.clear();
    totalCost_ = 0;
    failures_.clear();
}

}  // namespace corvane::ui
