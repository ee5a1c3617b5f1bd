// Three small toolbox scans: the caches and logs of AI coding tools, the local copies of Mail
// attachments, and the local Time Machine snapshots (with the deletion of one).
//
// Data flow: fixed folders below the home folder -> those present (read inside the Mac root) ->
// one batched `du` of their real paths -> rows of at least one byte, largest first. A place that
// is there but cannot be looked at, listed or measured is named with the system's error, never
// taken for empty. Snapshots: `tmutil listlocalsnapshots /` -> names with the Time Machine prefix
// -> their dates. A failing listing is an error, never an empty list.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/CleanupMeasuredPaths.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

constexpr std::string_view kSnapshotPrefix = "com.apple.TimeMachine.";
constexpr std::string_view kSnapshotSuffix = ".local";
constexpr const char* kMailDetail = "Copia locale di Mail";
constexpr const char* kSnapshotListFailure = "Non è stato possibile leggere le istantanee Time Machine.";
constexpr const char* kSnapshotDeletionFailure = "Non è stato possibile rimuovere l’istantanea Time Machine.";

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

void sortLargestFirst(std::vector<ToolItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const ToolItem& a, const ToolItem& b) { return a.size > b.size; });
}

// Visible children of `folder` that are not links, as paths, in name order; the folder read
// inside the Mac root. Empty when it cannot be listed, with the system's error in `error`
// (else 0).
std::vector<std::string> visibleChildren(const std::string& folder, int& error) {
    error = 0;
    std::vector<std::string> children;
    std::vector<std::string> names;
    fsx::FD listed;
    try {
        listed = inroot::open(MacRoot::current(), folder, O_RDONLY | O_DIRECTORY);
        fsx::listDirectory(listed.get(), {}, [&](std::string_view name) { names.emplace_back(name); });
    } catch (const fsx::SystemError& failure) {
        error = failure.errnoValue();
        return children;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (name.front() == '.') continue;
        try {
            const fsx::Stat st = fsx::statAt(listed.get(), name);
            if (st.isSymbolicLink() || (st.flags & MacFileFlag::UF_HIDDEN) != 0) continue;
        } catch (const fsx::SystemError&) {
            // Measured as it is: the measurement tells what can be read.
        }
        children.push_back(appendingPathComponent(folder, name));
    }
    return children;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& DiskScanner::aiClutterTable() {
    static const std::vector<std::pair<std::string, std::string>> table{
        {"Library/Caches/Codex", "Codex · cache"},
        {"Library/Caches/com.openai.codex", "Codex · cache"},
        {"Library/Application Support/Codex/component_crx_cache", "Codex · cache componenti"},
        {"Library/Application Support/Codex/Default/Cache", "Codex · cache"},
        {"Library/Application Support/Codex/Default/Code Cache", "Codex · cache codice"},
        {"Library/Application Support/Codex/Default/GPUCache", "Codex · cache grafica"},
        {"Library/Application Support/Codex/GraphiteDawnCache", "Codex · cache grafica"},
        {"Library/Logs/com.openai.codex", "Codex · log"},
        {"Library/Application Support/Cursor/Cache", "Cursor · cache"},
        {"Library/Application Support/Cursor/Code Cache", "Cursor · cache codice"},
        {"Library/Application Support/Cursor/GPUCache", "Cursor · cache grafica"},
        {"Library/Application Support/Cursor/DawnGraphiteCache", "Cursor · cache grafica"},
        {"Library/Application Support/Cursor/DawnWebGPUCache", "Cursor · cache grafica"},
        {".claude/cache", "Claude Code · cache"},
        {".claude/logs", "Claude Code · log"},
        {".gemini/tmp", "Gemini · temporanei"},
        {".gemini/cache", "Gemini · cache"},
    };
    return table;
}

std::vector<std::pair<std::string, std::string>> DiskScanner::aiClutterCandidates(
    std::vector<UnreadStartupFolder>* unreadable) const {
    std::vector<std::pair<std::string, std::string>> present;
    for (const auto& [relative, label] : aiClutterTable()) {
        const std::string path = appendingPathComponent(home_, relative);
        const Presence found = cleanupscan::presence(path);
        if (found.isThere()) present.emplace_back(path, label);
        if (found.isUnknown() && unreadable != nullptr) unreadable->push_back({path, found.errnoValue()});
    }
    return present;
}

ToolItemsReading DiskScanner::scanAIClutter(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    // Stopped before it began, or while it measured: what it holds was not all read, which is no
    // empty or complete reading.
    if (!slot || stop.stop_requested()) throw CancellationError();
    ToolItemsReading reading;
    // A folder that cannot be looked at may hold a cache: it is named with why, not taken for
    // absent.
    std::vector<UnreadStartupFolder> unreachable;
    const auto candidates = aiClutterCandidates(&unreachable);
    for (const auto& [path, error] : unreachable) reading.unreadPlaces.push_back({standardizedPath(path), error});
    std::vector<std::string> paths;
    for (const auto& [path, label] : candidates) paths.push_back(standardizedPath(path));
    const auto sizes = measuredSizes(paths, stop);
    if (stop.stop_requested()) throw CancellationError();

    for (const auto& [path, label] : candidates) {
        const std::string standard = standardizedPath(path);
        const auto found = sizes.find(standard);
        if (found == sizes.end()) {
            if (!stop.stop_requested()) reading.unreadPlaces.push_back({standard, cleanupscan::listingError(path)});
            continue;
        }
        if (found->second < 1) continue;
        reading.items.push_back(ToolItem{standard, found->second, ToolKind::aiClutter, label,
                                         cleanupscan::contentModificationDate(path), std::nullopt});
    }
    sortLargestFirst(reading.items);
    return reading;
}

ToolItemsReading DiskScanner::scanMailAttachments(const std::optional<std::string>& folder, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot || stop.stop_requested()) throw CancellationError();
    const std::vector<std::string> folders =
        folder ? std::vector<std::string>{*folder}
               : std::vector<std::string>{
                     appendingPathComponent(home_, "Library/Containers/com.apple.mail/Data/Library/Mail Downloads"),
                     appendingPathComponent(home_, "Library/Mail Downloads")};

    ToolItemsReading reading;
    std::vector<std::string> kept;
    for (const auto& each : folders) {
        int error = 0;
        for (auto& child : visibleChildren(each, error)) kept.push_back(std::move(child));
        // Mail's own folder that is not there holds nothing; one that is there but cannot be
        // listed (refused, a link loop), or a chosen folder that cannot be, may hold attachments.
        const bool absent = error == ENOENT || error == ENOTDIR;
        if (error != 0 && (folder || !absent)) reading.unreadPlaces.push_back({standardizedPath(each), error});
    }
    std::vector<std::string> paths;
    for (const auto& child : kept) paths.push_back(standardizedPath(child));
    const auto sizes = measuredSizes(paths, stop);
    if (stop.stop_requested()) throw CancellationError();

    std::vector<ToolItem>& items = reading.items;
    for (const auto& child : kept) {
        const std::string standard = standardizedPath(child);
        const auto found = sizes.find(standard);
        if (found == sizes.end()) {
            // Listed but not measured: named, not taken for empty.
            if (!stop.stop_requested()) reading.unreadPlaces.push_back({standard, cleanupscan::listingError(child)});
            continue;
        }
        if (found->second <= 0) continue;
        items.push_back(ToolItem{standard, found->second, ToolKind::mailAttachments, kMailDetail,
                                 cleanupscan::contentModificationDate(child), std::nullopt});
    }
    sortLargestFirst(items);
    return reading;
}

std::vector<TimeMachineSnapshot> DiskScanner::timeMachineSnapshots(std::string_view output) {
    std::vector<TimeMachineSnapshot> snapshots;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = trimmed(output.substr(start, end - start));
        start = end + 1;
        if (!line.starts_with(kSnapshotPrefix)) continue;
        line.remove_prefix(kSnapshotPrefix.size());
        if (line.ends_with(kSnapshotSuffix)) line.remove_suffix(kSnapshotSuffix.size());
        if (!line.empty()) snapshots.push_back(TimeMachineSnapshot{std::string(line)});
    }
    return snapshots;
}

std::vector<TimeMachineSnapshot> DiskScanner::scanTimeMachineSnapshots(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    const CommandResult run =
        runMacTool(toolRunner(), "/usr/bin/tmutil", {"listlocalsnapshots", "/"}, kSnapshotListTimeLimit, stop);
    if (run.status == 0) return timeMachineSnapshots(run.output);
    if (run.status == kCommandCancelled) throw CancellationError();
    // A tool that failed or timed out says nothing about the snapshots: report it, in the language
    // descriptions are looked up from when shown (a record of it reads right in any later one); a
    // run a signal ended is told as stopped by it, not by an exit code.
    const std::string language = AppErrorText::kDescriptionLanguage;
    throw Error(kTimeMachineErrorDomain, run.status,
                run.signal > 0 ? AppErrorText::commandStopped(kSnapshotListFailure, run.signal, language)
                               : AppErrorText::commandFailure(kSnapshotListFailure, run.status, language));
}

MaintenanceResult DiskScanner::deleteTimeMachineSnapshot(const TimeMachineSnapshot& snapshot, std::stop_token stop) {
    MaintenanceResult result;  // `task` is not read by the caller
    // The message is Italian with its values filled in, looked up when shown.
    const std::string language = AppErrorText::kDescriptionLanguage;
    auto failure = [&](std::int32_t status, std::int32_t signal = 0) {
        result.succeeded = false;
        result.outcome = status == kCommandCancelled ? StatusOutcome::stopped : StatusOutcome::failed;
        result.message = signal > 0 ? AppErrorText::commandStopped(kSnapshotDeletionFailure, signal, language)
                                    : AppErrorText::commandFailure(kSnapshotDeletionFailure, status, language);
        return result;
    };
    // tmutil reads an argument beginning with "-" as an option and a path as a mount point whose
    // snapshots it would all delete: only a snapshot name is passed on.
    const std::string& identifier = snapshot.identifier;
    if (identifier.empty() || identifier.front() == '-' || identifier.find('/') != std::string::npos) {
        return failure(kCommandLaunchFailed);
    }
    const auto slot = beginOperation(stop);
    if (!slot) return failure(kCommandCancelled);
    const CommandResult run = runMacTool(toolRunner(), "/usr/bin/tmutil", {"deletelocalsnapshots", identifier},
                                      kSnapshotDeletionTimeLimit, stop);
    if (run.status != 0) return failure(run.status, run.signal);
    result.succeeded = true;
    result.outcome = StatusOutcome::done;
    result.message = L10n::trFormat("Istantanea {0} rimossa.", language, identifier);
    return result;
}

std::map<std::string, std::int64_t> DiskScanner::measuredSizes(const std::vector<std::string>& paths,
                                                               std::stop_token stop) const {
    // du is given the real paths inside the Mac root (CleanupMeasuredPaths.h).
    const cleanupscan::MeasurementPlan plan = cleanupscan::planMeasurement(paths, false);
    std::map<std::string, DiskUsageMeasurement> measured;
    cleanupscan::adoptMeasurements(plan, measureDiskUsage(plan.toolPaths, stop).measurements, measured);
    std::map<std::string, std::int64_t> sizes;
    for (const auto& [path, measurement] : measured) {
        if (measurement.state != DiskMeasurementState::unavailable) sizes[path] = measurement.size;
    }
    return sizes;
}

}  // namespace corvane
