// Installer discovery and installer rows.
//
// Data flow: candidates (Spotlight or `find` for the home folder, a walk for a chosen folder,
// plus the Android system images) → one installerItem check each (location policy, status,
// iCloud state, package layout or signature) → rows sorted by bytes → registration.
// Invariants: nothing is followed through a link, nothing evicted to the cloud is read, a row is
// removable only when it is local and measured completely, and trashing re-checks every row
// before moving any.
#include "Corvane/Applications/InstallerInventory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Applications/InstallerLocationPolicy.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/RegularFile.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

namespace Paths = ApplicationPaths;

// Callers pass extensions already lower-cased by lowercasePathExtension, so "DMG" in a name still
// matches.
bool isInstallerFileExtension(const std::string& extension) {
    return extension == "dmg" || extension == "pkg" || extension == "mpkg" || extension == "xip";
}

// A pkg or mpkg may be a flat file or a bundle folder; these are the only folder kinds that become
// rows.
bool isPackageBundleExtension(const std::string& extension) { return extension == "pkg" || extension == "mpkg"; }

// The whole name is lower-cased, so "System.IMG" matches. Only these five names count, and only
// for files ending in .img.
bool isAndroidSystemImageName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "system.img" || lower == "vendor.img" || lower == "ramdisk.img" || lower == "userdata.img" ||
           lower == "encryptionkey.img";
}

// Flags that cannot be read count as 0, so such a file is treated as local and not hidden.
std::uint32_t flagsOf(const std::string& path) { return FileFlags::read(path).value_or(0); }

// A dataless file's content is held in the cloud and reading it would fetch it, so every reader
// checks this first.
bool isDataless(const std::string& path) { return (flagsOf(path) & MacFileFlag::SF_DATALESS) != 0; }

// nullopt only when the folder cannot be opened. A stop request ends the listing early with the
// names read so far. Names come in readdir order, so callers sort them.
std::optional<std::vector<std::string>> listNames(const std::string& directory, const std::stop_token& stop) {
    DIR* stream = ::opendir(directory.c_str());
    if (stream == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (!stop.stop_requested()) {
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(stream);
    return names;
}

// A device:inode key: a hard link, or a folder reached twice, gives the same key, so the bundle
// walk counts it once.
std::string identity(const struct stat& st) {
    return std::to_string(static_cast<std::uint64_t>(st.st_dev)) + ":" + std::to_string(static_cast<std::uint64_t>(st.st_ino));
}

// st_blocks counts 512-byte units, so 8 blocks give 4096 bytes, the space the file takes on disk
// rather than its length.
std::int64_t allocatedBytes(const struct stat& st) {
    return saturatingMultiply(static_cast<std::int64_t>(st.st_blocks), 512);
}

// Nanoseconds are kept as a fraction: tv_sec 100 and tv_nsec 500000000 give 100.5 seconds.
Date modificationDate(const struct stat& st) {
    return dateFromSeconds1970(static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

// Starts as complete; installerItem then fills in the size, metadata and removability.
CleanupItem installerRow(const std::string& path) {
    CleanupItem row;
    row.path = path;
    row.category = CleanupCategory::installers;
    row.measurementState = DiskMeasurementState::complete;
    return row;
}

// Empty pieces are dropped. "a\nb" gives "a" (start 0, end 1) and then "b" (start 2, end 3), and
// start 4 ends the loop; "a\n\nb\n" also gives just "a" and "b".
std::vector<std::string> splitDropEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string trimmed(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    // Text that is all white space gives an empty string.
    return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

// Nothing is asked about iCloud state and no row is registered, because the last two members are
// left empty.
InstallerInventory::Environment InstallerInventory::Environment::current(std::stop_token stop) {
    return Environment{MacRoot::current().home(), defaultCommandRunner(), std::move(stop), {}, {}};
}

// An unreadable folder gives the same empty list as an empty folder.
std::vector<std::string> InstallerInventory::directoryEntryNames(const std::string& url, std::stop_token stop) {
    return listNames(url, stop).value_or(std::vector<std::string>{});
}

// Checks the layout of a bundle package. Contents and Contents/Info.plist must be local and of the
// right kind. A .pkg also needs Archive.bom plus Archive.pax.gz or Archive.pax; an .mpkg needs a
// name ending in pkg or mpkg inside Contents/Packages, where only the name is checked. It never
// answers unreadable.
InstallerPackageValidation InstallerInventory::legacyInstallerPackage(const std::string& url, std::stop_token stop) {
    // lstat means a link counts as neither a file nor a folder, and a dataless entry counts as
    // missing.
    auto localEntry = [&url](const std::string& relative, bool directory) {
        const std::string path = Paths::appending(url, relative);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || isDataless(path)) return false;
        return directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    };
    if (!localEntry("Contents", true) || !localEntry("Contents/Info.plist", false)) {
        return InstallerPackageValidation::invalid;
    }
    if (lowercasePathExtension(url) != "mpkg") {
        const bool valid = localEntry("Contents/Archive.bom", false) &&
                           (localEntry("Contents/Archive.pax.gz", false) || localEntry("Contents/Archive.pax", false));
        return valid ? InstallerPackageValidation::valid : InstallerPackageValidation::invalid;
    }
    if (!localEntry("Contents/Packages", true)) return InstallerPackageValidation::invalid;
    for (const auto& name : directoryEntryNames(Paths::appending(url, "Contents/Packages"), stop)) {
        if (isPackageBundleExtension(lowercasePathExtension(name))) return InstallerPackageValidation::valid;
    }
    return InstallerPackageValidation::invalid;
}

// Reads the first four bytes and compares them with the xar signature. Failing to open, a
// non-regular or dataless file, or a read error gives unreadable; a file shorter than four bytes
// is invalid.
InstallerPackageValidation InstallerInventory::flatInstallerPackage(const std::string& url) {
    // Looked at before it is opened: a FIFO or a device (reached through a folder link) never is.
    const int fd = openRegularFile(url.c_str(), O_RDONLY | O_NOFOLLOW);
    // O_NOFOLLOW makes a link in the last path component fail to open, which reports unreadable.
    if (fd < 0) return InstallerPackageValidation::unreadable;
    auto result = InstallerPackageValidation::unreadable;
    struct stat st {};
    const auto flags = FileFlags::readDescriptor(fd);
    // Type and flags come from the open descriptor, so they describe the file that is read. Flags
    // that cannot be read are not taken as dataless.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !(flags && (*flags & MacFileFlag::SF_DATALESS))) {
        unsigned char bytes[4] = {};
        std::size_t got = 0;
        bool failed = false;
        // Repeats short reads and reads interrupted by EINTR. A zero read ends the loop at end of
        // file, with got below 4 for a short file.
        while (got < sizeof bytes) {
            const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (!failed) {
            static constexpr unsigned char xar[4] = {0x78, 0x61, 0x72, 0x21};
            result = got == 4 && std::memcmp(bytes, xar, 4) == 0 ? InstallerPackageValidation::valid
                                                                 : InstallerPackageValidation::invalid;
        }
    }
    ::close(fd);
    return result;
}

// Walks a bundle depth-first and adds allocated bytes for the root and every regular file and
// folder, and logical bytes for regular files only. Links and other kinds are skipped, and each
// device:inode is counted once. Dataless entries and unlistable folders make the result partial.
InstallerMetadata InstallerInventory::measureInstallerPackage(const std::string& url) {
    const InstallerMetadata failed{std::nullopt, std::nullopt, InstallerAvailability::unavailable,
                                   InstallerMeasurementState::unavailable};
    struct stat rootStatus {};
    if (::lstat(url.c_str(), &rootStatus) != 0) return failed;
    // The root must open as a folder; otherwise the whole measurement is unavailable rather than
    // partial.
    DIR* probe = ::opendir(url.c_str());
    if (probe == nullptr) return failed;
    ::closedir(probe);

    std::int64_t allocated = allocatedBytes(rootStatus);
    std::int64_t logical = 0;
    bool incomplete = false;
    std::set<std::string> seen{identity(rootStatus)};
    std::vector<std::string> pending{url};
    while (!pending.empty()) {
        const std::string directory = pending.back();
        pending.pop_back();
        // An empty stop token: this walk cannot be stopped.
        auto names = listNames(directory, {});
        if (!names) {
            incomplete = true;
            continue;
        }
        std::sort(names->begin(), names->end());
        // Children are pushed in reverse so the walk visits them in name order.
        for (auto name = names->rbegin(); name != names->rend(); ++name) {
            const std::string path = Paths::appending(directory, *name);
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) {
                incomplete = true;
                continue;
            }
            if (S_ISLNK(st.st_mode)) continue;
            if (isDataless(path)) {
                incomplete = true;
                continue;
            }
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
            // A second path to an already counted file or folder adds nothing, and the folder is
            // not walked again.
            if (!seen.insert(identity(st)).second) continue;
            allocated = saturatingAdd(allocated, allocatedBytes(st));
            if (S_ISREG(st.st_mode)) logical = saturatingAdd(logical, static_cast<std::int64_t>(st.st_size));
            if (S_ISDIR(st.st_mode)) pending.push_back(path);
        }
    }
    // A partial walk drops the logical size, which could be too small, and keeps the allocated
    // bytes of what it reached.
    if (incomplete) {
        return {std::nullopt, allocated, InstallerAvailability::local, InstallerMeasurementState::partial};
    }
    return {logical, allocated, InstallerAvailability::local, InstallerMeasurementState::complete};
}

// Checks one candidate; both the scan and trashing call it. It gives no row when the path is not a
// file URL, lies in mutable virtual-device data, no longer exists, is neither a file nor a folder,
// is a folder without a pkg or mpkg extension, or is an invalid package. A row is removable only
// when permitsLocalRemoval agrees.
std::optional<CleanupItem> InstallerInventory::installerItem(const std::string& url, const UbiquityProvider& ubiquity) {
    if (!Paths::isFileURL(url)) return std::nullopt;
    if (InstallerLocationPolicy::isMutableVirtualDeviceData(url, Paths::resolvingSymlinks(url))) return std::nullopt;
    const std::string path = Paths::standardized(url);
    CleanupItem row = installerRow(path);

    struct stat st {};
    // Errors other than a missing path, such as a permission error, keep the row visible but
    // unmeasured and never removable.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        row.size = 0;
        row.isRemovable = false;
        row.installerMetadata = InstallerMetadata{std::nullopt, std::nullopt, InstallerAvailability::unavailable,
                                                  InstallerMeasurementState::unavailable};
        return row;
    }
    const bool isFile = S_ISREG(st.st_mode);
    const bool isDirectory = S_ISDIR(st.st_mode);
    const std::string extension = lowercasePathExtension(path);
    // A link is neither a regular file nor a folder under lstat, so it is dropped here.
    if (!isFile && !isDirectory) return std::nullopt;
    if (isDirectory && !isPackageBundleExtension(extension)) return std::nullopt;

    row.modifiedAt = modificationDate(st);
    std::optional<std::int64_t> logical;
    std::optional<std::int64_t> allocated;
    if (isFile) {
        logical = static_cast<std::int64_t>(st.st_size);
        allocated = allocatedBytes(st);
    }
    // Folders stay unmeasured until a valid bundle is walked below.
    const auto measured = isFile ? InstallerMeasurementState::complete : InstallerMeasurementState::unavailable;
    const std::uint32_t flags = flagsOf(path);

    // Rows that are not local keep the file's sizes but are never removable; the size shown is the
    // local allocation.
    auto notLocalRow = [&](InstallerAvailability availability) {
        row.size = allocated.value_or(0);
        row.isRemovable = false;
        row.installerMetadata = InstallerMetadata{logical, allocated, availability, measured};
        return row;
    };
    // The dataless flag needs no query, so it is tested before the ubiquity provider is asked.
    if (flags & MacFileFlag::SF_DATALESS) return notLocalRow(InstallerAvailability::cloudOnly);

    if (ubiquity) {
        if (const auto state = ubiquity(path); state && state->isUbiquitous) {
            if (state->isDownloading) return notLocalRow(InstallerAvailability::partiallyDownloaded);
            // Not downloaded but with some local blocks counts as partial. A file of 1 GB with 0
            // bytes allocated is cloudOnly.
            if (state->downloadingStatus == UbiquitousItemState::DownloadingStatus::notDownloaded) {
                return notLocalRow(isFile && allocated.value_or(0) > 0 ? InstallerAvailability::partiallyDownloaded
                                                                       : InstallerAvailability::cloudOnly);
            }
        }
    }

    InstallerMetadata metadata{logical, allocated, InstallerAvailability::unavailable, measured};
    if (isFile) {
        // Fewer allocated than logical bytes means sparse unless the file is compressed, since
        // compression also saves blocks. 10 MB logical on 4 MB allocated, uncompressed, is
        // sparseLocal.
        const bool sparse = *allocated < *logical && (flags & MacFileFlag::UF_COMPRESSED) == 0;
        metadata.availability = sparse ? InstallerAvailability::sparseLocal : InstallerAvailability::local;
    }

    if (isPackageBundleExtension(extension)) {
        // Bundles are checked by layout and flat packages by signature; dmg, xip and img files are
        // not opened.
        const auto validation = isDirectory ? legacyInstallerPackage(path) : flatInstallerPackage(path);
        switch (validation) {
            case InstallerPackageValidation::invalid:
                return std::nullopt;
            case InstallerPackageValidation::unreadable:
                metadata.availability = InstallerAvailability::unavailable;
                metadata.measurementState = InstallerMeasurementState::unavailable;
                break;
            case InstallerPackageValidation::valid:
                // For a valid bundle, the walk's result replaces the metadata entirely, including
                // its availability.
                if (isDirectory) metadata = measureInstallerPackage(path);
                break;
        }
    }

    // Metadata without an allocated size gives a row size of 0.
    row.size = metadata.localAllocatedSize.value_or(0);
    row.installerMetadata = metadata;
    row.isRemovable = metadata.permitsLocalRemoval();
    return row;
}

// Hidden names (a leading dot or UF_HIDDEN) are skipped, folders included, and links are never
// followed. Package bundles become seeds without being entered, dataless folders are not entered,
// and regular files qualify by installer extension or an Android image name. The root must be a
// local folder.
std::vector<std::string> InstallerInventory::recursiveInstallerSeeds(const std::string& directory,
                                                                     std::stop_token stop) {
    std::vector<std::string> seeds;
    const std::string root = Paths::standardized(directory);
    struct stat rootStatus {};
    if (::lstat(root.c_str(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode) || isDataless(root)) return seeds;

    // Depth-first, each folder's entries in name order, a folder's contents right after it.
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        if (stop.stop_requested()) break;
        const std::string folder = pending.back();
        pending.pop_back();
        auto names = listNames(folder, stop);
        if (!names) continue;
        std::sort(names->begin(), names->end());
        std::vector<std::string> subfolders;
        for (const auto& name : *names) {
            const std::string path = Paths::appending(folder, name);
            const std::uint32_t flags = flagsOf(path);
            if (name.front() == '.' || (flags & MacFileFlag::UF_HIDDEN)) continue;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
            const std::string extension = lowercasePathExtension(name);
            if (S_ISDIR(st.st_mode)) {
                if (isPackageBundleExtension(extension)) {
                    seeds.push_back(path);
                } else if ((flags & MacFileFlag::SF_DATALESS) == 0) {
                    subfolders.push_back(path);
                }
            } else if (S_ISREG(st.st_mode)) {
                if (isInstallerFileExtension(extension) || (extension == "img" && isAndroidSystemImageName(name))) {
                    seeds.push_back(path);
                }
            }
        }
        // Pushed in reverse so the next pop takes the first subfolder by name: with a and b, b is
        // pushed first and a is walked first.
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) pending.push_back(*sub);
    }
    return seeds;
}

// A folder other than home is walked directly. For home, Spotlight is asked first and find is the
// fallback, and Android system images are added. Every candidate then goes through installerItem,
// is sorted, and is registered.
std::vector<CleanupItem> InstallerInventory::scanInstallers(const std::string& folderPath,
                                                            const Environment& environment) {
    const std::string folder = Paths::standardized(folderPath);
    const std::string home = Paths::standardized(environment.home);
    std::vector<std::string> seeds;

    // Only a folder that standardizes to exactly the home folder uses the indexed search.
    if (folder != home) {
        seeds = recursiveInstallerSeeds(folder, environment.stop);
    } else {
        std::vector<std::string> candidates;
        bool answered = false;
        if (environment.runCommand) {
            const auto spotlight = runMacTool(
                environment.runCommand, "/usr/bin/mdfind",
                {"-onlyin", folder,
                 "kMDItemFSName == '*.dmg'cdw || kMDItemFSName == '*.pkg'cdw || kMDItemFSName == '*.mpkg'cdw || "
                 "kMDItemFSName == '*.xip'cdw"},
                spotlightTimeoutSeconds, environment.stop);
            // An answer counts only with exit status 0 and some non-blank output; an empty answer
            // falls back to find like a failure.
            if (spotlight.status == 0 && !trimmed(spotlight.output).empty()) {
                candidates = splitDropEmpty(spotlight.output, '\n');
                answered = true;
            }
            if (!answered) {
                const std::string library = Paths::appending(home, "Library");
                const std::string applications = Paths::appending(home, "Applications");
                // Prunes ~/Library, ~/Applications, names starting with a dot and common build
                // folders. It prints pkg and mpkg folders and prunes them so their contents are
                // not listed, and prints regular files with installer extensions. NUL separators
                // keep names that contain newlines whole. The output is used whatever the exit
                // status.
                const auto found = environment.runCommand(
                    ToolPaths::resolve("/usr/bin/find"),
                    {folder, "(", "-path", library, "-o", "-path", applications, "-o", "-name", ".*", "-o", "-name",
                     "node_modules", "-o", "-name", "vendor", "-o", "-name", "build", "-o", "-name", "dist", ")",
                     "-prune", "-o", "(", "-type", "d", "(", "-iname", "*.pkg", "-o", "-iname", "*.mpkg", ")", ")",
                     "-print0", "-prune", "-o", "-type", "f", "(", "-iname", "*.dmg", "-o", "-iname", "*.pkg", "-o",
                     "-iname", "*.mpkg", "-o", "-iname", "*.xip", ")", "-print0"},
                    findTimeoutSeconds, environment.stop);
                candidates = splitDropEmpty(found.output, '\0');
            }
        }
        // Only file paths with an installer extension are kept, so stray lines in the tools'
        // output are ignored.
        for (auto& candidate : candidates) {
            if (Paths::isFileURL(candidate) && isInstallerFileExtension(lowercasePathExtension(candidate))) {
                seeds.push_back(std::move(candidate));
            }
        }
        const std::string androidRoot = Paths::appending(home, "Library/Android/sdk/system-images");
        struct stat st {};
        if (::stat(androidRoot.c_str(), &st) == 0 && !environment.stop.stop_requested()) {
            auto android = recursiveInstallerSeeds(androidRoot, environment.stop);
            seeds.insert(seeds.end(), android.begin(), android.end());
        }
        // Keys are standardized paths. A duplicate keeps the position of its first occurrence but
        // the spelling of its last: "x" then "y" with the same key leave one entry, "y", at x's
        // place.
        std::map<std::string, std::size_t> positions;
        std::vector<std::string> distinct;
        for (const auto& seed : seeds) {
            const std::string key = Paths::standardized(seed);
            if (const auto found = positions.find(key); found != positions.end()) {
                distinct[found->second] = seed;
            } else {
                positions.emplace(key, distinct.size());
                distinct.push_back(seed);
            }
        }
        seeds = std::move(distinct);
    }

    std::vector<CleanupItem> rows;
    for (const auto& seed : seeds) {
        if (auto row = installerItem(seed, environment.ubiquity)) rows.push_back(std::move(*row));
    }
    // A cloud-only row has little or no local size, so it sorts by its full logical size instead.
    auto sortBytes = [](const CleanupItem& row) {
        if (row.installerMetadata && row.installerMetadata->availability == InstallerAvailability::cloudOnly) {
            return row.installerMetadata->logicalSize.value_or(0);
        }
        return row.size;
    };
    // Largest first; equal sizes fall back to ascending path, so the order is the same from scan
    // to scan.
    std::stable_sort(rows.begin(), rows.end(), [&](const CleanupItem& a, const CleanupItem& b) {
        const auto bytesA = sortBytes(a);
        const auto bytesB = sortBytes(b);
        if (bytesA != bytesB) return bytesA > bytesB;
        return a.path < b.path;
    });
    // Rows are registered in sorted order until a stop request; all rows are returned either way.
    if (environment.registerRow) {
        for (const auto& row : rows) {
            if (environment.stop.stop_requested()) break;
            environment.registerRow(row.path, row.isRemovable);
        }
    }
    return rows;
}

// First re-checks every row, then moves all admitted rows in one trash call. A row that was not
// removable when scanned is refused without a new check. The refusals come before any refusals the
// trash call reports.
ReviewedRemovalResult InstallerInventory::trashInstallers(const std::vector<CleanupItem>& rows,
                                                          const ReviewedTrash& trash, const UbiquityProvider& ubiquity) {
    std::vector<CleanupItem> admitted;
    std::vector<ReviewedRemovalResult::Refusal> refused;
    for (const auto& row : rows) {
        // A fresh installerItem check refuses a row whose file has gone, moved to the cloud or
        // become invalid since the scan.
        const auto now = row.isRemovable ? installerItem(row.path, ubiquity) : std::nullopt;
        if (now && now->isRemovable) {
            admitted.push_back(row);
            continue;
        }
        // Say what changed when the row is no longer what its scan saw.
        std::shared_ptr<const Error> reason = std::make_shared<const Error>(Error::cocoa(CocoaCode::fileWriteNoPermission));
        try {
            if (row.anchor) (void)RemovalAnchors::reopen(MacRoot::current(), *row.anchor);
        } catch (const RemovalAnchors::ChangedError& changed) {
            reason = changed.clone();
        } catch (const Error&) {
            // Not reachable to say more: the plain refusal stands.
        }
        refused.push_back({row.path, std::move(reason)});
    }
    ReviewedRemovalResult result;
    if (!admitted.empty()) {
        // Throws only when some row was admitted and no trash function was given. When every row
        // is refused, nothing is moved and the result holds only the refusals.
        if (!trash) throw Error::cocoa(CocoaCode::fileWriteUnknown);
        result = trash(reviewedItemsOf(admitted));
    }
    result.refused.insert(result.refused.begin(), refused.begin(), refused.end());
    return result;
}

}  // namespace corvane
