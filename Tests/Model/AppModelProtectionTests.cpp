// The integrity check and the move of its findings, on the fake scanner with held calls: the
// inventory read only when none is known, the two children side by side, the stops before and
// after the integrity report, the status and activity, the selection emptied, and the removal
// with launch items booted out through the startup removal and every selected entry dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/IntegrityChecks.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"
#include "Corvane/UI/Overview/OverviewPresenter.h"
#include "Corvane/UI/Protection/ProtectionPresenter.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {

using testing::Gate;
using testing::ModelHarness;
using testing::waitUntil;

ApplicationItem checkedApplication(std::string path, std::string name, std::string identifier) {
    ApplicationItem item;
    item.path = std::move(path);
    item.name = std::move(name);
    item.bundleIdentifier = std::move(identifier);
    return item;
}

SecurityFinding checkFinding(std::string path, ProtectionLevel level = ProtectionLevel::warning) {
    return SecurityFinding{std::move(path), "Persistenza non valida · agente", "L’agente è attivo", level};
}

ProtectionReport checkReport(std::vector<SecurityFinding> findings, std::vector<ApplicationIntegrityItem> items = {}) {
    ProtectionReport report;
    report.checks = {{"gatekeeper", "Gatekeeper", "La verifica delle applicazioni è attiva.", ProtectionLevel::good,
                      "checkmark.shield.fill"}};
    report.findings = std::move(findings);
    report.applicationIntegrityItems = std::move(items);
    report.inspectedApplications = 2;
    report.elapsed = 1.5;
    return report;
}

AppPermissionItem checkGrant(std::string client, std::string service = "kTCCServiceCamera", int authorization = 2) {
    return AppPermissionItem{std::move(client), std::move(service), authorization, std::nullopt};
}

class ProtectionScanTest : public ::testing::Test {
protected:
    ProtectionScanTest() {
        harness.scanner->permissions = {{checkGrant("us.zoom.xos"), checkGrant("com.example.gone"), checkGrant("US.ZOOM.XOS", "kTCCServiceMicrophone")},
                                        true};
        harness.scanner->wifiNetworks = {{"Casa", "en0"}};
    }

    ApplicationInventoryReading inventory{{checkedApplication("/Applications/Zoom.app", "Zoom", "us.zoom.xos"),
                                           checkedApplication("/Applications/Notes.app", "Note", "com.apple.Notes")},
                                          false};
    int inventoryReads = 0;
    ModelHarness harness;

    // With the start-up loads when `startupItems` is given (the check reads the model's list).
    AppModel& make(std::optional<std::vector<StartupItem>> startupItems = std::nullopt) {
        harness.operations.applicationScanOperation = testing::stoppableOperation<ApplicationInventoryReading>([this] {
            ++inventoryReads;
            return inventory;
        });
        if (!startupItems) return harness.make();
        harness.scanner->startupItems = *startupItems;
        AppModel& model = harness.make(true);
        EXPECT_TRUE(waitUntil([&] { return model.startupItems() == *startupItems; }));
        return model;
    }
};

TEST_F(ProtectionScanTest, ReadsTheInventoryOnceThenPublishesBothReportsTheStatusAndTheActivity) {
    harness.scanner->protection = checkReport({checkFinding("/Library/LaunchAgents/a.plist")});
    AppModel& model = make();
    model.setSelectedSecurityFindingIDs({"/stale"});

    model.scanProtection();
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.statusMessage(), "Verifico Gatekeeper, XProtect, firme e persistenza…");
    harness.waitIdle();

    EXPECT_EQ(inventoryReads, 1);
    EXPECT_EQ(model.applications().size(), 2u);
    ASSERT_TRUE(model.protectionReport());
    EXPECT_EQ(model.protectionReport()->findings.size(), 1u);
    ASSERT_TRUE(model.protectionPrivacyReport());
    // Only the installed applications' grants, compared without regard to letter case.
    ASSERT_EQ(model.protectionPrivacyReport()->permissions.size(), 2u);
    EXPECT_EQ(model.protectionPrivacyReport()->permissions[1].client, "US.ZOOM.XOS");
    EXPECT_EQ(model.appPermissions(), model.protectionPrivacyReport()->permissions);
    EXPECT_EQ(model.protectionPrivacyReport()->wifiNetworks.size(), 1u);
    EXPECT_TRUE(model.selectedSecurityFindingIDs().empty());
    EXPECT_EQ(model.statusMessage(), "Controllo completato su 2 applicazioni: 1 elemento da verificare.");
    ASSERT_FALSE(model.activities().empty());
    EXPECT_EQ(model.activities()[0].title, "Integrità");
    EXPECT_EQ(model.activities()[0].detail, *model.statusMessage());

    // A second check uses the applications it has, and counts none as 0 with the plural.
    harness.scanner->protection = checkReport({});
    model.scanProtection();
    harness.waitIdle();
    EXPECT_EQ(inventoryReads, 1);
    EXPECT_EQ(model.statusMessage(), "Controllo completato su 2 applicazioni: 0 elementi da verificare.");
    ASSERT_EQ(harness.scanner->inspections.size(), 2u);
    EXPECT_EQ(harness.scanner->inspections[1].first.size(), 2u);
}

// Places of persistence the check could not read travel with its report: the folders of launch
// items the reading could not list lead, then the property lists the engine could not read. The
// status says the check was partial, and the summary names each place instead of an all-clear.
TEST_F(ProtectionScanTest, PlacesNotReadTravelToTheStatusAndTheSummary) {
    const UnreadStartupFolder folder{"/Library/LaunchDaemons", EACCES};
    const UnreadStartupFolder plist{"/Users/anna/Library/LaunchAgents/loop.plist", ELOOP};
    const struct Case {
        const char* what;
        std::vector<UnreadStartupFolder> unreadFolders;  // of the launch items' reading
        std::vector<UnreadStartupFolder> unreadLists;    // of the integrity engine
        std::vector<UnreadStartupFolder> named;
    } cases[] = {
        {"every place read", {}, {}, {}},
        {"a folder not listed", {folder}, {}, {folder}},
        {"a property list not read", {}, {plist}, {plist}},
        {"both", {folder}, {plist}, {folder, plist}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelHarness local;
        local.operations.applicationScanOperation =
            testing::stoppableOperation<ApplicationInventoryReading>([this] { return inventory; });
        local.scanner->unreadStartupFolders = c.unreadFolders;
        // The report as the engine makes it from what it could not read.
        local.scanner->protection = IntegrityChecks::report({true, "5287"}, {}, {}, 2, 1.5, c.unreadLists);
        AppModel& model = local.make();
        model.scanProtection();
        local.waitIdle();

        ASSERT_TRUE(model.protectionReport());
        const ProtectionReport& report = *model.protectionReport();
        EXPECT_EQ(report.unreadPersistencePlaces, c.named);
        EXPECT_EQ(report.checks.back().level, c.named.empty() ? ProtectionLevel::good : ProtectionLevel::warning);
        EXPECT_EQ(model.statusOutcome(), c.named.empty() ? StatusOutcome::done : StatusOutcome::partial);
        ASSERT_FALSE(model.activities().empty());
        EXPECT_EQ(model.activities()[0].outcome, model.statusOutcome());

        ui::ProtectionModelView view;
        view.report = &report;
        const ui::ProtectionSummary::Findings findings = ui::ProtectionSummary::findings(view, report);
        const ui::ProtectionSummary::Hero hero = ui::ProtectionSummary::hero(report, false, false);
        EXPECT_TRUE(findings.empty);
        if (c.named.empty()) {
            EXPECT_EQ(findings.emptyTitle.toStdString(), "Nessun intervento richiesto");
            EXPECT_EQ(hero.title.toStdString(), "Nessun problema urgente");
            EXPECT_EQ(hero.accent, ui::ProtectionTint::mint);
        } else {
            EXPECT_EQ(findings.emptyTitle.toStdString(), "Elementi in background non letti per intero");
            EXPECT_EQ(findings.emptyTint, ui::ProtectionTint::amber);
            EXPECT_EQ(hero.title.toStdString(), "Controllo non completo");
            EXPECT_EQ(hero.accent, ui::ProtectionTint::amber);
        }
        for (const UnreadStartupFolder& place : c.named) {
            const std::string named = place.path + " (" + AppErrorText::message(Error::posix(place.error), "it") + ")";
            EXPECT_NE(findings.emptyDetail.toStdString().find(named), std::string::npos) << findings.emptyDetail.toStdString();
        }
        // The hero's protections line: an incomplete reading is said as one, not as a protection
        // that needs checking (Gatekeeper and XProtect are on here).
        EXPECT_EQ(hero.protectionsText.toStdString(),
                  c.named.empty() ? "Le protezioni del sistema risultano attive"
                                  : "Controllo non completo: alcuni elementi in background non sono stati letti");

        // After a restart, the kept record still says whether the check was whole and what it
        // left out: a partial check is no "nessuna segnalazione".
        local.defaults = std::make_shared<UserDefaults>(local.defaults->filePath());  // read from disk
        AppModel& next = local.make(true);
        local.waitIdle();
        ASSERT_TRUE(next.lastIntegrityCheck());
        EXPECT_EQ(next.lastIntegrityCheck()->complete, std::optional<bool>(c.named.empty()));
        EXPECT_EQ(next.lastIntegrityCheck()->unreadPlaces, c.named);
        ASSERT_FALSE(next.protectionReport());
        const auto earlier = ui::DeviceIntegrityCheck{next.lastIntegrityCheck()->inspectedApplications,
                                                      next.lastIntegrityCheck()->openFindings, false,
                                                      next.lastIntegrityCheck()->unreadPlaces.size(),
                                                      next.lastIntegrityCheck()->complete};
        DeviceProtectionStatus host;
        host.hasMacProtections = false;  // no Gatekeeper to judge by: the check alone speaks
        const auto row = ui::DeviceStatusPresenter::protection(host, earlier, "it");
        EXPECT_EQ(row.detail.find("nessuna segnalazione") != std::string::npos, c.named.empty()) << row.detail;
        EXPECT_EQ(row.symbolColor, c.named.empty() ? CorvaneTheme::mint : CorvaneTheme::amber);
    }
}

// A check over a partial list of applications did not see the applications left out: in the
// session and after a restart, the dashboard gives no all-clear over it; a check over the whole
// list after it does.
TEST_F(ProtectionScanTest, ACheckOverAPartialListOfApplicationsIsNoAllClear) {
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "a partial list" : "the whole list");
        ModelHarness local;
        inventory.isPartial = partial;
        local.operations.applicationScanOperation =
            testing::stoppableOperation<ApplicationInventoryReading>([this] { return inventory; });
        local.scanner->protection = IntegrityChecks::report({true, "5287"}, {}, {}, 2, 1.5, {});
        AppModel& model = local.make();
        model.scanProtection();
        local.waitIdle();

        ASSERT_TRUE(model.protectionReport());
        EXPECT_EQ(model.protectionReportOverPartialApplications(), partial);
        const auto inSession =
            ui::DeviceStatusPresenter::integrity(model.protectionReport(), model.protectionReportOverPartialApplications());
        ASSERT_TRUE(inSession);
        EXPECT_EQ(inSession->complete, std::optional<bool>(!partial));

        local.defaults = std::make_shared<UserDefaults>(local.defaults->filePath());  // read from disk
        AppModel& next = local.make(true);
        local.waitIdle();
        ASSERT_TRUE(next.lastIntegrityCheck());
        EXPECT_EQ(next.lastIntegrityCheck()->complete, std::optional<bool>(!partial));
        EXPECT_EQ(next.lastIntegrityCheck()->partialApplications, partial);
    }
}

// Applications whose signature was not judged leave the check partial: the status, the dashboard
// and the record kept over a restart never call it complete; with every application judged it is.
TEST_F(ProtectionScanTest, ApplicationsNotJudgedLeaveTheCheckPartial) {
    for (const bool notJudged : {true, false}) {
        SCOPED_TRACE(notJudged ? "one application not judged" : "every application judged");
        ModelHarness local;
        local.operations.applicationScanOperation =
            testing::stoppableOperation<ApplicationInventoryReading>([this] { return inventory; });
        IntegrityChecks::Signatures signatures;
        if (notJudged) signatures.unassessed = {{"/Applications/Zoom.app", "Zoom", SignatureCheckGap::killed, 9}};
        local.scanner->protection = IntegrityChecks::report({true, "5287"}, signatures, {}, 2, 1.5, {});
        AppModel& model = local.make();
        model.scanProtection();
        local.waitIdle();

        ASSERT_TRUE(model.protectionReport());
        EXPECT_EQ(model.protectionReport()->unassessedApplications, signatures.unassessed);
        EXPECT_EQ(model.statusOutcome(), notJudged ? StatusOutcome::partial : StatusOutcome::done);
        const auto inSession =
            ui::DeviceStatusPresenter::integrity(model.protectionReport(), model.protectionReportOverPartialApplications());
        ASSERT_TRUE(inSession);
        EXPECT_EQ(inSession->complete, std::optional<bool>(!notJudged));

        local.defaults = std::make_shared<UserDefaults>(local.defaults->filePath());  // read from disk
        AppModel& next = local.make(true);
        local.waitIdle();
        ASSERT_TRUE(next.lastIntegrityCheck());
        EXPECT_EQ(next.lastIntegrityCheck()->complete, std::optional<bool>(!notJudged));
    }
}

// A record kept before the check's completeness was stored says nothing of it: it loads as not
// known to be complete, never as a clean all-clear; one that names places left out is partial.
TEST_F(ProtectionScanTest, AKeptRecordWithoutCompletenessIsNotAnAllClear) {
    const struct Case {
        const char* what;
        nlohmann::json stored;
        std::optional<bool> complete;
        std::size_t places;
    } cases[] = {
        {"an older record", {{"inspectedApplications", 4}, {"openFindings", 0}}, std::nullopt, 0},
        {"completeness not a bool", {{"inspectedApplications", 4}, {"openFindings", 0}, {"complete", 1}}, std::nullopt, 0},
        {"complete", {{"inspectedApplications", 4}, {"openFindings", 0}, {"complete", true}}, true, 0},
        {"places left out",
         {{"inspectedApplications", 4},
          {"openFindings", 0},
          {"complete", false},
          {"unreadPlaces", {{{"path", "/Library/LaunchDaemons"}, {"error", EACCES}}, {{"path", 3}}}}},
         false,
         1},
        {"says complete but names a place",
         {{"inspectedApplications", 4},
          {"openFindings", 0},
          {"complete", true},
          {"unreadPlaces", {{{"path", "/Library/LaunchDaemons"}, {"error", EACCES}}}}},
         false,
         1},
        {"a partial list of applications", {{"inspectedApplications", 4}, {"openFindings", 0}, {"partialApplications", true}},
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelHarness local;
        local.defaults->set(AppModel::integrityCheckDefaultsKey, c.stored);
        AppModel& model = local.make(true);
        local.waitIdle();
        ASSERT_TRUE(model.lastIntegrityCheck());
        EXPECT_EQ(model.lastIntegrityCheck()->complete, c.complete);
        EXPECT_EQ(model.lastIntegrityCheck()->unreadPlaces.size(), c.places);

        const auto earlier = ui::DeviceIntegrityCheck{4, 0, false, c.places, c.complete};
        DeviceStatusSnapshot snapshot;
        snapshot.protection.hasMacProtections = false;
        const auto row = ui::DeviceStatusPresenter::protection(snapshot.protection, earlier, "it");
        const auto advice = ui::DeviceStatusPresenter::advice(snapshot, earlier, "it");
        if (c.complete == true) {
            EXPECT_EQ(row.headline, "Nessun problema di integrità");
            EXPECT_EQ(advice.title, "Non c’è nulla di urgente");
        } else {
            EXPECT_EQ(row.detail.find("nessuna segnalazione"), std::string::npos) << row.detail;
            EXPECT_EQ(row.headline, c.complete.has_value() ? "Integrità controllata in parte" : "Integrità da ricontrollare");
            EXPECT_EQ(advice.title, "Ripeti il controllo di integrità");
            EXPECT_EQ(advice.destination, AppSection::protection);
        }
    }
}

// A kept record of the last check that cannot be read (no object, no counts), or a settings file
// that was not read at all, leaves the last check unknown: the status screen says its record was
// not read and asks for a new check, never "not checked yet". Only nothing stored is "never".
TEST_F(ProtectionScanTest, AKeptRecordThatCannotBeReadIsNotANeverDoneCheck) {
    const struct Case {
        const char* what;
        std::optional<nlohmann::json> stored;
        const char* fileText;  // the settings file as written instead, when given
        bool unread;
    } cases[] = {
        {"nothing stored", std::nullopt, nullptr, false},
        {"a list", nlohmann::json::array({4, 0}), nullptr, true},
        {"a text", "4 app", nullptr, true},
        {"no count of findings", nlohmann::json{{"inspectedApplications", 4}}, nullptr, true},
        {"a negative count", nlohmann::json{{"inspectedApplications", -1}, {"openFindings", 0}}, nullptr, true},
        {"a settings file that is not JSON", std::nullopt, "{\"Corvane.IntegrityCheck.v1\": {", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelHarness local;
        if (c.stored) local.defaults->set(AppModel::integrityCheckDefaultsKey, *c.stored);
        if (c.fileText) {
            local.dir.writeFile("unread.json", c.fileText, 0600);
            local.defaults = std::make_shared<UserDefaults>(local.dir / "unread.json");
        }
        AppModel& model = local.make(true);
        local.waitIdle();
        EXPECT_FALSE(model.lastIntegrityCheck());
        EXPECT_EQ(model.lastIntegrityCheckUnread(), c.unread);

        const auto integrity = ui::DeviceStatusPresenter::integrity(std::nullopt, false, std::nullopt, model.lastIntegrityCheckUnread());
        DeviceStatusSnapshot snapshot;
        snapshot.protection.hasMacProtections = false;
        const auto row = ui::DeviceStatusPresenter::protection(snapshot.protection, integrity, "it");
        const auto advice = ui::DeviceStatusPresenter::advice(snapshot, integrity, "it");
        if (!c.unread) {
            EXPECT_EQ(row.headline, "Integrità non ancora controllata");
            EXPECT_EQ(advice.title, "Fai il primo controllo di integrità");
            continue;
        }
        EXPECT_EQ(row.headline, "Integrità da ricontrollare");
        EXPECT_NE(row.detail.find("L’esito dell’ultimo controllo non è stato letto."), std::string::npos) << row.detail;
        EXPECT_EQ(row.detail.find("Ultimo controllo: 0 app"), std::string::npos) << row.detail;
        EXPECT_EQ(row.symbol, "exclamationmark.shield.fill");
        EXPECT_EQ(advice.title, "Ripeti il controllo di integrità");
        EXPECT_NE(advice.detail.find("non è stato letto"), std::string::npos) << advice.detail;
        EXPECT_EQ(advice.destination, AppSection::protection);
        // A check of this session tells the last check instead.
        ProtectionReport report;
        report.inspectedApplications = 2;
        EXPECT_FALSE(ui::DeviceStatusPresenter::integrity(report, false, std::nullopt, true)->recordUnread);
    }
}

TEST_F(ProtectionScanTest, ChecksTheBackgroundItemsOnDiskNotAnOlderList) {
    const StartupItem agent{"/Users/anna/Library/LaunchAgents/com.cloud-helper.plist", "user", "com.cloud-helper", "/bin/sh", true};
    const StartupItem added{"/Users/anna/Library/LaunchAgents/com.added.plist", "user", "com.added", "/bin/sh", true};
    // Before any reading was published (the window opened on the check first), and after an
    // item appeared since the last one: the check sees what is there now, and publishes it.
    for (const bool readBefore : {false, true}) {
        SCOPED_TRACE(readBefore ? "an older reading" : "no reading yet");
        ModelHarness local;
        local.operations.applicationScanOperation =
            testing::stoppableOperation<ApplicationInventoryReading>([this] { return inventory; });
        local.scanner->startupItems = {agent};
        AppModel& model = local.make(readBefore);
        if (readBefore) {
            ASSERT_TRUE(waitUntil([&] { return model.startupItems().size() == 1; }));
        }
        local.scanner->startupItems = {agent, added};

        model.scanProtection();
        local.waitIdle();
        ASSERT_EQ(local.scanner->inspections.size(), 1u);
        EXPECT_EQ(local.scanner->inspections[0].second, (std::vector<StartupItem>{agent, added}));
        EXPECT_EQ(model.startupItems(), (std::vector<StartupItem>{agent, added}));
    }
}

TEST_F(ProtectionScanTest, RunsThePrivacyReadingsWhileTheIntegrityEngineIsHeld) {
    Gate integrity;
    harness.track(integrity);
    harness.scanner->gates["inspectProtection"] = &integrity;
    AppModel& model = make();

    model.scanProtection();
    // All four readings happen while the integrity engine is still held, in their order.
    ASSERT_TRUE(waitUntil([&] {
        const auto& calls = harness.scanner->calls;
        return std::find(calls.begin(), calls.end(), "preferredWiFiNetworks") != calls.end();
    }));
    std::vector<std::string> privacy;
    for (const auto& call : harness.scanner->calls) {
        if (call != "inspectProtection" && call != "scanStartupItems") privacy.push_back(call);
    }
    EXPECT_EQ(privacy, (std::vector<std::string>{"appPermissionScan", "browserPrivacySources", "recentItemGroups",
                                                 "preferredWiFiNetworks"}));
    EXPECT_FALSE(model.protectionReport());
    EXPECT_FALSE(model.protectionPrivacyReport());
    integrity.open();
    harness.waitIdle();
    EXPECT_TRUE(model.protectionReport());
    EXPECT_TRUE(model.protectionPrivacyReport());
}

TEST_F(ProtectionScanTest, StopBeforeTheIntegrityReportPublishesNothing) {
    Gate integrity;
    harness.track(integrity);
    harness.scanner->gates["inspectProtection"] = &integrity;
    AppModel& model = make();
    model.setSelectedSecurityFindingIDs({"/kept"});

    model.scanProtection();
    ASSERT_TRUE(waitUntil([&] { return integrity.waiting() == 1; }));
    model.stopScan();
    harness.waitIdle();

    EXPECT_FALSE(model.protectionReport());
    EXPECT_FALSE(model.protectionPrivacyReport());
    EXPECT_EQ(model.selectedSecurityFindingIDs(), std::set<std::string>{"/kept"});
    EXPECT_TRUE(model.scanWasStopped());
    // Only the stop is logged.
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::stopped);
}

TEST_F(ProtectionScanTest, StopAfterTheIntegrityReportKeepsItAndPublishesNothingElse) {
    Gate wifi;
    harness.track(wifi);
    harness.scanner->gates["preferredWiFiNetworks"] = &wifi;
    harness.scanner->protection = checkReport({checkFinding("/a")});
    AppModel& model = make();
    model.setSelectedSecurityFindingIDs({"/a"});

    model.scanProtection();
    ASSERT_TRUE(waitUntil([&] { return model.protectionReport().has_value() && wifi.waiting() == 1; }));
    model.stopScan();
    harness.waitIdle();

    EXPECT_TRUE(model.protectionReport());
    EXPECT_FALSE(model.protectionPrivacyReport());
    EXPECT_EQ(model.selectedSecurityFindingIDs(), std::set<std::string>{"/a"});
    EXPECT_EQ(model.statusMessage(), "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.");
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::stopped);
}

TEST_F(ProtectionScanTest, RefusedWhileAnotherOperationRuns) {
    AppModel& model = make();
    AppModelTesting::beginPlainTask(model);
    model.scanProtection();
    AppModelTesting::endPlainTask(model);
    harness.waitIdle();
    EXPECT_TRUE(harness.scanner->inspections.empty());
    EXPECT_FALSE(model.protectionReport());
}

// ---- Findings to the Trash ----

class FindingRemovalTest : public ProtectionScanTest {
protected:
    StartupItem agent{"/Users/anna/Library/LaunchAgents/com.evil.plist", "user", "com.evil", "/tmp/evil", true,
                      std::nullopt, std::nullopt, std::nullopt};
    ApplicationIntegrityItem altered{"/Applications/Zoom.app", "Zoom", ApplicationIntegrityKind::altered,
                                     "Il contenuto non corrisponde alla firma.", std::nullopt, std::nullopt, true};

    AppModel& checked(std::vector<SecurityFinding> findings) {
        harness.scanner->protection = checkReport(std::move(findings), {altered});
        AppModel& model = make(std::vector<StartupItem>{agent});
        model.scanProtection();
        harness.waitIdle();
        harness.scanner->calls.clear();
        return model;
    }
};

TEST_F(FindingRemovalTest, ALaunchItemIsStoppedThroughTheStartupRemovalAndTheOthersMovedWhereTheCheckFoundThem) {
    SecurityFinding bundle = checkFinding("/Applications/Zoom.app");
    bundle.anchor = RemovalAnchor{"/Applications", 1, 2, 3, "Zoom.app", 1, 4, 5, 040000, 501};
    AppModel& model = checked({checkFinding(agent.path, ProtectionLevel::critical), bundle,
                               checkFinding("/Users/anna/Library/LaunchAgents/other.plist")});
    harness.scanner->startupRemovalTakesItems = true;
    const std::size_t activities = model.activities().size();
    model.setSelectedSecurityFindingIDs({agent.path, "/Applications/Zoom.app"});

    model.trashSelectedSecurityFindings();
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    harness.waitIdle();

    ASSERT_EQ(harness.scanner->startupRemovals.size(), 1u);
    EXPECT_EQ(harness.scanner->startupRemovals[0], std::vector<StartupItem>{agent});
    // The bundle goes by the reviewed road, with the anchor the check took.
    ASSERT_EQ(harness.scanner->reviewedRequests.size(), 1u);
    EXPECT_EQ(harness.scanner->reviewedRequests[0], (std::vector<ReviewedItem>{{bundle.path, bundle.anchor}}));
    // The startup list is read again after the agent went.
    EXPECT_TRUE(model.startupItems().empty());
    EXPECT_EQ(model.statusMessage(), "2 elementi sospetti spostati nel Cestino.");
    ASSERT_TRUE(model.protectionReport());
    ASSERT_EQ(model.protectionReport()->findings.size(), 1u);
    EXPECT_EQ(model.protectionReport()->findings[0].path, "/Users/anna/Library/LaunchAgents/other.plist");
    // The altered application's integrity item and its row in the applications list go too.
    EXPECT_TRUE(model.protectionReport()->applicationIntegrityItems.empty());
    EXPECT_EQ(model.applications().size(), 1u);
    EXPECT_EQ(model.protectionReport()->inspectedApplications, 2);
    EXPECT_TRUE(model.selectedSecurityFindingIDs().empty());
    ASSERT_EQ(model.activities().size(), activities + 1);
    EXPECT_EQ(model.activities()[0].title, "Integrità");
    EXPECT_EQ(model.activities()[0].detail, "2 elementi sospetti spostati nel Cestino.");
}

// One finding moved: the singular, and the record names it.
TEST_F(FindingRemovalTest, OneMovedFindingIsNamedInItsRecord) {
    AppModel& model = checked({checkFinding("/Users/anna/Library/LaunchAgents/com.pixel.helper.plist")});
    model.setSelectedSecurityFindingIDs({"/Users/anna/Library/LaunchAgents/com.pixel.helper.plist"});
    model.trashSelectedSecurityFindings();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "1 elemento sospetto spostato nel Cestino.");
    ASSERT_FALSE(model.activities().empty());
    EXPECT_EQ(model.activities().front().title, "Integrità");
    EXPECT_EQ(model.activities().front().detail, "com.pixel.helper.plist · 1 elemento sospetto spostato nel Cestino.");
}

// What each selected finding came to is told: moved and counted, gone (named, not counted),
// refused (named with what changed, and kept in the report). Only a removal that moved something
// reads as done and goes to the log.
TEST_F(FindingRemovalTest, EachFindingsOutcomeIsToldAndOnlyAMoveReadsAsDone) {
    const std::string a = "/Applications/Alfa.app";
    const std::string b = "/Applications/Beta.app";
    const RemovalAnchors::ChangedError linked(RemovalAnchors::Change::itemLinked);
    const struct {
        const char* name;
        std::set<std::string> gone;
        std::set<std::string> refused;
        bool agentListed;  // the launch item is still listed when the removal starts
        std::string status;
        std::vector<std::string> left;  // the findings the report keeps
        bool logged;
    } cases[] = {
        {"all moved", {}, {}, true, "3 elementi sospetti spostati nel Cestino.", {}, true},
        {"one gone", {b}, {}, true,
         "2 elementi sospetti spostati nel Cestino. Non più al loro posto, quindi non spostati: Beta.app.", {}, true},
        {"one refused", {}, {a}, true,
         "2 elementi sospetti spostati nel Cestino. Impossibile spostare Alfa.app nel Cestino: Dopo l’analisi al suo "
         "posto è comparso un collegamento.",
         {a}, true},
        {"the launch item gone elsewhere, the others refused and gone", {b}, {a}, false,
         "Nessun elemento spostato nel Cestino. Impossibile spostare Alfa.app nel Cestino: Dopo l’analisi al suo posto "
         "è comparso un collegamento. Non più al loro posto, quindi non spostati: com.evil.plist, Beta.app.",
         {a}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        harness.scanner->protection = checkReport({checkFinding(agent.path, ProtectionLevel::critical), checkFinding(a), checkFinding(b)});
        harness.operations.applicationScanOperation =
            testing::stoppableOperation<ApplicationInventoryReading>([this] { return inventory; });
        harness.scanner->startupItems = {agent};
        AppModel& model = harness.make(true);
        ASSERT_TRUE(waitUntil([&] { return model.startupItems().size() == 1; }));
        model.scanProtection();
        harness.waitIdle();
        harness.scanner->startupRemovalTakesItems = true;
        harness.scanner->missingPaths = {c.gone.begin(), c.gone.end()};
        for (const auto& path : c.refused) harness.scanner->refusedPaths.emplace(path, linked);
        if (!c.agentListed) harness.scanner->startupItems.clear();
        const std::size_t activities = model.activities().size();

        model.setSelectedSecurityFindingIDs({agent.path, a, b});
        model.trashSelectedSecurityFindings();
        harness.waitIdle();

        // The engine proves each item where the check found it: one gone since is told, not counted.
        EXPECT_EQ(harness.scanner->startupRemovals.size(), 1U);
        EXPECT_EQ(model.statusMessage(), c.status);
        std::vector<std::string> left;
        for (const auto& finding : model.protectionReport()->findings) left.push_back(finding.path);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(model.activities().size(), activities + (c.logged ? 1 : 0));
        const bool done = model.statusOutcome() == StatusOutcome::done;
        EXPECT_EQ(done, c.refused.empty() && c.gone.empty()) << "only a full move reads as done";
    }
}

TEST_F(FindingRemovalTest, AFailureKeepsReportAndSelectionAndIsLoggedAsAFailure) {
    AppModel& model = checked({checkFinding("/Users/anna/a.plist")});
    const std::size_t activities = model.activities().size();
    harness.scanner->failingTrashPath = "/Users/anna/a.plist";
    model.setSelectedSecurityFindingIDs({"/Users/anna/a.plist"});
    model.trashSelectedSecurityFindings();
    harness.waitIdle();
    ASSERT_TRUE(model.statusMessage());
    EXPECT_TRUE(model.statusMessage()->starts_with("Rimozione interrotta: ")) << *model.statusMessage();
    EXPECT_EQ(model.protectionReport()->findings.size(), 1u);
    EXPECT_EQ(model.selectedSecurityFindingIDs(), std::set<std::string>{"/Users/anna/a.plist"});
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::failed);
    ASSERT_EQ(model.activities().size(), activities + 1);
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::failed);
}

// An interrupted removal is told by what stopped it: a check's refusal is no failure, and an item
// refused before the failure is named with it.
TEST_F(FindingRemovalTest, AnInterruptionIsToldByWhatStoppedIt) {
    const std::string other = "/Users/anna/a.plist";
    const Error linked = RemovalAnchors::ChangedError(RemovalAnchors::Change::itemLinked);
    struct Case {
        const char* name;
        std::optional<Error> startupError;    // the launch item's removal throws this
        bool launchItemRefused;               // else the launch item's removal refuses it
        bool otherFails;                      // the other finding's move throws
        std::string status;
        StatusOutcome told;
    } cases[] = {
        {"the administrator step refused", AdministratorPrompt::Refused(), false, false,
         "Rimozione interrotta: L’autorizzazione da amministratore è stata negata: non è stato eseguito nulla.",
         StatusOutcome::refused},
        {"the item changed since the check", linked, false, false,
         "Rimozione interrotta: " + AppErrorText::message(linked, "it"), StatusOutcome::refused},
        {"the launch item refused, then the move failed", std::nullopt, true, true,
         "Rimozione interrotta: " + AppErrorText::message(Error::posix(EACCES), "it") +
             " Impossibile spostare com.evil nel Cestino: " + AppErrorText::message(linked, "it"),
         StatusOutcome::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel& model = checked({checkFinding(agent.path, ProtectionLevel::critical), checkFinding(other)});
        harness.scanner->startupRemovalError = c.startupError;
        harness.scanner->startupRemovalResult = std::nullopt;
        if (c.launchItemRefused) {
            ReviewedRemovalResult refused;
            refused.refused.push_back({agent.path, std::make_shared<const Error>(linked)});
            harness.scanner->startupRemovalResult = refused;
        }
        harness.scanner->failingTrashPath = c.otherFails ? std::optional<std::string>(other) : std::nullopt;
        const std::size_t activities = model.activities().size();
        model.setSelectedSecurityFindingIDs({agent.path, other});
        model.trashSelectedSecurityFindings();
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), c.status);
        EXPECT_EQ(model.statusOutcome(), c.told);
        ASSERT_EQ(model.activities().size(), activities + 1);
        EXPECT_EQ(model.activities()[0].outcome, c.told);
        EXPECT_EQ(model.protectionReport()->findings.size(), 2u) << "nothing moved, every finding stays";
    }
}

// One truth: an item removed or switched off in "Avvio e sistema", or moved by another section,
// is no finding any more, here or in the overview's count; the other direction holds too.
TEST_F(FindingRemovalTest, AFindingLeavesTheReportWhenAnotherSectionTakesItsPath) {
    StartupItem other = agent;
    other.path = "/Users/anna/Library/LaunchAgents/com.other.plist";
    AppModel& model = checked({checkFinding(agent.path, ProtectionLevel::critical), checkFinding(other.path),
                               checkFinding("/Applications/Zoom.app")});
    const auto findings = [&model] {
        std::vector<std::string> paths;
        for (const auto& finding : model.protectionReport()->findings) paths.push_back(finding.path);
        return paths;
    };
    model.setSelectedSecurityFindingIDs({agent.path, other.path});

    // Removed from the startup section.
    harness.scanner->startupItems = {agent, other};
    harness.scanner->startupRemovalTakesItems = true;
    model.removeStartupItems({agent});
    harness.waitIdle();
    EXPECT_EQ(findings(), (std::vector<std::string>{other.path, "/Applications/Zoom.app"}));
    EXPECT_EQ(model.selectedSecurityFindingIDs(), std::set<std::string>{other.path});
    EXPECT_EQ(ui::OverviewModelView::of(model).findings, std::optional<std::size_t>(2));

    // Switched off there: its property list went to the store.
    harness.scanner->startupItems = {};
    model.setStartupItem(other, false);
    harness.waitIdle();
    EXPECT_EQ(findings(), std::vector<std::string>{"/Applications/Zoom.app"});
    EXPECT_TRUE(model.selectedSecurityFindingIDs().empty());

    // Moved by another section: the bundle and its integrity item go.
    AppModelTesting::forgetRemovedPaths(model, {"/Applications/Zoom.app"});
    EXPECT_TRUE(findings().empty());
    EXPECT_TRUE(model.protectionReport()->applicationIntegrityItems.empty());
    EXPECT_EQ(ui::OverviewModelView::of(model).findings, std::optional<std::size_t>(0));
}

// The last check's counts outlive the session in the Mac's records: a new model on the same
// defaults file knows that a check ran and what it left open (after a removal, what is still
// open), but holds no report, so nothing can be moved on a past session's reading. A value that
// is not the record reads as no check.
TEST_F(FindingRemovalTest, TheLastChecksCountsAreKeptForTheNextSessionButNotItsFindings) {
    AppModel& model = checked({checkFinding(agent.path, ProtectionLevel::critical),
                               checkFinding("/Users/anna/Library/LaunchAgents/other.plist"),
                               checkFinding("/Users/anna/Library/LaunchAgents/third.plist")});
    EXPECT_EQ(model.lastIntegrityCheck(), (AppModel::IntegrityCheckSummary{2, 3, true}));
    harness.scanner->startupRemovalTakesItems = true;
    model.setSelectedSecurityFindingIDs({agent.path});
    model.trashSelectedSecurityFindings();
    harness.waitIdle();
    EXPECT_EQ(model.lastIntegrityCheck(), (AppModel::IntegrityCheckSummary{2, 2, true}));

    const auto restart = [this] {
        harness.defaults = std::make_shared<UserDefaults>(harness.defaults->filePath());  // read from disk
        return &harness.make(true);
    };
    AppModel* next = restart();
    EXPECT_FALSE(next->protectionReport());
    EXPECT_EQ(next->lastIntegrityCheck(), (AppModel::IntegrityCheckSummary{2, 2, true}));
    next->setSelectedSecurityFindingIDs({"/Users/anna/Library/LaunchAgents/other.plist"});
    next->trashSelectedSecurityFindings();
    EXPECT_FALSE(next->isWorking());
    harness.waitIdle();

    for (const nlohmann::json& stored : {nlohmann::json("2,2"), nlohmann::json{{"inspectedApplications", 2}},
                                         nlohmann::json{{"inspectedApplications", 2}, {"openFindings", -1}},
                                         nlohmann::json{{"inspectedApplications", "2"}, {"openFindings", 1}}}) {
        SCOPED_TRACE(stored.dump());
        harness.defaults->set(AppModel::integrityCheckDefaultsKey, stored);
        EXPECT_FALSE(restart()->lastIntegrityCheck());
        harness.waitIdle();
    }
}

TEST_F(FindingRemovalTest, NothingHappensWithoutAMatchingFindingOrWhileWorking) {
    // Selected paths but no report.
    AppModel& model = make();
    model.setSelectedSecurityFindingIDs({"/Users/anna/a.plist"});
    model.trashSelectedSecurityFindings();
    EXPECT_FALSE(model.isWorking());

    // A report, a stale selection.
    harness.scanner->protection = checkReport({checkFinding("/Users/anna/a.plist")});
    model.scanProtection();
    harness.waitIdle();
    model.setSelectedSecurityFindingIDs({"/Users/anna/other.plist"});
    model.trashSelectedSecurityFindings();
    EXPECT_FALSE(model.isWorking());

    // A matching selection while another operation runs.
    model.setSelectedSecurityFindingIDs({"/Users/anna/a.plist"});
    AppModelTesting::beginPlainTask(model);
    model.trashSelectedSecurityFindings();
    AppModelTesting::endPlainTask(model);
    harness.waitIdle();
    EXPECT_TRUE(harness.scanner->trashRequests.empty());
    EXPECT_EQ(model.protectionReport()->findings.size(), 1u);
}

TEST_F(FindingRemovalTest, TogglingAFindingSelectsAndDeselectsItsPath) {
    AppModel& model = make();
    model.toggleSecurityFinding("/a");
    EXPECT_EQ(model.selectedSecurityFindingIDs(), std::set<std::string>{"/a"});
    model.toggleSecurityFinding("/a");
    EXPECT_TRUE(model.selectedSecurityFindingIDs().empty());
}

}  // namespace
}  // namespace corvane
