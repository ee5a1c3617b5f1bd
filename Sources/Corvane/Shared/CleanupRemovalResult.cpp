/*
 * Merges removal results field by field, with saturating counters and concatenated path lists. It
 * also builds removal failures that copy the domain, code and description of an underlying error
 * and carry the partial result. A null underlying error is replaced by a generic internal error
 * before anything reads it.
 */
#include "Corvane/Shared/CleanupRemovalResult.h"

#include <climits>

#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

int saturatingAddInt(int a, int b) noexcept {
    int result = 0;
    // Overflow can only go the way b points, so the result clamps to that end: INT_MAX - 1 plus 5
    // gives INT_MAX.
    if (__builtin_add_overflow(a, b, &result)) return b > 0 ? INT_MAX : INT_MIN;
    return result;
}

// Guarantees the private constructor a non-null error to dereference.
std::shared_ptr<const Error> nonNull(std::shared_ptr<const Error> error) {
    if (error) return error;
    return std::make_shared<Error>("Corvane.Internal", 1, "Errore sconosciuto.");
}

}  // namespace

// Not symmetric in list order: this result's paths come first, then other's, and duplicates are
// kept.
CleanupRemovalResult CleanupRemovalResult::adding(const CleanupRemovalResult& other) const {
    CleanupRemovalResult sum;
    sum.movedToTrash = saturatingAddInt(movedToTrash, other.movedToTrash);
    sum.permanentlyRemoved = saturatingAddInt(permanentlyRemoved, other.permanentlyRemoved);
    sum.removedSimulatorRuntimes = saturatingAddInt(removedSimulatorRuntimes, other.removedSimulatorRuntimes);
    sum.removedSystemCaches = saturatingAddInt(removedSystemCaches, other.removedSystemCaches);
    sum.systemCacheRemovedBytes = saturatingAdd(systemCacheRemovedBytes, other.systemCacheRemovedBytes);
    sum.removedSystemLogs = saturatingAddInt(removedSystemLogs, other.removedSystemLogs);
    sum.systemLogRemovedBytes = saturatingAdd(systemLogRemovedBytes, other.systemLogRemovedBytes);
    sum.thinnedApplications = saturatingAddInt(thinnedApplications, other.thinnedApplications);
    sum.universalRemovedBytes = saturatingAdd(universalRemovedBytes, other.universalRemovedBytes);
    sum.completedPaths = completedPaths;
    sum.completedPaths.insert(sum.completedPaths.end(), other.completedPaths.begin(), other.completedPaths.end());
    sum.changedPaths = changedPaths;
    sum.changedPaths.insert(sum.changedPaths.end(), other.changedPaths.begin(), other.changedPaths.end());
    sum.partlyDeleted = partlyDeleted;
    sum.partlyDeleted.insert(sum.partlyDeleted.end(), other.partlyDeleted.begin(), other.partlyDeleted.end());
    sum.notTriedPaths = notTriedPaths;
    sum.notTriedPaths.insert(sum.notTriedPaths.end(), other.notTriedPaths.begin(), other.notTriedPaths.end());
    return sum;
}

// Delegates through the tagged constructor only after nonNull, because that constructor reads the
// error without checking it.
CleanupRemovalFailure::CleanupRemovalFailure(std::shared_ptr<const Error> underlyingError,
                                             CleanupRemovalResult partialResult)
    : CleanupRemovalFailure(nonNull(std::move(underlyingError)), std::move(partialResult), 0) {}

// Routes a plain Error through clone() into the shared-pointer constructor, so the null check
// there applies as well.
CleanupRemovalFailure::CleanupRemovalFailure(const Error& underlyingError, CleanupRemovalResult partialResult)
    : CleanupRemovalFailure(underlyingError.clone(), std::move(partialResult)) {}

// The unnamed int only tells this overload apart from the public one, and underlying must not be
// null.
CleanupRemovalFailure::CleanupRemovalFailure(std::shared_ptr<const Error> underlying, CleanupRemovalResult partialResult,
                                             int)
    : Error(underlying->domain(), underlying->code(), underlying->description(), underlying),
      partialResult_(std::move(partialResult)) {}

// Returns a changed copy and leaves this failure untouched; passing nullopt clears the path.
CleanupRemovalFailure CleanupRemovalFailure::namingFailedPath(std::optional<std::string> path) const {
    CleanupRemovalFailure named(*this);
    named.failedPath_ = std::move(path);
    return named;
}

}  // namespace corvane
