#pragma once
// The loop under the cleanup removal: one step per path, in order, each step reporting what it
// did to its path, counted into one CleanupRemovalResult. The first failing step ends the batch
// with a CleanupRemovalFailure that carries everything counted so far (plus the partial result
// a failing step carried itself). Stateless; runs on the caller's thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/CleanupRemovalResult.h"

namespace corvane {

struct CleanupRemovalBatch {
    // What one step did. trashed: movedToTrash; deleted: permanentlyRemoved; runtimeDeleted:
    // removedSimulatorRuntimes (each also lists the path as changed and completed); missing:
    // nothing was there any more (completed only).
    enum class Disposition { trashed, deleted, runtimeDeleted, missing };

    using Operation = std::function<Disposition(const std::string& path)>;

    // Runs `operation` for every path in order. A failing path is not listed but named as the
    // failure's failedPath; later paths are not tried, and the failure's result lists them as
    // such. Fills only the three counters and the path lists (and what a failing step carried).
    static CleanupRemovalResult perform(const std::vector<std::string>& paths, const Operation& operation);
};

std::string_view toString(CleanupRemovalBatch::Disposition disposition) noexcept;

}  // namespace corvane
