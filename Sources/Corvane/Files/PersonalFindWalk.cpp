// The walk keeps one open folder per level. A folder's entries are read whole (names in one
// buffer, with their inode numbers and directory-entry types), put in find's order, then visited
// one by one; a folder to enter becomes the next level. Each visited entry is one candidate of
// the expression: its name and path are at hand, its type comes from the directory entry (or the
// status read that find's traversal makes of folders and unknown types), its size from a status
// read made only when -size asks.

#include "Corvane/Files/PersonalFindWalk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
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

struct FindWalkFolder {
    DIR* stream = nullptr;
    std::size_t pathLength = 0;
    int depth = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string names;
    std::vector<FindWalkEntry> entries;
    std::size_t next = 0;

    int fd() const { return ::dirfd(stream); }
};

class FindWalkRun;

// One entry as the expression sees it, its status read at most once.
class FindWalkCandidate final : public PersonalFindCandidate {
public:
    FindWalkCandidate(FindWalkRun& run, int directoryFD, const char* statusName, const std::string& name,
                      const std::string& path, char type)
        : run_(run), directoryFD_(directoryFD), statusName_(statusName), name_(name), path_(path), type_(type) {}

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
    FindWalkRun& run_;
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
    struct statx record_ {};
};

class FindWalkRun {
public:
    FindWalkRun(const OwnedScanProcess::Configuration& configuration, const PersonalFindExpression& expression,
                std::stop_token stop, Clock now, std::vector<std::optional<LocalFileStatus::Status>>* printedStatuses)
        : printedStatuses_(printedStatuses),
          expression_(expression),
          stop_(std::move(stop)),
          now_(std::move(now)),
          deadline_(now_() + configuration.clamped().timeout),
          outputCap_(static_cast<std::size_t>(configuration.clamped().maximumOutputBytes)) {}

    ~FindWalkRun() {
        for (auto& folder : folders_) ::closedir(folder.stream);
    }
    FindWalkRun(const FindWalkRun&) = delete;
    FindWalkRun& operator=(const FindWalkRun&) = delete;

    OwnedScanProcess::Result walk(const std::string& start) {
        visitStart(start);
        while (!folders_.empty() && !ended()) {
            FindWalkFolder& folder = folders_.back();
            if (folder.next >= folder.entries.size()) {
                ::closedir(folder.stream);
                folders_.pop_back();
                continue;
            }
            if (++visits_ % kFindLimitCheckInterval == 0 && !withinLimits()) break;
            visitEntry(folder, folder.entries[folder.next++]);
        }

        OwnedScanProcess::Result result;
        result.launched = true;
        result.terminationConfirmed = true;
        result.stdoutComplete = true;
        result.output = std::move(output_);
        result.timedOut = timedOut_;
        result.cancelled = cancelled_;
        result.outputLimitExceeded = outputLimitExceeded_;
        result.exitStatus = ended() ? SIGTERM : (failed_ ? 1 : 0);
        return result;
    }

    void print(const std::string& path, const FindWalkCandidate& candidate) {
        if (outputLimitExceeded_) return;
        if (printedStatuses_ != nullptr) printedStatuses_->push_back(candidate.status());
        const std::size_t room = outputCap_ - std::min(outputCap_, output_.size());
        if (path.size() + 1 <= room) {
            output_.append(path.data(), path.size() + 1);  // with its NUL
            return;
        }
        output_.append(path.data(), std::min(room, path.size() + 1));
        outputLimitExceeded_ = true;
    }
    void fail() noexcept { failed_ = true; }

private:
    bool ended() const noexcept { return timedOut_ || cancelled_ || outputLimitExceeded_; }

    bool withinLimits() {
        if (stop_.stop_requested()) cancelled_ = true;
        else if (!(now_() < deadline_)) timedOut_ = true;
        return !ended();
    }

    void visitStart(const std::string& start) {
        // find's -name sees the last component of the start point, trailing slashes removed.
        std::size_t end = start.size();
        while (end > 1 && start[end - 1] == '/') --end;
        const std::size_t slash = end == 1 ? std::string::npos : start.rfind('/', end - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        const std::string name = start.substr(begin, end - begin);
        path_ = start;
        FindWalkCandidate candidate(*this, AT_FDCWD, start.c_str(), name, path_, 0);
        if (!candidate.readStatus()) return;  // find reports the start point and ends with 1
        const bool pruned = expression_.minimumDepth() <= 0 && expression_.evaluate(candidate);
        if (pruned || candidate.type() != 'd' || expression_.maximumDepth() <= 0) return;
        enter(AT_FDCWD, start.c_str(), 0, candidate);
    }

    void visitEntry(FindWalkFolder& folder, const FindWalkEntry& entry) {
        name_.assign(folder.names, entry.nameOffset, entry.nameLength);
        path_.resize(folder.pathLength);
        if (path_.empty() || path_.back() != '/') path_.push_back('/');
        path_.append(name_);
        const int depth = folder.depth + 1;
        const int folderFD = folder.fd();
        FindWalkCandidate candidate(*this, folderFD, name_.c_str(), name_, path_,
                                    findTypeOfDirectoryEntry(entry.type));
        // find's traversal reads the status of every folder (and of every entry of unknown type)
        // before the expression sees it; a folder it cannot read is reported and not entered.
        const bool folderLike = entry.type == DT_DIR || entry.type == DT_UNKNOWN;
        const bool statusOK = !folderLike || candidate.readStatus();
        const bool pruned = depth >= expression_.minimumDepth() && expression_.evaluate(candidate);
        if (!statusOK || pruned || depth >= expression_.maximumDepth() || candidate.type() != 'd') return;
        for (const auto& ancestor : folders_) {
            if (ancestor.device == candidate.device() && ancestor.inode == candidate.inode()) {
                failed_ = true;  // a folder inside itself (a bind mount): find reports the loop
                return;
            }
        }
        enter(folderFD, name_.c_str(), depth, candidate);  // `folder` is not used after this
    }

    // Opens a folder and reads its entries in find's order; a folder that cannot be opened or
    // read is reported (the entries read before an error are still visited).
    void enter(int parentFD, const char* name, int depth, const FindWalkCandidate& candidate) {
        if (!withinLimits()) return;
        const int fd = ::openat(parentFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            failed_ = true;
            return;
        }
        DIR* stream = ::fdopendir(fd);
        if (stream == nullptr) {
            ::close(fd);
            failed_ = true;
            return;
        }
        FindWalkFolder folder;
        folder.stream = stream;
        folder.pathLength = path_.size();
        folder.depth = depth;
        folder.device = candidate.device();
        folder.inode = candidate.inode();
        std::size_t batchStart = 0;
        std::optional<bool> sortsByInode;
        const auto sortBatch = [&] {
            const std::size_t count = folder.entries.size() - batchStart;
            if (count > kFindInodeSortThreshold) {
                if (!sortsByInode) sortsByInode = folderSortsByInode(fd);
                if (*sortsByInode) {
                    std::stable_sort(folder.entries.begin() + static_cast<std::ptrdiff_t>(batchStart), folder.entries.end(),
                                     [](const FindWalkEntry& a, const FindWalkEntry& b) { return a.inode < b.inode; });
                }
            }
            batchStart = folder.entries.size();
        };
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (entry == nullptr) {
                if (errno != 0) failed_ = true;
                break;
            }
            const char* entryName = entry->d_name;
            if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0'))) continue;
            const std::size_t length = std::strlen(entryName);
            folder.entries.push_back({entry->d_ino, static_cast<std::uint32_t>(folder.names.size()),
                                      static_cast<std::uint32_t>(length), entry->d_type});
            folder.names.append(entryName, length);
            if (folder.entries.size() - batchStart == kFindReadBatch) sortBatch();
        }
        sortBatch();
        folders_.push_back(std::move(folder));
    }

    std::vector<std::optional<LocalFileStatus::Status>>* printedStatuses_;
    const PersonalFindExpression& expression_;
    std::stop_token stop_;
    Clock now_;
    double deadline_;
    std::size_t outputCap_;
    std::vector<FindWalkFolder> folders_;
    std::string output_;
    std::string path_;
    std::string name_;
    unsigned visits_ = 0;
    bool failed_ = false;
    bool timedOut_ = false;
    bool cancelled_ = false;
    bool outputLimitExceeded_ = false;
};

void FindWalkCandidate::print0() { run_.print(path_, *this); }

bool FindWalkCandidate::readStatus() {
    if (statusTried_) return statusRead_;
    statusTried_ = true;
    // All that LocalFileStatus reads: a printed file's status goes on to its acceptance.
    if (::statx(directoryFD_, statusName_, LocalFileStatus::kStatxFlags, LocalFileStatus::kStatxMask, &record_) != 0) {
        run_.fail();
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
    FindWalkRun walk(configuration, *expression, scope == StopScope::whileRunning ? stop : std::stop_token{}, clock,
                     printedStatuses);
    return walk.walk(arguments.front());
}

}  // namespace corvane::PersonalFindWalk
