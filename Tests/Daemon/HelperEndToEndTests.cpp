// The application's side and the daemon together: the registration controller enables the
// helper through the service manager, and the helper client scans and cleans the demo Mac's
// root caches and logs through the daemon program.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/HelperClient/PrivilegedHelperClient.h"
#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Shared/AppBundle.h"
#include "CorvaneServiceManager/ServiceLauncher.h"
#include "Daemon/DaemonTestSupport.h"
#include "Support/HelperOutcome.h"
#include "Support/ScopedMacRoot.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperEndToEndTests {

using testing::HelperMac;
using testing::outcomeOf;

// A uid other than the administrator's. Calls made under it must still report effectiveUID 0,
// which shows the reply comes from the root daemon.
constexpr uid_t kOrdinaryUser = 4242;

// Only the socket path is set, so each test's client reaches the daemon of its own HelperMac.
// Every other option keeps its default.
PrivilegedHelperClient clientFor(const HelperMac& mac) {
    PrivilegedHelperClientOptions options;
    options.socketPath = mac.socketPath();
    return PrivilegedHelperClient(options);
}

// Sets AppBundle's contents path override for the test's lifetime and resets it on destruction, so
// later tests in the program do not inherit it.
struct BundleOverride {
    BundleOverride() { AppBundle::setContentsPathOverride(CORVANE_APP_CONTENTS); }
    ~BundleOverride() { AppBundle::setContentsPathOverride(""); }
};

TEST(HelperEndToEndTests, ControllerEnablesTheHelperThroughTheServiceManager) {
    // Skips with the refusal text when HelperMac reports that the service manager cannot run here.
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    HelperMac mac;
    const testing::ScopedMacRoot root(mac.root());
    const BundleOverride bundle;
    // Defaults live in a file inside the scratch Mac root, so controller state never carries over
    // between tests.
    auto defaults = std::make_shared<UserDefaults>(mac.root() + "/defaults.json");
    int loginItemsOpened = 0;
    PrivilegedHelperController::Environment environment;
    // Counts calls so the test can check that needing approval opens the Login Items settings
    // exactly once.
    environment.openLoginItemsSettings = [&] { ++loginItemsOpened; };
    PrivilegedHelperController controller(PrivilegedHelperController::Bundle::read(HelperMac::bundle()), defaults,
                                          environment);
    ASSERT_EQ(controller.state(), PrivilegedHelperController::State::notRegistered);

    // An administrator must approve first.
    ASSERT_EQ(mac.manage({"require-approval", "on"}), 0);
    // While approval is required, enable stops at requiresApproval. After the administrator
    // approves, refresh alone reaches enabled, with no second enable.
    controller.enable();
    EXPECT_EQ(controller.state(), PrivilegedHelperController::State::requiresApproval);
    EXPECT_EQ(loginItemsOpened, 1);
    ASSERT_EQ(mac.manage({"approve"}), 0);
    controller.refresh();
    EXPECT_EQ(controller.state(), PrivilegedHelperController::State::enabled);
    // False because the registration just made pins this very executable.
    EXPECT_FALSE(controller.needsUpdate());

    {
        // The guard is scoped so the previous identity is back before the launch count and the
        // disable steps.
        const testing::ScopedEffectiveUser user(kOrdinaryUser, kOrdinaryUser);
        ASSERT_TRUE(user.switched());
        const auto status = controller.client()->status(false);
        // effectiveUID 0 and build "7" come from the daemon, not from the calling process.
        EXPECT_EQ(status.effectiveUID, 0u);
        EXPECT_EQ(status.build, "7");
    }
    // The launcher records the launch after handing the daemon its first connection.
    EXPECT_TRUE(testing::eventually([&] { return mac.job()->launches == 1; }));

    // Disable must leave no socket file behind (lstat fails). The launcher's stop is polled
    // because it may finish after disable returns.
    controller.disable();
    EXPECT_EQ(controller.state(), PrivilegedHelperController::State::notRegistered);
    struct stat info {};
    EXPECT_NE(::lstat(mac.socketPath().c_str(), &info), 0);
    EXPECT_TRUE(testing::eventually([&] { return !ServiceLauncher::isRunning(mac.store()); }));
}

// A registration that pins another executable (an older build of the application) needs an
// update; enabling registers this one, and the daemon then admits it.
TEST(HelperEndToEndTests, RegistrationOfAnotherExecutableIsRenewed) {
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    HelperMac mac;
    const testing::ScopedMacRoot root(mac.root());
    const BundleOverride bundle;
    auto defaults = std::make_shared<UserDefaults>(mac.root() + "/defaults.json");
    PrivilegedHelperController controller(PrivilegedHelperController::Bundle::read(HelperMac::bundle()), defaults);
    controller.enable();
    ASSERT_EQ(controller.state(), PrivilegedHelperController::State::enabled);
    EXPECT_FALSE(controller.needsUpdate());

    // Re-registers with /bin/sh as the pinned client executable. Refresh must then report
    // needsUpdate, and the second enable pins this executable again.
    ASSERT_EQ(mac.manage({"register", "--bundle", HelperMac::bundle(), "--client-executable", "/bin/sh",
                          "--administrator-group", HelperMac::administratorGroup()}),
              0);
    controller.refresh();
    EXPECT_TRUE(controller.needsUpdate());
    controller.enable();
    EXPECT_FALSE(controller.needsUpdate());
    // The daemon admits this process again after the renewal, shown by an answered status carrying
    // effectiveUID 0.
    const testing::ScopedEffectiveUser user(kOrdinaryUser, kOrdinaryUser);
    ASSERT_TRUE(user.switched());
    EXPECT_EQ(controller.client()->status(false).effectiveUID, 0u);
}

// The demo Mac's root caches and logs: an ordinary user sees them without tokens, an
// administrator cleans them through the daemon.
TEST(HelperEndToEndTests, DemoMacRootCachesAndLogsAreCleanedThroughTheDaemon) {
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    HelperMac mac;
    // The demo layout must build with status 0 before registering; its error text is printed
    // otherwise.
    const auto made = mac.makeSmallDemo();
    ASSERT_EQ(made.status, 0) << made.error;
    ASSERT_TRUE(mac.registerHelper());

    {
        const testing::ScopedEffectiveUser user(kOrdinaryUser, kOrdinaryUser);
        ASSERT_TRUE(user.switched());
        auto client = clientFor(mac);
        const auto caches = client.scan();
        // The demo has four root caches. The ordinary user sees each one with a nonzero size but
        // with no token, no cleaning and the administratorRequired diagnostic.
        ASSERT_EQ(caches.size(), 4u);
        for (const auto& record : caches) {
            EXPECT_GT(record.bytes, 0) << toString(record.id);
            EXPECT_FALSE(record.canClean);
            EXPECT_FALSE(record.token);
            EXPECT_EQ(record.diagnostic, "administratorRequired");
        }
        // A clean with a made-up token from this user is refused; outcomeOf yields the error text,
        // unsupportedPeer.
        EXPECT_EQ(outcomeOf([&] { client.clean({{caches[0].id, "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}}); }),
                  "unsupportedPeer");
    }

    // From here on the test runs as the administrator, whose scan must offer a token for every
    // cache.
    const testing::ScopedEffectiveUser administrator(HelperMac::administratorUID(), HelperMac::administratorGID());
    ASSERT_TRUE(administrator.switched());
    auto client = clientFor(mac);
    const auto caches = client.scan();
    std::vector<PrivilegedCacheSelection> selections;
    for (const auto& record : caches) {
        ASSERT_TRUE(record.canClean && record.token) << toString(record.id) << " " << record.diagnostic.value_or("");
        selections.push_back({record.id, *record.token});
    }
    // Outcomes are matched to the scan by index, so each cache's removedBytes must equal its
    // scanned size. A rescan must then show every cache empty.
    const auto outcomes = client.clean(selections);
    ASSERT_EQ(outcomes.size(), 4u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i].completed) << outcomes[i].error.value_or("");
        EXPECT_EQ(outcomes[i].removedBytes, caches[i].bytes);
    }
    for (const auto& record : client.scan()) EXPECT_EQ(record.diagnostic, "empty") << toString(record.id);

    const auto logs = client.scanLogs();
    std::vector<PrivilegedLogSelection> logSelections;
    for (const auto& record : logs) {
        // Only logs offered with a token are selected, and the demo must yield at least one.
        if (record.canClean && record.token) logSelections.push_back({record.id, *record.token});
    }
    ASSERT_FALSE(logSelections.empty()) << "the demo Mac has cleanable system logs";
    const auto logOutcomes = client.cleanLogs(logSelections);
    ASSERT_EQ(logOutcomes.size(), logSelections.size());
    std::int64_t removed = 0;
    for (const auto& outcome : logOutcomes) {
        EXPECT_TRUE(outcome.completed) << outcome.id.rawValue() << " " << outcome.error.value_or("");
        removed += outcome.removedBytes;
    }
    EXPECT_GT(removed, 0);
    // Successful cleans must leave no pending recovery behind.
    EXPECT_TRUE(client.status(false).pendingRecoveries.empty());

    // The demo's fans: held under a lease, then given back.
    const SmcKeyStore fans = mac.keyStore();
    EXPECT_TRUE(client.fanControl(PrivilegedFanCommand::cool));
    EXPECT_EQ(fans.number("F0md"), 1);
    EXPECT_EQ(fans.number("F1md"), 1);
    // Cool puts both fans' mode keys to 1 and F1's target at 65 percent of 6241, that is 4056.65,
    // within half a unit.
    EXPECT_NEAR(fans.number("F1Tg"), 0.65 * 6241, 0.5);
    EXPECT_TRUE(client.fanControl(PrivilegedFanCommand::renew));
    // Renew extends the lease; automatic then puts both mode keys back to 0.
    EXPECT_TRUE(client.fanControl(PrivilegedFanCommand::automatic));
    EXPECT_EQ(fans.number("F0md"), 0);
    EXPECT_EQ(fans.number("F1md"), 0);
}

}  // namespace helperEndToEndTests
}  // namespace
}  // namespace corvane
