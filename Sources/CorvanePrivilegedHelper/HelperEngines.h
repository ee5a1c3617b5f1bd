#pragma once
// The engines a helper session owns, reached through small interfaces so the session does not
// depend on how they are built: the root cache engine, the root log engine and application
// thinning. Each engine serialises its own work under its own lock (so the status can list
// pending recoveries while another thread cleans) and throws PrivilegedOperationError, its
// own typed errors, or POSIX errors; the session turns every error into a failed reply.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"
#include "CorvaneUniversalCore/UniversalThinningOutcome.h"
#include "CorvaneUniversalCore/UniversalThinningPlan.h"

namespace corvane {

class HelperCacheEngine {
public:
    virtual ~HelperCacheEngine() = default;
    // The four caches, each with a token when it may be cleaned.
    virtual std::vector<PrivilegedCacheRecord> scan() = 0;
    // Validates the request itself; outcomes in selection order, stopping after a failed one.
    virtual std::vector<PrivilegedCacheOutcome> clean(const PrivilegedCleanupRequest& request) = 0;
    // Staged data still awaiting recovery, each with its cache.
    virtual std::vector<PrivilegedRecovery> pendingRecoveries() = 0;
};

class HelperLogEngine {
public:
    virtual ~HelperLogEngine() = default;
    virtual std::vector<PrivilegedLogRecord> scan() = 0;
    virtual std::vector<PrivilegedLogOutcome> clean(const PrivilegedLogRequest& request) = 0;
    // Paths of staged data still awaiting recovery.
    virtual std::vector<std::string> pendingRecoveries() = 0;
};

// Application thinning as a session uses it (UniversalThinningEngine in production). Errors are
// thinning errors; a failure after a run's journal began is a UniversalThinningFailure.
class HelperThinningEngine {
public:
    virtual ~HelperThinningEngine() = default;
    // Every entry of the state folder (its own path alone when it fails its checks); empty when
    // it does not exist. Never throws.
    virtual std::vector<std::string> pendingRecoveries() = 0;
    // The plan's applicationPath is the bundle's standardized path.
    virtual UniversalThinningPlan prepare(const std::string& applicationPath) = 0;
    virtual void validate(const UniversalThinningPlan& plan) = 0;
    virtual UniversalThinningOutcome perform(const UniversalThinningPlan& plan) = 0;
    virtual std::vector<UniversalThinningOutcome> recoverPending() = 0;
};

// Makes a thinning engine: allowed roots, authenticated user id, state folder as the Mac names
// it (the production engine keeps its state in root's host folders instead, see
// HelperEngines.cpp). Creating one touches no file and cannot fail.
using HelperThinningEngineFactory = std::function<std::unique_ptr<HelperThinningEngine>(
    std::vector<std::string> allowedRoots, std::uint32_t authenticatedUID, std::string stateDirectory)>;

// How a session builds its engines. Every member must be set; production() gives the real
// ones. Folders are given as the Mac names them ("/private/var/db/…", "/Applications"); the
// engines map them through the MacRoot current when they are made, except the state folders,
// which production() keeps out of the Mac root (see HelperEngines.cpp).
struct HelperEngineFactory {
    // The cache engine for the authenticated user, staging under `stagingPath` owned by
    // `stagingOwner`.
    std::function<std::unique_ptr<HelperCacheEngine>(std::uint32_t authenticatedUID, std::string stagingPath,
                                                     std::uint32_t stagingOwner)>
        caches;
    std::function<std::unique_ptr<HelperLogEngine>(std::string stagingPath, std::uint32_t stagingOwner)> logs;
    HelperThinningEngineFactory applications;

    static HelperEngineFactory production();
};

}  // namespace corvane
