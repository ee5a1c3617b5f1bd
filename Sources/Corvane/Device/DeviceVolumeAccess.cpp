// Ejection and volume inspection (see the header for the flow).

#include "Corvane/Device/DeviceVolumeAccess.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Corvane/Device/DeviceDiskTopology.h"
#include "Corvane/Device/VolumeUsers.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/LocalizedCollator.h"

namespace corvane {

namespace {

// True when the two sets have a name in common. Here the sets are physical stores, so an overlap
// means the two disks lie on the same physical device.
bool sharesName(const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const std::string& name) { return b.contains(name); });
}

// Compares the two lists as sets, ignoring order and repeats: for example, [A,B] equals [B,A,A].
bool sameMounts(const std::vector<DeviceVolumeAccess::Mount>& a, const std::vector<DeviceVolumeAccess::Mount>& b) {
    const auto within = [](const std::vector<DeviceVolumeAccess::Mount>& some, const std::vector<DeviceVolumeAccess::Mount>& all) {
        return std::all_of(some.begin(), some.end(),
                           [&](const auto& mount) { return std::find(all.begin(), all.end(), mount) != all.end(); });
    };
    return within(a, b) && within(b, a);
}

// The pattern is compiled once, and static initialisation makes that thread-safe. If compiling
// fails, the pointer is null and dissenter always gives nullopt. Group 1 holds the digits after
// "dissented by PID"; the optional group 2 holds the parenthesised text up to the end of the line.
// For example, "dissented by PID 412 (Finder)" gives 412 and "Finder".
const icu::RegexPattern* dissenterPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(R"(\bdissented by PID[ \t]+([0-9]+)(?:[ \t]+\(([^\r\n]+)\))?)"), 0, parseError,
            status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

}  // namespace

DeviceVolumeAccess::Failure::Failure(FailureCode code)
    : Error(kDomain, static_cast<std::int64_t>(code), text(code)), code_(code) {}

const char* DeviceVolumeAccess::Failure::text(FailureCode code) noexcept {
    switch (code) {
        case FailureCode::volumeChanged: return "L’unità è stata scollegata o sostituita.";
        case FailureCode::scopeChanged: return "I volumi del dispositivo sono cambiati. Riprova a espellerlo.";
        case FailureCode::startupDevice: return "Questo dispositivo contiene il disco di avvio.";
        case FailureCode::deviceUnavailable: return "macOS non ha restituito la struttura del dispositivo.";
    }
    // This line is reached only for a value outside the enum's cases.
    return "macOS non ha restituito la struttura del dispositivo.";
}

// inspection_ reads dependencies_ in its initialiser, so it relies on dependencies_ being declared
// before it.
DeviceVolumeAccess::DeviceVolumeAccess(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      inspection_(dependencies_.inspection ? *dependencies_.inspection : DeviceProcessInspection::standard()) {
    // Each missing dependency is filled with its standard one, so later code calls them without
    // checking. The default workspace is built from runCommand, so runCommand has to be filled
    // first.
    if (!dependencies_.runCommand) dependencies_.runCommand = defaultCommandRunner();
    if (!dependencies_.processesUsing) {
        dependencies_.processesUsing = [](const std::string& path) { return VolumeUsers::processesUsing(path); };
    }
    if (!dependencies_.readMount) dependencies_.readMount = &DeviceVolumeMount::read;
    if (!dependencies_.isStillExternal) {
        dependencies_.isStillExternal = [](const DeviceExternalVolume& volume) { return volume.isStillExternal(); };
    }
    if (!dependencies_.hostPath) {
        dependencies_.hostPath = [](const std::string& path) { return MacRoot::current().path(path); };
    }
    if (!dependencies_.macPath) {
        dependencies_.macPath = [](const std::string& path) { return MacRoot::current().shownPath(path); };
    }
    if (!dependencies_.workspace) dependencies_.workspace = VolumeWorkspace::standard(dependencies_.runCommand);
    if (dependencies_.startupPath.empty()) dependencies_.startupPath = MacRoot::current().folder();
}

// Only the first match counts. The PID must parse completely and be positive; digits beyond int32
// give result_out_of_range and so nullopt.
std::optional<std::pair<std::int32_t, std::optional<std::string>>> DeviceVolumeAccess::dissenter(std::string_view text) {
    const icu::RegexPattern* pattern = dissenterPattern();
    if (pattern == nullptr) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::string digits;
    matcher->group(1, status).toUTF8String(digits);
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    std::optional<std::string> executable;
    // Group 2 has a start of -1 when it did not take part in the match, and then the executable
    // stays nullopt.
    if (matcher->start(2, status) >= 0 && U_SUCCESS(status)) {
        std::string group;
        matcher->group(2, status).toUTF8String(group);
        executable = std::move(group);
    }
    return std::make_pair(pid, executable);
}

DeviceVolumeAccess::EjectPlan DeviceVolumeAccess::prepareEject(const DeviceExternalVolume& volume, std::stop_token stop) {
    // operation_ serialises prepare, eject and inspect. The *Locked functions expect it to be held
    // already.
    std::lock_guard guard(operation_);
    return prepareLocked(volume, std::move(stop));
}

DeviceVolumeAccess::EjectPlan DeviceVolumeAccess::prepareLocked(const DeviceExternalVolume& volume, std::stop_token stop) {
    const auto& readMount = dependencies_.readMount;
    // The volume is checked both here and after the slow diskutil listing, so a unit that is
    // swapped while the listing runs is still caught.
    if (!dependencies_.isStillExternal(volume)) throw Failure(FailureCode::volumeChanged);
    EjectPlan plan{volume, {volume.id.mount}, {}};
    const std::optional<std::string> whole = DeviceDiskTopology::wholeName(volume.id.mount.source);
    // A source with no whole-disk name gives a plan with only the volume's own mount. eject then
    // takes the workspace route for it.
    if (!whole) return plan;

    const CommandResult listing =
        runMacTool(dependencies_.runCommand, kDiskutilPath, {"list", "-plist"}, kListTimeLimit, stop);
    if (listing.status != 0) throw Failure(FailureCode::deviceUnavailable);
    const std::optional<DeviceDiskTopology> topology = DeviceDiskTopology::parse(listing.output);
    if (!topology) throw Failure(FailureCode::deviceUnavailable);
    // The startup disk's whole-disk name must be known; otherwise the startup check below could
    // not be made, so the call fails.
    const std::optional<Mount> startup = readMount(dependencies_.startupPath);
    const std::optional<std::string> startupWhole =
        startup ? DeviceDiskTopology::wholeName(startup->source) : std::optional<std::string>{};
    if (!startupWhole) throw Failure(FailureCode::deviceUnavailable);
    const auto stores = topology->physicalStores.find(*whole);
    const auto startupStores = topology->physicalStores.find(*startupWhole);
    if (stores == topology->physicalStores.end() || startupStores == topology->physicalStores.end()) {
        throw Failure(FailureCode::deviceUnavailable);
    }
    if (sharesName(stores->second, startupStores->second)) throw Failure(FailureCode::startupDevice);
    if (!dependencies_.isStillExternal(volume)) throw Failure(FailureCode::volumeChanged);

    // The plan collects the other mounts that share physical stores with this device. Each is
    // re-read live at its host path and must still be mounted exactly there, so the plan holds
    // current Mount values that eject can compare against later.
    for (const auto& [macPath, name] : topology->mounts(stores->second)) {
        const std::string path = dependencies_.hostPath(macPath);
        if (path == volume.id.mount.path) continue;
        const std::optional<Mount> mount = readMount(path);
        if (!mount || mount->path != path) continue;
        const std::optional<std::string> otherWhole = DeviceDiskTopology::wholeName(mount->source);
        if (!otherWhole) continue;
        const auto otherStores = topology->physicalStores.find(*otherWhole);
        if (otherStores == topology->physicalStores.end() || !sharesName(otherStores->second, stores->second)) continue;
        plan.mounts.push_back(*mount);
        plan.otherVolumeNames.push_back(name);
    }
    return plan;
}

DeviceVolumeAccess::Ejection DeviceVolumeAccess::eject(const EjectPlan& plan, std::stop_token stop) {
    std::lock_guard guard(operation_);
    // eject prepares again under the same lock. A volume that appeared or vanished since the plan
    // was shown makes the scope differ, and the call throws scopeChanged.
    const EjectPlan fresh = prepareLocked(plan.volume, stop);
    if (!sameMounts(fresh.mounts, plan.mounts)) throw Failure(FailureCode::scopeChanged);
    const Mount& own = fresh.volume.id.mount;
    if (DeviceDiskTopology::wholeName(own.source)) {
        const CommandResult result =
            runMacTool(dependencies_.runCommand, kDiskutilPath, {"eject", dependencies_.macPath(own.path)},
                       kEjectTimeLimit, stop);
        if (result.status == 0) return {Ejection::Kind::ejected, {}, std::nullopt};
        // stderr and stdout are joined so that the dissenter line is found in either. The report
        // covers every mount of the device, not only the volume's own.
        return {Ejection::Kind::blocked, inspectLocked(fresh.mounts, dissenter(result.error + "\n" + result.output)),
                std::nullopt};
    }
    // The workspace's refusal text travels as the third member of the blocked result.
    const std::optional<std::string> refusal = dependencies_.workspace->unmountAndEject({own.path, own.source}, stop);
    if (!refusal) return {Ejection::Kind::ejected, {}, std::nullopt};
    return {Ejection::Kind::blocked, inspectLocked(fresh.mounts, std::nullopt), refusal};
}

DeviceVolumeAccess::UseReport DeviceVolumeAccess::inspect(const std::vector<Mount>& mounts, std::stop_token) {
    std::lock_guard guard(operation_);
    return inspectLocked(mounts, std::nullopt);
}

DeviceVolumeAccess::UseReport DeviceVolumeAccess::inspectLocked(
    const std::vector<Mount>& mounts, const std::optional<std::pair<std::int32_t, std::optional<std::string>>>& dissenter) {
    UseReport report;
    std::set<std::int32_t> pids;
    for (const Mount& mount : mounts) {
        const std::optional<Mount> current = dependencies_.readMount(mount.path);
        if (!current || *current != mount) continue;  // gone or replaced: not a failure
        const std::optional<std::vector<std::int32_t>> users = dependencies_.processesUsing(mount.path);
        if (!users) {
            report.scanFailed = true;
            continue;
        }
        // The mount is read again after the scan. If it changed meanwhile, the PIDs may belong to
        // another volume, so the scan counts as failed.
        const std::optional<Mount> after = dependencies_.readMount(mount.path);
        if (!after || *after != mount) {
            report.scanFailed = true;
            continue;
        }
        // The set merges PIDs found on several mounts.
        pids.insert(users->begin(), users->end());
    }
    // The dissenting PID is added even when the scan missed it, and only that PID gets the
    // executable hint.
    if (dissenter) pids.insert(dissenter->first);
    for (const std::int32_t pid : pids) {
        const std::optional<std::string> hint =
            dissenter && dissenter->first == pid ? dissenter->second : std::optional<std::string>{};
        // A PID that identified gives no row for is left out of the report.
        if (auto row = DeviceProcessIdentification::identified(pid, std::nullopt, std::nullopt, std::nullopt, hint,
                                                               std::nullopt, inspection_)) {
            report.processes.push_back(std::move(*row));
        }
    }
    const LocalizedCollator& collator = LocalizedCollator::current(LocalizedCollator::Kind::standard);
    // Rows are ordered by name with the localized collator, then by PID. Because the sort is
    // stable, rows that compare equal keep the set's ascending-PID order.
    std::stable_sort(report.processes.begin(), report.processes.end(),
                     [&](const DeviceProcessUsage& a, const DeviceProcessUsage& b) {
                         if (const int order = collator.compare(a.name, b.name); order != 0) return order < 0;
                         return a.processIdentifier < b.processIdentifier;
                     });
    return report;
}

}  // namespace corvane
