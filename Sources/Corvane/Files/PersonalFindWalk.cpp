// The walk keeps one open folder per level. A folder's entries are read whole (getdents64 into
// one buffer of names, with their inode numbers and directory-entry types), put in find's order,
// then visited one by one; a folder to enter becomes the next level. A large folder's later
// entries go to helpers in pieces; the folder stays open until its walker has appended them.
// Each visited entry is one candidate of the expression: its name and path are at hand, its type
// comes from the directory entry (or the status read that find's traversal makes of folders and
// unknown types), its size from a status read made only when -size asks.

#include "Corvane/Files/PersonalFindWalk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/PersonalFindExpression.h"

namespace corvane::PersonalFindWalk {

namespace {

constexpr const char* kHostFind = "/usr/bin/find";
// find reads a folder in batches of up to 100,000 entries and sorts a batch of more than 10,000
// by inode number, except on file systems where that gains nothing.
constexpr std::size_t kFindReadBatch = 100000;
constexpr std::size_t kFindInodeSortThreshold = 10000;
constexpr unsigned kFindLimitCheckInterval = 256;
// Directory entries are read with getdents64 through a buffer of this many 8-byte words.
constexpr std::size_t kFindBufferWords = 8192;

bool folderSortsByInode(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return true;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x01021994UL:  // tmpfs
        case 0x6969UL:      // NFS
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x517BUL:      // SMB
            return false;
        default:
            return true;
    }
}

char findTypeOfMode(mode_t mode) noexcept {
    switch (mode & S_IFMT) {
        case S_IFREG: return 'f';
        case S_IFDIR: return 'd';
        case S_IFLNK: return 'l';
        case S_IFBLK: return 'b';
        case S_IFCHR: return 'c';
        case S_IFIFO: return 'p';
        case S_IFSOCK: return 's';
        default: return 0;
    }
}

char findTypeOfDirectoryEntry(unsigned char type) noexcept {
    switch (type) {
        case DT_REG: return 'f';
        case DT_DIR: return 'd';
        case DT_LNK: return 'l';
        case DT_BLK: return 'b';
        case DT_CHR: return 'c';
        case DT_FIFO: return 'p';
        case DT_SOCK: return 's';
        default: return 0;
    }
}

struct FindWalkEntry {
    std::uint64_t inode = 0;
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    unsigned char type = DT_UNKNOWN;
};

// A folder's entries, read whole and put in find's order; shared with the walkers of its pieces.
struct FindWalkListing {
    std::string names;
    std::vector<FindWalkEntry> entries;
    std::vector<std::uint32_t> weightBefore;  // the entries' weight before each one (and in all, last)
};

// What every walker of one run shares.
struct FindWalkLimits {
    const PersonalFindExpression& expression;
    std::stop_token stop;
    const Clock& now;
    double deadline = 0;
    std::size_t outputCap = 0;
    bool keepsStatuses = false;
    bool splitsLargeFolders = false;
};

// What one walker printed and what ended it.
struct FindWalkOutput {
    std::string output;
    std::vector<std::optional<LocalFileStatus::Status>> statuses;
    bool failed = false;
    bool timedOut = false;
    bool cancelled = false;
    bool outputLimitExceeded = false;

    bool ended() const noexcept { return timedOut || cancelled || outputLimitExceeded; }
};

// A run of a folder's entries walked by a helper beside the folder's own walker, which appends
// its output in order once it reaches it.
struct FindWalkPiece {
    std::size_t begin = 0;
    std::size_t end = 0;
    FindWalkOutput result;
    std::exception_ptr error;
    std::jthread helper;  // none when no thread could be had: the folder's walker walks it then
};

// A folder split into pieces, as the walkers of its pieces see it: its descriptor (open until
// they are done), its path, and its ancestors' (device, inode) with its own, for find's loop check.
struct FindWalkPlace {
    int fd = -1;
    std::string path;
    int depth = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::shared_ptr<const FindWalkListing> listing;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ancestors;
};

struct FindWalkFolder {
    int fd = -1;
    bool ownsFD = true;
    std::size_t pathLength = 0;
    int depth = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::shared_ptr<const FindWalkListing> listing;
    std::size_t next = 0;
    std::size_t end = 0;  // the entries from `end` on are in `pieces`
    std::vector<std::unique_ptr<FindWalkPiece>> pieces;
    std::stop_source abandon{std::nostopstate};  // ends the pieces when the walk ends first
};

// The work still ahead in a folder is guessed from its entries: a folder to enter weighs as much
// as several file status reads (its own status, opening, reading and closing it, what lies below);
// a piece is worth a helper from about this much on.
constexpr std::uint32_t kFindFolderWeight = 8;
constexpr std::uint32_t kFindPieceWeight = 512;
// How often (entries visited) a walker looks for a processor no walker uses.
constexpr unsigned kFindHelperCheckInterval = 32;

std::size_t findWalkProcessors() {
    static const std::size_t count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<std::size_t>(CPU_COUNT(&set));
        return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    }();
    return count;
}

// The walks of the process and their helpers: a walker hands work to a helper only while they
// are fewer than the processors, so helpers fill processors that seeds ending early left idle.
std::atomic<std::size_t> findWalkersRunning{0};

std::size_t takeFindWalkHelpers(std::size_t wanted) {
    const std::size_t limit = findWalkProcessors();
    std::size_t running = findWalkersRunning.load(std::memory_order_relaxed);
    for (;;) {
        const std::size_t granted = std::min(wanted, limit - std::min(limit, running));
        if (granted == 0) return 0;
        if (findWalkersRunning.compare_exchange_weak(running, running + granted, std::memory_order_relaxed))
            return granted;
    }
}

void endFindWalker() { findWalkersRunning.fetch_sub(1, std::memory_order_relaxed); }

class FindWalker;

// One entry as the expression sees it, its status read at most once.
class FindWalkCandidate final : public PersonalFindCandidate {
public:
    FindWalkCandidate(FindWalker& walker, int directoryFD, const char* statusName, const std::string& name,
                      const std::string& path, char type)
        : walker_(walker), directoryFD_(directoryFD), statusName_(statusName), name_(name), path_(path), type_(type) {}

    const std::string& name() override { return name_; }
    const std::string& path() override { return path_; }
    char type() override {
        if (type_ == 0 && !statusTried_) readStatus();
        return type_;
    }
    std::optional<std::int64_t> size() override {
        if (!statusTried_) readStatus();
        if (!statusRead_) return std::nullopt;
        return size_;
    }
    void print0() override;

    // The status find's traversal reads (folders, unknown types, the start point): false when it
    // cannot be read, which find reports.
    bool readStatus();
    bool statusRead() const noexcept { return statusRead_; }
    std::uint64_t device() const noexcept { return device_; }
    std::uint64_t inode() const noexcept { return inode_; }
    // The status read, as LocalFileStatus::read gives it; nullopt when none was read.
    std::optional<LocalFileStatus::Status> status() const {
        return statusRead_ ? LocalFileStatus::fromStatx(record_, path_) : std::nullopt;
    }

private:
    FindWalker& walker_;
    int directoryFD_;
    const char* statusName_;
    const std::string& name_;
    const std::string& path_;
    char type_;
    bool statusTried_ = false;
    bool statusRead_ = false;
    std::int64_t size_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    struct statx record_;  // written by statx before any read
};

// Walks depth-first from a start point, or through a range of one folder's entries (a piece),
// printing into its own output.
class FindWalker {
public:
    FindWalker(const FindWalkLimits& limits, FindWalkOutput& out, std::stop_token abandon = {})
        : limits_(limits), out_(out), abandon_(std::move(abandon)) {}

    ~FindWalker() {
        while (!folders_.empty()) leave();
    }
    FindWalker(const FindWalker&) = delete;
    FindWalker& operator=(const FindWalker&) = delete;

    void walkStart(const std::string& start) {
        // find's -name sees the last component of the start point, trailing slashes removed.
        std::size_t end = start.size();
        while (end > 1 && start[end - 1] == '/') --end;
        const std::size_t slash = end == 1 ? std::string::npos : start.rfind('/', end - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        const std::string name = start.substr(begin, end - begin);
        path_ = start;
        FindWalkCandidate candidate(*this, AT_FDCWD, start.c_str(), name, path_, 0);
        if (!candidate.readStatus()) return;  // find reports the start point and ends with 1
        const bool pruned = limits_.expression.minimumDepth() <= 0 && limits_.expression.evaluate(candidate);
        if (pruned || candidate.type() != 'd' || limits_.expression.maximumDepth() <= 0) return;
        enter(AT_FDCWD, start.c_str(), 0, candidate);
        walkFolders();
    }

    // The entries [begin, end) of the folder at `place`.
    void walkPiece(const FindWalkPlace& place, std::size_t begin, std::size_t end) {
        ancestors_ = place.ancestors;
        path_ = place.path;
        FindWalkFolder bottom;
        bottom.fd = place.fd;
        bottom.ownsFD = false;
        bottom.pathLength = place.path.size();
        bottom.depth = place.depth;
        bottom.device = place.device;
        bottom.inode = place.inode;
        bottom.listing = place.listing;
        bottom.next = begin;
        bottom.end = end;
        folders_.push_back(std::move(bottom));
        walkFolders();
    }

    void print(const std::string& path, const FindWalkCandidate& candidate) {
        if (out_.outputLimitExceeded) return;
        if (limits_.keepsStatuses) out_.statuses.push_back(candidate.status());
        const std::size_t room = limits_.outputCap - std::min(limits_.outputCap, out_.output.size());
        if (path.size() + 1 <= room) {
            out_.output.append(path.data(), path.size() + 1);  // with its NUL
            return;
        }
        out_.output.append(path.data(), std::min(room, path.size() + 1));
        out_.outputLimitExceeded = true;
    }
    void fail() noexcept { out_.failed = true; }

private:
    bool withinLimits() {
        if (limits_.stop.stop_requested() || abandon_.stop_requested()) out_.cancelled = true;
        else if (!(limits_.now() < limits_.deadline)) out_.timedOut = true;
        return !out_.ended();
    }

    void walkFolders() {
        while (!folders_.empty() && !out_.ended()) {
            FindWalkFolder& folder = folders_.back();
            if (folder.next >= folder.end) {
                if (!folder.pieces.empty()) appendPieces(folder);
                if (!out_.ended()) leave();
                continue;
            }
            ++visits_;
            if (visits_ % kFindLimitCheckInterval == 0 && !withinLimits()) break;
            if (visits_ % kFindHelperCheckInterval == 0) {
                shareWork();
                if (folder.next >= folder.end) continue;  // all that was left went to helpers
            }
            const FindWalkEntry& entry = folder.listing->entries[folder.next++];
            visitEntry(folder, entry);
        }
    }

    // Closes the innermost folder, once the helpers walking its pieces are done.
    void leave() {
        FindWalkFolder& folder = folders_.back();
        if (!folder.pieces.empty()) {
            folder.abandon.request_stop();
            folder.pieces.clear();  // joins the helpers
        }
        if (folder.ownsFD) ::close(folder.fd);
        folders_.pop_back();
    }

    void visitEntry(FindWalkFolder& folder, const FindWalkEntry& entry) {
        name_.assign(folder.listing->names, entry.nameOffset, entry.nameLength);
        path_.resize(folder.pathLength);
        if (path_.empty() || path_.back() != '/') path_.push_back('/');
        path_.append(name_);
        const int depth = folder.depth + 1;
        const int folderFD = folder.fd;
        FindWalkCandidate candidate(*this, folderFD, name_.c_str(), name_, path_, findTypeOfDirectoryEntry(entry.type));
        // find's traversal reads the status of every folder (and of every entry of unknown type)
        // before the expression sees it; a folder it cannot read is reported and not entered.
        const bool folderLike = entry.type == DT_DIR || entry.type == DT_UNKNOWN;
        const bool statusOK = !folderLike || candidate.readStatus();
        const bool pruned = depth >= limits_.expression.minimumDepth() && limits_.expression.evaluate(candidate);
        if (!statusOK || pruned || depth >= limits_.expression.maximumDepth() || candidate.type() != 'd') return;
        const auto sameFolder = [&candidate](std::uint64_t device, std::uint64_t inode) {
            return device == candidate.device() && inode == candidate.inode();
        };
        const bool loops =
            std::any_of(folders_.begin(), folders_.end(),
                        [&](const FindWalkFolder& ancestor) { return sameFolder(ancestor.device, ancestor.inode); }) ||
            std::any_of(ancestors_.begin(), ancestors_.end(),
                        [&](const auto& ancestor) { return sameFolder(ancestor.first, ancestor.second); });
        if (loops) {
            out_.failed = true;  // a folder inside itself (a bind mount): find reports the loop
            return;
        }
        enter(folderFD, name_.c_str(), depth, candidate);  // `folder` is not used after this
    }

    // Opens a folder and reads its entries in find's order; a folder that cannot be opened or
    // read is reported (the entries read before an error are still visited).
    void enter(int parentFD, const char* name, int depth, const FindWalkCandidate& candidate) {
        if (!withinLimits()) return;
        const int fd = ::openat(parentFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            out_.failed = true;
            return;
        }
        auto listing = std::make_shared<FindWalkListing>();
        if (!readListing(fd, depth, *listing)) out_.failed = true;
        FindWalkFolder folder;
        folder.fd = fd;
        folder.pathLength = path_.size();
        folder.depth = depth;
        folder.device = candidate.device();
        folder.inode = candidate.inode();
        folder.end = listing->entries.size();
        folder.listing = std::move(listing);
        folders_.push_back(std::move(folder));
        shareWork();
    }

    // Reads every entry of the open folder `fd`, in find's order; false on a read error.
    bool readListing(int fd, int depth, FindWalkListing& listing) {
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint64_t[]>(kFindBufferWords);
        char* const bytes = reinterpret_cast<char*>(buffer_.get());
        std::size_t batchStart = 0;
        std::optional<bool> sortsByInode;
        auto& entries = listing.entries;
        const auto sortBatch = [&] {
            const std::size_t count = entries.size() - batchStart;
            if (count > kFindInodeSortThreshold) {
                if (!sortsByInode) sortsByInode = folderSortsByInode(fd);
                if (*sortsByInode) {
                    std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(batchStart), entries.end(),
                                     [](const FindWalkEntry& a, const FindWalkEntry& b) { return a.inode < b.inode; });
                }
            }
            batchStart = entries.size();
        };
        bool readAll = true;
        for (;;) {
            const ssize_t count = ::getdents64(fd, bytes, kFindBufferWords * sizeof(std::uint64_t));
            if (count <= 0) {
                // A folder removed while it is read ends like an empty one, as readdir has it.
                readAll = count == 0 || errno == ENOENT;
                break;
            }
            for (ssize_t offset = 0; offset < count;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(bytes + offset);
                offset += entry->d_reclen;
                const char* entryName = entry->d_name;
                if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0')))
                    continue;
                const std::size_t length = std::strlen(entryName);
                entries.push_back({entry->d_ino, static_cast<std::uint32_t>(listing.names.size()),
                                   static_cast<std::uint32_t>(length), entry->d_type});
                listing.names.append(entryName, length);
                if (entries.size() - batchStart == kFindReadBatch) sortBatch();
            }
        }
        sortBatch();
        // Folders below the last level are not entered: one status read each.
        const bool entersFolders = depth + 1 < limits_.expression.maximumDepth();
        listing.weightBefore.reserve(entries.size() + 1);
        std::uint32_t weight = 0;
        for (const auto& entry : entries) {
            listing.weightBefore.push_back(weight);
            weight += entersFolders && (entry.type == DT_DIR || entry.type == DT_UNKNOWN) ? kFindFolderWeight : 1;
        }
        listing.weightBefore.push_back(weight);
        return readAll;
    }

    // While the walkers are fewer than the processors, hands the later entries of the outermost
    // folder with enough work left to helpers, in pieces of about equal weight; this walker keeps
    // the first piece and appends the others' output when it reaches them.
    void shareWork() {
        if (!limits_.splitsLargeFolders ||
            findWalkersRunning.load(std::memory_order_relaxed) >= findWalkProcessors()) {
            return;
        }
        for (std::size_t level = 0; level < folders_.size(); ++level) {
            FindWalkFolder& folder = folders_[level];
            const auto& weightBefore = folder.listing->weightBefore;
            const std::uint32_t left = weightBefore[folder.end] - weightBefore[folder.next];
            if (left < 2 * kFindPieceWeight) continue;
            const std::size_t helpers = takeFindWalkHelpers(left / kFindPieceWeight - 1);
            if (helpers == 0) return;
            const std::size_t pieces = helpers + 1;
            // Bounds at equal shares of the weight left.
            std::vector<std::size_t> bounds = {folder.next};
            for (std::size_t share = 1; share < pieces; ++share) {
                const std::uint32_t target = weightBefore[folder.next] + static_cast<std::uint32_t>(left * share / pieces);
                const auto at = std::upper_bound(weightBefore.begin() + static_cast<std::ptrdiff_t>(bounds.back()) + 1,
                                                 weightBefore.begin() + static_cast<std::ptrdiff_t>(folder.end), target);
                bounds.push_back(static_cast<std::size_t>(at - weightBefore.begin()) - 1);
            }
            bounds.push_back(folder.end);
            const auto place = std::make_shared<const FindWalkPlace>(placeOf(level));
            if (!folder.abandon.stop_possible()) folder.abandon = std::stop_source();
            std::vector<std::unique_ptr<FindWalkPiece>> handed;
            std::size_t unused = helpers;
            for (std::size_t piece = 1; piece + 1 < bounds.size(); ++piece) {
                if (bounds[piece] >= bounds[piece + 1]) continue;
                auto one = std::make_unique<FindWalkPiece>();
                one->begin = bounds[piece];
                one->end = bounds[piece + 1];
                FindWalkPiece* target = one.get();
                try {
                    one->helper = std::jthread([&limits = limits_, target, place, token = folder.abandon.get_token()] {
                        walkPieceInto(limits, *target, *place, token);
                        endFindWalker();
                    });
                    --unused;
                } catch (const std::system_error&) {
                }
                handed.push_back(std::move(one));
            }
            for (; unused > 0; --unused) endFindWalker();
            if (handed.empty()) return;
            folder.end = handed.front()->begin;
            // Pieces handed earlier lie after these.
            folder.pieces.insert(folder.pieces.begin(), std::make_move_iterator(handed.begin()),
                                 std::make_move_iterator(handed.end()));
            return;
        }
    }

    static void walkPieceInto(const FindWalkLimits& limits, FindWalkPiece& piece, const FindWalkPlace& place,
                              std::stop_token abandon) {
        try {
            FindWalker walker(limits, piece.result, std::move(abandon));
            walker.walkPiece(place, piece.begin, piece.end);
        } catch (...) {
            piece.error = std::current_exception();
        }
    }

    // This walker's folder at `level` as its pieces' walkers see it.
    FindWalkPlace placeOf(std::size_t level) const {
        const FindWalkFolder& folder = folders_[level];
        FindWalkPlace place;
        place.fd = folder.fd;
        place.path = path_.substr(0, folder.pathLength);
        place.depth = folder.depth;
        place.device = folder.device;
        place.inode = folder.inode;
        place.listing = folder.listing;
        for (std::size_t above = 0; above <= level; ++above)
            place.ancestors.emplace_back(folders_[above].device, folders_[above].inode);
        place.ancestors.insert(place.ancestors.end(), ancestors_.begin(), ancestors_.end());
        return place;
    }

    // Appends the pieces of `folder` in order, as if this walker had walked them.
    void appendPieces(FindWalkFolder& folder) {
        std::optional<FindWalkPlace> place;
        for (auto& piece : folder.pieces) {
            if (out_.ended()) break;
            if (piece->helper.joinable()) {
                piece->helper.join();
            } else {
                if (!place) place = placeOf(folders_.size() - 1);
                walkPieceInto(limits_, *piece, *place, abandon_);
            }
            if (piece->error) std::rethrow_exception(piece->error);
            append(piece->result);
        }
    }

    // `piece` after this walker's output, within the output cap as print() keeps it.
    void append(const FindWalkOutput& piece) {
        out_.failed = out_.failed || piece.failed;
        if (!out_.outputLimitExceeded) {
            const std::size_t room = limits_.outputCap - std::min(limits_.outputCap, out_.output.size());
            if (piece.output.size() <= room) {
                out_.output += piece.output;
                out_.statuses.insert(out_.statuses.end(), piece.statuses.begin(), piece.statuses.end());
            } else {
                // Every record that starts within the room is printed (the last one cut short).
                std::size_t records = 0;
                for (std::size_t start = 0; start <= room && start < piece.output.size(); ++records) {
                    const std::size_t nul = piece.output.find('\0', start);
                    if (nul == std::string::npos) {
                        ++records;
                        break;
                    }
                    start = nul + 1;
                }
                out_.output.append(piece.output, 0, room);
                if (limits_.keepsStatuses) {
                    out_.statuses.insert(out_.statuses.end(), piece.statuses.begin(),
                                         piece.statuses.begin() +
                                             static_cast<std::ptrdiff_t>(std::min(records, piece.statuses.size())));
                }
                out_.outputLimitExceeded = true;
            }
        }
        out_.timedOut = out_.timedOut || piece.timedOut;
        out_.cancelled = out_.cancelled || piece.cancelled;
        out_.outputLimitExceeded = out_.outputLimitExceeded || piece.outputLimitExceeded;
    }

    const FindWalkLimits& limits_;
    FindWalkOutput& out_;
    std::stop_token abandon_;
    // The folders above a piece's folder, for find's loop check.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ancestors_;
    std::vector<FindWalkFolder> folders_;
    std::unique_ptr<std::uint64_t[]> buffer_;
    std::string path_;
    std::string name_;
    unsigned visits_ = 0;
};

void FindWalkCandidate::print0() { walker_.print(path_, *this); }

bool FindWalkCandidate::readStatus() {
    if (statusTried_) return statusRead_;
    statusTried_ = true;
    // All that LocalFileStatus reads: a printed file's status goes on to its acceptance.
    if (::statx(directoryFD_, statusName_, LocalFileStatus::kStatxFlags, LocalFileStatus::kStatxMask, &record_) != 0) {
        walker_.fail();
        return false;
    }
    statusRead_ = true;
    type_ = findTypeOfMode(record_.stx_mode);
    size_ = static_cast<std::int64_t>(record_.stx_size);
    device_ = (static_cast<std::uint64_t>(record_.stx_dev_major) << 32) | record_.stx_dev_minor;
    inode_ = record_.stx_ino;
    return true;
}

// The expression of a run's arguments (after the start path), null when it does not compile.
// The last few are kept: a search runs one expression over up to 256 seeds, and compiling it
// costs more than walking a small seed.
std::shared_ptr<const PersonalFindExpression> compiledFindExpression(const std::vector<std::string>& arguments) {
    using Compiled = std::pair<std::vector<std::string>, std::shared_ptr<const PersonalFindExpression>>;
    constexpr std::size_t kKeptExpressions = 8;
    static std::mutex mutex;
    static std::deque<Compiled> kept;  // the most recent first
    const auto sameArguments = [&](const Compiled& one) {
        return std::equal(one.first.begin(), one.first.end(), arguments.begin() + 1, arguments.end());
    };
    {
        std::lock_guard lock(mutex);
        const auto found = std::find_if(kept.begin(), kept.end(), sameArguments);
        if (found != kept.end()) return found->second;
    }
    std::vector<std::string> expressionArguments(arguments.begin() + 1, arguments.end());
    auto expression = PersonalFindExpression::compile(expressionArguments);
    std::shared_ptr<const PersonalFindExpression> compiled =
        expression ? std::make_shared<const PersonalFindExpression>(std::move(*expression)) : nullptr;
    std::lock_guard lock(mutex);
    if (std::find_if(kept.begin(), kept.end(), sameArguments) == kept.end()) {
        kept.emplace_front(std::move(expressionArguments), compiled);
        if (kept.size() > kKeptExpressions) kept.pop_back();
    }
    return compiled;
}

// The expression when the walk answers the run; null otherwise.
std::shared_ptr<const PersonalFindExpression> answeredExpression(const OwnedScanProcess::Configuration& configuration) {
    const auto& arguments = configuration.arguments;
    if (configuration.executable != kHostFind || arguments.empty() || arguments.front().empty() ||
        arguments.front().front() != '/') {
        return nullptr;
    }
    return compiledFindExpression(arguments);
}

}  // namespace

bool answers(const OwnedScanProcess::Configuration& configuration) { return answeredExpression(configuration) != nullptr; }

OwnedScanProcess::Result run(const OwnedScanProcess::Configuration& configuration, std::stop_token stop,
                             StopScope scope, const Clock& now,
                             std::vector<std::optional<LocalFileStatus::Status>>* printedStatuses) {
    OwnedScanProcess::Result result;
    result.terminationConfirmed = true;
    if (stop.stop_requested()) {
        result.cancelled = true;  // as the runner: nothing starts
        return result;
    }
    const auto expression = answeredExpression(configuration);
    if (!expression) return result;
    const auto& arguments = configuration.arguments;
    const Clock clock = now ? now : Clock([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    const OwnedScanProcess::Configuration limited = configuration.clamped();
    const FindWalkLimits limits{*expression,
                                scope == StopScope::whileRunning ? stop : std::stop_token{},
                                clock,
                                clock() + limited.timeout,
                                static_cast<std::size_t>(limited.maximumOutputBytes),
                                printedStatuses != nullptr,
                                !now};
    FindWalkOutput out;
    findWalkersRunning.fetch_add(1, std::memory_order_relaxed);
    try {
        FindWalker walker(limits, out);
        walker.walkStart(arguments.front());
    } catch (...) {
        endFindWalker();
        throw;
    }  // the helpers are done
    endFindWalker();

    result.launched = true;
    result.stdoutComplete = true;
    result.output = std::move(out.output);
    result.timedOut = out.timedOut;
    result.cancelled = out.cancelled;
    result.outputLimitExceeded = out.outputLimitExceeded;
    result.exitStatus = out.ended() ? SIGTERM : (out.failed ? 1 : 0);
    if (printedStatuses != nullptr) {
        printedStatuses->insert(printedStatuses->end(), std::make_move_iterator(out.statuses.begin()),
                                std::make_move_iterator(out.statuses.end()));
    }
    return result;
}

}  // namespace corvane::PersonalFindWalk
