#pragma once
// The outcome of one removal of the cleanup road, and the error that stops a removal while
// carrying the part already done.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/Error.h"

namespace corvane {

// A row whose deletion stopped part way (a Trash item deleted for good): how many of its objects
// went and how many remain. The row is also among the changed paths, never the completed ones.
struct CleanupPartialDeletion {
    std::string path;
    std::uint64_t deletedObjects = 0;
    std::uint64_t remainingObjects = 0;

    bool operator==(const CleanupPartialDeletion&) const = default;
};

struct CleanupRemovalResult {
    int movedToTrash = 0;
    int permanentlyRemoved = 0;
    int removedSimulatorRuntimes = 0;
    int removedSystemCaches = 0;
    std::int64_t systemCacheRemovedBytes = 0;
    int removedSystemLogs = 0;
    std::int64_t systemLogRemovedBytes = 0;
    int thinnedApplications = 0;
    std::int64_t universalRemovedBytes = 0;
    std::vector<std::string> completedPaths;  // finished without error, in processing order
    std::vector<std::string> changedPaths;    // changed the disk, in processing order
    // Of a removal that stopped: the rows deleted only in part, and the rows it never reached
    // (after the one that stopped it, in processing order). Empty for one that finished.
    std::vector<CleanupPartialDeletion> partlyDeleted;
    std::vector<std::string> notTriedPaths;

    // Field-wise sums (byte totals saturate, counters too) and the receiver's paths followed by
    // the argument's. Neither operand changes.
    CleanupRemovalResult adding(const CleanupRemovalResult& other) const;

    bool operator==(const CleanupRemovalResult&) const = default;
};

// Thrown by a removal that stopped: its domain, code and description are the underlying error's
// (the text the user sees), and the underlying error keeps its own type. A null underlying error
// becomes a generic internal error.
class CleanupRemovalFailure : public Error {
public:
    CleanupRemovalFailure(std::shared_ptr<const Error> underlyingError, CleanupRemovalResult partialResult);
    // Keeps a copy of `underlyingError` with its dynamic type.
    CleanupRemovalFailure(const Error& underlyingError, CleanupRemovalResult partialResult);

    const Error& underlyingError() const noexcept { return *underlyingShared(); }
    const CleanupRemovalResult& partialResult() const noexcept { return partialResult_; }
    // The path whose step stopped the removal, when the failure knows it (the scanner's batch
    // names it), so the user learns which row could not be removed.
    const std::optional<std::string>& failedPath() const noexcept { return failedPath_; }
    CleanupRemovalFailure namingFailedPath(std::optional<std::string> path) const;

    CORVANE_ERROR_BOILERPLATE(CleanupRemovalFailure)

private:
    CleanupRemovalFailure(std::shared_ptr<const Error> underlying, CleanupRemovalResult partialResult, int);

    CleanupRemovalResult partialResult_;
    std::optional<std::string> failedPath_;
};

}  // namespace corvane
