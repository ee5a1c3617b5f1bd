// Two sources of the cleanup scan that do more than measure fixed folders: the system's log
// folders (listed and measured read-only; the privileged helper owns their removal) and the
// optional language folders of installed applications.
//
// Data flow (logs): roots -> checked (no link on the path, a plain directory) -> listed -> one
// seed per visible, non-link entry -> measured; anything that cannot be examined becomes an
// unavailable row and is counted. Data flow (languages): applications -> language reader
// (bounded) -> unprotected folders by path -> measured together -> each row decided: in use,
// required, or removable only when optional, complete, non-empty and a writable local folder.

#include <cerrno>
#include <chrono>
#include <sys/stat.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/PathText.h"

namespace corvane {

namespace {

using cleanupscan::isDataless;
using cleanupscan::secondsSince;

// Row for a root or entry that could not be examined: zero bytes, not removable and unavailable.
// The caller counts each one in inaccessiblePaths, so it is never shown as an empty folder.
CleanupItem unreadableLogRow(const std::string& path) {
    CleanupItem row;
    row.path = path;
    row.size = 0;
    row.category = CleanupCategory::systemLogs;
    row.isRemovable = false;
    row.measurementState = DiskMeasurementState::unavailable;
    return row;
}

// A measured size of at least one byte makes the row partial, anything less unavailable; a
// complete row of 4096 bytes becomes partial, one of 0 bytes unavailable.
void downgrade(CleanupItem& row) {
    row.measurementState = row.size >= 1 ? DiskMeasurementState::partial : DiskMeasurementState::unavailable;
}

}  // namespace

CleanupScanResult DiskScanner::scanSystemLogFiles(const std::vector<std::string>& roots, std::stop_token stop) const {
    const auto start = std::chrono::steady_clock::now();
    std::vector<CleanupSeed> seeds;
    std::vector<CleanupItem> unreadable;

    // The set drops repeated roots, so none is listed or measured twice, and visits them in
    // lexical order.
    const std::set<std::string> distinctRoots(roots.begin(), roots.end());
    for (const auto& root : distinctRoots) {
        // Roots not reached after a stop produce neither seeds nor rows.
        if (stop.stop_requested()) break;
        // A relative root cannot be checked from a fixed place, so it is reported unavailable.
        if (!isAbsolutePath(root)) {
            unreadable.push_back(unreadableLogRow(root));
            continue;
        }
        struct stat st {};
        // lstat does not follow a final link. A missing root, or a path through a non-directory,
        // is skipped silently; other errors such as EACCES give an unavailable row.
        if (::lstat(root.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;
            unreadable.push_back(unreadableLogRow(root));
            continue;
        }
        // A link at the root fails S_ISDIR here because lstat describes the link itself; a
        // dataless directory is not listed either.
        if (!S_ISDIR(st.st_mode) || isDataless(root, st)) {
            unreadable.push_back(unreadableLogRow(root));
            continue;
        }
        // A root that is, or passes through, a symbolic link is not listed.
        const auto resolved = resolvedCleanupCacheURL(root);
        // A link anywhere on the path makes the resolved path differ from the standardized one, so
        // the root is reported unavailable instead of being listed.
        if (!resolved || *resolved != standardizedPath(root)) {
            unreadable.push_back(unreadableLogRow(root));
            continue;
        }
        // If the listing fails, the whole root becomes one unavailable row; none of its entries
        // are seeded.
        const auto [names, failed] = cleanupCacheDirectoryNames(root);
        if (failed) {
            unreadable.push_back(unreadableLogRow(root));
            continue;
        }
        for (const auto& name : names) {
            // Hidden names are skipped before the stop check, so they are never rows or counts.
            if (name.empty() || name.front() == '.') continue;
            if (stop.stop_requested()) break;
            const std::string entry = appendingPathComponent(root, name);
            struct stat entryStat {};
            // An entry that cannot be stat'ed, or is dataless, becomes its own unavailable row and
            // is counted.
            if (::lstat(entry.c_str(), &entryStat) != 0 || isDataless(entry, entryStat)) {
                unreadable.push_back(unreadableLogRow(entry));
                continue;
            }
            // Links inside a root are dropped silently: they are neither measured nor counted as
            // inaccessible.
            if (S_ISLNK(entryStat.st_mode)) continue;
            // Only a child named DiagnosticReports is filed as diagnostics; every other entry is
            // filed as system logs.
            seeds.push_back(CleanupSeed{entry,
                                        name == "DiagnosticReports" ? CleanupCategory::diagnostics
                                                                    : CleanupCategory::systemLogs,
                                        false, false, false, std::nullopt});
        }
    }

    // Unavailable rows are appended after the measured ones, so they appear last.
    auto [rows, errors] = measureCleanupSeeds(seeds, stop);
    rows.insert(rows.end(), unreadable.begin(), unreadable.end());
    CleanupScanResult result;
    // Only seeds count as measured; unavailable rows count as inaccessible. For example, 2
    // measurement errors plus 1 unreadable root give 3, and any count above 0 marks the summary
    // incomplete.
    result.measuredPaths = static_cast<int>(seeds.size());
    result.inaccessiblePaths = errors + static_cast<int>(unreadable.size());
    result.elapsed = secondsSince(start);
    result.measurementSummary = CleanupMeasurementSummary(rows, result.inaccessiblePaths > 0);
    result.items = std::move(rows);
    return result;
}

std::pair<CleanupScanResult, std::vector<ApplicationLanguageResource>> DiskScanner::scanApplicationLanguageFiles(
    const std::vector<std::string>& applicationURLs, const std::vector<std::string>& preferredLanguages,
    const std::vector<std::string>& runningApplications, std::stop_token stop) const {
    // The clock starts before the reading, so the elapsed time covers both reading and measuring.
    const auto start = std::chrono::steady_clock::now();
    return measureApplicationLanguageFiles(readApplicationLanguageFiles(applicationURLs, preferredLanguages, stop),
                                           runningApplications, start, stop);
}

DiskScanner::ApplicationLanguageReading DiskScanner::readApplicationLanguageFiles(
    const std::vector<std::string>& applicationURLs, const std::vector<std::string>& preferredLanguages,
    std::stop_token stop) {
    ApplicationLanguageReading reading;
    // Duplicate application URLs are read once, in lexical order.
    const std::set<std::string> distinctApplications(applicationURLs.begin(), applicationURLs.end());
    for (const auto& application : distinctApplications) {
        if (stop.stop_requested()) break;
        auto report = ApplicationLanguageResources::read(application, preferredLanguages, kLanguageReaderMaximumSeals,
                                                         kLanguageReaderMaximumEntries, stop);
        reading.unreadPaths.insert(report.unreadablePaths.begin(), report.unreadablePaths.end());
        // An application with any unreadable path is marked incomplete under its standardized
        // path, the same key the measurement looks it up by.
        if (!report.unreadablePaths.empty()) reading.incompleteApplications.insert(standardizedPath(application));
        for (auto& resource : report.resources) {
            // Protected languages never become seeds. When two applications give the same
            // standardized URL, insert_or_assign keeps the one read later.
            if (!resource.isProtectedLanguage) {
                std::string key = standardizedPath(resource.url);
                reading.resources.insert_or_assign(std::move(key), std::move(resource));
            }
        }
    }
    return reading;
}

std::pair<CleanupScanResult, std::vector<ApplicationLanguageResource>> DiskScanner::measureApplicationLanguageFiles(
    ApplicationLanguageReading reading, const std::vector<std::string>& runningApplications,
    std::chrono::steady_clock::time_point start, std::stop_token stop) const {
    auto& resources = reading.resources;
    const auto& incompleteApplications = reading.incompleteApplications;
    const auto& unreadPaths = reading.unreadPaths;

    std::vector<CleanupSeed> seeds;
    seeds.reserve(resources.size());
    // Seeds go in the map's key order; each measured row is matched back to its resource by
    // row.path, and a row that finds no resource is left as measured.
    for (const auto& [path, resource] : resources) {
        seeds.push_back(CleanupSeed{resource.url, CleanupCategory::languageFiles, false, false, true, std::nullopt});
    }
    auto [rows, errors] = measureCleanupSeeds(seeds, stop);

    // An application counts as running when one of the running executables is the bundle or lies
    // inside it (a helper in the bundle), links resolved on both sides.
    std::map<std::string, bool> runningByApplication;
    // The result is cached per application URL. The trailing "/" keeps /Applications/X.app2/… from
    // matching bundle /Applications/X.app, while /Applications/X.app/Contents/MacOS/X does match.
    auto isRunning = [&](const std::string& application) {
        const auto cached = runningByApplication.find(application);
        if (cached != runningByApplication.end()) return cached->second;
        const std::string bundle = PathUtilities::canonicalPath(application);
        bool running = false;
        for (const auto& executable : runningApplications) {
            if (executable == bundle || executable.starts_with(bundle + "/")) {
                running = true;
                break;
            }
        }
        runningByApplication.emplace(application, running);
        return running;
    };

    for (auto& row : rows) {
        const auto found = resources.find(row.path);
        if (found == resources.end()) continue;
        const ApplicationLanguageResource& resource = found->second;
        row.applicationName = resource.applicationName;
        row.applicationPath = resource.applicationURL;
        row.languageIdentifier = resource.languageIdentifier;
        // Only complete rows are downgraded, so a row of an incomplete application never stays
        // complete and cannot pass the removable test below.
        if (incompleteApplications.count(standardizedPath(resource.applicationURL)) != 0 &&
            row.measurementState == DiskMeasurementState::complete) {
            downgrade(row);
        }
        // Running is checked first, so even an optional language of an open application is kept,
        // with a note to quit and rescan.
        if (isRunning(resource.applicationURL)) {
            row.isRemovable = false;
            row.removalNoteKey = "Chiudi l’app e ripeti l’analisi";
        } else if (resource.isOptional) {
            // An optional folder is removable only when it is a writable local directory, still
            // complete after any downgrade, and at least one byte; this branch sets no note.
            row.isRemovable = ApplicationLanguageResources::isWritableLocalDirectory(resource.url) &&
                              row.measurementState == DiskMeasurementState::complete && row.size >= 1;
        } else {
            row.isRemovable = false;
            row.removalNoteKey = "Risorsa richiesta o non verificabile";
        }
    }

    CleanupScanResult report;
    report.measuredPaths = static_cast<int>(seeds.size());
    // Paths the reader could not read are added to the measurement errors.
    report.inaccessiblePaths = static_cast<int>(unreadPaths.size()) + errors;
    report.elapsed = secondsSince(start);
    report.measurementSummary = CleanupMeasurementSummary(rows, report.inaccessiblePaths > 0);
    report.items = std::move(rows);

    std::vector<ApplicationLanguageResource> list;
    list.reserve(resources.size());
    // The resources are moved out only after the rows have copied their names, paths and language
    // identifiers; moving them earlier would leave those fields empty.
    for (auto& [path, resource] : resources) list.push_back(std::move(resource));
    return {std::move(report), std::move(list)};
}

}  // namespace corvane
