#pragma once
// The advice shown with everything the user may remove (a cleanup row, a category, an
// application leftover): how safe the removal is, what the thing is, what removing it costs and
// what to do first; and the one sentence that says why a cleanup row is or is not preselected.
// The texts are Italian localisation keys (show them through L10n::tr). Pure: every answer
// depends only on the arguments (and, for system-cache paths, on the current MacRoot); any thread.

#include <string>

#include "Corvane/Shared/AppResidualKind.h"
#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

struct RemovalGuidance {
    enum class Level {
        disposable,  // generally safe to remove
        review,      // check first
        keep,        // better kept
    };

    Level level = Level::review;
    std::string descriptionKey;  // what the thing is
    std::string impactKey;       // what removing it costs
    std::string adviceKey;       // what to do before removing it

    // The advice for a whole category; `isSimulatorRuntime` only changes the impact of developer items.
    static RemovalGuidance forCategory(CleanupCategory category, bool isSimulatorRuntime);
    // The advice for an application leftover; `orphan` is true when its application is gone.
    static RemovalGuidance residual(AppResidualKind kind, bool orphan);
    // The advice for one cleanup row: system caches by their path, everything else by category,
    // then lowered to `keep` for an analysis-only row and to `review` for an incomplete measurement.
    static RemovalGuidance cleanup(const CleanupItem& item);

    bool operator==(const RemovalGuidance&) const = default;

private:
    // `path` is a host path (as the scanner's rows carry them), compared with the mapped literals.
    static RemovalGuidance systemCache(const std::string& path);
};

// Why the cleanup screen does or does not preselect a row.
struct CleanupSelectionPolicy {
    // The localisation key of the explanation; the first matching rule wins.
    static std::string explanationKey(const CleanupItem& item);
};

}  // namespace corvane
