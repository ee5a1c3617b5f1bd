// The production engines: the root cache and root log engines over their production roots.
// Thinning is not built into the helper yet (UnavailableUniversalThinningEngine).

#include "CorvanePrivilegedHelper/HelperEngines.h"

#include "CorvanePrivilegedCore/RootCacheEngine.h"
#include "CorvanePrivilegedCore/RootLogEngine.h"

namespace corvane {

namespace {

class RootCaches final : public HelperCacheEngine {
public:
    RootCaches(std::uint32_t uid, std::string stagingPath, std::uint32_t stagingOwner)
        : engine_(PrivilegedCacheRoot::production(uid), std::move(stagingPath), stagingOwner) {}

    std::vector<PrivilegedCacheRecord> scan() override { return engine_.scan(); }
    std::vector<PrivilegedCacheOutcome> clean(const PrivilegedCleanupRequest& request) override {
        return engine_.clean(request);
    }
    std::vector<PrivilegedRecovery> pendingRecoveries() override { return engine_.pendingRecoveries(); }

private:
    PrivilegedCacheEngine engine_;
};

class RootLogs final : public HelperLogEngine {
public:
    RootLogs(std::string stagingPath, std::uint32_t stagingOwner)
        : engine_(PrivilegedLogRoot::production(), std::move(stagingPath), stagingOwner) {}

    std::vector<PrivilegedLogRecord> scan() override { return engine_.scan(); }
    std::vector<PrivilegedLogOutcome> clean(const PrivilegedLogRequest& request) override {
        return engine_.clean(request);
    }
    std::vector<std::string> pendingRecoveries() override { return engine_.pendingRecoveries(); }

private:
    PrivilegedLogEngine engine_;
};

}  // namespace

HelperEngineFactory HelperEngineFactory::production() {
    return HelperEngineFactory{
        [](std::uint32_t uid, std::string stagingPath, std::uint32_t owner) -> std::unique_ptr<HelperCacheEngine> {
            return std::make_unique<RootCaches>(uid, std::move(stagingPath), owner);
        },
        [](std::string stagingPath, std::uint32_t owner) -> std::unique_ptr<HelperLogEngine> {
            return std::make_unique<RootLogs>(std::move(stagingPath), owner);
        },
        UnavailableUniversalThinningEngine::factory(),
    };
}

}  // namespace corvane
