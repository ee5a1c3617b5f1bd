/*
 * Plans the measurement of cleanup rows and measures, by its own walk, the rows that `du` cannot
 * report. planMeasurement resolves each row's folder inside the Mac root once per distinct folder.
 * Rows whose folder cannot be resolved are settled as unavailable, and rows whose real path holds
 * a line feed are measured by measureWithoutTool. The rest become distinct real paths for `du`,
 * each mapped back to the rows it stands for. After `du` has run, adoptMeasurements copies each
 * path's result to its rows and then lays the settled rows over them.
 */
#include "Corvane/Scanner/CleanupMeasuredPaths.h"

#include <fcntl.h>
#include <set>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane::cleanupscan {

namespace {

// du's output is one line per path: a name holding a line feed cannot be read back from it.
bool toolCanReport(const std::string& path) { return path.find('\n') == std::string::npos; }

// State of one measureWithoutTool walk, shared across the recursion of visitFolder.
struct OwnWalk {
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::int64_t bytes = 0;
    bool complete = true;
    std::uint64_t device = 0;
    bool crossesFileSystems = false;

    void count(const fsx::Stat& st) {
        // Keyed by device and inode, so a hard-linked object reached twice is counted only at its
        // first visit.
        if (!seen.emplace(st.device, st.inode).second) return;
        // Sizes come in 512-byte blocks, so 3 blocks give 1536 bytes. Saturation keeps huge trees
        // from overflowing.
        bytes = saturatingAdd(bytes, st.blocks > 0 ? saturatingMultiply(st.blocks, std::int64_t{512}) : 0);
    }

    // The folder's entries, depth first. One descriptor per level: a tree as deep as the
    // descriptor limit ends partial here, as du ends it.
    void visitFolder(int folder) {
        // The listing finishes before any entry is stat'ed or opened.
        std::vector<std::string> names;
        try {
            fsx::listDirectory(folder, {}, [&](std::string_view name) { names.emplace_back(name); });
        } catch (const fsx::SystemError&) {
            complete = false;
            return;
        }
        for (const std::string& name : names) {
            try {
                const fsx::Stat st = fsx::statAt(folder, name);
                if (!st.isDirectory()) {
                    count(st);
                    continue;
                }
                // A folder on another device is skipped whole, its own blocks included, unless
                // crossing is allowed. `device` is the walked item's own device.
                if (!crossesFileSystems && st.device != device) continue;
                count(st);
                // The child descriptor closes when this iteration ends, after the recursion
                // returns, so one descriptor stays open per level.
                const fsx::FD child = fsx::openDirectoryAt(folder, name, fsx::Access::read);
                visitFolder(child.get());
            } catch (const fsx::SystemError&) {
                // A failing entry marks the walk partial, but its siblings are still counted.
                complete = false;
            }
        }
    }
};

}  // namespace

MeasurementPlan planMeasurement(const std::vector<std::string>& rowPaths, bool crossesFileSystems) {
    const MacRoot root = MacRoot::current();
    MeasurementPlan plan;
    // Rows are mostly entries of a few folders: each folder is resolved once.
    std::map<std::string, std::optional<std::string>> resolvedFolders;
    for (const std::string& row : rowPaths) {
        const std::string name = PathUtilities::lastPathComponent(row);
        std::optional<std::string> real;
        // These names cannot be split into a folder and a name, so the whole item is resolved.
        if (name.empty() || name == "/" || name == "." || name == "..") {
            real = inroot::resolvedItemPath(root, row);
        } else {
            const std::string folder = PathUtilities::deletingLastPathComponent(row);
            auto found = resolvedFolders.find(folder);
            if (found == resolvedFolders.end()) {
                found = resolvedFolders.emplace(folder, inroot::resolvedPath(root, folder)).first;
            }
            // Only the folder is resolved; the row's own name is appended as written and never
            // followed.
            if (found->second) real = PathUtilities::appendingPathComponent(*found->second, name);
        }
        if (!real) {
            plan.settled[row] = DiskUsageMeasurement{row, 0, DiskMeasurementState::unavailable};
            continue;
        }
        if (!toolCanReport(*real)) {
            plan.settled[row] = measureWithoutTool(*real, row, crossesFileSystems);
            continue;
        }
        auto& rows = plan.rowsOfToolPath[*real];
        // The first row of a real path adds it to toolPaths. For example, `/a/x` and `/b/x`, where
        // `/b` links to `/a`, give one `du` path with two rows.
        if (rows.empty()) plan.toolPaths.push_back(*real);
        rows.push_back(row);
    }
    return plan;
}

void adoptMeasurements(const MeasurementPlan& plan, const std::map<std::string, DiskUsageMeasurement>& byToolPath,
                       std::map<std::string, DiskUsageMeasurement>& into) {
    for (const auto& [toolPath, measurement] : byToolPath) {
        const auto rows = plan.rowsOfToolPath.find(toolPath);
        // Measurements for paths that are not in the plan are ignored.
        if (rows == plan.rowsOfToolPath.end()) continue;
        for (const std::string& row : rows->second) {
            DiskUsageMeasurement adopted = measurement;
            adopted.path = row;
            into[row] = std::move(adopted);
        }
    }
    // Settled rows are written last, so they replace any `du` entry for the same row.
    for (const auto& [row, measurement] : plan.settled) into[row] = measurement;
}

DiskUsageMeasurement measureWithoutTool(const std::string& realPath, const std::string& rowPath,
                                        bool crossesFileSystems) {
    OwnWalk walk;
    walk.crossesFileSystems = crossesFileSystems;
    try {
        const MacRoot root = MacRoot::current();
        // O_NOFOLLOW with Links::refuse: a link at the item itself is measured as the link, not
        // its target.
        const fsx::FD item = inroot::open(root, realPath, O_PATH | O_NOFOLLOW, inroot::Links::refuse);
        const fsx::Stat st = fsx::statDescriptor(item.get());
        walk.device = st.device;
        walk.count(st);
        if (st.isDirectory()) {
            const fsx::FD folder = inroot::open(root, realPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, inroot::Links::refuse);
            walk.visitFolder(folder.get());
        }
    } catch (const fsx::SystemError&) {
        // Nothing counted means the item itself could not be reached, so it is unavailable. A
        // later failure only makes the walk partial.
        if (walk.seen.empty()) return DiskUsageMeasurement{rowPath, 0, DiskMeasurementState::unavailable};
        walk.complete = false;
    }
    // Rounds up to whole KiB: 1537 bytes give 2 KiB, reported as 2048.
    const std::int64_t kibibytes = walk.bytes / 1024 + (walk.bytes % 1024 != 0 ? 1 : 0);
    const std::int64_t size = saturatingMultiply(kibibytes, std::int64_t{1024});
    if (walk.complete) return DiskUsageMeasurement{rowPath, size, DiskMeasurementState::complete};
    // An incomplete walk that found no bytes is unavailable, not partial.
    return DiskUsageMeasurement{rowPath, size,
                                size > 0 ? DiskMeasurementState::partial : DiskMeasurementState::unavailable};
}

}  // namespace corvane::cleanupscan
