// Code inventory reader. Data flow: root checks → Info.plist → main executable → preliminary
// assessment → one walk collecting candidates (size only) and manifests (read within the
// manifest budget) → first assessment → header pass (only when the first assessment lacks
// nothing but headers: candidates in path order, one read per file identity, within the header
// budget) → root re-check → final assessment. Early returns carry an assessment of what was
// gathered so far; every refusal is one ReadIssue.
#include "CorvaneUniversalCore/UniversalCodeInventoryReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <unordered_set>
#include <utility>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/RawValueTable.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalBundleExecutables.h"
#include "CorvaneUniversalCore/UniversalFileAccess.h"
#include "CorvaneUniversalCore/UniversalWalkSupport.h"

namespace corvane {

namespace {

using Reader = UniversalCodeInventoryReader;
using ReadKind = UniversalCodeInventoryReader::ReadIssue::Kind;
using Inventory = UniversalCodeInventory;
namespace walk = universalwalk;

constexpr std::array<std::string_view, 13> kReadIssueNames{
    "invalidRoot",     "unavailableDirectory", "unavailableFile",  "nonRegularFile",
    "symbolicLink",    "dataless",             "outsideRoot",      "metadataTooLarge",
    "invalidMetadata", "unavailableMainExecutable", "changedDuringRead", "traversalLimit",
    "resourceBudget"};

// Every binary header read is at most this long, and the header budget must have this much left
// before each read.
constexpr std::int64_t kHeaderPrefixBytes = static_cast<std::int64_t>(UniversalBinarySlices::maximumHeaderLength);

// Device and inode together identify a file whichever path reaches it; ordered so identities can
// sit in a std::set.
struct ReaderFileIdentity {
    std::uint64_t device = 0;  // st_dev, 64-bit
    std::uint64_t inode = 0;
    auto operator<=>(const ReaderFileIdentity&) const = default;
};

struct ReaderBoundedFile {
    std::string data;
    std::int64_t size = 0;
    ReaderFileIdentity identity;
};

ReaderFileIdentity readerIdentity(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Same object, size, modification time and status-change time down to the nanosecond; any
// difference across the read means the bytes may not belong to one state of the file.
bool unchangedDuringRead(const struct stat& a, const struct stat& b) {
    return sameObject(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Case-insensitive, so "Tool.APP" is accepted like "Tool.app".
bool readerIsApp(const std::string& path) {
    std::string extension = PathUtilities::pathExtension(path);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "app";
}

// One reading of one application: run is called once, issue() appends to report_, and finish or
// run moves report_ out, so the object is spent afterwards.
class InventoryRead {
public:
    InventoryRead(Inventory::ExecutionContext context, const Reader::Hooks& hooks) : context_(context), hooks_(hooks) {}

    Reader::Report run(const std::string& applicationURL, std::int64_t maximumEntries, std::int64_t manifestBudget,
                       std::int64_t headerBudget);

private:
    void issue(ReadKind kind, std::string path) { report_.readIssues.push_back({kind, std::move(path)}); }
    // Assesses the main binary alone, with no candidates or manifests, so an early stop reports
    // phase 1's outcome; the manifest and duplicate lists gathered so far are emptied.
    Reader::Report finish(const std::string& root) {
        report_.assessment = Inventory::assess(root, mainBinary_, {}, {}, context_);
        report_.manifestURLs.clear();
        report_.duplicateFilePaths.clear();
        return std::move(report_);
    }
    // Asks the descriptor for its current path, which catches a file moved out of the root after
    // it was opened.
    bool validOpenedPath(int fd) const {
        const auto path = UniversalFileAccess::descriptorPath(fd);
        return path && UniversalBundleExecutables::isContained(*path, root_);
    }
    std::optional<ReaderBoundedFile> readPrefix(const std::string& url, std::optional<std::int64_t> maximumFileSize,
                                                std::int64_t maximumReadSize);
    // False when the root cannot be listed.
    bool collect(std::int64_t maximumEntries, std::int64_t manifestBudget);
    std::vector<Inventory::Candidate> headerPass(const Inventory::Assessment& first, std::int64_t headerBudget);

    Inventory::ExecutionContext context_;
    const Reader::Hooks& hooks_;
    Reader::Report report_;
    std::string root_;
    Inventory::Binary mainBinary_;
    std::vector<Inventory::Candidate> candidates_;
    std::vector<Inventory::CodeResourceManifest> manifests_;
};

// Order: containment; each folder up to the root must be a real, non-dataless directory; the file
// must not be a link and must resolve to itself; its type and size must pass; then it is opened
// without following links and its status compared before and after the read.
std::optional<ReaderBoundedFile> InventoryRead::readPrefix(const std::string& url,
                                                           std::optional<std::int64_t> maximumFileSize,
                                                           std::int64_t maximumReadSize) {
    const std::string file = PathUtilities::standardizedPath(url);
    if (!UniversalBundleExecutables::isContained(file, root_)) {
        issue(ReadKind::outsideRoot, url);
        return std::nullopt;
    }
    for (std::string folder = PathUtilities::deletingLastPathComponent(file);
         UniversalBundleExecutables::isContained(folder, root_); folder = PathUtilities::deletingLastPathComponent(folder)) {
        const auto status = walk::linkStatus(folder);
        if (!status) {
            issue(ReadKind::unavailableDirectory, folder);
            return std::nullopt;
        }
        if (status->isDataless()) {
            issue(ReadKind::dataless, folder);
            return std::nullopt;
        }
        if (!status->isDirectory()) {
            issue(status->isSymbolicLink() ? ReadKind::symbolicLink : ReadKind::unavailableDirectory, folder);
            return std::nullopt;
        }
        // Folders above the root are not checked.
        if (folder == root_) break;
    }
    const auto chosen = walk::linkStatus(file);
    if (!chosen) {
        issue(ReadKind::unavailableFile, file);
        return std::nullopt;
    }
    if (chosen->isSymbolicLink()) {
        issue(ReadKind::symbolicLink, file);
        return std::nullopt;
    }
    // The resolved path must equal the file itself, so a link anywhere in its folders, even one
    // pointing inside the root, refuses it.
    const std::string resolved = PathUtilities::standardizedPath(PathUtilities::resolvingSymlinksInPath(file));
    if (resolved != file || !UniversalBundleExecutables::isContained(resolved, root_)) {
        issue(ReadKind::outsideRoot, file);
        return std::nullopt;
    }
    const auto acceptable = [&](const walk::PathStatus& s) {
        // A file passes if it is regular, not dataless, has a non-negative size and is within
        // maximumFileSize when one is given.
        return s.isRegular() && !s.isDataless() && s.st.st_size >= 0 && (!maximumFileSize || s.st.st_size <= *maximumFileSize);
    };
    if (!acceptable(*chosen)) {
        // A regular non-dataless file with a valid size can only fail on size, e.g. an Info.plist
        // over maximumInfoPlistBytes is metadataTooLarge.
        const bool tooLarge = chosen->isRegular() && chosen->st.st_size >= 0;
        issue(chosen->isDataless() ? ReadKind::dataless : tooLarge ? ReadKind::metadataTooLarge : ReadKind::nonRegularFile,
              file);
        return std::nullopt;
    }
    // Gives the caller a point between the checks and the open; the checks after open are what
    // detect a change made here.
    if (hooks_.beforeOpen) hooks_.beforeOpen(file);
    // O_NOFOLLOW refuses a final symbolic link, and O_NONBLOCK keeps open from waiting on
    // something like a FIFO.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        issue(ReadKind::unavailableFile, file);
        return std::nullopt;
    }
    const fsx::FD opened(fd);
    const auto before = walk::descriptorStatus(fd, file);
    // The opened file must be the same inode lstat saw, still pass, and still lie inside the root.
    if (!before || !sameObject(before->st, chosen->st) || !acceptable(*before) || !validOpenedPath(fd)) {
        issue(ReadKind::changedDuringRead, file);
        return std::nullopt;
    }
    // Reads min(size, maximumReadSize): a 10-byte file reads 10 bytes, and a file larger than the
    // limit reads exactly the limit.
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(before->st.st_size, maximumReadSize));
    const auto data = walk::readPrefixBytes(fd, count);
    const auto after = walk::descriptorStatus(fd, file);
    // A short read counts as a change, as does any difference in status between before and after.
    if (!data || data->size() != count || !after || !unchangedDuringRead(before->st, after->st) || !acceptable(*after) ||
        !validOpenedPath(fd)) {
        issue(ReadKind::changedDuringRead, file);
        return std::nullopt;
    }
    // The size returned is the whole file's size, not the number of bytes read.
    return ReaderBoundedFile{std::move(*data), before->st.st_size, readerIdentity(before->st)};
}

bool InventoryRead::collect(std::int64_t maximumEntries, std::int64_t manifestBudget) {
    std::int64_t handled = 0;
    std::int64_t manifestBytes = 0;
    const bool listed = walk::walkDirectory(
        root_,
        [&](const std::string& path) {
            // The limit counts every entry handed to the callback, directories included; the first
            // entry past it stops the walk with one traversalLimit issue.
            if (handled >= maximumEntries) {
                issue(ReadKind::traversalLimit, root_);
                return walk::WalkStep::stop;
            }
            ++handled;
            const auto status = walk::linkStatus(path);
            if (!status) {
                issue(ReadKind::unavailableFile, path);
                return walk::WalkStep::skipDescendants;
            }
            if (status->isDataless()) {
                issue(ReadKind::dataless, path);
                return walk::WalkStep::skipDescendants;
            }
            const std::string name = PathUtilities::lastPathComponent(path);
            // Links are never followed; only a linked CodeResources is recorded as an issue, while
            // other links are silently skipped.
            if (status->isSymbolicLink()) {
                if (name == "CodeResources") issue(ReadKind::symbolicLink, path);
                return walk::WalkStep::skipDescendants;
            }
            // .lproj folders are not walked, just as assessSealed excludes files inside them.
            if (PathUtilities::pathExtension(name) == "lproj") return walk::WalkStep::skipDescendants;
            if (status->isDirectory()) return walk::WalkStep::descend;
            // Other non-regular entries, such as sockets or devices, are ignored.
            if (!status->isRegular()) return walk::WalkStep::skipDescendants;
            if (name == "CodeResources") {
                // A manifest larger than the remaining budget gets resourceBudget but is still
                // listed with no data, so the assessment later records it as manifestUnavailable.
                const std::int64_t remaining = manifestBudget - manifestBytes;
                Inventory::CodeResourceManifest manifest{path, path, std::nullopt, false};
                if (status->st.st_size < 0 || status->st.st_size > remaining) {
                    issue(ReadKind::resourceBudget, path);
                } else {
                    // Bounded by both the remaining budget and the per-manifest maximum: with a
                    // budget of 100 and 70 already read, 30 remain and a 40-byte manifest is
                    // refused above.
                    const std::int64_t limit = std::min(remaining, Inventory::maximumManifestBytes);
                    if (auto read = readPrefix(path, limit, limit)) {
                        manifestBytes += static_cast<std::int64_t>(read->data.size());
                        manifest.data = std::move(read->data);
                    }
                }
                // Every regular CodeResources is listed, whether or not its bytes were read.
                report_.manifestURLs.push_back(path);
                manifests_.push_back(std::move(manifest));
                return walk::WalkStep::skipDescendants;
            }
            // Without any execute bit nobody may run it (root neither): no need to ask.
            if (status->st.st_size >= 0 && (status->st.st_mode & 0111) != 0 && ::access(path.c_str(), X_OK) == 0) {
                // Only the size is known now; the missing header makes the first assessment report
                // unavailableBinary for each candidate that reaches that rule.
                candidates_.push_back(
                    {path, path, {std::nullopt, static_cast<std::uint64_t>(status->st.st_size)}, true, true, false, false, true});
            }
            return walk::WalkStep::skipDescendants;
        },
        [&](const std::string& path) { issue(ReadKind::unavailableDirectory, path); });
    return listed;
}

std::vector<Inventory::Candidate> InventoryRead::headerPass(const Inventory::Assessment& first, std::int64_t headerBudget) {
    std::unordered_set<std::string> excluded;
    for (const auto& exclusion : first.exclusions) excluded.insert(exclusion.path);
    // Takes candidates_ away, leaving the member empty; sorting by URL spends the budget and
    // settles duplicates in path order, and stable sorting keeps equal URLs in walk order.
    std::vector<Inventory::Candidate> sorted = std::move(candidates_);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Inventory::Candidate& a, const Inventory::Candidate& b) { return a.url < b.url; });
    std::set<ReaderFileIdentity> identities;
    std::vector<Inventory::Candidate> result;
    result.reserve(sorted.size());
    for (auto& candidate : sorted) {
        const std::string path = PathUtilities::standardizedPath(candidate.url);
        // An excluded candidate passes through untouched so the final assessment excludes it again
        // without a read.
        if (excluded.contains(path)) {
            result.push_back(std::move(candidate));
            continue;
        }
        const auto status = walk::linkStatus(path);
        if (!status) {
            issue(ReadKind::unavailableFile, path);
            result.push_back(std::move(candidate));
            continue;
        }
        // A candidate that is no longer a readable regular file is kept without a header, so the
        // final assessment reports unavailableBinary as well as the read issue.
        if (!status->isRegular() || status->isDataless() || status->st.st_size < 0) {
            issue(status->isDataless()        ? ReadKind::dataless
                  : status->isSymbolicLink() ? ReadKind::symbolicLink
                                             : ReadKind::nonRegularFile,
                  path);
            result.push_back(std::move(candidate));
            continue;
        }
        // Another path to a file already read, such as a hard link, is dropped from the candidates
        // and listed instead, so its bytes count once.
        if (identities.contains(readerIdentity(status->st))) {
            report_.duplicateFilePaths.push_back(path);
            continue;
        }
        // A whole prefix must remain even for a smaller file: with budget B and U bytes already
        // read, a read happens only when B − U ≥ kHeaderPrefixBytes.
        if (headerBudget - report_.binaryHeaderReadByteCount < kHeaderPrefixBytes) {
            issue(ReadKind::resourceBudget, path);
            result.push_back(std::move(candidate));
            continue;
        }
        auto read = readPrefix(path, std::nullopt, kHeaderPrefixBytes);
        if (!read) {
            result.push_back(std::move(candidate));
            continue;
        }
        // The identity from the opened file is recorded; a clash here is treated like the one
        // above.
        if (!identities.insert(read->identity).second) {
            report_.duplicateFilePaths.push_back(path);
            continue;
        }
        // The budget is charged with the bytes actually read, not with the full prefix length.
        report_.binaryHeaderReadByteCount += static_cast<std::int64_t>(read->data.size());
        candidate.binary = {std::move(read->data), static_cast<std::uint64_t>(read->size)};
        result.push_back(std::move(candidate));
    }
    return result;
}

Reader::Report InventoryRead::run(const std::string& applicationURL, std::int64_t maximumEntries,
                                  std::int64_t manifestBudget, std::int64_t headerBudget) {
    // Root.
    const std::string given = PathUtilities::standardizedPath(applicationURL);
    const bool absolute = !given.empty() && given.front() == '/';
    const auto givenStatus = absolute ? walk::linkStatus(given) : std::nullopt;
    // The given path must meet assessSealed's root rules and also be an existing, non-dataless
    // directory, checked without following a final link.
    if (!absolute || given == "/" || !readerIsApp(given) || !givenStatus || !givenStatus->isDirectory() ||
        givenStatus->isDataless()) {
        issue(ReadKind::invalidRoot, given);
        return finish(given);
    }
    // All later containment checks use this resolved root, whose target must again be a directory.
    root_ = PathUtilities::standardizedPath(PathUtilities::resolvingSymlinksInPath(given));
    const auto rootStatus = walk::linkStatus(root_);
    if (!rootStatus || !rootStatus->isDirectory() || rootStatus->isDataless()) {
        issue(ReadKind::invalidRoot, root_);
        return finish(root_);
    }
    // A header budget below one prefix could not even cover the main executable's header, so it is
    // refused before any read.
    if (manifestBudget < 0 || headerBudget < kHeaderPrefixBytes) {
        issue(ReadKind::resourceBudget, root_);
        return finish(root_);
    }

    // Info.plist and the main executable.
    const std::string infoPlist = PathUtilities::appendingPathComponent(root_, "Contents/Info.plist");
    const auto plistFile = readPrefix(infoPlist, Reader::maximumInfoPlistBytes, Reader::maximumInfoPlistBytes);
    // readPrefix has already recorded why the Info.plist could not be read.
    if (!plistFile) return finish(root_);
    const auto plist = PropertyList::parse(plistFile->data);
    if (!plist || plist->dictionary() == nullptr) {
        issue(ReadKind::invalidMetadata, infoPlist);
        return finish(root_);
    }
    const auto names = UniversalBundleExecutables::executableNames(*plist->dictionary(), PathUtilities::lastPathComponent(root_));
    if (names.empty()) {
        issue(ReadKind::invalidMetadata, infoPlist);
        return finish(root_);
    }
    // The first name whose file exists is taken as the main executable even if reading its header
    // fails, and later names are not tried; a failed read leaves a read issue that stops run at
    // the preliminary check.
    for (const auto& name : names) {
        const std::string executable = PathUtilities::appendingPathComponent(root_, "Contents/MacOS/" + name.name);
        if (!walk::linkStatus(executable)) continue;
        report_.mainExecutableURL = executable;
        if (auto header = readPrefix(executable, std::nullopt, kHeaderPrefixBytes)) {
            // Assigned, not added: the header budget's accounting starts with the main executable.
            report_.binaryHeaderReadByteCount = static_cast<std::int64_t>(header->data.size());
            mainBinary_ = {std::move(header->data), static_cast<std::uint64_t>(header->size)};
        }
        break;
    }
    if (!report_.mainExecutableURL) {
        issue(ReadKind::unavailableMainExecutable, infoPlist);
        return finish(root_);
    }
    // With no candidates this assessment is measured only when phase 1 passed; any read issue also
    // stops before the walk.
    const auto preliminary = Inventory::assess(root_, mainBinary_, {}, {}, context_);
    if (!report_.readIssues.empty() || preliminary.status != Inventory::Status::measured) return finish(root_);
    if (maximumEntries < 1) {
        issue(ReadKind::traversalLimit, root_);
        return finish(root_);
    }

    // The walk.
    if (!collect(maximumEntries, manifestBudget)) {
        issue(ReadKind::unavailableDirectory, root_);
        return finish(root_);
    }
    // The manifests are parsed once for both assessments.
    const Inventory::SealedResources sealed = Inventory::sealedResources(root_, manifests_);
    const auto first = Inventory::assessSealed(root_, mainBinary_, candidates_, sealed, context_);
    // All issues being unavailableBinary, or there being none, allows the header pass.
    const bool onlyMissingHeaders =
        std::all_of(first.issues.begin(), first.issues.end(),
                    [](const Inventory::Issue& i) { return i.reason == Inventory::IssueReason::unavailableBinary; });
    // Header reads can only help when missing headers are the sole problem; otherwise the first
    // assessment is final.
    if (!report_.readIssues.empty() || !first.rejections.empty() || !onlyMissingHeaders) {
        report_.assessment = first;
        return std::move(report_);
    }

    // Header pass, root re-check, final assessment.
    std::vector<Inventory::Candidate> candidates = headerPass(first, headerBudget);
    if (hooks_.beforeRootRecheck) hooks_.beforeRootRecheck();
    const auto again = walk::linkStatus(root_);
    // A replaced or changed root adds changedDuringRead, and the assessment is still made;
    // Report::status then reports incomplete unless it is rejected.
    if (!again || !sameObject(again->st, rootStatus->st) || !again->isDirectory() || again->isDataless()) {
        issue(ReadKind::changedDuringRead, root_);
    }
    // The same sealed resources serve both assessments, so the manifests are parsed only once.
    report_.assessment = Inventory::assessSealed(root_, mainBinary_, candidates, sealed, context_);
    return std::move(report_);
}

}  // namespace

std::string_view toString(UniversalCodeInventoryReader::ReadIssue::Kind kind) noexcept {
    return rawValues::rawValue(kReadIssueNames, kind);
}

UniversalCodeInventory::Status UniversalCodeInventoryReader::Report::status() const noexcept {
    // A rejection outranks read issues; otherwise any read issue makes the report incomplete even
    // when the assessment is measured.
    if (assessment.status == UniversalCodeInventory::Status::applicationRejected) return assessment.status;
    if (!readIssues.empty()) return UniversalCodeInventory::Status::incomplete;
    return assessment.status;
}

std::optional<std::int64_t> UniversalCodeInventoryReader::Report::logicalAlternativeSliceBytes() const noexcept {
    // Bytes are reported only when the assessment is measured and nothing went wrong while
    // reading, e.g. measured plus one changedDuringRead gives nullopt.
    if (assessment.status != UniversalCodeInventory::Status::measured || !readIssues.empty()) return std::nullopt;
    return assessment.logicalAlternativeSliceBytes;
}

UniversalCodeInventoryReader::Report UniversalCodeInventoryReader::read(
    const std::string& applicationURL, UniversalCodeInventory::ExecutionContext executionContext,
    std::int64_t maximumEntries, std::int64_t maximumTotalManifestBytes, std::int64_t maximumTotalBinaryHeaderBytes,
    const Hooks& hooks) {
    // Each call builds a fresh InventoryRead, so calls share no state.
    InventoryRead read(executionContext, hooks);
    return read.run(applicationURL, maximumEntries, maximumTotalManifestBytes, maximumTotalBinaryHeaderBytes);
}

}  // namespace corvane
