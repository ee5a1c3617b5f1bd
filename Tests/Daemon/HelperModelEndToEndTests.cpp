// The whole road through the application model: the model enables the helper through the
// service manager, its cleanup scan shows the demo Mac's root caches and system logs read by the
// daemon, and removing a selection of them cleans them on disk through the daemon and stores
// one activity record; a universal application selected in the same scan is thinned by the
// daemon to arm64 and still verifies.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"
#include "CorvanePrivilegedCore/PrivilegedCacheID.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedCore/PrivilegedLogID.h"
#include "CorvaneUniversalCore/UniversalSignatureVerifier.h"
#include "Daemon/DaemonTestSupport.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "Support/DemoMac.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperModelEndToEndTests {

namespace fs = std::filesystem;
using testing::HelperMac;
using testing::pumpUntil;

// The model's tasks resume on a Qt event loop; the daemon tests have none of their own.
QCoreApplication& application() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "CorvaneTests_Daemon";
    static char* argv[] = {name, nullptr};
    static QCoreApplication made(argc, argv);
    return made;
}



// Bytes of the regular file at `folder`, or of every regular file below it (0 when it is gone).
std::int64_t bytesBelow(const std::string& folder) {
    struct stat self {};
    if (::lstat(folder.c_str(), &self) != 0) return 0;
    if (S_ISREG(self.st_mode)) return self.st_size;
    std::int64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
    }
    return total;
}

// The application model as the application makes it, on the build's helper bundle, with its
// defaults in `defaultsPath`; it shows the cleanup screen.
struct HelperModelRig {
    explicit HelperModelRig(const std::string& defaultsPath)
        : defaults(std::make_shared<UserDefaults>(defaultsPath)),
          controller(std::make_shared<PrivilegedHelperController>(
              PrivilegedHelperController::Bundle::read(HelperMac::bundle()), defaults)),
          model(dependencies()) {
        model.setSection(AppSection::cleanup);
    }

    AppModel::Dependencies dependencies() const {
        AppModel::Dependencies made;
        made.loadInitialState = false;
        made.defaults = defaults;
        made.scanner = std::make_shared<DiskScanner>();
        made.privilegedHelperController = controller;
        return made;
    }

    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<PrivilegedHelperController> controller;
    AppModel model;
};

TEST(HelperModelEndToEndTests, TheModelScansAndCleansRootCachesAndLogsThroughTheDaemon) {
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    application();
    HelperMac mac;
    const auto made = mac.makeSmallDemo();
    ASSERT_EQ(made.status, 0) << made.error;
    const testing::ScopedMacRoot root(mac.root());
    const testing::ModelProcessSettings settings(HelperMac::administratorGroup());

    // The activity log lives where the administrator (who runs the model later) may write.
    testing::TempDir state("corvane-model-e2e");
    ASSERT_EQ(::chown(state.path().c_str(), HelperMac::administratorUID(), HelperMac::administratorGID()), 0);
    const std::string defaultsPath = state / "defaults.json";
    HelperModelRig rig(defaultsPath);
    AppModel& model = rig.model;
    const auto& controller = rig.controller;
    ASSERT_EQ(controller->state(), PrivilegedHelperController::State::notRegistered);

    // Registration needs root, as it does through the administrator prompt.
    model.enablePrivilegedHelper();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(60)));
    ASSERT_EQ(controller->state(), PrivilegedHelperController::State::enabled) << model.statusMessage().value_or("");
    EXPECT_TRUE(model.hasCurrentPrivilegedHelper());

    // Everything after runs as an administrator of this Mac, as the application would.
    const testing::ScopedEffectiveUser administrator(HelperMac::administratorUID(), HelperMac::administratorGID());
    ASSERT_TRUE(administrator.switched());

    model.scanCleanup();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(model.statusMessage().has_value());
    // The headline's word follows the outcome (a path of the demo Mac may stay unreadable).
    EXPECT_EQ(model.statusMessage()->rfind(
                  model.statusOutcome() == StatusOutcome::done ? "Scansione completa: " : "Scansione parziale: ", 0),
              0U)
        << *model.statusMessage();
    EXPECT_EQ(model.statusMessage()->find('\n'), std::string::npos) << "no helper failure: " << *model.statusMessage();

    std::map<std::string, CleanupItem> cacheRows;
    std::map<std::string, CleanupItem> logRows;
    for (const auto& item : model.cleanupItems()) {
        if (!item.requiresAdministratorRemoval) continue;
        if (item.category == CleanupCategory::systemCaches) cacheRows.emplace(item.path, item);
        if (item.category == CleanupCategory::systemLogs) logRows.emplace(item.path, item);
    }
    ASSERT_EQ(cacheRows.size(), kAllPrivilegedCacheIDs.size());
    for (const PrivilegedCacheID id : kAllPrivilegedCacheIDs) {
        const auto row = cacheRows.find(path(id));
        ASSERT_NE(row, cacheRows.end()) << path(id);
        EXPECT_TRUE(row->second.isRemovable) << row->first << " " << row->second.removalNoteKey.value_or("");
        EXPECT_GT(row->second.size, 0) << row->first;
        EXPECT_FALSE(model.selectedCleanupIDs().contains(row->first)) << "helper rows are never preselected";
    }
    std::vector<CleanupItem> removableLogs;
    for (const auto& [logPath, row] : logRows) {
        if (row.isRemovable) removableLogs.push_back(row);
    }
    ASSERT_FALSE(removableLogs.empty()) << "the demo Mac has archived system logs";

    // Two caches and every cleanable log; the rest of the selection is left out.
    const std::string iconServices = path(PrivilegedCacheID::iconServices);
    const std::string inference = path(PrivilegedCacheID::inferenceProvider);
    const std::string symbolication = path(PrivilegedCacheID::coreSymbolication);
    const std::int64_t keptBytes = bytesBelow(symbolication);
    ASSERT_GT(keptBytes, 0);
    std::set<std::string> selection{iconServices, inference};
    std::map<std::string, std::int64_t> logBytesBefore;
    for (const auto& row : removableLogs) {
        selection.insert(row.path);
        logBytesBefore[row.path] = bytesBelow(row.path);
    }
    model.setSelectedCleanupIDs(selection);
    ASSERT_EQ(model.selectedCleanupItems().size(), selection.size());

    model.trashSelectedCleanup();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(model.statusMessage().has_value());
    const std::string summary = *model.statusMessage();
    EXPECT_EQ(summary.find("Pulizia interrotta"), std::string::npos) << summary;
    EXPECT_NE(summary.find("2 cache di sistema pulite"), std::string::npos) << summary;
    EXPECT_NE(summary.find("gruppi di log di sistema puliti"), std::string::npos) << summary;

    // On disk: the chosen caches are empty but still there, the other cache is untouched, and
    // every chosen log lost its archives (the current log files stay).
    for (const std::string& cache : {iconServices, inference}) {
        EXPECT_TRUE(fs::is_directory(cache)) << cache;
        EXPECT_EQ(bytesBelow(cache), 0) << cache;
    }
    EXPECT_EQ(bytesBelow(symbolication), keptBytes);
    for (const auto& row : removableLogs) EXPECT_LT(bytesBelow(row.path), logBytesBefore.at(row.path)) << row.path;
    for (const auto& item : model.cleanupItems()) {
        EXPECT_FALSE(item.path == iconServices || item.path == inference) << "cleaned rows are dropped";
    }
    EXPECT_TRUE(model.selectedCleanupIDs().empty());

    // One activity record, as the next launch reads it.
    const nlohmann::json file = nlohmann::json::parse(testing::readFile(defaultsPath));
    const nlohmann::json log = nlohmann::json::parse(file.at(AppModel::activityDefaultsKey).get<std::string>());
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["title"], "Pulizia");
    EXPECT_EQ(log[0]["detail"], summary);
    EXPECT_GT(log[0]["reclaimedBytes"].get<std::int64_t>(), 0);

    // A new read through the model: nothing left to clean in what was cleaned.
    model.scanCleanup();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(120)));
    for (const auto& item : model.cleanupItems()) {
        if (item.path == iconServices || item.path == inference || logBytesBefore.contains(item.path)) {
            EXPECT_FALSE(item.isRemovable) << item.path << " " << item.removalNoteKey.value_or("");
        }
        if (item.path == symbolication) {
            EXPECT_TRUE(item.isRemovable) << "the cache left out is still there to clean";
        }
    }
}

// llvm-lipo where Debian puts it, or "" without the LLVM tools.
std::string installedLipo() {
    for (const char* path : {"/usr/bin/llvm-lipo", "/usr/bin/llvm-lipo-14"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return {};
}

TEST(HelperModelEndToEndTests, TheModelThinsAUniversalApplicationThroughTheDaemon) {
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    application();
    HelperMac mac;
    // The demo belongs to the administrator who runs the model: their home, their settings.
    const std::string administratorName = "nobody";
    testing::DemoMacOptions options;
    options.scale = 0.05;
    options.user = administratorName;
    const auto made = testing::makeDemoMac(mac.root(), options);
    ASSERT_EQ(made.status, 0) << made.error;
    ASSERT_EQ(::chmod(mac.root().c_str(), 0755), 0);
    const std::string home = mac.root() + "/Users/" + administratorName;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), HelperMac::administratorUID(), HelperMac::administratorGID()), 0);
    }
    ASSERT_EQ(::chown(home.c_str(), HelperMac::administratorUID(), HelperMac::administratorGID()), 0);
    const std::string lumen = mac.root() + "/Applications/Lumen Editor.app";
    const std::string main = lumen + "/Contents/MacOS/Lumen Editor";
    const std::string kit = lumen + "/Contents/Frameworks/LumenKit.framework/Versions/A/LumenKit";
    const std::string lipo = installedLipo();
    if (lipo.empty() || testing::readFile(main).compare(0, 4, "\xca\xfe\xba\xbe") != 0) {
        GTEST_SKIP() << "the demo Mac has no universal executables without the LLVM tools";
    }
    const testing::ScopedMacRoot root(mac.root(), administratorName);
    const testing::ModelProcessSettings settings(HelperMac::administratorGroup());
    const std::string identityBefore = UniversalSignatureVerifier::identity(UniversalSignatureVerifier::verifyPath(lumen));
    const std::int64_t bytesBefore = bytesBelow(lumen);

    testing::TempDir state("corvane-model-thinning");
    ASSERT_EQ(::chown(state.path().c_str(), HelperMac::administratorUID(), HelperMac::administratorGID()), 0);
    HelperModelRig rig(state / "defaults.json");
    AppModel& model = rig.model;
    const auto& controller = rig.controller;
    model.enablePrivilegedHelper();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(60)));
    ASSERT_EQ(controller->state(), PrivilegedHelperController::State::enabled) << model.statusMessage().value_or("");

    // The model works as the administrator; the checks on root's state folder as root.
    std::optional<testing::ScopedEffectiveUser> administrator;
    administrator.emplace(HelperMac::administratorUID(), HelperMac::administratorGID());
    ASSERT_TRUE(administrator->switched());
    model.scanCleanup();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(120)));
    std::optional<CleanupItem> row;
    for (const auto& item : model.cleanupItems()) {
        if (item.category == CleanupCategory::universalBinaries && item.path == lumen) row = item;
    }
    ASSERT_TRUE(row.has_value()) << "Lumen Editor is offered for thinning";
    ASSERT_TRUE(row->isRemovable) << row->removalNoteKey.value_or("");
    EXPECT_GT(row->size, 0);

    model.setSelectedCleanupIDs({lumen});
    model.trashSelectedCleanup();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(model.statusMessage().has_value());
    EXPECT_NE(model.statusMessage()->find("1 app ridotta all’architettura compatibile"), std::string::npos)
        << *model.statusMessage();

    administrator.reset();

    // arm64 only in both executables, the signature as it was, the saving on disk.
    for (const std::string& executable : {main, kit}) {
        const auto info = testing::runProgram(lipo, {"-info", executable});
        EXPECT_EQ(info.status, 0) << info.error;
        EXPECT_NE(info.output.find("is architecture: arm64"), std::string::npos) << info.output;
    }
    EXPECT_EQ(UniversalSignatureVerifier::identity(UniversalSignatureVerifier::verifyPath(lumen)), identityBefore);
    EXPECT_GE(bytesBefore - bytesBelow(lumen), row->size) << "at least the foreign slices are gone";
    // Root's thinning state is in its host folder, never in the Mac root its user owns.
    const std::string stateFolder = PrivilegedHostPaths::stateFolder(MacRoot(mac.root())) + "/" +
                                    std::string(PrivilegedHostPaths::thinningFolderName);
    EXPECT_TRUE(fs::is_directory(stateFolder));
    EXPECT_TRUE(fs::is_empty(stateFolder)) << "no run left to recover";
    EXPECT_FALSE(fs::exists(mac.root() + "/private/var/db/io.corvane.PrivilegedHelper.universal"));

    administrator.emplace(HelperMac::administratorUID(), HelperMac::administratorGID());
    administrator.emplace(HelperMac::administratorUID(), HelperMac::administratorGID());
    model.scanCleanup();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(120)));
    for (const auto& item : model.cleanupItems()) {
        EXPECT_FALSE(item.category == CleanupCategory::universalBinaries && item.path == lumen && item.isRemovable)
            << "nothing is left to thin";
    }
}

}  // namespace helperModelEndToEndTests
}  // namespace
}  // namespace corvane
