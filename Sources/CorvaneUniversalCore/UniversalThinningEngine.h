#pragma once
// What the helper's session uses of application thinning: one engine per session, built over
// the folders applications may be thinned in, the authenticated user and the state folder.
// The engine serialises its own work under one engine-wide lock, so pendingRecoveries() may
// be called from any thread while another thread prepares or thins.
//
// Thinning itself is built separately; until a real engine is plugged in, the helper uses
// UnavailableUniversalThinningEngine: no pending recoveries, and every other operation fails
// with the error text "unavailable", which the application reads as the helper's unavailable
// error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Shared/Error.h"
#include "CorvaneUniversalCore/UniversalThinningOutcome.h"
#include "CorvaneUniversalCore/UniversalThinningPlan.h"

namespace corvane {

class UniversalThinningEngine {
public:
    virtual ~UniversalThinningEngine() = default;

    // Every entry of the state folder (its own path alone when it cannot be opened or fails its
    // checks); empty when it does not exist.
    virtual std::vector<std::string> pendingRecoveries() = 0;
    // Touches nothing on disk; throws a thinning error (pendingRecovery while any recovery is
    // pending). The plan's applicationPath is the bundle's standardized path.
    virtual UniversalThinningPlan prepare(const std::string& applicationPath) = 0;
    // Re-checks the plan against the bundle on disk; changes nothing; throws stalePlan and the
    // like.
    virtual void validate(const UniversalThinningPlan& plan) = 0;
    // Thins one application under a journal; a failure after the journal began is a
    // UniversalThinningFailure.
    virtual UniversalThinningOutcome perform(const UniversalThinningPlan& plan) = 0;
    // Completes or rolls back every unfinished journal, one outcome per journal.
    virtual std::vector<UniversalThinningOutcome> recoverPending() = 0;
};

// Makes an engine: allowed roots, authenticated user id, state folder. Creating an engine
// touches no file and cannot fail.
using UniversalThinningEngineFactory = std::function<std::unique_ptr<UniversalThinningEngine>(
    std::vector<std::string> allowedRoots, std::uint32_t authenticatedUID, std::string stateDirectory)>;

// The engine used while thinning is not built into the helper.
class UnavailableUniversalThinningEngine final : public UniversalThinningEngine {
public:
    std::vector<std::string> pendingRecoveries() override { return {}; }
    UniversalThinningPlan prepare(const std::string&) override { unavailable(); }
    void validate(const UniversalThinningPlan&) override { unavailable(); }
    UniversalThinningOutcome perform(const UniversalThinningPlan&) override { unavailable(); }
    std::vector<UniversalThinningOutcome> recoverPending() override { unavailable(); }

    static UniversalThinningEngineFactory factory() {
        return [](std::vector<std::string>, std::uint32_t, std::string) -> std::unique_ptr<UniversalThinningEngine> {
            return std::make_unique<UnavailableUniversalThinningEngine>();
        };
    }

private:
    [[noreturn]] static void unavailable() { throw Error("Corvane.UniversalThinning", 1, "unavailable"); }
};

}  // namespace corvane
