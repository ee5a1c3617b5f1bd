#pragma once
// A database Corvane did not make, as its owner's program would read it, copied into a private
// folder of the reading without writing to where it lies; SQLite reads the copy alone, so nothing
// swapped in where the database lies after it was looked at is ever read.
//
// Each file is reached inside the Mac root (links resolve there), looked at before it is opened
// (inroot::openRegular: a FIFO or a device is never opened), and copied from that descriptor; a
// log or journal that is not the database owner's is no part of it and is not copied (the copies
// are handed to a shell run as that owner): one that holds changes leaves the database read
// without them (logLeftOut, otherOwner):
//   - a write-ahead log: its header and the frames SQLite itself would replay, up to the last
//     commit frame before the first frame whose salts or checksum do not continue the chain
//     (a hole ends the chain), within the size the log had when opened: a log extended meanwhile
//     is not followed;
//   - a rollback journal whose header says it is one, only for a reading under our file layer
//     (`journals`): its playback writes the copy alone, and the layer never opens the
//     super-journal it may name. Without the layer no journal is handed to SQLite;
//   - then the database, up to the size it had when opened.
// A log before its database: a checkpoint during the copy writes into the database only pages the
// copied log holds. A log that changed meanwhile is copied again (a few times at most). Holes stay
// holes in every copy, so a copy never takes more room than what it was copied from holds.
//
// The copies of one reading are bounded (BrowserCopyBudget): a log or journal that would pass the
// bound is left out, and the database is read as its file holds it (what was committed without
// the log); a database that would pass it is not read.
//
// Any thread; a stop request ends a copy between two chunks.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/PrivacyRecords.h"

namespace corvane {

// A private folder for the copies one shell reads, removed with the object (by descriptor, links
// never followed). It lies in a folder of the process's own (mode 0711: its folders can be
// entered by name, not listed, and none of them renamed by anyone else), so that a shell run as
// the databases' owner reaches its own folder by path once it was handed over, and nothing else.
// That folder ("corvane-readings-XXXXXX" in the temporary folder) is locked (flock) while the
// process lives; a process killed while it read leaves it unlocked, and the next process of the
// same user removes it before its first reading (removeAbandoned), copies and all.
// Move-only; any thread.
class BrowserReadingFolder {
public:
    // A new folder (mode 0700 of the process's user); nothing when none can be made.
    static std::optional<BrowserReadingFolder> make();
    // Where the folders are made (empty before the first one).
    static std::string parent();
    // Removes the folders of readings of this user whose process ended (not locked), by
    // descriptor, no link followed; the number removed. Done once by the first make().
    static std::size_t removeAbandoned();

    BrowserReadingFolder(BrowserReadingFolder&& other) noexcept;
    BrowserReadingFolder& operator=(BrowserReadingFolder&& other) noexcept;
    BrowserReadingFolder(const BrowserReadingFolder&) = delete;
    BrowserReadingFolder& operator=(const BrowserReadingFolder&) = delete;
    ~BrowserReadingFolder();

    const std::string& path() const noexcept { return path_; }
    int descriptor() const noexcept { return descriptor_.get(); }

    // The folder and every file in it given to `uid`:`gid`, once the copies are made and before
    // the shell starts: nothing is written in it by this process afterwards. False when a change
    // of owner failed.
    bool handOver(std::uint32_t uid, std::uint32_t gid) const;

private:
    BrowserReadingFolder(std::string path, std::string name, fsx::FD parent, fsx::FD descriptor)
        : path_(std::move(path)), name_(std::move(name)), parent_(std::move(parent)), descriptor_(std::move(descriptor)) {}
    void remove() noexcept;

    std::string path_;
    std::string name_;
    fsx::FD parent_;
    fsx::FD descriptor_;
};

// How much the copies of one reading may take: at most `limit` bytes in all, and never so much
// that the file system of the folder keeps less than `reserve` bytes free. Not thread-safe.
class BrowserCopyBudget {
public:
    static constexpr std::int64_t kLimit = std::int64_t{2} << 30;
    static constexpr std::int64_t kReserve = std::int64_t{256} << 20;

    explicit BrowserCopyBudget(std::int64_t limit = kLimit, std::int64_t reserve = kReserve)
        : left_(limit), reserve_(reserve) {}

    // Takes `bytes` about to be written in `folder`; false (nothing taken) when they would pass
    // the limit or the reserve.
    bool take(int folder, std::int64_t bytes);
    // Bytes taken for a copy that was removed.
    void giveBack(std::int64_t bytes) { left_ += bytes; }
    std::int64_t reserve() const noexcept { return reserve_; }

    // The last refusal of take(): noRoom (with the free bytes a copy of `bytes` needs and those
    // there were) or limit; nothing before any.
    struct Refusal {
        BrowserReadProblem problem = BrowserReadProblem::limit;
        std::int64_t roomNeeded = 0;
        std::int64_t roomFree = 0;
    };
    const std::optional<Refusal>& lastRefusal() const noexcept { return refusal_; }
    void clearRefusal() noexcept { refusal_.reset(); }

    // Tests: the free bytes of the folder's file system as this budget reads them; empty: fstatvfs.
    using FreeSpace = std::function<std::optional<std::int64_t>(int folder)>;
    void setFreeSpace(FreeSpace freeSpace) { freeSpace_ = std::move(freeSpace); }
    // The free bytes of the folder's file system as take() reads them; nothing when unknown.
    std::optional<std::int64_t> freeSpace(int folder) const;

private:
    std::int64_t left_;
    std::int64_t reserve_;
    std::optional<Refusal> refusal_;
    FreeSpace freeSpace_;
};

struct BrowserDatabaseSnapshot {
    std::string name;          // the copy's name in its folder
    std::uint32_t owner = 0;   // the database file's owner and group: whose content it is
    std::uint32_t group = 0;
    bool withoutLog = false;   // its log or journal left out over the bound

    // The folder that takes the copies of a database of `owner`; nullptr when there is none.
    using FolderFor = std::function<const BrowserReadingFolder*(std::uint32_t owner)>;

    // Why a database was not copied: absent (nothing there to read: ENOENT, ENOTDIR), or the
    // problem, with the room a copy needs where room is what it lacked, and for notKnown (whether
    // it is there could not be told) the errno that stopped the lookup.
    struct Failure {
        bool absent = false;
        BrowserReadProblem problem = BrowserReadProblem::failed;
        std::int64_t roomNeeded = 0;
        std::int64_t roomFree = 0;
        int errnoValue = 0;
    };
    // What was left out beside a copy that was made: its log or journal (one over the bound, or
    // one that could not be looked at), and why.
    std::optional<Failure> logLeftOut;

    // The database at `path` copied as `name` into the folder `folderFor` gives for its owner;
    // nullopt when it is not a regular file that can be opened and copied within `budget`, or a
    // stop was asked, with the reason in `failure` when given.
    static std::optional<BrowserDatabaseSnapshot> take(const MacRoot& root, const std::string& path,
                                                       const FolderFor& folderFor, const std::string& name,
                                                       bool journals, BrowserCopyBudget& budget,
                                                       std::stop_token stop = {}, Failure* failure = nullptr);

    // The bytes of the write-ahead log open on `log` (of `size` bytes) that SQLite would replay:
    // its header and frames up to the last valid commit frame; 0 when it holds none.
    static std::int64_t replayedLogBytes(int log, std::int64_t size);
};

}  // namespace corvane
