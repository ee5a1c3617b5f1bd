// The production engines: the root cache and root log engines over their production roots, and
// the thinning engine over the folders the session names, mapped through the current MacRoot.
// Every engine keeps its state where no Mac root's owner can rename or replace it, whatever
// folder the session names as the Mac lays it out: the caches' and logs' staging folders (whose
// moves must stay on the Mac root's file system) in folders of root's at the top of that file
// system, one per Mac root; thinning its journals in the per-Mac-root host folder beside root's
// other state and its thin copies (which must share the applications' mount) in a folder of
// root's at the top of that mount.

#include "CorvanePrivilegedHelper/HelperEngines.h"

#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedCore/RootCacheEngine.h"
#include "CorvanePrivilegedCore/RootLogEngine.h"
#include "CorvaneUniversalCore/UniversalThinningEngine.h"

namespace corvane {

namespace {

class RootCaches final : public HelperCacheEngine {
public:
    RootCaches(std::uint32_t uid, std::uint32_t stagingOwner, const MacRoot& root)
        : engine_(PrivilegedCacheRoot::production(uid),
                  PrivilegedStagingArea::atFileSystemTop(root, PrivilegedHostPaths::cacheStagingFolderName),
                  stagingOwner) {}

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
    RootLogs(std::uint32_t stagingOwner, const MacRoot& root)
        : engine_(PrivilegedLogRoot::production(),
                  PrivilegedStagingArea::atFileSystemTop(root, PrivilegedHostPaths::logStagingFolderName), stagingOwner) {}

    std::vector<PrivilegedLogRecord> scan() override { return engine_.scan(); }
    std::vector<PrivilegedLogOutcome> clean(const PrivilegedLogRequest& request) override {
        return engine_.clean(request);
    }
    std::vector<std::string> pendingRecoveries() override { return engine_.pendingRecoveries(); }

private:
    PrivilegedLogEngine engine_;
};

UniversalThinningEngine::Operations thinningFolders(const MacRoot& root) {
    UniversalThinningEngine::Operations operations;
    operations.openStateFolder = [root](bool create) {
        const fsx::FD state = PrivilegedHostPaths::openTrustedFolder(PrivilegedHostPaths::stateFolder(root), {0, create, false});
        return PrivilegedHostPaths::openPrivateFolderAt(state.get(), PrivilegedHostPaths::thinningFolderName, create);
    };
    operations.openStagingFolder = [](int application) {
        // Each run's copies have a folder named by its stage, a UUID: the Mac roots on one
        // mount share the folder without meeting.
        const fsx::FD top = PrivilegedHostPaths::openMountTop(application);
        return PrivilegedHostPaths::openPrivateFolderAt(top.get(), PrivilegedHostPaths::stagingFolderName, true);
    };
    return operations;
}

class RootThinning final : public HelperThinningEngine {
public:
    RootThinning(std::vector<std::string> roots, std::uint32_t uid, const MacRoot& root)
        : engine_(std::move(roots), uid,
                  PrivilegedHostPaths::stateFolder(root) + "/" + std::string(PrivilegedHostPaths::thinningFolderName),
                  thinningFolders(root), root) {}

    std::vector<std::string> pendingRecoveries() override { return engine_.pendingRecoveries(); }
    UniversalThinningPlan prepare(const std::string& path) override { return engine_.prepare(path); }
    void validate(const UniversalThinningPlan& plan) override { engine_.validate(plan); }
    UniversalThinningOutcome perform(const UniversalThinningPlan& plan) override { return engine_.perform(plan); }
    std::vector<UniversalThinningOutcome> recoverPending() override { return engine_.recoverPending(); }

private:
    UniversalThinningEngine engine_;
};

}  // namespace

HelperEngineFactory HelperEngineFactory::production() {
    return HelperEngineFactory{
        [](std::uint32_t uid, std::string /*macStaging*/, std::uint32_t owner) -> std::unique_ptr<HelperCacheEngine> {
            return std::make_unique<RootCaches>(uid, owner, MacRoot::current());
        },
        [](std::string /*macStaging*/, std::uint32_t owner) -> std::unique_ptr<HelperLogEngine> {
            return std::make_unique<RootLogs>(owner, MacRoot::current());
        },
        [](std::vector<std::string> macRoots, std::uint32_t uid, std::string /*macState*/) -> std::unique_ptr<HelperThinningEngine> {
            const MacRoot root = MacRoot::current();
            std::vector<std::string> roots;
            for (const auto& folder : macRoots) roots.push_back(root.path(folder));
            return std::make_unique<RootThinning>(std::move(roots), uid, root);
        },
    };
}

}  // namespace corvane
