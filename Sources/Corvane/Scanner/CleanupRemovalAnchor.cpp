/*
 * Wraps the shared removal-anchor calls so that a RemovalAnchors::ChangedError reaches callers as
 * the cleanup road's own localized refusal. Any other exception passes through unchanged.
 */
#include "Corvane/Scanner/CleanupRemovalAnchor.h"

#include "Corvane/Shared/L10n.h"

namespace corvane::CleanupRemovalAnchors {

// Built on each call, so the text follows the language current at the moment of refusal.
Error changedError() { return Error(errorDomain, 1, L10n::tr(changedText)); }

std::optional<Reopened> reopen(const MacRoot& root, const CleanupRemovalAnchor& anchor) {
    try {
        return RemovalAnchors::reopen(root, anchor);
    } catch (const RemovalAnchors::ChangedError&) {
        throw changedError();
    }
}

bool moveToTrash(const TrashFolder& trash, const MacRoot& root, const CleanupRemovalAnchor& anchor,
                 const std::string& originalPath) {
    try {
        return RemovalAnchors::moveToTrash(trash, root, anchor, originalPath);
    } catch (const RemovalAnchors::ChangedError&) {
        throw changedError();
    }
}

}  // namespace corvane::CleanupRemovalAnchors
