// The production engines. The root cache and log engines plug in here; until they are part of
// the build, their stand-ins answer every scan and clean with "unavailable" (which the
// application shows as the helper being unavailable) and keep no recoveries. Thinning is not
// built into the helper yet (UnavailableUniversalThinningEngine).

#include "CorvanePrivilegedHelper/HelperEngines.h"

#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {

[[noreturn]] void unavailable() { throw PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable); }

class UnavailableCacheEngine final : public HelperCacheEngine {
public:
    std::vector<PrivilegedCacheRecord> scan() override { unavailable(); }
    std::vector<PrivilegedCacheOutcome> clean(const PrivilegedCleanupRequest&) override { unavailable(); }
    std::vector<PrivilegedRecovery> pendingRecoveries() override { return {}; }
};

class UnavailableLogEngine final : public HelperLogEngine {
public:
    std::vector<PrivilegedLogRecord> scan() override { unavailable(); }
    std::vector<PrivilegedLogOutcome> clean(const PrivilegedLogRequest&) override { unavailable(); }
    std::vector<std::string> pendingRecoveries() override { return {}; }
};

}  // namespace

HelperEngineFactory HelperEngineFactory::production() {
    return HelperEngineFactory{
        [](std::uint32_t, std::string, std::uint32_t) -> std::unique_ptr<HelperCacheEngine> {
            return std::make_unique<UnavailableCacheEngine>();
        },
        [](std::string, std::uint32_t) -> std::unique_ptr<HelperLogEngine> {
            return std::make_unique<UnavailableLogEngine>();
        },
        UnavailableUniversalThinningEngine::factory(),
    };
}

}  // namespace corvane
