// The root log engine: log roots, the file rules, descriptor operations, the inventory and the
// scan.
//
// Data flow: scan() takes stock of every log of the catalogue that exists on this Mac. For a
// folder log it walks the folder in name order and asks the file rules, by name and
// modification time only, which files a cleanup would truncate (live logs) or remove (rotated
// and dated archives); every chosen file and every folder on the way must pass the ownership,
// mode, flag, link and ACL checks, or the whole log is unsafe. A single-file log is one such
// file. A cleanable log gets a snapshot with a fresh token: the identities of its folder, of
// every folder on the way and of every planned file, which clean() (RootLogEngineClean.cpp)
// demands again before it touches anything.
//
// Invariants: the scan only reads (no file content either); links are never followed; files
// that no rule selects are never examined; limits (30 s and 99,999 entries per log, 99,999
// names per folder, 32 levels, 256 MiB per file) end the log's inventory with an error.

#include "CorvanePrivilegedCore/RootLogEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"
#include "CorvanePrivilegedCore/PrivilegedWorkYield.h"
#include "CorvanePrivilegedCore/RootLogEngineRules.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

using Code = PrivilegedOperationErrorCode;
using Action = PrivilegedLogEngine::Action;

[[noreturn]] void failLogEngine(Code code) { throw PrivilegedOperationError(code); }

// ICU patterns, compiled once; matchers are made per use (patterns are shareable).
const icu::RegexPattern& compiled(const char16_t* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::RegexPattern* pattern = icu::RegexPattern::compile(icu::UnicodeString(source), 0, parseError, status);
    if (U_FAILURE(status) || pattern == nullptr) std::abort();  // constants: cannot failLogEngine
    return *pattern;
}

const icu::RegexPattern& datePattern() {
    static const icu::RegexPattern& pattern = compiled(u"^\\d{4}\\.\\d{2}\\.\\d{2}$");
    return pattern;
}

const icu::RegexPattern& microsoftArchivePattern() {
    static const icu::RegexPattern& pattern = compiled(u"\\.log\\.(?:\\d+|old)(?:\\.gz|\\.bz2)?$");
    return pattern;
}

const icu::RegexPattern& cupsArchivePattern() {
    static const icu::RegexPattern& pattern = compiled(u"^(?:access|error|page)_log\\.\\d+(?:\\.gz|\\.bz2)?$");
    return pattern;
}

bool found(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool result = matcher->find(status);
    return U_SUCCESS(status) && result;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A name seen as a sequence of user-perceived characters (grapheme clusters), as the dated
// archive rule counts them.
struct Characters {
    icu::UnicodeString text;
    std::vector<std::int32_t> boundaries;  // UTF-16 offsets, 0 first, text length last

    explicit Characters(std::string_view name) : text(icu::UnicodeString::fromUTF8(name)) {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator) {  // cannot happen with ICU's own data; code points then
            for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) boundaries.push_back(i);
            boundaries.push_back(text.length());
            return;
        }
        iterator->setText(text);
        for (std::int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next()) {
            boundaries.push_back(at);
        }
    }
    std::size_t count() const { return boundaries.empty() ? 0 : boundaries.size() - 1; }
    // The first `n` characters (the whole text when it has fewer).
    icu::UnicodeString prefix(std::size_t n) const {
        if (n >= count()) return text;
        return icu::UnicodeString(text, 0, boundaries[n]);
    }
    // Whether the text ends with these characters, on a character boundary.
    bool hasSuffix(const icu::UnicodeString& suffix) const {
        if (!text.endsWith(suffix)) return false;
        const std::int32_t start = text.length() - suffix.length();
        return std::find(boundaries.begin(), boundaries.end(), start) != boundaries.end();
    }
};

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool datedArchive(std::string_view name, std::string_view today) {
    if (!endsWith(name, ".asl")) return false;  // cheap refusal of most names
    const Characters characters(name);
    if (!characters.hasSuffix(icu::UnicodeString(u".asl")) || characters.count() < 14) return false;
    const icu::UnicodeString day = characters.prefix(10);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(datePattern().matcher(day, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return false;
    const std::string dayText = toUTF8(day);
    // Code-point order of UTF-8 text: for this format, the order of the dates.
    return dayText != today && dayText < today;
}

}  // namespace

std::string_view toString(PrivilegedLogEngine::Action action) noexcept {
    return action == Action::truncate ? "truncate" : "remove";
}

namespace rootlog {

void checkDirectory(int fd, const PrivilegedLogRoot& root, std::uint64_t device) {
    const fsx::Stat st = fsx::statDescriptor(fd);
    const bool passes = st.isDirectory() && st.device == device && root.owners.count(st.uid) != 0 &&
                        (st.flags & MacFileFlag::kProtectedMask) == 0 && (st.mode & S_IWOTH) == 0 &&
                        ((st.mode & S_IWGRP) == 0 || root.writableGroups.count(st.gid) != 0) &&
                        corvane_directory_has_no_extended_acl(fd);
    if (!passes) failLogEngine(Code::unsafeEntry);
}

void checkFile(const fsx::Stat& st, const PrivilegedLogRoot& root, std::uint64_t device) {
    const bool passes = st.isRegular() && st.device == device && root.owners.count(st.uid) != 0 &&
                        (st.flags & MacFileFlag::kProtectedMask) == 0 && (st.mode & S_IWOTH) == 0 &&
                        ((st.mode & S_IWGRP) == 0 || root.writableGroups.count(st.gid) != 0) && st.linkCount == 1;
    if (!passes) failLogEngine(Code::unsafeEntry);
}

bool allowedACL(int fd, const PrivilegedLogID& id, Action action) {
    if (corvane_file_has_no_extended_acl(fd)) return true;
    return action == Action::remove && (id == PrivilegedLogID::asl() || id == PrivilegedLogID::diagnosticMessages()) &&
           corvane_asl_archive_has_standard_read_acl(fd);
}

std::string logFolder(const PrivilegedLogRoot& root) {
    if (root.id.isDirectory()) return root.path;
    const auto slash = root.path.find_last_of('/');
    if (slash == std::string::npos) return root.path;
    return slash == 0 ? std::string("/") : root.path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string errorText(const std::exception_ptr& exception) {
    const auto error = Error::capture(exception);
    return error ? privilegedErrorText(*error) : std::string("unknown");
}

bool isPOSIXError(const std::exception_ptr& exception, int code) {
    const auto error = Error::capture(exception);
    return error && error->is(kPOSIXErrorDomain, code);
}

}  // namespace rootlog

std::vector<PrivilegedLogRoot> PrivilegedLogRoot::production(const RootAccountLookup& accounts) {
    std::set<std::uint32_t> analytics;
    if (accounts.groupID) {
        if (const auto gid = accounts.groupID("_analyticsusers")) analytics.insert(*gid);
    }
    std::vector<PrivilegedLogRoot> roots;
    for (const auto& id : PrivilegedLogID::allCases()) {
        roots.push_back(PrivilegedLogRoot{id, id.macPath(), {0},
                                          id == PrivilegedLogID::diagnosticReports() ? analytics
                                                                                      : std::set<std::uint32_t>{}});
    }
    return roots;
}

PrivilegedLogEngine::PrivilegedLogEngine(std::vector<PrivilegedLogRoot> roots, std::string stagingPath,
                                         std::uint32_t stagingOwner, Clock now, Hook beforeMutation,
                                         Hook afterTruncate, Environment environment)
    : PrivilegedLogEngine(std::move(roots), PrivilegedStagingArea{stagingPath, {}}, stagingOwner, std::move(now),
                          std::move(beforeMutation), std::move(afterTruncate), std::move(environment)) {
    // The engine is never moved (it holds a mutex), so its own address stays valid.
    staging_.open = [this, path = std::move(stagingPath)](bool create) { return openMacStaging(path, create); };
}

PrivilegedLogEngine::PrivilegedLogEngine(std::vector<PrivilegedLogRoot> roots, PrivilegedStagingArea staging,
                                         std::uint32_t stagingOwner, Clock now, Hook beforeMutation,
                                         Hook afterTruncate, Environment environment)
    : roots_(std::move(roots)), staging_(std::move(staging)), owner_(stagingOwner), now_(std::move(now)),
      beforeMutation_(std::move(beforeMutation)), afterTruncate_(std::move(afterTruncate)),
      environment_(std::move(environment)),
      macRoot_(environment_.macRoot ? *environment_.macRoot : MacRoot::current()) {
    if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
    if (!environment_.uptime) environment_.uptime = &systemUptime;
}

double PrivilegedLogEngine::uptime() const { return environment_.uptime(); }

Date PrivilegedLogEngine::now() const { return now_(); }

void PrivilegedLogEngine::checkpoint(std::string_view step) const {
    if (environment_.checkpoint) environment_.checkpoint(step);
}

std::optional<Action> PrivilegedLogEngine::action(const PrivilegedLogID& id, std::string_view name,
                                                  std::int64_t modified, std::string_view today, Date now) {
    if (name.empty() || name.front() == '.') return std::nullopt;
    if (id == PrivilegedLogID::asl() || id == PrivilegedLogID::diagnosticMessages()) {
        if (datedArchive(name, today)) return Action::remove;
        return std::nullopt;
    }
    if (id == PrivilegedLogID::diagnosticReports()) {
        static constexpr std::string_view kinds[] = {"diag", "ips", "crash", "spin", "hang", "stackshot"};
        const std::string extension = PathUtilities::pathExtension(name);
        if (std::find(std::begin(kinds), std::end(kinds), extension) == std::end(kinds)) return std::nullopt;
        const double limit = secondsSince1970(now) - static_cast<double>(diagnosticReportMinimumAge);
        if (static_cast<double>(modified) < limit) return Action::remove;
        return std::nullopt;
    }
    if (id == PrivilegedLogID::microsoft()) {
        if (endsWith(name, ".log")) return Action::truncate;
        if (found(microsoftArchivePattern(), icu::UnicodeString::fromUTF8(name))) return Action::remove;
        return std::nullopt;
    }
    if (id == PrivilegedLogID::cups()) {
        if (name == "access_log" || name == "error_log" || name == "page_log") return Action::truncate;
        if (found(cupsArchivePattern(), icu::UnicodeString::fromUTF8(name))) return Action::remove;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string PrivilegedLogEngine::dayText(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

fsx::FD PrivilegedLogEngine::openDirectory(std::string_view macPath) const {
    std::string path(macPath);
    // /var and /tmp are links on the Mac, which O_NOFOLLOW would refuse.
    if (path.rfind("/var/", 0) == 0 || path.rfind("/tmp/", 0) == 0) path = "/private" + path;
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) failLogEngine(Code::unsafeEntry);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") failLogEngine(Code::unsafeEntry);
        start = end + 1;
    }
    return fsx::openPath(rootengine::hostPath(macRoot_, path), fsx::Access::read);
}

std::vector<std::string> PrivilegedLogEngine::names(int fd) {
    std::vector<std::string> list;
    fsx::listDirectory(fd, nullptr, [&](std::string_view name) {
        if (!rootengine::isSafeName(name)) failLogEngine(Code::unsafeEntry);
        if (list.size() + 1 > maximumNames) failLogEngine(Code::timeLimit);
        list.emplace_back(name);
    });
    std::sort(list.begin(), list.end());
    return list;
}

// The state of one inventory, shared by the recursive walk.
struct PrivilegedLogEngine::Walk {
    const PrivilegedLogRoot& root;
    std::uint64_t device = 0;
    Budget budget;
    std::string today;
    Date now;
    std::vector<FilePlan> files;
};

namespace {

std::int64_t allocatedBytes(const fsx::Stat& st) {
    std::int64_t bytes = 0;
    if (st.blocks <= 0 || __builtin_mul_overflow(st.blocks, std::int64_t{512}, &bytes)) return 0;
    return bytes;
}

// Opens a file read-only for checks: O_NONBLOCK so that nothing can hold the open up.
fsx::FD openFileForCheck(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    return fsx::FD(fd);
}

}  // namespace

PrivilegedLogEngine::Snapshot PrivilegedLogEngine::inventory(const PrivilegedLogRoot& root) const {
    const fsx::FD folder = openDirectory(rootlog::logFolder(root));
    const fsx::Stat folderStat = fsx::statDescriptor(folder.get());
    rootlog::checkDirectory(folder.get(), root, folderStat.device);
    const std::string rootIdentity = fsx::stableIdentity(folderStat);

    const Date current = now();
    Walk walk{root, folderStat.device, Budget{uptime() + inventorySeconds, 0}, dayText(current), current, {}};

    // A candidate file: the same checks whichever way it was found; a plan when it has content.
    const auto plan = [&](int parent, const std::string& name, const fsx::Stat& st, Action chosen,
                          std::vector<std::string> components, std::vector<std::string> parents) {
        rootlog::checkFile(st, root, walk.device);
        const fsx::FD file = openFileForCheck(parent, name);
        const std::string fingerprint = fsx::identity(st, false);
        if (fsx::identity(fsx::statDescriptor(file.get()), false) != fingerprint) failLogEngine(Code::unsafeEntry);
        if (!rootlog::allowedACL(file.get(), root.id, chosen)) failLogEngine(Code::unsafeEntry);
        if (st.size < 1) return;
        if (st.size > maximumFileBytes) failLogEngine(Code::timeLimit);
        walk.files.push_back(FilePlan{std::move(components), std::move(parents), fingerprint, fsx::identity(st, true),
                                      chosen, allocatedBytes(st)});
    };

    if (root.id.isDirectory()) {
        const std::function<void(int, const std::vector<std::string>&, const std::vector<std::string>&)> visit =
            [&](int dir, const std::vector<std::string>& components, const std::vector<std::string>& parents) {
                if (components.size() >= maximumDepth) failLogEngine(Code::unsafeEntry);
                for (const auto& name : names(dir)) {
                    // Others' waiting work may run here; the time it takes is not the walk's.
                    walk.budget.deadline += privilegedwork::yieldPoint();
                    walk.budget.count += 1;
                    if (walk.budget.count > maximumEntries || uptime() >= walk.budget.deadline) failLogEngine(Code::timeLimit);
                    const fsx::Stat st = fsx::statAt(dir, name);
                    std::vector<std::string> below = components;
                    below.push_back(name);
                    if (st.isDirectory()) {
                        const fsx::FD child = fsx::openDirectoryAt(dir, name, fsx::Access::read);
                        rootlog::checkDirectory(child.get(), root, walk.device);
                        const fsx::Stat opened = fsx::statDescriptor(child.get());
                        if (fsx::identity(opened, false) != fsx::identity(st, false)) failLogEngine(Code::staleScan);
                        std::vector<std::string> above = parents;
                        above.push_back(fsx::stableIdentity(opened));
                        visit(child.get(), below, above);
                        continue;
                    }
                    const auto chosen = action(root.id, name, st.modificationSeconds, walk.today, walk.now);
                    if (!chosen) continue;  // never examined
                    plan(dir, name, st, *chosen, std::move(below), parents);
                }
            };
        visit(folder.get(), {}, {rootIdentity});
    } else {
        const std::string name = rootlog::lastComponent(root.path);
        const fsx::Stat st = fsx::statAt(folder.get(), name);
        const Action chosen = root.id.removesArchives() ? Action::remove : Action::truncate;
        plan(folder.get(), name, st, chosen, {name}, {rootIdentity});
    }

    if (fsx::stableIdentity(fsx::statDescriptor(folder.get())) != rootIdentity) failLogEngine(Code::staleScan);
    return Snapshot{root, rootIdentity, std::move(walk.files), newUUIDString()};
}

std::vector<PrivilegedLogRecord> PrivilegedLogEngine::scan() {
    std::lock_guard lock(lock_);
    snapshots_.clear();
    const std::size_t pending = recoveries().size();

    std::vector<PrivilegedLogRecord> records;
    for (const auto& root : roots_) {
        if (records.size() >= PrivilegedLogID::maximumRecords) break;
        PrivilegedLogRecord record;
        record.id = root.id;
        std::optional<Snapshot> snapshot;
        try {
            snapshot = inventory(root);
        } catch (...) {
            const auto exception = std::current_exception();
            if (rootlog::isPOSIXError(exception, ENOENT) || rootlog::isPOSIXError(exception, ENOTDIR)) {
                continue;  // the log does not exist on this Mac
            }
            record.diagnostic = rootlog::errorText(exception);
            records.push_back(std::move(record));
            continue;
        }
        record.bytes = saturatingSum(snapshot->files, [](const FilePlan& file) { return file.bytes; });
        record.complete = true;
        if (pending > 0) {
            record.diagnostic = "pendingRecovery";
        } else if (snapshot->files.empty()) {
            record.diagnostic = "emptyOrCurrent";
        } else {
            record.canClean = true;
            record.token = snapshot->token;
            snapshots_[root.id] = std::move(*snapshot);
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace corvane
