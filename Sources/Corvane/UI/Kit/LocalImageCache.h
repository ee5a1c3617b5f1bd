#pragma once
// One process-wide cache of downsampled previews of local files, for the review boards' rails,
// copies, contact sheet and inspectors.
//
// An entry's key is its name "max:path" (the maximum pixel size in decimal, a colon, the path
// character for character) together with the file's size and modification time, so a file
// rewritten under the same path never shows its old picture: a lookup reads the file's status
// (lstat, on the calling thread) and drops an entry of another version. The cost of an entry is
// width × height × 4; at most 500 entries and 167,772,160 bytes of cost are kept, the least
// recently used going first. Only decoded previews are stored. A decode that failed is
// remembered for that exact version of the file (size, times, identity), so a row that keeps
// repainting does not decode a broken file again and again; any change to the file, its
// permissions included, makes it a new version that is tried again.
//
// A miss answers at once (the caller paints its placeholder) and queues the decode on a small
// pool of its own, newest request first; a request whose rows all left the view is dropped
// before it starts (`retainRequests`, `cancelRequests`, and an owner's destruction), and stopped
// where it is once started, as every running decode is when the cache goes; a stopped decode is
// no failure, and its late waiters are told so that they ask again. The decode
// opens the file without following a final link and only as a regular file (inside a Mac root,
// beneath it), checks that it is still the version asked for, and has it decoded in the window's
// picture workers (OutsidePicture: the format from the bytes, orientation applied, scaled while
// decoding where the format allows, bounded by the system in a process of its own, never
// enlarged). The QImage comes back to the GUI thread, becomes a QPixmap there, and
// `imageArrived` names the owner and the tag of every request that waited for it, so a view
// repaints only that row.
//
// Main thread only, except decode() (any thread).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QThreadPool>

namespace corvane::ui {

// The version of a file a preview was decoded from.
struct LocalFileStamp {
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;  // status change: permissions, links, owner
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The status of the file at `path` itself (a final link is not followed); nullopt when there
    // is nothing there or it is not a regular file.
    static std::optional<LocalFileStamp> of(const std::string& path);
    // Whether `other` holds the same content as far as a cache can tell (size, modification,
    // identity); a change of permissions alone keeps a decoded preview valid.
    bool sameContent(const LocalFileStamp& other) const noexcept {
        return size == other.size && modifiedNanoseconds == other.modifiedNanoseconds && device == other.device &&
               inode == other.inode;
    }
    bool operator==(const LocalFileStamp&) const = default;
};

struct LocalImageCacheOptions {
    static constexpr int kCountLimit = 500;
    static constexpr std::int64_t kCostLimit = 167'772'160;

    int countLimit = kCountLimit;
    std::int64_t costLimit = kCostLimit;
    int decodeThreads = 2;
    // Replaces LocalImageCache::decode() (tests hold decodes with it). Called on the decoding threads.
    std::function<QImage(const std::string& path, int maxPixelSize, const LocalFileStamp& stamp)> decoder;
};

// Who waits for a decode: told through imageArrived(owner, tag) when it ends, either way.
struct LocalImageRequester {
    QObject* owner = nullptr;
    int tag = 0;
    bool operator==(const LocalImageRequester&) const = default;
};

class LocalImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kCountLimit = LocalImageCacheOptions::kCountLimit;
    static constexpr std::int64_t kCostLimit = LocalImageCacheOptions::kCostLimit;
    // Requests waiting for a decode; beyond it the oldest are dropped (asked again when painted).
    static constexpr std::size_t kQueueLimit = 256;
    // Versions remembered as undecodable; beyond it they are forgotten at once.
    static constexpr std::size_t kFailureLimit = 4096;

    using Options = LocalImageCacheOptions;

    enum class State { ready, loading, unavailable };
    struct Lookup {
        State state = State::unavailable;
        QPixmap pixmap;  // set when ready
    };
    using Requester = LocalImageRequester;

    static LocalImageCache& shared();
    explicit LocalImageCache(Options options = {}, QObject* parent = nullptr);
    ~LocalImageCache() override;

    static std::string keyName(int maxPixelSize, const std::string& path);

    // The preview of `path` at most `maxPixelSize` pixels on its longer side: ready from the
    // cache; loading while its decode is queued or running (one decode per key, however often
    // asked; asking again moves it to the front); unavailable when there is no regular file at
    // `path` or this version of it cannot be decoded.
    Lookup image(const std::string& path, int maxPixelSize, Requester requester = {});

    // Drops the owner's waiting requests whose tag `wanted` refuses; a decode that waits for no
    // one any more is taken off the queue, or stopped when it has started.
    void retainRequests(const QObject* owner, const std::function<bool(int tag)>& wanted);
    void cancelRequests(const QObject* owner);

    int count() const { return static_cast<int>(entries_.size()); }
    std::int64_t totalCost() const { return totalCost_; }
    // Whether an entry of that name is held (whatever version of the file it shows).
    bool contains(int maxPixelSize, const std::string& path) const;
    // The cost recorded for an entry, or nullopt.
    std::optional<std::int64_t> cost(int maxPixelSize, const std::string& path) const;
    bool isLoading(int maxPixelSize, const std::string& path) const;
    // Requests queued and not started.
    std::size_t queuedRequests() const;
    // Decodes asked for and not delivered yet (queued or running).
    std::size_t pendingDecodes() const { return pending_.size(); }
    // Drops every entry and every remembered failure (decodes under way still arrive).
    void clear();

    // The picture at `path` as it is at `stamp`, at most `maxPixelSize` on its longer side;
    // a null image when it cannot be opened, is no longer that version, cannot be decoded or
    // `stop` came first.
    static QImage decode(const std::string& path, int maxPixelSize, const LocalFileStamp& stamp,
                         std::stop_token stop = {});

signals:
    void imageArrived(QObject* owner, int tag);

private:
    struct Entry {
        std::string name;
        LocalFileStamp stamp;
        QPixmap pixmap;
        std::int64_t cost = 0;
    };
    struct Pending {
        std::vector<Requester> waiters;
        bool anonymous = false;  // asked without an owner: never dropped
    };
    struct Job {
        std::string name;
        std::string path;
        int maxPixelSize = 0;
        LocalFileStamp stamp;
    };

    void enqueue(Job job);
    void drain();
    void deliver(const Job& job, QImage image, bool stopped);
    void insert(Entry entry);
    void erase(const std::string& name);
    void watchOwner(QObject* owner);
    void prune(const QObject* owner, const std::function<bool(int tag)>& wanted);

    Options options_;
    // Main thread.
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> entries_;
    std::int64_t totalCost_ = 0;
    std::unordered_map<std::string, LocalFileStamp> failures_;
    std::unordered_map<std::string, Pending> pending_;
    std::unordered_set<const QObject*> owners_;
    // Shared with the decoding threads.
    mutable std::mutex queueMutex_;
    std::deque<Job> queue_;  // newest at the back
    std::unordered_map<std::string, std::stop_source> running_;  // started decodes, by name
    int activeDecoders_ = 0;
    QThreadPool pool_;
};

}  // namespace corvane::ui
