// The activity log: recording, the 500-entry cap, the stored document, loading and clearing.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/L10n.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelActivityTests {

using testing::ModelHarness;

// The stored document as JSON (the stored value is the document's text).
nlohmann::json storedLog(const UserDefaults& defaults) {
    const auto value = defaults.value(AppModel::activityDefaultsKey);
    if (!value) return nullptr;
    EXPECT_TRUE(value->is_string());
    return nlohmann::json::parse(value->get<std::string>());
}

TEST(AppModelActivity, KeepsTheNewest500NewestFirst) {
    ModelHarness harness;
    AppModel& model = harness.make();
    for (int index = 1; index <= 501; ++index) {
        AppModelTesting::recordActivity(model, "Pulizia", "voce " + std::to_string(index), index, 0);
    }
    ASSERT_EQ(model.activities().size(), 500U);
    EXPECT_EQ(model.activities().front().detail, "voce 501");
    EXPECT_EQ(model.activities().back().detail, "voce 2");  // the oldest fell off

    const nlohmann::json stored = storedLog(*harness.defaults);
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 500U);
    EXPECT_EQ(stored[0]["detail"], "voce 501");
    EXPECT_EQ(stored[0]["title"], "Pulizia");
    EXPECT_EQ(stored[0]["reclaimedBytes"], 501);
}

TEST(AppModelActivity, StoredRecordFields) {
    struct Case {
        std::int64_t reclaimed;
        std::int64_t logical;
        bool hasLogicalKey;
    };
    const Case cases[] = {{0, -5, false}, {10, 0, false}, {-3, 1, true}, {7, 4096, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.logical));
        ModelHarness harness;
        AppModel& model = harness.make();
        AppModelTesting::recordActivity(model, "Ripristino app", "dettaglio", c.reclaimed, c.logical);
        const nlohmann::json entry = storedLog(*harness.defaults).at(0);
        EXPECT_EQ(entry.contains("logicalCodeRemovedBytes"), c.hasLogicalKey);
        if (c.hasLogicalKey) {
            EXPECT_EQ(entry["logicalCodeRemovedBytes"], c.logical);
        }
        EXPECT_EQ(entry["reclaimedBytes"], c.reclaimed) << "stored as passed, negative included";
        const std::string id = entry["id"];
        EXPECT_TRUE(isUUIDString(id));
        EXPECT_EQ(id, UUID::parse(id)->string()) << "upper-case canonical form";
        // Seconds since 2001-01-01: a recording made now lies well after 2020 (599,616,000 s).
        EXPECT_GT(entry["date"].get<double>(), 599'616'000.0);
    }
}

TEST(AppModelActivity, LoadingKeepsReadableEntriesInStoredOrder) {
    const std::string good1 = R"({"id":"7D3B0C5E-1111-4A4A-8B8B-000000000001","date":10.5,"title":"Pulizia",)"
                              R"("detail":"uno","reclaimedBytes":1})";
    const std::string good2 = R"({"id":"7D3B0C5E-1111-4A4A-8B8B-000000000002","date":5.0,"title":"Panoramica",)"
                              R"("detail":"due","reclaimedBytes":2,"logicalCodeRemovedBytes":9})";
    const std::string noTitle = R"({"id":"7D3B0C5E-1111-4A4A-8B8B-000000000003","date":1.0,)"
                                R"("detail":"tre","reclaimedBytes":3})";
    const auto notRead = [](ActivityLogUnreadReason reason) { return ActivityLogState{reason, 0, false}; };
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        std::vector<std::string> details;
        ActivityLogState state;  // what the screen is told besides the records
    };
    const Case cases[] = {
        {"nothing stored: a log that is truly empty", std::nullopt, {}, {}},
        {"an empty list", "[]", {}, {}},
        {"two readable entries, oldest not re-sorted", "[" + good2 + "," + good1 + "]", {"due", "uno"}, {}},
        {"an entry without a title is skipped and counted", "[" + good1 + "," + noTitle + "," + good2 + "]", {"uno", "due"},
         {std::nullopt, 1, false}},
        {"no entry readable", "[" + noTitle + "," + noTitle + "]", {}, {std::nullopt, 2, false}},
        {"text that is not JSON", "not json", {}, notRead(ActivityLogUnreadReason::notJSON)},
        {"a JSON object instead of an array", R"({"a":1})", {}, notRead(ActivityLogUnreadReason::notList)},
        {"a stored value that is not text", nlohmann::json::array(), {}, notRead(ActivityLogUnreadReason::notText)},
        {"a stored null", nullptr, {}, notRead(ActivityLogUnreadReason::notText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        if (c.stored) harness.defaults->set(AppModel::activityDefaultsKey, *c.stored);
        AppModel& model = harness.make(true);
        std::vector<std::string> details;
        for (const auto& record : model.activities()) details.push_back(record.detail);
        EXPECT_EQ(details, c.details);
        EXPECT_EQ(model.activityLogState(), c.state);
        harness.waitIdle();
    }
}

TEST(AppModelActivity, UnreadableDocumentIsReplacedAtTheNextRecording) {
    ModelHarness harness;
    harness.defaults->set(AppModel::activityDefaultsKey, "[{\"broken\":true}");
    AppModel& model = harness.make(true);
    EXPECT_TRUE(model.activities().empty());
    EXPECT_EQ(model.activityLogState().notRead, ActivityLogUnreadReason::notJSON);
    AppModelTesting::recordActivity(model, "Pulizia", "nuova", 0, 0);
    EXPECT_EQ(storedLog(*harness.defaults).size(), 1U);
    // The earlier log is still one that was not read: it was replaced, not shown.
    EXPECT_EQ(model.activityLogState(), (ActivityLogState{ActivityLogUnreadReason::notJSON, 0, false}));
    model.clearActivityLog();
    EXPECT_EQ(model.activityLogState(), ActivityLogState{}) << "cleared: nothing earlier is missing any more";
    harness.waitIdle();
}

// A recording or a clearing that cannot be written says so: the log shown then holds for this
// session only. The next write that succeeds stores the whole log again.
TEST(AppModelActivity, AWriteThatFailsIsToldAndTheNextOneMakesUpForIt) {
    ModelHarness harness;
    // A file where the defaults' folder should be: no folder can be had, nothing is written.
    const std::string blocker = harness.dir.writeFile("blocker", "");
    harness.defaults = std::make_shared<UserDefaults>(blocker + "/defaults.json");
    AppModel& model = harness.make();
    AppModelTesting::recordActivity(model, "Pulizia", "non salvata", 1, 0);
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_TRUE(model.activityLogState().notStored);
    model.clearActivityLog();
    EXPECT_TRUE(model.activityLogState().notStored) << "a clearing that was not written is not a stored one";

    ASSERT_EQ(std::remove(blocker.c_str()), 0);
    AppModelTesting::recordActivity(model, "Pulizia", "salvata", 2, 0);
    EXPECT_EQ(model.activityLogState(), ActivityLogState{});
    const nlohmann::json stored = nlohmann::json::parse(testing::readFile(blocker + "/defaults.json"));
    EXPECT_EQ(nlohmann::json::parse(stored.at(AppModel::activityDefaultsKey).get<std::string>()).size(), 1U);
}

TEST(AppModelActivity, WithoutLoadingTheFirstRecordingReplacesTheStoredLog) {
    ModelHarness harness;
    harness.defaults->set(AppModel::activityDefaultsKey,
                          R"([{"id":"7D3B0C5E-1111-4A4A-8B8B-000000000001","date":1.0,"title":"Pulizia",)"
                          R"("detail":"vecchia","reclaimedBytes":1}])");
    AppModel& model = harness.make(false);
    AppModelTesting::recordActivity(model, "Pulizia", "nuova", 0, 0);
    const nlohmann::json stored = storedLog(*harness.defaults);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0]["detail"], "nuova");
}

TEST(AppModelActivity, ClearingSurvivesARestart) {
    ModelHarness harness;
    {
        AppModel& model = harness.make();
        AppModelTesting::recordActivity(model, "Pulizia", "una", 1, 0);
        model.clearActivityLog();
        EXPECT_TRUE(model.activities().empty());
        EXPECT_FALSE(harness.defaults->value(AppModel::activityDefaultsKey).has_value());
        AppModelTesting::recordActivity(model, "Pulizia", "dopo", 1, 0);
    }
    harness.model.reset();
    harness.defaults = std::make_shared<UserDefaults>(harness.defaults->filePath());  // the next launch reads the file
    AppModel& restarted = harness.make(true);
    ASSERT_EQ(restarted.activities().size(), 1U);
    EXPECT_EQ(restarted.activities()[0].detail, "dopo");
    harness.waitIdle();
}

// A record keeps its detail as keys and values: written while the window spoke Italian, it reads
// in English after a restart in English, counts in their plural form and figures in English
// notation, while the stored "detail" stays the Italian text. A record written before (a finished
// Italian sentence only) still reads, looked up as before.
TEST(AppModelActivity, TheActivityLogWrittenInItalianAndReadInEnglish) {
    ModelHarness harness;
    {
        const testing::ScopedLanguage italian("it");
        AppModel& model = harness.make();
        AppModelTesting::recordActivity(
            model, "Protezione",
            LocalizedText::verbatim("Updater.app")
                .then(LocalizedText::of("{0} elementi sospetti spostati nel Cestino.", {LocalizedValue::count(1)})),
            0, 0);
        AppModelTesting::recordActivity(model, "Panoramica", AppModel::overviewActivityDetail(3'148, 1, 12, 2), 0, 0);
        AppModelTesting::recordActivity(
            model, "Pulizia",
            LocalizedText::of("{0} nel Cestino", {LocalizedValue::count(2)})
                .then(LocalizedText::of("Dimensione degli elementi eliminati: {0}", {LocalizedValue::bytes(1'300'000)})),
            1'300'000, 0);
    }
    const nlohmann::json stored = storedLog(*harness.defaults);
    ASSERT_EQ(stored.size(), 3U);
    EXPECT_EQ(stored[2]["detail"], "Updater.app · 1 elemento sospetto spostato nel Cestino.");
    EXPECT_EQ(stored[1]["detail"], "3.148 elementi pulibili, 1 app, 12 aree e 2 elementi IA/privacy analizzati.");
    EXPECT_EQ(stored[0]["detail"], "2 nel Cestino · Dimensione degli elementi eliminati: 1,3 MB");

    // The next launch, in English, with one record written before details kept their values.
    nlohmann::json withOld = stored;
    withOld.push_back(nlohmann::json::parse(R"({"id":"7D3B0C5E-1111-4A4A-8B8B-000000000001","date":1.0,)"
                                            R"("title":"Pulizia","detail":"Nessun elemento rimosso.","reclaimedBytes":0})"));
    harness.model.reset();
    harness.defaults->set(AppModel::activityDefaultsKey, withOld.dump());
    const testing::ScopedLanguage english("en");
    AppModel& restarted = harness.make(true);
    ASSERT_EQ(restarted.activities().size(), 4U);
    std::vector<std::string> shown;
    for (const auto& record : restarted.activities()) shown.push_back(record.detailIn(L10n::language()));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "2 in the Trash · Size of the deleted items: 1.3 MB",
                         "3,148 cleanable items, 1 app, 12 areas and 2 AI/privacy items analysed.",
                         "Updater.app · 1 suspicious item moved to the Trash.",
                         "No items removed.",
                     }));
    harness.waitIdle();
}

// The details the other parts record with figures, stored in Italian and read in English: the
// catalogue has both forms of each, counts take their plural form in either language.
TEST(AppModelActivity, RecordedDetailsReadInEitherLanguage) {
    const auto count = [](std::int64_t n) { return LocalizedValue::count(n); };
    const struct {
        const char* road;
        LocalizedText detail;
        const char* italian;
        const char* english;
    } cases[] = {
        {"tool scan", LocalizedText::of("Trovati {0} elementi per {1}.", {count(1), LocalizedValue::bytes(1'300'000)}),
         "Trovato 1 elemento per 1,3 MB.", "Found 1 item, 1.3 MB."},
        {"snapshots", LocalizedText::of("Trovate {0} istantanee locali.", {count(3)}), "Trovate 3 istantanee locali.",
         "Found 3 local snapshots."},
        {"similar images", LocalizedText::of("Trovati {0} gruppi di immagini simili.", {count(1)}),
         "Trovato 1 gruppo di immagini simili.", "Found 1 group of similar images."},
        {"Trash emptied", LocalizedText::of("{0} elementi eliminati definitivamente dal Cestino.", {count(1'234)}),
         "1.234 elementi eliminati definitivamente dal Cestino.", "1,234 items permanently deleted from the Trash."},
        {"integrity check",
         LocalizedText::of("Controllo completato su {0} applicazioni: {1} elementi da verificare.", {count(1), count(1)}),
         "Controllo completato su 1 applicazione: 1 elemento da verificare.",
         "Check completed on 1 application: 1 item to check."},
        {"login items, some left (in the host's words: the tests run on it)",
         LocalizedText::of("Rimossi {0} elementi; macOS richiede Impostazioni di Sistema per {1}.",
                           {count(2), LocalizedValue::verbatim("Dropbox")}),
         "Rimossi 2 elementi; per Dropbox usa le impostazioni del sistema.",
         "Removed 2 items; use the system settings for Dropbox."},
        {"one login item",
         LocalizedText::verbatim("Dropbox").then(
             LocalizedText::of("Elemento di login rimosso. L’applicazione è rimasta installata.")),
         "Dropbox · Elemento di login rimosso. L’applicazione è rimasta installata.",
         "Dropbox · Login item removed. The application is still installed."},
        {"browser data",
         LocalizedText::of("Rimossi {0} elementi locali da {1}.", {count(1), LocalizedValue::verbatim("Safari")}),
         "Rimosso 1 elemento locale da Safari.", "Removed 1 local item from Safari."},
        {"access revoked", LocalizedText::of("{0} accessi revocati. Le app dovranno chiedere nuovamente il permesso.", {count(2)}),
         "2 accessi revocati. Le app dovranno chiedere nuovamente il permesso.",
         "2 accesses revoked. The apps will have to ask for permission again."},
        {"recovery", LocalizedText::of("Operazioni in sospeso risolte. Ripeti l’analisi prima di modificare altre app."),
         "Operazioni in sospeso risolte. Ripeti l’analisi prima di modificare altre app.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        ModelHarness harness;
        {
            const testing::ScopedLanguage english("en");  // the window's language at writing does not matter
            AppModelTesting::recordActivity(harness.make(), "Titolo", c.detail, 0, 0);
        }
        const nlohmann::json stored = storedLog(*harness.defaults);
        ASSERT_EQ(stored.size(), 1U);
        EXPECT_EQ(stored[0]["detail"], c.italian);
        const ActivityRecord& record = harness.model->activities().front();
        EXPECT_EQ(record.detailIn("it"), c.italian);
        if (c.english != nullptr) {
            EXPECT_EQ(record.detailIn("en"), c.english);
        } else {
            EXPECT_NE(record.detailIn("en"), c.italian) << "the English catalogue has it";
        }
        harness.waitIdle();
    }
}

TEST(AppModelActivity, DetailWithInvalidUTF8IsStillStored) {
    ModelHarness harness;
    AppModel& model = harness.make();
    AppModelTesting::recordActivity(model, "Pulizia", "buona", 0, 0);
    AppModelTesting::recordActivity(model, "Pulizia", std::string("percorso /tmp/\xff\xfe"), 0, 0);
    AppModelTesting::recordActivity(model, "Pulizia", "dopo", 0, 0);
    const nlohmann::json stored = storedLog(*harness.defaults);
    ASSERT_EQ(stored.size(), 3U) << "one odd detail must not stop the log from being stored";
    EXPECT_EQ(stored[0]["detail"], "dopo");
    EXPECT_EQ(stored[1]["detail"], "percorso /tmp/\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A settings file that could not be read holds the earlier log too: the log says it was not read
// and why (never "Nessuna attività" as a complete log), and the start tells once, in the status
// and in the log, that the settings were not read and where the old file was kept. A file that
// was read, or none at all, tells nothing.
TEST(AppModelActivity, ASettingsFileThatWasNotReadIsToldAtStart) {
    const std::string oneRecord = R"([{"id":"7D3B0C5E-1111-4A4A-8B8B-000000000001","date":1.0,"title":"Pulizia",)"
                                  R"("detail":"vecchia","reclaimedBytes":1}])";
    struct Case {
        const char* name;
        std::function<void(const testing::TempDir&)> plant;  // the file is `file`
        std::optional<ActivityLogUnreadReason> notRead;
        std::string namedInStatus;  // relative to the folder; empty: no notice
        bool stored;                // the notice's record was written
        std::string file = "prefs/defaults.json";
    };
    const std::vector<Case> cases{
        {"none yet", [](const testing::TempDir&) {}, std::nullopt, "", true},
        {"a file read",
         [&](const testing::TempDir& d) {
             d.writeFile("prefs/defaults.json", nlohmann::json{{AppModel::activityDefaultsKey, oneRecord}}.dump(), 0600);
         },
         std::nullopt, "", true},
        {"a file that is not JSON", [](const testing::TempDir& d) { d.writeFile("prefs/defaults.json", "{\"Corvane", 0600); },
         ActivityLogUnreadReason::settingsNotRead, "prefs/defaults.json.corrupt", true},
        // The kept copy's name would be longer than a name may be: the file stays where it is.
        {"an unreadable file that cannot be moved",
         [](const testing::TempDir& d) { d.writeFile("prefs/" + std::string(250, 'd'), "{\"Corvane", 0600); },
         ActivityLogUnreadReason::settingsNotRead, "prefs/" + std::string(250, 'd'), false, "prefs/" + std::string(250, 'd')},
        {"a folder others can change",
         [&](const testing::TempDir& d) {
             d.writeFile("prefs/defaults.json", nlohmann::json{{AppModel::activityDefaultsKey, oneRecord}}.dump(), 0600);
             ASSERT_EQ(::chmod((d / "prefs").c_str(), 0777), 0);
         },
         ActivityLogUnreadReason::settingsUnreachable, "prefs/defaults.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        c.plant(harness.dir);
        harness.defaults = std::make_shared<UserDefaults>(harness.dir / c.file);
        AppModel& model = harness.make(true);
        EXPECT_EQ(model.activityLogState().notRead, c.notRead);
        if (c.namedInStatus.empty()) {
            EXPECT_NE(model.statusOutcome(), StatusOutcome::failed);
            for (const auto& record : model.activities()) {
                EXPECT_NE(record.title, "Impostazioni");
            }
        } else {
            ASSERT_TRUE(model.statusMessage());
            EXPECT_EQ(model.statusOutcome(), StatusOutcome::failed);
            EXPECT_NE(model.statusMessage()->find(harness.dir / c.namedInStatus), std::string::npos) << *model.statusMessage();
            ASSERT_EQ(model.activities().size(), 1U);
            EXPECT_EQ(model.activities()[0].title, "Impostazioni");
            EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::failed);
            EXPECT_EQ(model.activityLogState().notStored, !c.stored);
        }
        harness.waitIdle();
    }
}

}  // namespace appModelActivityTests
}  // namespace
}  // namespace corvane
