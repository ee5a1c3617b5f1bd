// End to end through the real scanner and model: an application bundle that fails to be read is
// named with the system's reason on the applications page and in the integrity check's banner,
// in Italian and in English, and the counts there are of the applications read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsPresenter.h"
#include "Corvane/UI/Protection/ProtectionPresenter.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace nothingWhereNothingWasReadUnreadBundleTests {

namespace fs = std::filesystem;
using Step = ApplicationInventory::ReadStep;

// A step of reading bundles answers with an errno while the guard lives.
class BundleReadFault {
public:
    explicit BundleReadFault(ApplicationInventory::ReadFault fault) {
        ApplicationInventory::setReadFaultForTesting(std::move(fault));
    }
    ~BundleReadFault() { ApplicationInventory::setReadFaultForTesting({}); }
    BundleReadFault(const BundleReadFault&) = delete;
    BundleReadFault& operator=(const BundleReadFault&) = delete;
};

// The real scanner over a Mac root: Spotlight answers with nothing (so only the failed reading
// can leave the list partial), no other tool runs.
std::shared_ptr<DiskScanner> scannerOverTheMacRoot() {
    DiskScanner::Dependencies dependencies;
    dependencies.runCommand = [](const std::string& executable, const std::vector<std::string>&, double,
                                 std::stop_token) {
        return executable.ends_with("/mdfind") ? CommandResult{0, {}, {}} : CommandResult{kCommandLaunchFailed, {}, {}};
    };
    dependencies.runningApplications = [] { return std::vector<std::string>{}; };
    dependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
    dependencies.applicationRegistry =
        std::make_shared<FixtureApplicationRegistry>(std::map<std::string, std::vector<std::string>>{});
    return std::make_shared<DiskScanner>(std::move(dependencies));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(NothingWhereNothingWasRead, AnApplicationNotReadIsNamedWithWhyOnThePageAndInTheIntegrityBanner) {
    const struct Case {
        const char* what;
        Step step;  // on Other.app's property list
        int error;
    } cases[] = {
        {"read fails once opened", Step::read, EIO},
        {"open refused", Step::open, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::ScopedLanguage italian("it");
        testing::TempDir dir{"corvane-unread-bundle-page"};
        // Canonical, so the bundles' canonical paths are spelt inside the Mac root.
        const testing::ScopedMacRoot macRoot(fs::canonical(dir.makeDirectory("mac")).string());
        fs::create_directories(MacRoot::current().home());
        const std::string good = testing::makeApplicationBundle(MacRoot::current().path("/Applications/Good.app"));
        testing::makeApplicationBundle(MacRoot::current().path("/Applications/Other.app"));
        const BundleReadFault fault([&](const std::string& path, Step step) {
            return step == c.step && path.ends_with("/Applications/Other.app/Contents/Info.plist") ? c.error : 0;
        });
        // The bundle as the Mac spells it, with the system's reason as the error texts word it.
        const auto named = [&](const std::string& language) {
            return L10n::trFormat("Applicazione non letta: {0} ({1}).", language, "/Applications/Other.app",
                                  AppErrorText::message(Error::posix(c.error), language));
        };
        const std::string italianName = named("it");
        const std::string englishName = named("en");
        ASSERT_TRUE(contains(englishName, "Application not read: /Applications/Other.app (")) << englishName;

        testing::ModelHarness harness;
        const std::shared_ptr<DiskScanner> scanner = scannerOverTheMacRoot();
        harness.configure = [&](AppModel::Dependencies& dependencies) {
            dependencies.scanner = scanner;
            dependencies.applicationReviewHomeDirectory = MacRoot::current().home();  // the page's scope
        };
        AppModel& model = harness.make();

        // The applications page: the one application read, a count of what was read, and the
        // bundle not read named with why.
        model.loadApplications();
        harness.waitIdle(60);
        ASSERT_EQ(model.applications().size(), 1u) << model.statusMessage().value_or("");
        EXPECT_EQ(model.applications().front().path, good);
        EXPECT_EQ(model.statusOutcome(), std::optional<StatusOutcome>(StatusOutcome::partial));
        const std::string status = model.statusMessage().value_or("");
        EXPECT_TRUE(contains(status, "1 applicazione trovata nelle posizioni lette.")) << status;
        EXPECT_TRUE(contains(status, italianName)) << status;
        {
            const ApplicationsModelView view = ApplicationsPresenter::modelView(model);
            EXPECT_EQ(ApplicationsPresenter::modeRailValue(ApplicationsMode::applications, view), "\u2265 1 app");
            const std::string notice = ApplicationsPresenter::partialNotice(view).value_or("");
            EXPECT_TRUE(contains(notice, "Elenco parziale")) << notice;
            EXPECT_TRUE(contains(notice, italianName)) << notice;
            const testing::ScopedLanguage english("en");
            const std::string shown =
                ApplicationsPresenter::partialNotice(ApplicationsPresenter::modelView(model)).value_or("");
            EXPECT_TRUE(contains(shown, englishName)) << shown;
        }

        // The integrity check over that list: partial, and the application it did not check named.
        model.scanProtection();
        harness.waitIdle(60);
        const std::string banner = model.statusMessage().value_or("");
        EXPECT_EQ(model.statusOutcome(), std::optional<StatusOutcome>(StatusOutcome::partial));
        EXPECT_TRUE(contains(banner, "Controllo parziale su 1 applicazione letta")) << banner;
        EXPECT_TRUE(contains(banner, italianName)) << banner;
        // The record keeps it as data: worded in English when shown in English.
        ASSERT_FALSE(model.activities().empty());
        const std::string recorded = model.activities().front().detailIn("en");
        EXPECT_TRUE(contains(recorded, "Partial check of the 1 application read")) << recorded;
        EXPECT_TRUE(contains(recorded, englishName)) << recorded;
        // The integrity page, with no finding, says which application it did not check and why.
        ASSERT_TRUE(model.protectionReport().has_value());
        const ProtectionModelView protection = ProtectionModelView::of(model);
        const ProtectionSummary::Findings findings = ProtectionSummary::findings(protection, *model.protectionReport());
        EXPECT_EQ(findings.emptyTitle.toStdString(), "Elenco delle app letto in parte");
        EXPECT_TRUE(contains(findings.emptyDetail.toStdString(), italianName)) << findings.emptyDetail.toStdString();
    }
}

}  // namespace nothingWhereNothingWasReadUnreadBundleTests
}  // namespace
}  // namespace corvane::ui
