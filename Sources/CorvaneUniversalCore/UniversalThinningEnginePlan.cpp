// Planning and re-validation: everything a run will change is decided and fingerprinted here
// (identities and SHA-256 of every planned file and its folder, the root's identity, the
// signature identity), read twice (two inventories, two signatures) so that a bundle changing
// while it is planned is refused, never planned.
#include <algorithm>

#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalCodeInventoryReader.h"
#include "CorvaneUniversalCore/UniversalThinningEligibility.h"
#include "CorvaneUniversalCore/UniversalThinningEngine.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"

namespace corvane {

namespace {

// Decides and fingerprints everything a run will change, and later checks that plan against the
// disk again, refusing with a typed error at the first doubt. prepare holds the engine lock and
// refuses while a stage awaits recovery. It reads the code inventory once and opens, slices and
// digests every file that has foreign slice bytes. It then reads the inventory and the signature a
// second time and compares them, and the root folder's identity, with the first reading, so a
// bundle that changes during planning is refused. validate repeats the eligibility, running,
// signature and root checks and hands each file plan to validated. planRefuses is how both
// functions throw.
[[noreturn]] void planRefuses(UniversalThinningErrorCode code) { throw UniversalThinningError(code); }

// The CPU type that the plan names arm64. Any other host CPU type maps to the Intel execution
// context, and only these two selected architectures can be planned.
constexpr std::uint32_t kPlanArm64 = 0x0100000C;
constexpr std::uint32_t kPlanX86_64 = 0x01000007;

// An inventory counts only when it was fully measured with no read issue. Anything less would
// leave files unaccounted for, so it is refused as incompleteInventory on the first read and as
// stalePlan on the second.
bool inventoryComplete(const UniversalCodeInventoryReader::Report& report) {
    return report.status() == UniversalCodeInventory::Status::measured && report.readIssues.empty();
}

}  // namespace

UniversalThinningPlan UniversalThinningEngine::prepare(const std::string& application) {
    const std::lock_guard guard(lock());
    // Checked first, so a run awaiting recovery never gets a second plan over its files.
    if (!pendingRecoveries().empty()) planRefuses(UniversalThinningErrorCode::pendingRecovery);

    const std::string bundleIdentifier = eligibleIdentifier(application);
    const std::string app = PathUtilities::standardizedPath(application);
    if (running(app)) planRefuses(UniversalThinningErrorCode::applicationRunning);

    const auto host = UniversalBinarySlices::Architecture::currentHost();
    if (!host) planRefuses(UniversalThinningErrorCode::unsupportedArchitecture);
    const auto context = host->cpuType == kPlanArm64 ? UniversalCodeInventory::ExecutionContext::appleSilicon
                                                      : UniversalCodeInventory::ExecutionContext::intel;

    // The root's identity is taken before the inventory is read; checkBinding confirms that the
    // opened descriptor is still the folder at that path.
    const FD root = UniversalFileAccess::openDirectory(app, root_);
    const std::string rootIdentity = UniversalFileAccess::stable(UniversalFileAccess::info(root.get()));
    UniversalFileAccess::checkBinding(root.get(), app, root_);
    const std::string signatureIdentity = signatureOf(app);

    const auto first = UniversalCodeInventoryReader::read(app, context, inventoryEntries, inventoryManifestBytes,
                                                          inventoryHeaderBytes);
    const auto& selected = first.assessment.selectedArchitecture;
    if (!inventoryComplete(first) || !selected || (selected->cpuType != kPlanArm64 && selected->cpuType != kPlanX86_64)) {
        planRefuses(UniversalThinningErrorCode::incompleteInventory);
    }
    // After the inventory read, the folder must still be bound to the path and keep its earlier
    // identity, or the inventory may describe another folder.
    UniversalFileAccess::checkBinding(root.get(), app, root_);
    if (UniversalFileAccess::stable(UniversalFileAccess::info(root.get())) != rootIdentity) {
        planRefuses(UniversalThinningErrorCode::stalePlan);
    }
    if (operations_.afterInventory) operations_.afterInventory(app);

    // One deadline covers the opening, slicing and digesting of every planned file.
    const double deadline = now() + planningSeconds;
    UniversalThinningPlan plan;
    std::int64_t plannedBytes = 0;
    for (const auto& measured : first.assessment.files) {
        // Files with no measured foreign slice bytes are skipped without being opened.
        if (measured.logicalAlternativeSliceBytes <= 0) continue;
        // Checked before each addition, so a plan holds at most maximumFiles (2048) files.
        if (plan.files.size() >= maximumFiles || now() >= deadline) planRefuses(UniversalThinningErrorCode::limitExceeded);
        const std::string path = PathUtilities::standardizedPath(measured.path);
        // The trailing slash makes the prefix test strict: for app "/A.app",
        // "/A.app/Contents/MacOS/x" gives "Contents/MacOS/x", while "/A.appx/y" or "/A.app" itself
        // is refused.
        if (!path.starts_with(app + "/")) planRefuses(UniversalThinningErrorCode::unsafeEntry);
        const std::string relative = path.substr(app.size() + 1);
        const FD parent = parentDirectory(relative, root.get());
        const FD file = openRegular(parent.get(), PathUtilities::lastPathComponent(relative));
        const auto status = UniversalFileAccess::info(file.get());

        const auto all = slices(file.get(), status.size);
        // Thinning keeps only slices, so a file with bytes after its last slice would lose them.
        UniversalThinningEligibility::checkNoDataAfterLastSlice(file.get(), status.size);
        std::vector<UniversalThinningSlice> kept;
        std::copy_if(all.begin(), all.end(), std::back_inserter(kept),
                     [&](const UniversalThinningSlice& slice) { return slice.cpu == selected->cpuType; });
        // Only the low 24 bits of a slice's subtype are compared with the selected architecture's
        // masked subtype.
        const bool matchesSubtype = std::any_of(kept.begin(), kept.end(), [&](const UniversalThinningSlice& slice) {
            return (slice.subtype & 0x00FFFFFFu) == selected->maskedSubtype();
        });
        if (!matchesSubtype) planRefuses(UniversalThinningErrorCode::stalePlan);
        // Every slice already has the selected CPU type, so there is nothing to drop and the file
        // gets no plan.
        if (kept.size() == all.size()) continue;
        // Every later check opens the thin copy as a file to thin: it must qualify as one.
        if (std::any_of(kept.begin(), kept.end(), [](const auto& slice) { return slice.size < minimumSliceBytes; })) {
            planRefuses(UniversalThinningErrorCode::unsafeEntry);
        }
        // The thin copy must itself fall within the thinnable size range, because recovery and
        // later checks open it as a file to thin.
        const std::uint64_t thin = thinSize(kept);
        if (thin < static_cast<std::uint64_t>(UniversalFileAccess::minimumThinnableSize) ||
            thin > static_cast<std::uint64_t>(UniversalFileAccess::maximumThinnableSize)) {
            planRefuses(UniversalThinningErrorCode::limitExceeded);
        }
        // The full original size counts against the 16 GiB limit, not the bytes saved.
        plannedBytes += status.size;
        if (plannedBytes > maximumPlannedBytes) planRefuses(UniversalThinningErrorCode::limitExceeded);

        UniversalThinningFilePlan filePlan;
        filePlan.relativePath = relative;
        filePlan.parentIdentity = UniversalFileAccess::stable(UniversalFileAccess::info(parent.get()));
        filePlan.identity = UniversalFileAccess::identity(status);
        filePlan.stableIdentity = UniversalFileAccess::stableFile(status);
        // The digest shares the planning deadline, so a slow read can end the whole plan with
        // limitExceeded.
        filePlan.digest = digest(file.get(), deadline, operations_.uptime);
        filePlan.slices = std::move(kept);
        filePlan.fileSize = status.size;
        filePlan.mode = static_cast<std::uint16_t>(status.mode);
        filePlan.owner = status.uid;
        filePlan.group = status.gid;
        plan.files.push_back(std::move(filePlan));
    }

    const auto second = UniversalCodeInventoryReader::read(app, context, inventoryEntries, inventoryManifestBytes,
                                                           inventoryHeaderBytes);
    // The whole assessment must equal the first one; any file or architecture changing in between
    // means stalePlan.
    if (!inventoryComplete(second) || second.assessment != first.assessment) planRefuses(UniversalThinningErrorCode::stalePlan);
    UniversalFileAccess::checkBinding(root.get(), app, root_);
    if (signatureOf(app) != signatureIdentity) planRefuses(UniversalThinningErrorCode::stalePlan);
    // Files may all have been skipped, for example when every slice already has the selected CPU
    // type.
    if (plan.files.empty()) planRefuses(UniversalThinningErrorCode::noAlternativeCode);
    if (UniversalFileAccess::stable(UniversalFileAccess::info(root.get())) != rootIdentity) {
        planRefuses(UniversalThinningErrorCode::stalePlan);
    }
    if (running(app)) planRefuses(UniversalThinningErrorCode::applicationRunning);

    // Sums the savings: a 100000-byte file whose thin layout ends at 40000 adds 60000.
    std::int64_t estimated = 0;
    for (const auto& file : plan.files) estimated += file.fileSize - static_cast<std::int64_t>(thinSize(file.slices));
    if (estimated < 1) planRefuses(UniversalThinningErrorCode::noAlternativeCode);

    plan.applicationPath = app;
    plan.bundleIdentifier = bundleIdentifier;
    plan.estimatedBytes = estimated;
    plan.architectureName = selected->cpuType == kPlanArm64 ? "arm64" : "x86_64";
    plan.rootIdentity = rootIdentity;
    plan.signatureIdentity = signatureIdentity;
    return plan;
}

void UniversalThinningEngine::validate(const UniversalThinningPlan& plan) {
    const std::lock_guard guard(lock());
    if (!pendingRecoveries().empty()) planRefuses(UniversalThinningErrorCode::pendingRecovery);
    (void)eligibleIdentifier(plan.applicationPath);
    // A running application and a changed signature are both reported as signatureInvalid.
    if (running(plan.applicationPath) || signatureOf(plan.applicationPath) != plan.signatureIdentity) {
        planRefuses(UniversalThinningErrorCode::signatureInvalid);
    }
    const FD root = UniversalFileAccess::openDirectory(plan.applicationPath, root_);
    UniversalFileAccess::checkBinding(root.get(), plan.applicationPath, root_);
    if (UniversalFileAccess::stable(UniversalFileAccess::info(root.get())) != plan.rootIdentity) {
        planRefuses(UniversalThinningErrorCode::stalePlan);
    }
    const double deadline = now() + planningSeconds;
    // Each file is reopened and checked against its plan under a fresh deadline; the descriptors
    // are dropped at once.
    for (const auto& file : plan.files) (void)validated(file, root.get(), deadline);
}

}  // namespace corvane
