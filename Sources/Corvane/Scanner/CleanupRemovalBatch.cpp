/*
 * Runs the per-path removal steps in order and tallies their dispositions into one result. The
 * first exception of any kind becomes a CleanupRemovalFailure carrying the tally so far and the
 * untried paths.
 */
#include "Corvane/Scanner/CleanupRemovalBatch.h"

#include <climits>

namespace corvane {

namespace {

// Saturates at INT_MAX, so a very long batch cannot overflow a counter.
void count(int& counter) noexcept {
    if (counter < INT_MAX) ++counter;
}

}  // namespace

CleanupRemovalResult CleanupRemovalBatch::perform(const std::vector<std::string>& paths, const Operation& operation) {
    CleanupRemovalResult result;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string& path = paths[index];
        // What the failure of this path carries: everything so far, and the paths never reached.
        const auto stoppedHere = [&](const CleanupRemovalResult& soFar) {
            CleanupRemovalResult stopped = soFar;
            // Only the paths after index are untried. The failing path goes to failedPath, and
            // earlier ones are already completed. E.g. with four paths failing at index 1, paths 2
            // and 3 are listed.
            stopped.notTriedPaths.insert(stopped.notTriedPaths.end(), paths.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                         paths.end());
            return stopped;
        };
        Disposition disposition;
        try {
            disposition = operation(path);
        } catch (const CleanupRemovalFailure& failure) {
            // A step that failed part-way has its own partial result added to ours before the
            // untried paths are appended, and its underlying error is kept.
            throw CleanupRemovalFailure(failure.underlyingShared(), stoppedHere(result.adding(failure.partialResult())))
                .namingFailedPath(path);
        } catch (const Error& error) {
            throw CleanupRemovalFailure(error, stoppedHere(result)).namingFailedPath(path);
        } catch (...) {
            // Even exceptions that are not Errors are captured, so every exception leaving perform
            // is a CleanupRemovalFailure.
            throw CleanupRemovalFailure(Error::captureCurrent(), stoppedHere(result)).namingFailedPath(path);
        }
        switch (disposition) {
            case Disposition::trashed: count(result.movedToTrash); break;
            case Disposition::deleted: count(result.permanentlyRemoved); break;
            case Disposition::runtimeDeleted: count(result.removedSimulatorRuntimes); break;
            case Disposition::missing: break;
        }
        if (disposition != Disposition::missing) result.changedPaths.push_back(path);
        result.completedPaths.push_back(path);
    }
    return result;
}

std::string_view toString(CleanupRemovalBatch::Disposition disposition) noexcept {
    switch (disposition) {
        case CleanupRemovalBatch::Disposition::trashed: return "trashed";
        case CleanupRemovalBatch::Disposition::deleted: return "deleted";
        case CleanupRemovalBatch::Disposition::runtimeDeleted: return "runtimeDeleted";
        case CleanupRemovalBatch::Disposition::missing: return "missing";
    }
    // Reached only for a value outside the four cases.
    return "missing";
}

}  // namespace corvane
