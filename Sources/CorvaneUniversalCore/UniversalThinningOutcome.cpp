/*
 * Builds the failure thrown once a run's stage exists: the reason becomes the error's description
 * under kDomain with code 1, beside the changed flag, recovery path and bytes.
 */
#include "CorvaneUniversalCore/UniversalThinningOutcome.h"

namespace corvane {

UniversalThinningFailure::UniversalThinningFailure(std::string reason, bool changed,
                                                   std::optional<std::string> recoveryPath,
                                                   std::int64_t removedBytes)
    : Error(kDomain, 1, std::move(reason)), changed_(changed), recoveryPath_(std::move(recoveryPath)),
      removedBytes_(removedBytes) {}

}  // namespace corvane
