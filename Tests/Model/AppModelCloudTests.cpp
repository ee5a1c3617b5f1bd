// iCloud local copies in the model, on fake measurement and eviction operations: the
// measurement's texts, records and root; the eligibility rule, one row per condition; the
// eviction's order, failures and new measurement; and the faults mended (a partial success says
// what was freed and then what was not; a stopped measurement keeps the root of the list shown;
// marks of items no longer eligible are dropped when a list is published; a refusal that says
// why is shown as it is).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Support/CloudItems.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {

using testing::Gate;
using testing::ModelHarness;
using testing::waitUntil;

// An eligible cloud item for the tests, 1'000 local bytes unless a size is given.
CloudItem evictable(std::string path, std::int64_t localSize = 1'000) {
    return testing::evictableCloudItem(std::move(path), localSize);
}

// Wraps items in a result whose worker end is confirmed, complete unless told otherwise.
CloudScanResult measured(std::vector<CloudItem> items, bool complete = true) {
    CloudScanResult result;
    result.items = std::move(items);
    result.isComplete = complete;
    result.workerTerminationConfirmed = true;
    return result;
}

// Waits on the gate only when one is given, passing the stop token on, then returns the result
// unchanged.
QCoro::Task<CloudScanResult> heldMeasurement(CloudScanResult result, Gate* gate, std::stop_token stop) {
    if (gate != nullptr) co_await gate->wait(stop);
    co_return result;
}

class AppModelCloudTests : public ::testing::Test {
protected:
    AppModelCloudTests() {
        // Records the folder before raising a configured failure, so a failed measurement still
        // shows in measuredFolders. An unknown folder gives an empty default result.
        harness.operations.cloudScanOperation = [this](std::string folder, std::stop_token stop) {
            measuredFolders.push_back(folder);
            if (const auto failure = measureFailures.find(folder); failure != measureFailures.end()) failure->second.raise();
            // results and gate are read at the time of each call, so a test can change them
            // between the first measurement and the one after an eviction.
            return heldMeasurement(results.count(folder) ? results[folder] : CloudScanResult{}, gate, stop);
        };
        // Records each path before raising its configured failure, so a failed eviction is still
        // listed in evicted.
        harness.operations.cloudEvictionOperation = [this](CloudItem item) -> QCoro::Task<> {
            evicted.push_back(item.path);
            if (const auto failure = failures.find(item.path); failure != failures.end()) failure->second.raise();
            co_return;
        };
    }

    // Builds the model on the first call only, so later calls measure on the same model; it then
    // waits until the scan is done.
    AppModel& measure(const std::string& folder) {
        if (!harness.model) harness.make();
        harness.model->scanCloud(folder);
        harness.waitIdle();
        return *harness.model;
    }

    ModelHarness harness;
    std::map<std::string, CloudScanResult> results;
    // Keyed by item path: an eviction of that path raises this error.
    std::map<std::string, Error> failures;
    std::map<std::string, Error> measureFailures;  // a measurement of the folder throws this
    std::vector<std::string> measuredFolders;
    std::vector<std::string> evicted;
    // When set, a measurement waits on this gate before returning.
    Gate* gate = nullptr;
};

TEST_F(AppModelCloudTests, MeasurementTextsAndRecords) {
    struct Case {
        const char* name;
        CloudScanResult result;
        const char* status;
        const char* english;  // the record read later in English
    };
    CloudItem twoNames = evictable("/icloud/b.key");
    twoNames.evictionNoteKey = "Il file ha altri nomi sul disco: liberarne la copia locale li svuoterebbe tutti.";
    const Case cases[] = {
        {"items", measured({evictable("/icloud/a.pages"), evictable("/icloud/b.key")}), "2 elementi cloud misurati.",
         "2 cloud items measured."},
        {"nothing", measured({}), "Nessun elemento locale misurabile.", "No measurable local item."},
        {"partial", measured({evictable("/icloud/a.pages")}, false),
         "Elenco parziale: alcune posizioni non sono state esaminate completamente.",
         "Partial list: some locations could not be examined completely."},
        {"a file with other names", measured({evictable("/icloud/a.pages"), twoNames}),
         "2 elementi cloud misurati; 1 resta sul computer perché ha altri nomi sul disco.",
         "2 cloud items measured; 1 stays on the computer because it has other names on the disk."},
    };
    // All cases run on one model, and front() is checked each time, so the newest activity is the
    // first.
    for (const Case& c : cases) {
        results["/icloud"] = c.result;
        AppModel& model = measure("/icloud");
        EXPECT_EQ(model.statusMessage(), c.status) << c.name;
        EXPECT_EQ(model.cloudItems().size(), c.result.items.size()) << c.name;
        EXPECT_EQ(model.hasPartialCloudScan(), !c.result.isComplete) << c.name;
        ASSERT_FALSE(model.activities().empty()) << c.name;
        EXPECT_EQ(model.activities().front().title, "Copie cloud") << c.name;
        EXPECT_EQ(model.activities().front().detail, c.status) << c.name;
        // The record kept can be read again in English, as detailIn shows.
        EXPECT_EQ(model.activities().front().detailIn("en"), c.english) << c.name;
        // A measurement frees nothing, so its record reclaims zero bytes.
        EXPECT_EQ(model.activities().front().reclaimedBytes, 0) << c.name;
        // The root is the measured folder in every case.
        EXPECT_EQ(model.cloudScanRootPath(), "/icloud") << c.name;
    }
}

TEST_F(AppModelCloudTests, EligibilityOneRowPerCondition) {
    struct Case {
        const char* name;
        std::function<void(CloudItem&)> flip;
        bool partialScan = false;
    };
    const Case cases[] = {
        {"partial scan", [](CloudItem&) {}, true},
        {"coverage partial", [](CloudItem& i) { i.measurementCoverage = CloudScanCoverage::partial; }},
        {"not ubiquitous", [](CloudItem& i) { i.isUbiquitous = false; }},
        {"only downloaded", [](CloudItem& i) { i.availability = CloudAvailability::downloaded; }},
        {"online only", [](CloudItem& i) { i.availability = CloudAvailability::onlineOnly; }},
        {"no local bytes", [](CloudItem& i) { i.localSize = 0; }},
        {"not a regular file", [](CloudItem& i) { i.syncState.isRegularFile = false; }},
        {"upload unknown", [](CloudItem& i) { i.syncState.isUploaded.reset(); }},
        {"not uploaded", [](CloudItem& i) { i.syncState.isUploaded = false; }},
        {"uploading unknown", [](CloudItem& i) { i.syncState.isUploading.reset(); }},
        {"uploading", [](CloudItem& i) { i.syncState.isUploading = true; }},
        {"downloading unknown", [](CloudItem& i) { i.syncState.isDownloading.reset(); }},
        {"downloading", [](CloudItem& i) { i.syncState.isDownloading = true; }},
        {"conflicts unknown", [](CloudItem& i) { i.syncState.hasUnresolvedConflicts.reset(); }},
        {"in conflict", [](CloudItem& i) { i.syncState.hasUnresolvedConflicts = true; }},
        {"no local file kept by the scan", [](CloudItem& i) { i.localFile.reset(); }},
        {"other names on the disk", [](CloudItem& i) { i.evictionNoteKey = "note"; }},
    };
    // The stock item passes when the scan was complete; each case below then breaks one condition.
    EXPECT_TRUE(AppModel::canEvictCloudItem(evictable("/a"), false));
    for (const Case& c : cases) {
        CloudItem item = evictable("/a");
        c.flip(item);
        EXPECT_FALSE(AppModel::canEvictCloudItem(item, c.partialScan)) << c.name;
    }
}

TEST_F(AppModelCloudTests, EvictionFreesEachInTurnAndReportsSuccessThenTheLastFailure) {
    // Worked numbers: a has 600 bytes and c has 277, and b fails, so 600 + 277 = 877 is freed; d
    // is never selected.
    results["/icloud"] = measured(
        {evictable("/icloud/a", 600), evictable("/icloud/b"), evictable("/icloud/c", 277), evictable("/icloud/d")});
    AppModel& model = measure("/icloud");
    model.setSelectedCloudIDs({"/icloud/a", "/icloud/b", "/icloud/c"});
    failures.emplace("/icloud/b", Error::posix(EACCES));
    // The measurement after the eviction will see only b and d.
    results["/icloud"] = measured({evictable("/icloud/b"), evictable("/icloud/d")});
    // Cleared so that only the measurement after the eviction is counted.
    measuredFolders.clear();

    model.evictSelectedCloudItems();
    // The work state is set at once, before the evictions run.
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    harness.waitIdle();
    // The selection is freed in turn, and a failure on b does not stop c.
    EXPECT_EQ(evicted, (std::vector<std::string>{"/icloud/a", "/icloud/b", "/icloud/c"}));
    EXPECT_EQ(measuredFolders, std::vector<std::string>{"/icloud"});
    const std::string failure = "Impossibile liberare b: " + AppErrorText::message(Error::posix(EACCES), "it");
    // The status is the success sentence followed by the last failure; the activity detail keeps
    // only the success.
    EXPECT_EQ(model.statusMessage(), "Rimosse 2 copie locali; i file restano su iCloud. " + failure);
    EXPECT_EQ(model.activities().front().detail, "Rimosse 2 copie locali; i file restano su iCloud.");
    EXPECT_EQ(model.activities().front().detailIn("en"), "Removed 2 local copies; the files stay in iCloud.");
    EXPECT_EQ(model.activities().front().reclaimedBytes, 877) << "the record says what the freeing gave back";
    // The failed file stays listed and marked.
    EXPECT_EQ(model.selectedCloudIDs(), std::set<std::string>{"/icloud/b"});
    EXPECT_EQ(model.cloudItems().size(), 2U);
}

// Freed, but the folder could not be measured again: the figures on screen are the earlier
// measurement's, and the status says so with why instead of a plain "done".
TEST_F(AppModelCloudTests, FreedButNotMeasuredAgainIsNoPlainDone) {
    results["/icloud"] = measured({evictable("/icloud/a", 600), evictable("/icloud/b")});
    AppModel& model = measure("/icloud");
    model.setSelectedCloudIDs({"/icloud/a"});
    // Set after the first measurement, so only the measurement following the eviction fails.
    measureFailures.emplace("/icloud", Error::posix(EACCES));
    model.evictSelectedCloudItems();
    harness.waitIdle();
    EXPECT_EQ(evicted, std::vector<std::string>{"/icloud/a"});
    EXPECT_EQ(model.statusMessage(), "Rimossa 1 copia locale; il file resta su iCloud. Le cifre mostrate precedono la "
                                     "rimozione: nuova misura non riuscita (" +
                                         AppErrorText::message(Error::posix(EACCES), "it") + ").");
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::partial);
    // The measurement failed, yet the freed item is dropped from the list.
    EXPECT_EQ(model.cloudItems().size(), 1U) << "the freed copy leaves the list all the same";
    ASSERT_FALSE(model.activities().empty());
    EXPECT_EQ(model.activities().front().reclaimedBytes, 600);
}

// One copy freed: the singular, and the record names the file.
TEST_F(AppModelCloudTests, OneFreedCopyIsNamedInItsRecord) {
    results["/icloud"] = measured({evictable("/icloud/Relazione.pages", 877'000), evictable("/icloud/b")});
    AppModel& model = measure("/icloud");
    model.setSelectedCloudIDs({"/icloud/Relazione.pages"});
    results["/icloud"] = measured({evictable("/icloud/b")});
    model.evictSelectedCloudItems();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Rimossa 1 copia locale; il file resta su iCloud.");
    ASSERT_FALSE(model.activities().empty());
    // With one copy, the record's detail is the file name, " · ", then the message.
    EXPECT_EQ(model.activities().front().detail, "Relazione.pages · Rimossa 1 copia locale; il file resta su iCloud.");
    EXPECT_EQ(model.activities().front().detailIn("en"), "Relazione.pages · Removed 1 local copy; the file stays in iCloud.");
    EXPECT_EQ(model.activities().front().reclaimedBytes, 877'000);
}

// Both evictions fail, so the status shows the second failure, no new measurement runs, and a
// failed record with zero bytes is added.
TEST_F(AppModelCloudTests, AllFailingLeavesTheLastFailureAndLogsTheFailure) {
    results["/icloud"] = measured({evictable("/icloud/a"), evictable("/icloud/b")});
    AppModel& model = measure("/icloud");
    const std::size_t activities = model.activities().size();
    model.setSelectedCloudIDs({"/icloud/a", "/icloud/b"});
    failures.emplace("/icloud/a", Error::posix(EACCES));
    failures.emplace("/icloud/b", Error::posix(ENOENT));
    measuredFolders.clear();
    model.evictSelectedCloudItems();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Impossibile liberare b: " + AppErrorText::message(Error::posix(ENOENT), "it"));
    EXPECT_TRUE(measuredFolders.empty());
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::failed);
    ASSERT_EQ(model.activities().size(), activities + 1);
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::failed);
    EXPECT_EQ(model.activities()[0].reclaimedBytes, 0);
    EXPECT_EQ(model.cloudItems().size(), 2U);
}

TEST_F(AppModelCloudTests, ARefusalThatSaysWhyIsShownAsItIs) {
    results["/icloud"] = measured({evictable("/icloud/a")});
    AppModel& model = measure("/icloud");
    model.setSelectedCloudIDs({"/icloud/a"});
    // The error carries its own sentence, and that sentence becomes the status without the
    // "Impossibile liberare b:" prefix added to other errors.
    failures.emplace("/icloud/a", Error::cocoa(518, "Impossibile liberare la copia locale di a: Dopo l’analisi il file è stato modificato."));
    model.evictSelectedCloudItems();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Impossibile liberare la copia locale di a: Dopo l’analisi il file è stato modificato.");
}

TEST_F(AppModelCloudTests, RefusedMarksAreSkippedSilently) {
    CloudItem uploading = evictable("/icloud/u");
    uploading.syncState.isUploading = true;
    results["/icloud"] = measured({evictable("/icloud/a"), uploading});
    AppModel& model = measure("/icloud");
    // Cleared first, so the status check below shows that the refused eviction set none.
    model.dismissStatusMessage();
    // One mark is on an item that is uploading, the other on a path not in the list; both are
    // skipped and nothing starts.
    model.setSelectedCloudIDs({"/icloud/u", "/icloud/gone"});
    model.evictSelectedCloudItems();
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.statusMessage().has_value());
    EXPECT_TRUE(evicted.empty());

    // After a partial measurement the eviction does not start at all.
    results["/partial"] = measured({evictable("/partial/a")}, false);
    // Runs on the same model; this incomplete result makes the eviction refuse to start.
    measure("/partial");
    model.setSelectedCloudIDs({"/partial/a"});
    model.evictSelectedCloudItems();
    EXPECT_FALSE(model.isWorking());
    EXPECT_TRUE(evicted.empty());
}

TEST_F(AppModelCloudTests, AStoppedMeasurementKeepsTheRootOfTheListShown) {
    results["/icloud"] = measured({evictable("/icloud/a"), evictable("/icloud/b")});
    AppModel& model = measure("/icloud");
    model.setSelectedCloudIDs({"/icloud/a"});

    Gate held;
    harness.track(held);
    // Set only now, so the first measurement ran ungated and only the one of /elsewhere waits.
    gate = &held;
    model.scanCloud("/elsewhere");
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    model.stopScan();
    harness.waitIdle();
    gate = nullptr;
    // The stop leaves the earlier list and its root, not the stopped folder.
    EXPECT_EQ(model.cloudScanRootPath(), "/icloud");
    EXPECT_EQ(model.cloudItems().size(), 2U);

    measuredFolders.clear();
    model.evictSelectedCloudItems();
    harness.waitIdle();
    // The eviction measures again the root of the list shown.
    EXPECT_EQ(measuredFolders, std::vector<std::string>{"/icloud"});  // not the stopped folder
}

// How each measurement ended travels with the model, beside the list: a stopped or failed one
// leaves the earlier list in place, and its outcome and reason say that this one gave none.
TEST_F(AppModelCloudTests, EachMeasurementsOutcomeIsKeptWithItsReason) {
    results["/icloud"] = measured({});
    results["/part"] = measured({}, false);
    measureFailures.emplace("/broken", Error::posix(EIO));
    AppModel& model = measure("/icloud");
    // A complete measurement is done with no reason, even when it finds nothing.
    EXPECT_EQ(model.cloudMeasurement(), (ToolSearchState{StatusOutcome::done, {}}));
    measure("/part");
    EXPECT_EQ(model.cloudMeasurement(), (ToolSearchState{StatusOutcome::partial, {}}));

    measure("/broken");
    EXPECT_EQ(model.cloudMeasurement().outcome, StatusOutcome::failed);
    EXPECT_EQ(model.cloudMeasurement().reason, AppErrorText::message(Error::posix(EIO), L10n::language()));
    // The failed measurement keeps the last result and its root, /part.
    EXPECT_TRUE(model.cloudScanResult().has_value()) << "the earlier result stays";
    EXPECT_EQ(model.cloudScanRootPath(), "/part");

    Gate held;
    harness.track(held);
    gate = &held;
    model.scanCloud("/icloud");
    // The outcome turns to working as soon as the call returns, before the gated measurement ends.
    EXPECT_EQ(model.cloudMeasurement().outcome, StatusOutcome::working);
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    model.stopScan();
    harness.waitIdle();
    gate = nullptr;
    EXPECT_EQ(model.cloudMeasurement().outcome, StatusOutcome::stopped);
}

// A window closed while a copy is freed: the eviction goes on in the engine, and its task ends
// without touching the model it outlived (no measurement again, no status).
TEST_F(AppModelCloudTests, AnEvictionInFlightWhenTheModelGoesEndsWithoutTouchingIt) {
    results["/icloud"] = measured({evictable("/icloud/a")});
    Gate held;
    // This eviction records its path and then waits on the gate until the test opens it.
    harness.operations.cloudEvictionOperation = [this, held](CloudItem item) mutable -> QCoro::Task<> {
        evicted.push_back(item.path);
        co_await held.wait();
    };
    AppModel& model = measure("/icloud");
    model.setSelectedCloudIDs({"/icloud/a"});
    model.evictSelectedCloudItems();
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    measuredFolders.clear();

    // The model is destroyed while the eviction is suspended on the gate.
    harness.model.reset();
    held.open();
    // Gives the loop time to resume the eviction task after the gate opens.
    testing::spinLoop(20);
    EXPECT_EQ(evicted, std::vector<std::string>{"/icloud/a"});
    // No new measurement ran after the model was gone.
    EXPECT_TRUE(measuredFolders.empty()) << "the task went on after its model";
}

TEST_F(AppModelCloudTests, MarksOfItemsNoLongerEligibleGoWhenAListIsPublished) {
    results["/icloud"] = measured({evictable("/icloud/a"), evictable("/icloud/b"), evictable("/icloud/c")});
    AppModel& model = measure("/icloud");
    model.setSelectedCloudIDs({"/icloud/a", "/icloud/b"});
    failures.emplace("/icloud/b", Error::posix(EACCES));
    CloudItem conflicted = evictable("/icloud/b");
    conflicted.syncState.hasUnresolvedConflicts = true;
    // The new measurement shows b in conflict, which makes it ineligible; a was freed and is
    // absent.
    results["/icloud"] = measured({conflicted, evictable("/icloud/c")});
    model.evictSelectedCloudItems();
    harness.waitIdle();
    // b failed and stays listed, but no longer eligible: its mark goes with the new list.
    EXPECT_TRUE(model.selectedCloudIDs().empty());
}

}  // namespace
}  // namespace corvane
