// The helper's records in the model: batch acceptance, row tables, invalidation, the helper
// actions and the default log removal over the real client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/HelperClient/PrivilegedHelperClient.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "Support/FakePrivilegedHelper.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelHelperTests {

using testing::ModelHarness;
using testing::row;
using testing::scanResult;
using testing::stoppableOperation;
using testing::waitUntil;

// Builds a cache record that by default is complete, cleanable and has a token. The default
// argument is evaluated on each call, so every record gets its own fresh UUID. Non-cleanable cases
// below pass std::nullopt to drop the token.
PrivilegedCacheRecord cacheRecord(PrivilegedCacheID id, std::int64_t bytes = 100, bool complete = true,
                                  bool canClean = true, std::optional<std::string> token = newUUIDString(),
                                  std::optional<std::string> diagnostic = {}) {
    return {id, bytes, complete, canClean, std::move(token), std::move(diagnostic)};
}

// Makes one cleanable record per id, in the order of kAllPrivilegedCacheIDs. The tests change
// records by index, such as r[1] or records[1], so that order decides which cache each change
// hits.
std::vector<PrivilegedCacheRecord> cacheBatch() {
    std::vector<PrivilegedCacheRecord> records;
    for (const auto id : kAllPrivilegedCacheIDs) records.push_back(cacheRecord(id));
    return records;
}

// Gives a token only when canClean is true, so a log that cannot be cleaned carries none.
PrivilegedLogRecord logRecord(PrivilegedLogID id, std::int64_t bytes = 50, bool complete = true, bool canClean = true,
                              std::optional<std::string> diagnostic = {}) {
    return {std::move(id), bytes, complete, canClean, canClean ? std::optional(newUUIDString()) : std::nullopt,
            std::move(diagnostic)};
}

// Walks the model's rows in order and returns the first one whose path matches, or nullptr when
// none does; the tests assert the result is non-null before reading through it.
const CleanupItem* find(const AppModel& model, const std::string& path) {
    for (const auto& item : model.cleanupItems()) {
        if (item.path == path) return &item;
    }
    return nullptr;
}

// Each case changes a valid batch in one way. A refused batch must leave both the rows and the
// stored cache records exactly as they were, so acceptance is all or nothing.
TEST(AppModelHelperRecords, CacheBatchAcceptance) {
    struct Case {
        const char* name;
        std::function<void(std::vector<PrivilegedCacheRecord>&)> change;
        bool accepted;
    };
    // The rules the cases cover are one record per cache id, UUID tokens, bytes not below zero,
    // and a cleanable record that must be complete and carry a token. A record that is incomplete,
    // not cleanable and has no token is still accepted.
    const Case cases[] = {
        {"the four caches", [](auto&) {}, true},
        {"three records", [](auto& r) { r.pop_back(); }, false},
        {"one cache twice", [](auto& r) { r[3].id = r[0].id; }, false},
        {"a token that is no UUID", [](auto& r) { r[1].token = "token"; }, false},
        {"a cleanable record without token", [](auto& r) { r[1].token.reset(); }, false},
        {"a cleanable incomplete record", [](auto& r) { r[2].complete = false; }, false},
        {"negative bytes", [](auto& r) { r[0].bytes = -1; }, false},
        {"an incomplete record that is not cleanable", [](auto& r) {
             r[2].complete = false;
             r[2].canClean = false;
             r[2].token.reset();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness and model for each case, so a batch accepted in one case cannot leave rows
        // or records behind for the next.
        ModelHarness harness;
        AppModel& model = harness.make();
        // A general row set beforehand: a refused batch must leave it alone, and an accepted batch
        // must keep it beside the helper rows.
        const std::vector<CleanupItem> before = {row("/u/cache", 5)};
        AppModelTesting::setCleanupItems(model, before);
        auto records = cacheBatch();
        c.change(records);
        model.applyPrivilegedCacheRecords(records);
        if (!c.accepted) {
            EXPECT_EQ(model.cleanupItems(), before);
            EXPECT_TRUE(model.privilegedCacheRecords().empty());
            continue;
        }
        // Five rows are the one general row plus one row for each id in kAllPrivilegedCacheIDs.
        ASSERT_EQ(model.cleanupItems().size(), 5U);
        for (const auto id : kAllPrivilegedCacheIDs) {
            const CleanupItem* item = find(model, path(id));
            ASSERT_NE(item, nullptr) << toString(id);
            EXPECT_EQ(item->category, CleanupCategory::systemCaches);
            EXPECT_TRUE(item->requiresAdministratorRemoval);
        }
        // Accepted cache rows are removable but start unselected.
        EXPECT_TRUE(model.selectedCleanupIDs().empty());
    }
}

// Maps one cache record onto a row that already sits at the same path. The record sets size,
// removability, state and note, while the application fields carried by the old row survive.
TEST(AppModelHelperRecords, CacheRows) {
    struct Case {
        const char* name;
        PrivilegedCacheRecord record;
        std::int64_t size;
        bool removable;
        DiskMeasurementState state;
        std::string note;
    };
    const auto id = PrivilegedCacheID::iconServices;
    // Traced: "incomplete, said empty" keeps the record's 40 bytes but gets state unavailable and
    // the refusal note, not "Vuota", so the empty note needs a complete record. In "complete,
    // refused" the size is 70 from the record, not the old row's 999.
    const Case cases[] = {
        {"cleanable", cacheRecord(id, 300), 300, true, DiskMeasurementState::complete,
         "Rimozione definitiva tramite helper amministrativo"},
        {"complete and empty", cacheRecord(id, 0, true, false, std::nullopt, "empty"), 0, false,
         DiskMeasurementState::complete, "Vuota"},
        {"incomplete, said empty", cacheRecord(id, 40, false, false, std::nullopt, "empty"), 40, false,
         DiskMeasurementState::unavailable, "La cache non supera i controlli per la rimozione amministrativa"},
        {"complete, refused", cacheRecord(id, 70, true, false, std::nullopt, "unsafe"), 70, false,
         DiskMeasurementState::complete, "La cache non supera i controlli per la rimozione amministrativa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        AppModel& model = harness.make();
        // The size 999 can never come from a record, so it shows whether the row's size was
        // replaced.
        CleanupItem existing = row(path(id), 999, CleanupCategory::systemCaches);
        existing.applicationName = "Finder";
        existing.applicationPath = "/System/Library/CoreServices/Finder.app";
        AppModelTesting::setCleanupItems(model, {existing});
        // Preselecting the path shows that applying records removes its selection.
        model.setSelectedCleanupIDs({path(id)});
        auto records = cacheBatch();
        // The case record has id iconServices, so this only keeps one record per id if
        // iconServices sits at index 1 of kAllPrivilegedCacheIDs. Otherwise the batch is refused
        // and the old 999 row stays.
        records[1] = c.record;
        model.applyPrivilegedCacheRecords(records);
        const CleanupItem* item = find(model, path(id));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->size, c.size);
        EXPECT_EQ(item->isRemovable, c.removable);
        EXPECT_EQ(item->measurementState, c.state);
        EXPECT_EQ(item->removalNoteKey, c.note);
        EXPECT_EQ(item->applicationName, "Finder") << "the replaced row's application stays";
        EXPECT_FALSE(model.selectedCleanupIDs().contains(path(id))) << "helper rows are never preselected";
        // Four rows are the replaced row, not a copy of it, plus the other cache ids.
        EXPECT_EQ(model.cleanupItems().size(), 4U);
    }
}

TEST(AppModelHelperRecords, CacheRowsNameTheirApplicationFromTheScanIdentities) {
    ModelHarness harness;
    AppModel& model = harness.make();
    CleanupApplicationIdentity::Application assistant{
        "/Library/Application Support/Microsoft/MAU2.0/Microsoft AutoUpdate.app", "Microsoft AutoUpdate",
        "com.microsoft.autoupdate.fba", "Microsoft AutoUpdate"};
    CleanupScanResult report = scanResult({row("/u/cache", 5)});
    report.applicationIdentities = CleanupApplicationIdentity({assistant});
    // The general report comes first, so its application identities are in the model when the
    // cache rows are built.
    model.applyGeneralCleanupReport(report);
    model.applyPrivilegedCacheRecords(cacheBatch());

    const CleanupItem* microsoft = find(model, path(PrivilegedCacheID::microsoftUpdateAssistant));
    ASSERT_NE(microsoft, nullptr);
    EXPECT_EQ(microsoft->applicationName, "Microsoft AutoUpdate");
    EXPECT_EQ(microsoft->applicationPath, assistant.path);
    // A cache with no matching identity in the report gets no application name.
    EXPECT_FALSE(find(model, path(PrivilegedCacheID::iconServices))->applicationName.has_value());
}

TEST(AppModelHelperRecords, LogRows) {
    struct Case {
        const char* name;
        PrivilegedLogRecord record;
        bool existingRow;
        std::int64_t size;
        DiskMeasurementState state;
        std::string note;
    };
    const auto id = PrivilegedLogID::install();
    // Traced: a complete record that is not cleanable keeps an existing row's 777 but gives its
    // own 300 when there is no row. An incomplete record always gives size 0 and state
    // unavailable. The "emptyOrCurrent" diagnostic turns the refusal note into the
    // nothing-archived note.
    const Case cases[] = {
        {"cleanable", logRecord(id, 300), true, 300, DiskMeasurementState::complete,
         "Pulizia definitiva dei log tramite helper amministrativo"},
        {"complete, not cleanable, keeps the row's size", logRecord(id, 300, true, false), true, 777,
         DiskMeasurementState::complete, "Il log non supera i controlli per la pulizia amministrativa"},
        {"complete, not cleanable, no row", logRecord(id, 300, true, false), false, 300,
         DiskMeasurementState::complete, "Il log non supera i controlli per la pulizia amministrativa"},
        {"incomplete", logRecord(id, 300, false, false), true, 0, DiskMeasurementState::unavailable,
         "Il log non supera i controlli per la pulizia amministrativa"},
        {"nothing archived, incomplete", logRecord(id, 300, false, false, "emptyOrCurrent"), false, 0,
         DiskMeasurementState::unavailable, "Nessun log archiviato da pulire"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        AppModel& model = harness.make();
        // The existing row's 777 differs from every record's 300, so the expected size shows which
        // one the model kept.
        if (c.existingRow) AppModelTesting::setCleanupItems(model, {row(id.path(), 777, CleanupCategory::systemLogs)});
        model.applyPrivilegedLogRecords({c.record});
        const CleanupItem* item = find(model, id.path());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->size, c.size);
        EXPECT_EQ(item->category, CleanupCategory::systemLogs);
        EXPECT_EQ(item->measurementState, c.state);
        EXPECT_EQ(item->removalNoteKey, c.note);
        // In every case removability follows canClean and nothing else.
        EXPECT_EQ(item->isRemovable, c.record.canClean);
    }
}

TEST(AppModelHelperRecords, LogBatchesReplaceTheirRows) {
    ModelHarness harness;
    AppModel& model = harness.make();
    // One general row. After the 128 accepted records, the measured count reads 129, one more than
    // the log records.
    model.applyGeneralCleanupReport(scanResult({row("/u/cache", 5)}, 1));
    const auto a = PrivilegedLogID::cups();
    const auto b = PrivilegedLogID::install();

    // The batch limit: 129 distinct logs are refused, 128 accepted; an id twice is refused.
    const auto catalogue = PrivilegedLogID::catalogueOrder();
    // The catalogue needs at least 129 distinct ids to build a batch over the limit.
    ASSERT_GE(catalogue.size(), 129U);
    std::vector<PrivilegedLogRecord> many;
    // Records are not cleanable, so they carry no tokens, and the batch can only fail on its size.
    for (std::size_t index = 0; index < 129; ++index) many.push_back(logRecord(catalogue[index], 1, true, false));
    model.applyPrivilegedLogRecords(many);
    // Still just the general row, because the whole 129-record batch was refused.
    EXPECT_EQ(model.cleanupItems().size(), 1U);
    model.applyPrivilegedLogRecords({logRecord(a), logRecord(a)});
    EXPECT_EQ(model.cleanupItems().size(), 1U);
    many.pop_back();
    model.applyPrivilegedLogRecords(many);
    // 129 rows are the general row plus the 128 log rows.
    EXPECT_EQ(model.cleanupItems().size(), 129U);
    EXPECT_EQ(model.cleanupReport()->measuredPaths, 129) << "accepted records raise the measured count";

    // After logs A and B, a batch with only A removes B's row and B's selection.
    model.applyPrivilegedLogRecords({logRecord(a), logRecord(b)});
    // Three rows, not 130: an accepted log batch takes the place of every earlier log row, not
    // only those it names.
    EXPECT_EQ(model.cleanupItems().size(), 3U);
    model.setSelectedCleanupIDs({b.path(), "/u/cache"});
    model.applyPrivilegedLogRecords({logRecord(a)});
    EXPECT_EQ(find(model, b.path()), nullptr);
    // B's selection is dropped along with its row, while the general row's selection stays.
    EXPECT_EQ(model.selectedCleanupIDs(), (std::set<std::string>{"/u/cache"}));

    // Invalidated rows stay; a later read replaces only the logs it returns.
    model.applyPrivilegedLogRecords({logRecord(a), logRecord(b)});
    // Stale rows keep their paths but lose their size and removability until a later read.
    AppModelTesting::invalidateLogRows(model);
    for (const auto& id : {a, b}) {
        const CleanupItem* stale = find(model, id.path());
        ASSERT_NE(stale, nullptr);
        EXPECT_EQ(stale->size, 0);
        EXPECT_FALSE(stale->isRemovable);
        EXPECT_EQ(stale->measurementState, DiskMeasurementState::unavailable);
        EXPECT_EQ(stale->removalNoteKey, "Ripeti la lettura dei log di sistema");
    }
    EXPECT_EQ(model.cleanupReport()->measuredPaths, 129) << "invalidation leaves the measured count";
    model.applyPrivilegedLogRecords({logRecord(a, 42)});
    EXPECT_EQ(find(model, a.path())->size, 42);
    // Unlike the partial batch above, which removed B's row, this one leaves the invalidated B in
    // place with its re-read note.
    EXPECT_EQ(find(model, b.path())->removalNoteKey, "Ripeti la lettura dei log di sistema");
}

// The scripted register steps decide the text and outcome. The check is only that the text starts
// with the prefix, because failure texts append error details.
TEST(AppModelHelperActions, ActivationTexts) {
    using Step = testing::FakePrivilegedServiceRegistration::Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string prefix;
        StatusOutcome outcome;
    };
    // A program the check will not run as root is a refusal that names who may change it; the
    // prompt dismissed is cancelled; any other error failed.
    const auto refusal = std::make_shared<PrivilegedTools::Refused>("/home/anna/Corvane/build/CorvaneServiceManager",
                                                                    PrivilegedTools::Failure::insecure);
    const auto dismissed = std::make_shared<Error>(Error::cocoa(CocoaCode::userCancelled));
    // The same step three times, so each of up to three register calls meets the same result.
    const auto three = [](Step step) { return std::vector<Step>{step, step, step}; };
    const Case cases[] = {
        {"registered", {}, "Helper amministrativo attivo. Puoi leggere cache e log di sistema.", StatusOutcome::done},
        {"waits for approval", {{"approval", PrivilegedServiceStatus::requiresApproval}},
         "Approva Corvane nelle Impostazioni di Sistema, poi torna a leggere le cache.", StatusOutcome::notice},
        {"fails", three({"no", PrivilegedServiceStatus::notRegistered}), "Helper amministrativo non disponibile: ",
         StatusOutcome::failed},
        {"refused", three({std::nullopt, PrivilegedServiceStatus::notRegistered, refusal}),
         "Helper amministrativo non disponibile: Corvane non esegue /home/anna/Corvane/build/CorvaneServiceManager come "
         "amministratore: il programma, o una cartella che lo contiene, può essere modificato da chi non è "
         "l’amministratore.",
         StatusOutcome::refused},
        {"prompt dismissed", three({std::nullopt, PrivilegedServiceStatus::notRegistered, dismissed}),
         "Helper amministrativo non disponibile: ", StatusOutcome::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        // Steps are queued before make(), so they answer the model's first register calls.
        for (const auto& step : c.steps) harness.registration->scriptRegister(step);
        AppModel& model = harness.make();
        // Cache rows are present so the last check can show activation does not invalidate them.
        model.applyPrivilegedCacheRecords(cacheBatch());
        model.enablePrivilegedHelper();
        // The work state is set before enablePrivilegedHelper returns, before any background step
        // ends.
        EXPECT_TRUE(model.isWorking());
        EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
        harness.waitIdle();
        ASSERT_TRUE(model.statusMessage().has_value());
        // rfind with position 0 can only match at the start, so this is a starts-with test.
        EXPECT_EQ(model.statusMessage()->rfind(c.prefix, 0), 0U) << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), std::optional<StatusOutcome>(c.outcome));
        EXPECT_TRUE(find(model, path(PrivilegedCacheID::iconServices))->isRemovable) << "activation leaves rows";
    }
}

TEST(AppModelHelperActions, DeactivationInvalidatesRowsOnlyWhenItSucceeds) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "succeeds");
        ModelHarness harness;
        // The helper is enabled before the model is made, so it counts as registered from the
        // start.
        harness.setHelper(PrivilegedServiceStatus::enabled);
        // A failed unregister that leaves the status enabled.
        if (fails) harness.registration->scriptUnregister({"busy", PrivilegedServiceStatus::enabled});
        AppModel& model = harness.make();
        model.applyPrivilegedCacheRecords(cacheBatch());
        model.applyPrivilegedLogRecords({logRecord(PrivilegedLogID::cups())});
        model.disablePrivilegedHelper();
        harness.waitIdle();
        const CleanupItem* cache = find(model, path(PrivilegedCacheID::coreSymbolication));
        const CleanupItem* log = find(model, PrivilegedLogID::cups().path());
        ASSERT_NE(cache, nullptr);
        ASSERT_NE(log, nullptr);
        if (fails) {
            // A failed deactivation leaves the helper rows usable.
            EXPECT_TRUE(cache->isRemovable);
            EXPECT_EQ(model.statusMessage()->rfind("Helper amministrativo non disponibile: ", 0), 0U);
        } else {
            // A successful one marks both kinds of helper rows for a new read.
            EXPECT_EQ(cache->removalNoteKey, "Ripeti la lettura delle cache di sistema");
            EXPECT_EQ(log->removalNoteKey, "Ripeti la lettura dei log di sistema");
            EXPECT_EQ(model.statusMessage(), "Helper amministrativo disattivato.");
        }
    }
}

TEST(AppModelHelperActions, ReadingTheHelper) {
    struct Case {
        const char* name;
        PrivilegedServiceStatus status;
        std::vector<PrivilegedRecovery> pending;
        bool logReadFails;
        std::optional<std::string> text;
        bool removableCacheRows;
    };
    // When the helper is not enabled, the read only refreshes its status, with no scan and no
    // message. Pending recoveries replace the read text with a heading and one path per line. A
    // failing log read makes the cache rows non-removable too.
    const Case cases[] = {
        {"not enabled: only a refresh", PrivilegedServiceStatus::notRegistered, {}, false, std::nullopt, false},
        {"read", PrivilegedServiceStatus::enabled, {}, false,
         "Cache e log di sistema letti. La pulizia richiede una selezione e una conferma.", true},
        {"pending recoveries", PrivilegedServiceStatus::enabled,
         {{"/private/var/db/corvane/caches/one", PrivilegedCacheID::iconServices}, {"/private/var/db/corvane/logs/two", {}}},
         false,
         "Contenuti conservati per il recupero:\n/private/var/db/corvane/caches/one\n/private/var/db/corvane/logs/two",
         true},
        {"a failing log read makes every helper row stale", PrivilegedServiceStatus::enabled, {}, true,
         "Helper amministrativo non disponibile: L’helper amministrativo non è disponibile. Controlla il suo stato e "
         "riprova.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        // Counts general scans. A helper read needs a general report, so it runs one first when
        // the model has none.
        int generalScans = 0;
        harness.operations.cleanupScanOperation = stoppableOperation<CleanupScanResult>([&] {
            ++generalScans;
            return scanResult({row("/u/cache", 5)});
        });
        harness.operations.privilegedCacheScanOperation =
            stoppableOperation<std::vector<PrivilegedCacheRecord>>(cacheBatch);
        harness.operations.privilegedLogScanOperation = stoppableOperation<std::vector<PrivilegedLogRecord>>([&] {
            // Throwing the unavailable code yields the failure text of that case.
            if (c.logReadFails) throw PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable);
            return std::vector<PrivilegedLogRecord>{logRecord(PrivilegedLogID::cups())};
        });
        harness.operations.privilegedHelperStatusOperation = stoppableOperation<PrivilegedHelperStatus>(
            [&] { return PrivilegedHelperStatus("7", 0, c.pending); });
        AppModel& model = harness.make();
        // The status is set after make(), so the read sees it at call time.
        harness.setHelper(c.status);
        model.readPrivilegedCaches();
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), c.text);
        if (c.status != PrivilegedServiceStatus::enabled) {
            EXPECT_EQ(generalScans, 0);
            EXPECT_TRUE(model.cleanupItems().empty());
            continue;
        }
        EXPECT_EQ(generalScans, 1) << "a general scan runs first when there is no report";
        const CleanupItem* cache = find(model, path(PrivilegedCacheID::iconServices));
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->isRemovable, c.removableCacheRows);
    }
}

TEST(AppModelHelperActions, RefreshInvalidatesRowsOfAHelperThatIsGone) {
    ModelHarness harness;
    harness.setHelper(PrivilegedServiceStatus::enabled);
    AppModel& model = harness.make();
    model.applyPrivilegedCacheRecords(cacheBatch());
    model.applyPrivilegedLogRecords({logRecord(PrivilegedLogID::cups())});
    // With the helper still enabled, a refresh leaves the rows removable.
    model.refreshPrivilegedHelper();
    EXPECT_TRUE(find(model, path(PrivilegedCacheID::iconServices))->isRemovable);

    // A helper that is no longer enabled, here one waiting for approval, must not keep cleanable
    // rows.
    harness.registration->setStatus(PrivilegedServiceStatus::requiresApproval);
    model.refreshPrivilegedHelper();
    EXPECT_FALSE(find(model, path(PrivilegedCacheID::iconServices))->isRemovable);
    EXPECT_FALSE(find(model, PrivilegedLogID::cups().path())->isRemovable);
    // The stored records are dropped too, so their tokens cannot be used later.
    EXPECT_TRUE(model.privilegedCacheRecords().empty());
    EXPECT_TRUE(model.privilegedLogRecords().empty());
}

// The default log removal over the real client and a scripted helper: the logs are read again
// and cleaned with the fresh tokens; a log that is gone fails with staleScan, sending nothing.
class DefaultLogRemoval : public ::testing::Test {
protected:
    // Declared before helper, so the directory is built first and destroyed last, around the
    // socket inside it.
    testing::TempDir socketDir{"corvane-model-helper"};
    testing::FakePrivilegedHelper helper{socketDir.path()};

    // Points a real client at the fake helper's socket and expects the peer to run as this
    // process's effective user.
    std::shared_ptr<PrivilegedHelperClient> client() {
        PrivilegedHelperClientOptions options;
        options.socketPath = helper.socketPath();
        options.expectedUID = ::geteuid();
        return std::make_shared<PrivilegedHelperClient>(options);
    }
};

TEST_F(DefaultLogRemoval, CleansWithFreshTokensAndRefusesVanishedLogs) {
    using Op = PrivilegedServiceOperation;
    using testing::FakeHelperAction;
    const auto cups = PrivilegedLogID::cups();
    const std::string freshToken = newUUIDString();

    // The harness uses the real client, so the removal talks to the fake helper over its socket.
    ModelHarness harness(client());
    AppModel& model = harness.make();
    // This record gets its own token from logRecord; the request must carry freshToken instead.
    model.applyPrivilegedLogRecords({logRecord(cups, 10)});
    model.setSelectedCleanupIDs({cups.path()});

    // Responses are queued in the order the removal asks for them: a log scan, then a clean.
    PrivilegedJSON fresh = PrivilegedJSON::array();
    fresh.push_back(PrivilegedLogRecord{cups, 12, true, true, freshToken, {}}.toJSON());
    helper.enqueue(Op::scanLogs, FakeHelperAction::value(fresh));
    PrivilegedJSON outcomes = PrivilegedJSON::array();
    outcomes.push_back(PrivilegedLogOutcome{cups, true, true, 12, {}, {}}.toJSON());
    helper.enqueue(Op::cleanLogs, FakeHelperAction::value(outcomes));

    model.trashSelectedCleanup();
    harness.waitIdle(10);
    EXPECT_EQ(model.statusMessage(), "1 gruppo di log di sistema pulito");
    const auto calls = helper.calls();
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ(calls.back().operation, Op::cleanLogs);
    // Parses the payload of the last call, the clean, as a log request.
    const auto request = PrivilegedLogRequest::fromJSON(PrivilegedJSON::parse(*calls.back().data));
    ASSERT_EQ(request.selections.size(), 1U);
    // The token comes from the new read, not from the record the model held.
    EXPECT_EQ(request.selections[0].token, freshToken);

    // The log vanished since the last read: nothing is sent.
    model.applyPrivilegedLogRecords({logRecord(cups, 10)});
    model.setSelectedCleanupIDs({cups.path()});
    // The new read returns no logs, so the selected log is gone and the selection is stale.
    helper.enqueue(Op::scanLogs, FakeHelperAction::value(PrivilegedJSON::array()));
    // Calls made before this point are skipped, so the check sees only this round's requests.
    const std::size_t callsBefore = helper.calls().size();
    model.trashSelectedCleanup();
    harness.waitIdle(10);
    EXPECT_EQ(model.statusMessage(), "Pulizia interrotta: La selezione non è più valida. Ripeti la lettura.");
    // After the empty read, no clean request may follow.
    for (std::size_t index = callsBefore; index < helper.calls().size(); ++index) {
        EXPECT_NE(helper.calls()[index].operation, Op::cleanLogs);
    }
}

}  // namespace appModelHelperTests
}  // namespace
}  // namespace corvane
