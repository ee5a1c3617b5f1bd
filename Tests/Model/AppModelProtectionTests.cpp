// The integrity check and the move of its findings, on the fake scanner with held calls: the
// inventory read only when none is known, the two children side by side, the stops before and
// after the integrity report, the status and activity, the selection emptied, and the removal
// with launch items booted out through the startup removal and every selected entry dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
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
    EXPECT_EQ(model.activities()[0].title, "Protezione");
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
        if (call != "inspectProtection") privacy.push_back(call);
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
    EXPECT_TRUE(model.activities().empty());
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
    EXPECT_TRUE(model.activities().empty());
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

TEST_F(FindingRemovalTest, ALaunchItemIsStoppedThroughTheStartupRemovalAndTheOthersMoved) {
    AppModel& model = checked({checkFinding(agent.path, ProtectionLevel::critical), checkFinding("/Applications/Zoom.app"),
                               checkFinding("/Users/anna/Library/LaunchAgents/other.plist")});
    const std::size_t activities = model.activities().size();
    model.setSelectedSecurityFindingIDs({agent.path, "/Applications/Zoom.app"});

    model.trashSelectedSecurityFindings();
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    harness.waitIdle();

    ASSERT_EQ(harness.scanner->startupRemovals.size(), 1u);
    EXPECT_EQ(harness.scanner->startupRemovals[0], std::vector<StartupItem>{agent});
    EXPECT_EQ(harness.scanner->trashedPaths, (std::vector<std::vector<std::string>>{{"/Applications/Zoom.app"}}));
    // The startup list is read again after the agent went.
    EXPECT_NE(std::find(harness.scanner->calls.begin(), harness.scanner->calls.end(), "scanStartupItems"),
              harness.scanner->calls.end());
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
    EXPECT_EQ(model.activities()[0].title, "Protezione");
    EXPECT_EQ(model.activities()[0].detail, "2 elementi sospetti spostati nel Cestino.");
}

TEST_F(FindingRemovalTest, OfTwoFindingsOneAtAMissingPathCountsOneMovedAndBothLeaveTheReport) {
    AppModel& model = checked({checkFinding("/Users/anna/a.plist"), checkFinding("/Users/anna/b.plist")});
    harness.scanner->missingPaths = {"/Users/anna/b.plist"};
    model.setSelectedSecurityFindingIDs({"/Users/anna/a.plist", "/Users/anna/b.plist"});
    model.trashSelectedSecurityFindings();
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->trashedPaths,
              (std::vector<std::vector<std::string>>{{"/Users/anna/a.plist", "/Users/anna/b.plist"}}));
    EXPECT_EQ(model.statusMessage(), "1 elemento sospetto spostato nel Cestino.");
    EXPECT_TRUE(model.protectionReport()->findings.empty());
    EXPECT_EQ(model.activities().front().detail, "1 elemento sospetto spostato nel Cestino.")
        << "of two asked for, which one moved is not known: none is named";
}

// One finding moved: the singular, and the record names it.
TEST_F(FindingRemovalTest, OneMovedFindingIsNamedInItsRecord) {
    AppModel& model = checked({checkFinding("/Users/anna/Library/LaunchAgents/com.pixel.helper.plist")});
    model.setSelectedSecurityFindingIDs({"/Users/anna/Library/LaunchAgents/com.pixel.helper.plist"});
    model.trashSelectedSecurityFindings();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "1 elemento sospetto spostato nel Cestino.");
    ASSERT_FALSE(model.activities().empty());
    EXPECT_EQ(model.activities().front().title, "Protezione");
    EXPECT_EQ(model.activities().front().detail, "com.pixel.helper.plist · 1 elemento sospetto spostato nel Cestino.");
}

TEST_F(FindingRemovalTest, AFailureKeepsReportAndSelectionAndRecordsNothing) {
    AppModel& model = checked({checkFinding("/Users/anna/a.plist")});
    const std::size_t activities = model.activities().size();
    harness.scanner->changeFailure = Error::posix(EACCES).clone();
    model.setSelectedSecurityFindingIDs({"/Users/anna/a.plist"});
    model.trashSelectedSecurityFindings();
    harness.waitIdle();
    ASSERT_TRUE(model.statusMessage());
    EXPECT_TRUE(model.statusMessage()->starts_with("Rimozione interrotta: ")) << *model.statusMessage();
    EXPECT_EQ(model.protectionReport()->findings.size(), 1u);
    EXPECT_EQ(model.selectedSecurityFindingIDs(), std::set<std::string>{"/Users/anna/a.plist"});
    EXPECT_EQ(model.activities().size(), activities);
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
    EXPECT_TRUE(harness.scanner->trashedPaths.empty());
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
