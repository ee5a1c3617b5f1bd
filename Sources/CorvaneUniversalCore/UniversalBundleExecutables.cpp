// Bundle executables. `measure` walks the application once (hidden entries skipped), turns every
// bundle Info.plist it meets into the bundle's main executable, reads 4096 bytes of each distinct
// executable (by device and inode) through a race-checked read, and sums the non-native bytes
// of the universal headers that pass; every refusal is an Issue and the walk goes on.
#include "CorvaneUniversalCore/UniversalBundleExecutables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/RawValueTable.h"
#include "CorvaneUniversalCore/UniversalWalkSupport.h"

namespace corvane {

namespace {

using Executables = UniversalBundleExecutables;
using IssueKind = UniversalBundleExecutables::Issue::Kind;
namespace walk = universalwalk;

// Both tables list names in the declaration order of NameSource and Issue::Kind, and the toString
// functions below read them.
constexpr std::array<std::string_view, 3> kNameSourceNames{"declaredExecutable", "bundleNameFallback",
                                                           "bundleFilenameFallback"};
constexpr std::array<std::string_view, 10> kExecutablesIssueNames{
    "invalidRoot", "unavailableArchitecture", "unavailableDirectory", "unavailableFile", "dataless",
    "outsideRoot", "metadataTooLarge", "invalidMetadata", "invalidUniversalHeader", "estimateOverflow"};

// Accepts only a string value that is a single path component. Empty, ".", "..", and any name with
// a slash or a NUL byte are refused, so appending the name to an executable folder cannot leave
// that folder. Values that are not strings also give nullopt.
std::optional<std::string> validExecutableName(const PlistValue* value) {
    if (value == nullptr || value->string() == nullptr) return std::nullopt;
    const std::string& name = *value->string();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

// Lowercased byte by byte so that "APP" and "Framework" match the comparisons with "app" and
// "framework". The unsigned char cast keeps tolower defined for bytes above 127.
std::string lowercasedExtension(std::string_view path) {
    std::string extension = PathUtilities::pathExtension(path);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;  // 64-bit st_dev, st_ino

// data holds at most the requested prefix, while size is the whole file's st_size, which assess
// needs for its sliceBeyondFile checks. identity lets measure count a file reached through several
// paths only once.
struct ExecutablesBoundedFile {
    std::string data;
    std::int64_t size = 0;
    FileIdentity identity;
};

// The race-checked prefix read of a bundle file; appends exactly one issue on failure.
std::optional<ExecutablesBoundedFile> executablesReadPrefix(const std::string& url, const std::string& root,
                                                           std::optional<std::int64_t> maximumFileSize,
                                                           std::size_t maximumReadSize,
                                                           std::vector<Executables::Issue>& issues) {
    // Links are resolved before containment is judged, so a link inside the bundle that leads
    // outside the root is reported as outsideRoot.
    const std::string resolved = PathUtilities::standardizedPath(PathUtilities::resolvingSymlinksInPath(url));
    if (!Executables::isContained(resolved, root)) {
        issues.push_back({IssueKind::outsideRoot, url});
        return std::nullopt;
    }
    // Every folder from the file's parent up to the root must still be a directory that is not
    // dataless. Since resolved lies under root, the climb reaches root and breaks there.
    for (std::string folder = PathUtilities::deletingLastPathComponent(resolved);
         Executables::isContained(folder, root); folder = PathUtilities::deletingLastPathComponent(folder)) {
        const auto status = walk::linkStatus(folder);
        if (!status || !status->isDirectory() || status->isDataless()) {
            issues.push_back({IssueKind::dataless, folder});
            return std::nullopt;
        }
        if (folder == root || folder == "/") break;
    }
    const auto status = walk::linkStatus(resolved);
    if (!status) {
        issues.push_back({IssueKind::unavailableFile, resolved});
        return std::nullopt;
    }
    // The same acceptance rule is applied to the lstat result and again to the opened descriptor.
    const auto acceptable = [&](const walk::PathStatus& s) {
        return Executables::permitsRegularFile(static_cast<std::uint16_t>(s.st.st_mode), s.flags, s.st.st_size,
                                               maximumFileSize);
    };
    // Dataless is reported first. A regular file with a non-negative size that still fails can
    // only have exceeded maximumFileSize, so it is metadataTooLarge. Anything else, such as a
    // directory or a link, is unavailableFile.
    if (!acceptable(*status)) {
        const bool typeOK = status->isRegular() && status->st.st_size >= 0;
        issues.push_back({status->isDataless() ? IssueKind::dataless
                          : typeOK             ? IssueKind::metadataTooLarge
                                               : IssueKind::unavailableFile,
                          resolved});
        return std::nullopt;
    }
    // O_NOFOLLOW makes the open fail if the final component was swapped for a link after the
    // checks, and O_NONBLOCK keeps a FIFO swapped in from blocking the open.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        issues.push_back({IssueKind::unavailableFile, resolved});
        return std::nullopt;
    }
    const fsx::FD file(fd);
    const auto opened = walk::descriptorStatus(fd, resolved);
    const auto openedPath = fsx::descriptorPath(fd);
    // The descriptor must name the same device and inode as the earlier lstat and still pass the
    // acceptance rule. Its path must also lie inside root and not end in " (deleted)". Any
    // mismatch means the file changed between the check and the open.
    if (!opened || opened->st.st_dev != status->st.st_dev || opened->st.st_ino != status->st.st_ino ||
        !acceptable(*opened) || !openedPath || openedPath->ends_with(" (deleted)") ||
        !Executables::isContained(*openedPath, root)) {
        issues.push_back({IssueKind::unavailableFile, resolved});
        return std::nullopt;
    }
    // Reads min(st_size, maximumReadSize) bytes, so for the header read a 1000-byte executable
    // yields 1000 bytes and a larger one yields 4096.
    auto data = walk::readPrefixBytes(fd, std::min<std::size_t>(static_cast<std::size_t>(opened->st.st_size),
                                                                maximumReadSize));
    if (!data) {
        issues.push_back({IssueKind::unavailableFile, resolved});
        return std::nullopt;
    }
    return ExecutablesBoundedFile{std::move(*data), opened->st.st_size,
                                  {static_cast<std::uint64_t>(opened->st.st_dev), opened->st.st_ino}};
}

}  // namespace

std::string_view toString(UniversalBundleExecutables::NameSource source) noexcept {
    return rawValues::rawValue(kNameSourceNames, source);
}

std::string_view toString(UniversalBundleExecutables::Issue::Kind kind) noexcept {
    return rawValues::rawValue(kExecutablesIssueNames, kind);
}

// A present CFBundleExecutable key ends the search even when its value is unusable, and then no
// fallback runs. Otherwise CFBundleName comes first, and the filename without its extension is
// added unless it is equal. For example, "Foo.app" with CFBundleName "Foo" gives only {"Foo",
// bundleNameFallback}. An empty dictionary gives just the filename candidate.
std::vector<UniversalBundleExecutables::NameCandidate> UniversalBundleExecutables::executableNames(
    const PlistValue::Dictionary& metadata, std::string_view bundleFilename) {
    std::vector<NameCandidate> candidates;
    if (!metadata.empty()) {
        if (const auto declared = metadata.find("CFBundleExecutable"); declared != metadata.end()) {
            if (const auto name = validExecutableName(&declared->second)) {
                candidates.push_back({*name, NameSource::declaredExecutable});
            }
            return candidates;
        }
        if (const auto bundleName = metadata.find("CFBundleName"); bundleName != metadata.end()) {
            if (const auto name = validExecutableName(&bundleName->second)) {
                candidates.push_back({*name, NameSource::bundleNameFallback});
            }
        }
    }
    // The filename is wrapped in a PlistValue so the same name rule applies to it.
    const PlistValue folderName(PathUtilities::deletingPathExtension(bundleFilename));
    if (const auto name = validExecutableName(&folderName)) {
        const bool repeated = std::any_of(candidates.begin(), candidates.end(),
                                          [&](const NameCandidate& c) { return c.name == *name; });
        if (!repeated) candidates.push_back({*name, NameSource::bundleFilenameFallback});
    }
    return candidates;
}

// Examples: /A/X.app/Contents/Info.plist gives /A/X.app and /A/X.app/Contents/MacOS.
// /F.framework/Resources/Info.plist gives F.framework twice.
// /F.framework/Versions/A/Resources/Info.plist gives F.framework and F.framework/Versions/A.
// /B.bundle/Info.plist gives B.bundle twice. "Contents", "Resources" and "Versions" must match
// exactly, while the framework extension may be in any case.
std::optional<UniversalBundleExecutables::MetadataLocation> UniversalBundleExecutables::metadataLocation(
    std::string_view infoPlistURL) {
    if (PathUtilities::lastPathComponent(infoPlistURL) != "Info.plist") return std::nullopt;
    const std::string folder = PathUtilities::deletingLastPathComponent(infoPlistURL);
    const std::string folderName = PathUtilities::lastPathComponent(folder);
    if (folderName == "Contents") {
        const std::string bundle = PathUtilities::deletingLastPathComponent(folder);
        // A Contents folder counts only under a folder that has some extension.
        if (PathUtilities::pathExtension(bundle).empty()) return std::nullopt;
        return MetadataLocation{bundle, PathUtilities::appendingPathComponent(folder, "MacOS")};
    }
    if (folderName == "Resources") {
        const std::string owner = PathUtilities::deletingLastPathComponent(folder);
        if (lowercasedExtension(owner) == "framework") return MetadataLocation{owner, owner};
        const std::string versions = PathUtilities::deletingLastPathComponent(owner);
        const std::string framework = PathUtilities::deletingLastPathComponent(versions);
        if (PathUtilities::lastPathComponent(versions) == "Versions" && lowercasedExtension(framework) == "framework") {
            return MetadataLocation{framework, owner};
        }
        return std::nullopt;
    }
    if (PathUtilities::pathExtension(folder).empty()) return std::nullopt;
    return MetadataLocation{folder, folder};
}

// The character after the prefix must be a slash, so /A/X.app contains /A/X.app/B but not
// /A/X.apple.
bool UniversalBundleExecutables::isContained(std::string_view url, std::string_view root) {
    if (url.empty() || root.empty() || url.front() != '/' || root.front() != '/') return false;
    const std::string path = PathUtilities::standardizedPath(url);
    const std::string base = PathUtilities::standardizedPath(root);
    if (base == "/") return false;
    return path == base || (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/');
}

bool UniversalBundleExecutables::permitsRegularFile(std::uint16_t mode, std::uint32_t flags, std::int64_t size,
                                                    std::optional<std::int64_t> maximumSize) noexcept {
    // The file must be of regular type, have the SF_DATALESS flag clear and a non-negative size,
    // and be no larger than maximumSize when one is given.
    return (mode & S_IFMT) == S_IFREG && (flags & MacFileFlag::SF_DATALESS) == 0 && size >= 0 &&
           (!maximumSize || size <= *maximumSize);
}

UniversalBundleExecutables::Report UniversalBundleExecutables::measure(
    const std::string& applicationURL, const std::optional<UniversalBinarySlices::Architecture>& nativeArchitecture) {
    Report report;
    const bool absolute = !applicationURL.empty() && applicationURL.front() == '/';
    // The root is resolved and standardised once, and every later containment check compares
    // resolved paths with this string.
    const std::string root =
        absolute ? PathUtilities::standardizedPath(PathUtilities::resolvingSymlinksInPath(applicationURL)) : "";
    const auto rootStatus = absolute ? walk::linkStatus(root) : std::nullopt;
    // The root must be an absolute directory other than "/", its extension must be app in any
    // case, and it must not be dataless. Otherwise the report carries only invalidRoot.
    if (!absolute || root == "/" || lowercasedExtension(root) != "app" || !rootStatus || !rootStatus->isDirectory() ||
        rootStatus->isDataless()) {
        report.issues.push_back({Issue::Kind::invalidRoot, applicationURL});
        return report;
    }
    // Checked before the walk, so no file is read without an architecture, and assess below never
    // returns nativeArchitectureUnavailable.
    if (!nativeArchitecture) {
        report.issues.push_back({Issue::Kind::unavailableArchitecture, root});
        return report;
    }

    // Device and inode pairs of executables already read. A later Info.plist that leads to the
    // same file, through a link or a shared executable, returns without an issue.
    std::set<FileIdentity> measured;
    // Set by measureInfoPlist and read by the walk callback, which then returns stop.
    bool overflowed = false;
    const auto measureInfoPlist = [&](const std::string& path) {
        const auto location = metadataLocation(path);
        if (!location) return;
        // maximumInfoPlistBytes is both the size limit and the read size, so an Info.plist above
        // 4194304 bytes is refused as metadataTooLarge rather than read truncated.
        const auto plist = executablesReadPrefix(path, root, maximumInfoPlistBytes,
                                                 static_cast<std::size_t>(maximumInfoPlistBytes), report.issues);
        if (!plist) return;
        const auto parsed = PropertyList::parse(plist->data);
        const auto* dictionary = parsed ? parsed->dictionary() : nullptr;
        if (dictionary == nullptr) {
            report.issues.push_back({Issue::Kind::invalidMetadata, path});
            return;
        }
        const auto names = executableNames(*dictionary, PathUtilities::lastPathComponent(location->bundleURL));
        if (names.empty()) {
            report.issues.push_back({Issue::Kind::invalidMetadata, path});
            return;
        }
        // The first candidate that stat finds wins, and stat follows links. Only a missing
        // declared executable is reported, not missing fallback names.
        const NameCandidate* chosen = nullptr;
        std::string executable;
        for (const auto& candidate : names) {
            const std::string candidatePath =
                PathUtilities::appendingPathComponent(location->executableDirectoryURL, candidate.name);
            struct stat st {};
            if (::stat(candidatePath.c_str(), &st) == 0) {
                chosen = &candidate;
                executable = candidatePath;
                break;
            }
            if (candidate.source == NameSource::declaredExecutable) {
                report.issues.push_back({Issue::Kind::unavailableFile, candidatePath});
            }
        }
        if (chosen == nullptr) return;
        // The chosen path is resolved again. A link that leads outside root is reported with the
        // unresolved path.
        const std::string resolved =
            PathUtilities::standardizedPath(PathUtilities::resolvingSymlinksInPath(executable));
        if (!isContained(resolved, root)) {
            report.issues.push_back({Issue::Kind::outsideRoot, executable});
            return;
        }
        // A file the process may not execute is reported as unavailableFile.
        if (::access(resolved.c_str(), X_OK) != 0) {
            report.issues.push_back({Issue::Kind::unavailableFile, resolved});
            return;
        }
        const auto header =
            executablesReadPrefix(resolved, root, std::nullopt, UniversalBinarySlices::maximumHeaderLength, report.issues);
        // The identity is inserted only after a successful read, so a file whose read failed is
        // tried again if another Info.plist leads to it.
        if (!header || !measured.insert(header->identity).second) return;
        const auto assessment = UniversalBinarySlices::assess(header->data, nativeArchitecture,
                                                              static_cast<std::uint64_t>(header->size));
        if (assessment.isInvalid()) {
            report.issues.push_back({Issue::Kind::invalidUniversalHeader, resolved});
            return;
        }
        // notUniversal, noCompatibleNativeSlice and an estimate of 0 all give 0 here and add no
        // entry, so every entry has bytes above zero.
        const std::int64_t bytes = assessment.estimatedBytes();
        if (bytes <= 0) return;
        std::int64_t total = 0;
        // On overflow the running total keeps its previous value, and the walk callback returns
        // stop afterwards.
        if (__builtin_add_overflow(report.estimatedNonNativeBytes, bytes, &total)) {
            report.issues.push_back({Issue::Kind::estimateOverflow, resolved});
            overflowed = true;
            return;
        }
        report.estimatedNonNativeBytes = total;
        report.entries.push_back({resolved, location->bundleURL, path, chosen->source, bytes});
    };

    const bool listed = walk::walkDirectory(
        root,
        [&](const std::string& path) {
            // Names beginning with a dot, entries that isHidden reports, and dataless entries are
            // answered with skipDescendants; only the dataless ones are reported.
            if (PathUtilities::lastPathComponent(path).starts_with('.')) return walk::WalkStep::skipDescendants;
            const auto status = walk::linkStatus(path);
            if (!status) {
                report.issues.push_back({Issue::Kind::unavailableFile, path});
                return walk::WalkStep::skipDescendants;
            }
            if (status->isHidden()) return walk::WalkStep::skipDescendants;
            if (status->isDataless()) {
                report.issues.push_back({Issue::Kind::dataless, path});
                return walk::WalkStep::skipDescendants;
            }
            // Only directories are descended into, and types other than regular files are ignored.
            // Every regular file goes to measureInfoPlist, which returns early for any path
            // metadataLocation rejects.
            if (status->isDirectory()) return walk::WalkStep::descend;
            if (status->isRegular()) measureInfoPlist(path);
            return overflowed ? walk::WalkStep::stop : walk::WalkStep::skipDescendants;
        },
        [&](const std::string& path) { report.issues.push_back({Issue::Kind::unavailableDirectory, path}); });
    if (!listed) {
        // When the walk itself fails, the issues collected so far are replaced by one
        // unavailableDirectory issue for the root.
        report.issues = {{Issue::Kind::unavailableDirectory, root}};
        return report;
    }
    // After an overflow the entries are returned in walk order, unsorted.
    if (overflowed) return report;
    // Sorting by resolved executable path makes the order independent of the walk.
    std::stable_sort(report.entries.begin(), report.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.executableURL < b.executableURL; });
    return report;
}

}  // namespace corvane
