#pragma once
// Where the cleanup scan found a removable row, so that the removal reaches that very item and
// nothing else: the shared removal anchor (Platform/RemovalAnchors.h), with the cleanup road's
// own refusal. The scanner keeps the anchors beside its removal eligibility (DiskScanner.h
// includes this header, so it stays light).

#include <optional>
#include <string>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane {

using CleanupRemovalAnchor = RemovalAnchor;

namespace CleanupRemovalAnchors {

inline constexpr const char* errorDomain = "Corvane.CleanupRemoval";
inline constexpr const char* changedText = "L’elemento è cambiato dopo l’analisi. Ripeti l’analisi prima di rimuoverlo.";

// The refusal of a row whose folder or item is no longer what the scan saw (code 1), in the
// current language.
Error changedError();

using RemovalAnchors::AnchorFolder;
using RemovalAnchors::make;
using RemovalAnchors::movableByUser;
using RemovalAnchors::openFolder;
using RemovalAnchors::Reopened;

// RemovalAnchors::reopen with the cleanup road's refusal: changedError() for any change.
std::optional<Reopened> reopen(const MacRoot& root, const CleanupRemovalAnchor& anchor);
// RemovalAnchors::moveToTrash with the same refusal.
bool moveToTrash(const TrashFolder& trash, const MacRoot& root, const CleanupRemovalAnchor& anchor,
                 const std::string& originalPath);

}  // namespace CleanupRemovalAnchors

}  // namespace corvane
