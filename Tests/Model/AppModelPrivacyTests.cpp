// The privacy actions on the fake scanner: entry checks (nothing revocable, empty, busy, a
// browser still open), the texts with their counts and names, the report read again after every
// action (a failed one too), the activity of a success, and the client's display name.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {

using testing::Gate;
using testing::ModelHarness;
using testing::waitUntil;

AppPermissionItem actionGrant(std::string client, std::string service = "kTCCServiceCamera") {
    return AppPermissionItem{std::move(client), std::move(service), 2, std::nullopt};
}

BrowserPrivacyRecord actionRecord(BrowserPrivacyBrowser browser, std::string key = "example.com") {
    BrowserPrivacyRecord made;
    made.browser = browser;
    made.kind = BrowserPrivacyRecordKind::historyHost;
    made.category = "Cronologia browser";
    made.title = key;
    made.itemCount = 3;
    made.sourcePath = "/Users/anna/places.sqlite";
    made.key = std::move(key);
    return made;
}

RecentItemEntry actionRecent(std::uint32_t id, std::string name) {
    return RecentItemEntry{RecentItemCategory::documents, id, std::move(name), std::nullopt};
}

class PrivacyActionTest : public ::testing::Test {
protected:
    ModelHarness harness;
    AppModel& model = make();

    AppModel& make() {
        harness.operations.applicationScanOperation = testing::stoppableOperation<ApplicationInventoryReading>([] {
            ApplicationItem zoom;
            zoom.path = "/Applications/zoom.us.app";
            zoom.name = "zoom.us";
            zoom.bundleIdentifier = "us.zoom.xos";
            return ApplicationInventoryReading{{zoom}, false};
        });
        AppModel& made = harness.make();
        made.scanProtection();  // the applications the display names and the report narrow to
        harness.waitIdle();
        harness.scanner->calls.clear();
        return made;
    }

    std::size_t activityCount() const { return model.activities().size(); }
};

TEST_F(PrivacyActionTest, DisplayNamesOfClients) {
    const struct {
        const char* client;
        const char* shown;
    } cases[] = {
        {"us.zoom.xos", "zoom.us"},                 // an installed application's own name
        {"US.ZOOM.XOS", "XOS"},                     // the application claims its identifier exactly
        {"com.apple.Safari", "Safari"},             // the last piece of an identifier nobody claims
        {"/opt/homebrew/bin/ffmpeg", "ffmpeg"},     // an executable's file name
        {"/Applications/Tool.app/Contents/MacOS/tool.bin", "tool"},
        {"com.example..", "example"},               // empty pieces are dropped
        {"...", "..."},                             // no piece at all: unchanged
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(model.displayName(actionGrant(c.client)), c.shown) << c.client;
}

TEST_F(PrivacyActionTest, RevokingOnlyPathsOrOtherServicesChangesNothing) {
    harness.scanner->calls.clear();
    model.revokeAppPermissions({actionGrant("/opt/homebrew/bin/ffmpeg"), actionGrant("us.zoom.xos", "kTCCServiceScreenCapture"),
                                actionGrant("bad client.x")});
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.statusMessage(), "Controllo completato su 1 applicazione: 0 elementi da verificare.");
    EXPECT_TRUE(harness.scanner->revocations.empty());
}

TEST_F(PrivacyActionTest, RevokingSendsTheRevocableGrantsAndRebuildsTheReport) {
    Gate held;
    harness.track(held);
    harness.scanner->gates["revokeAppPermissions"] = &held;
    const std::size_t before = activityCount();
    model.revokeAppPermissions({actionGrant("us.zoom.xos"), actionGrant("/bin/x"), actionGrant("us.zoom.xos", "kTCCServiceMicrophone")});
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    EXPECT_EQ(model.statusMessage(), "Revoco 2 accessi selezionati…");
    // The permission database now holds only the microphone grant.
    harness.scanner->permissions = {{actionGrant("us.zoom.xos", "kTCCServiceMicrophone")}, true};
    held.open();
    harness.waitIdle();

    ASSERT_EQ(harness.scanner->revocations.size(), 1u);
    EXPECT_EQ(harness.scanner->revocations[0].size(), 2u);
    EXPECT_EQ(model.statusMessage(), "2 accessi revocati. Le app dovranno chiedere nuovamente il permesso.");
    ASSERT_EQ(model.protectionPrivacyReport()->permissions.size(), 1u);
    EXPECT_EQ(model.appPermissions(), model.protectionPrivacyReport()->permissions);
    ASSERT_EQ(activityCount(), before + 1);
    EXPECT_EQ(model.activities()[0].title, "Permessi privacy");

    harness.scanner->changeResult = 1;
    model.revokeAppPermissions({actionGrant("us.zoom.xos")});
    EXPECT_EQ(model.statusMessage(), "Revoco l’accesso selezionato…");
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Accesso revocato. L’app dovrà chiedere nuovamente il permesso.");
}

TEST_F(PrivacyActionTest, ARunningBrowserRefusesWithItsNamesAlone) {
    harness.scanner->running = {BrowserPrivacyBrowser::safari};
    EXPECT_FALSE(model.removeBrowserPrivacyRecords({actionRecord(BrowserPrivacyBrowser::safari),
                                                    actionRecord(BrowserPrivacyBrowser::chrome)}));
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.statusMessage(), "Chiudi Safari prima di rimuovere cookie, cronologia o dati della sessione.");

    harness.scanner->running = {BrowserPrivacyBrowser::chrome, BrowserPrivacyBrowser::firefox, BrowserPrivacyBrowser::zen};
    EXPECT_FALSE(model.removeBrowserPrivacyRecords({actionRecord(BrowserPrivacyBrowser::firefox),
                                                    actionRecord(BrowserPrivacyBrowser::chrome),
                                                    actionRecord(BrowserPrivacyBrowser::safari)}));
    EXPECT_EQ(model.statusMessage(),
              "Chiudi Firefox, Google Chrome prima di rimuovere cookie, cronologia o dati della sessione.");
    EXPECT_TRUE(harness.scanner->browserRemovals.empty());
}

TEST_F(PrivacyActionTest, BrowserRemovalNamesItsBrowsersAndGroupsItsCount) {
    testing::ScopedLanguage italian("it");
    Gate held;
    harness.track(held);
    harness.scanner->gates["removeBrowserPrivacyRecords"] = &held;
    harness.scanner->changeResult = 1234;
    const std::size_t before = activityCount();
    EXPECT_TRUE(model.removeBrowserPrivacyRecords({actionRecord(BrowserPrivacyBrowser::zen),
                                                   actionRecord(BrowserPrivacyBrowser::firefox, "a.example")}));
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.statusMessage(), "Rimuovo gli elementi selezionati da Firefox, Zen…");
    EXPECT_FALSE(model.removeBrowserPrivacyRecords({actionRecord(BrowserPrivacyBrowser::zen)}));  // busy
    EXPECT_EQ(model.statusMessage(), "Rimuovo gli elementi selezionati da Firefox, Zen…");
    held.open();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Rimossi 1.234 elementi locali da Firefox, Zen.");
    ASSERT_EQ(activityCount(), before + 1);
    EXPECT_EQ(model.activities()[0].title, "Privacy browser");
    // The report was read again: the four readings, in order.
    EXPECT_EQ(harness.scanner->calls,
              (std::vector<std::string>{"removeBrowserPrivacyRecords", "appPermissionScan", "browserPrivacySources",
                                        "recentItemGroups", "preferredWiFiNetworks"}));
    EXPECT_FALSE(model.removeBrowserPrivacyRecords({}));
}

TEST_F(PrivacyActionTest, AFailedRemovalStillRebuildsTheReportAndLogsTheFailure) {
    harness.scanner->wifiNetworks = {{"Casa", "en0"}, {"Ufficio", "en0"}};
    harness.scanner->changeFailure = Error("Corvane.WiFiPrivacy", 1, "macOS non ha consentito di dimenticare le reti selezionate.").clone();
    harness.scanner->afterChange = [this] { harness.scanner->wifiNetworks = {{"Ufficio", "en0"}}; };
    const std::size_t before = activityCount();
    EXPECT_TRUE(model.forgetWiFiNetworks({{"Casa", "en0"}, {"Ufficio", "en0"}}));
    EXPECT_EQ(model.statusMessage(), "Dimentico 2 reti selezionate…");
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(),
              "Operazione interrotta: Il sistema non ha consentito di dimenticare le reti selezionate.");
    ASSERT_EQ(model.protectionPrivacyReport()->wifiNetworks.size(), 1u);
    EXPECT_EQ(model.protectionPrivacyReport()->wifiNetworks[0].name, "Ufficio");
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::failed);
    ASSERT_EQ(activityCount(), before + 1);
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::failed);
    EXPECT_FALSE(model.isWorking());

    harness.scanner->changeFailure.reset();
    harness.scanner->changeResult = 1;
    EXPECT_TRUE(model.forgetWiFiNetworks({{"Ufficio", "en0"}}));
    EXPECT_EQ(model.statusMessage(), "Dimentico la rete selezionata…");
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Rete rimossa dalle connessioni salvate.");
    EXPECT_EQ(model.activities()[0].title, "Network Wi-Fi");
}

// A Chrome removal names the profile it cleaned and the profiles it left untouched, in the
// status and in the activity (in the language it is read in); it is not told as done whole.
TEST_F(PrivacyActionTest, NothingWhereNothingWasReadChromeRemovalNamesTheProfilesLeft) {
    testing::ScopedLanguage italian("it");
    const std::string chrome = "/Users/anna/Library/Application Support/Google/Chrome";
    harness.scanner->changeResult = 2;
    harness.scanner->browserScrubbings = {{chrome + "/Default/Network/Cookies", BrowserDatabaseScrub::rebuilt}};
    harness.scanner->browserRemovalProfiles = {
        {BrowserPrivacyBrowser::chrome,
         {"Persona 1"},
         {{chrome + "/Profile 1", "Lavoro", BrowserProfileNotReadReason::notLastUsed},
          {chrome + "/Profile 2", "Casa", BrowserProfileNotReadReason::notLastUsed}}}};
    const std::size_t before = activityCount();
    ASSERT_TRUE(model.removeBrowserPrivacyRecords({actionRecord(BrowserPrivacyBrowser::chrome)}));
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(),
              "Rimossi 2 elementi locali da Google Chrome. · Ripulito il profilo Persona 1 di Google Chrome; non "
              "toccati, perché non letti da Corvane: Lavoro, Casa.");
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::partial);
    ASSERT_EQ(activityCount(), before + 1);
    EXPECT_EQ(model.activities()[0].detailIn("it"), *model.statusMessage());
    EXPECT_EQ(model.activities()[0].detailIn("en"),
              "Removed 2 local items from Google Chrome. · Cleaned the profile Persona 1 of Google Chrome; left "
              "untouched, as Corvane does not read them: Lavoro, Casa.");
}

// A browser removal that stopped tells what it applied before, from the engine's count: nothing,
// or how many items (one in the singular); never only that it was interrupted. The log keeps the
// text as keys and values, so it reads in the language it is opened in.
TEST_F(PrivacyActionTest, AStoppedBrowserRemovalSaysWhatItApplied) {
    const Error noRoom(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kNoRoom, "Il disco è pieno.");
    struct Case {
        int removedBefore;
        const char* status;
        const char* english;  // the start of the logged text read in English
    };
    const Case cases[] = {{0, "Nessun elemento rimosso: Il disco è pieno.", "Nothing was removed: "},
                          {1, "Rimosso 1 elemento, poi la rimozione si è fermata: Il disco è pieno.",
                           "1 item removed, then the removal stopped: "},
                          {7, "Rimossi 7 elementi, poi la rimozione si è fermata: Il disco è pieno.",
                           "7 items removed, then the removal stopped: "}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.removedBefore);
        harness.scanner->changeFailure =
            BrowserPrivacyRemovalError(noRoom, each.removedBefore, BrowserPrivacyRemovalError::Room{100, 0}).clone();
        const std::size_t before = activityCount();
        ASSERT_TRUE(model.removeBrowserPrivacyRecords({actionRecord(BrowserPrivacyBrowser::zen)}));
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), each.status);
        ASSERT_EQ(activityCount(), before + 1);
        EXPECT_EQ(model.activities()[0].detailIn("it"), each.status);
        const std::string english = model.activities()[0].detailIn("en");
        EXPECT_TRUE(english.starts_with(each.english)) << english;
    }
}

// Any other privacy action that fails logs its prefix and the error as values too: English reads
// English, not the Italian the failure happened in.
TEST_F(PrivacyActionTest, AFailedActionIsLoggedInTheLanguageItIsRead) {
    harness.scanner->changeFailure = Error::posix(EACCES).clone();
    const std::size_t before = activityCount();
    EXPECT_TRUE(model.forgetWiFiNetworks({{"Ufficio", "en0"}}));
    harness.waitIdle();
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::failed);
    ASSERT_EQ(activityCount(), before + 1);
    const ActivityRecord& logged = model.activities()[0];
    EXPECT_EQ(logged.outcome, StatusOutcome::failed);
    EXPECT_EQ(logged.detailIn("it"), "Operazione interrotta: " + AppErrorText::message(Error::posix(EACCES), "it"));
    EXPECT_EQ(logged.detailIn("en"), "Operation interrupted: " + AppErrorText::message(Error::posix(EACCES), "en"));
    EXPECT_NE(AppErrorText::message(Error::posix(EACCES), "it"), AppErrorText::message(Error::posix(EACCES), "en"))
        << "the error itself has words of each language";
}

// What each database a browser removal changed was left holding travels from the engine to the
// status and the activity: done, done with the file that may keep traces, not rebuilt for lack of
// room (with the room), nothing removed, failed. A full disk is named, and a change that applied
// nothing never reads as applied.
TEST_F(PrivacyActionTest, ABrowserRemovalTellsWhatItsDatabasesWereLeftHolding) {
    testing::ScopedLanguage italian("it");
    const std::string history = "/Users/anna/Library/Application Support/Google/Chrome/Default/History";
    const std::string places = "/Users/anna/Library/Application Support/Firefox/Profiles/x1.default/places.sqlite";
    const std::string favicons = "/Users/anna/Library/Application Support/Firefox/Profiles/x1.default/favicons.sqlite";
    const Error notRebuilt(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kNotRebuilt,
                           "places.sqlite di Firefox: i dati scelti sono stati rimossi, ma il file non è stato ripulito "
                           "e può conservarne tracce: il disco che lo contiene non ha spazio per ricostruirlo (liberi "
                           "0 byte, ne servono 40 MB).");
    const Error diskFull(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kNoRoom,
                         "places.sqlite di Firefox non è stato modificato: il disco che lo contiene non ha spazio per "
                         "registrare la modifica (liberi 0 byte, ne servono fino a 1 MB).");
    const Error refused = Error::posix(EACCES);
    const std::string traces = "Possono restarne tracce in ";
    struct Case {
        const char* name;
        int removed;
        std::vector<BrowserDatabaseScrubbing> databases;
        const Error* failure;
        int removedBefore;
        std::optional<BrowserPrivacyRemovalError::Room> room;
        std::string status;  // the whole status, or its start when `exact` is false
        bool exact;
        StatusOutcome outcome;
        bool logged;
    };
    const Case cases[] = {
        {"rebuilt", 3, {{history, BrowserDatabaseScrub::rebuilt}, {places, BrowserDatabaseScrub::rebuilt}}, nullptr, 0,
         std::nullopt, "Rimossi 3 elementi locali da Firefox.", true, StatusOutcome::done, true},
        // A removed text that rows which stay hold: named with the database and its tables.
        {"rebuilt holding", 3,
         {{history, BrowserDatabaseScrub::rebuilt},
          {places, BrowserDatabaseScrub::rebuiltHolding,
           {{"moc.elpmaxe.", BrowserTracePlace::rows, {"moz_places", "moz_origins"}},
            {"name", BrowserTracePlace::schema, {}}}}},
         nullptr, 0, std::nullopt,
         "Rimossi 3 elementi locali da Firefox. · Un testo rimosso resta in x1.default/places.sqlite, in dati che "
         "restano (tabelle moz_origins, moz_places): un segnalibro, un sito o la pagina di una ricerca rimasti nella "
         "cronologia.",
         true, StatusOutcome::partial, true},
        // Found only in the schema, or by chance in a rebuilt file: nothing of the user's data stays.
        {"schema only", 3,
         {{places, BrowserDatabaseScrub::rebuilt,
           {{"name", BrowserTracePlace::schema, {}}, {"ab", BrowserTracePlace::chance, {}}}}},
         nullptr, 0, std::nullopt, "Rimossi 3 elementi locali da Firefox.", true, StatusOutcome::done, true},
        // Found in the file, where not told: never said to be in rows, never done.
        {"unplaced", 3,
         {{places, BrowserDatabaseScrub::rebuiltHolding, {{"moc.elpmaxe.", BrowserTracePlace::unplaced, {}}}}},
         nullptr, 0, std::nullopt,
         "Rimossi 3 elementi locali da Firefox. · Un testo rimosso compare ancora nel file x1.default/places.sqlite; "
         "non si è potuto dire se in dati che restano.",
         true, StatusOutcome::partial, true},
        // Not read back: neither clean nor found, and named with why.
        {"not checked", 3,
         {{places, BrowserDatabaseScrub::rebuiltNotChecked, {}, BrowserReadBackGap::unreadable, "places.sqlite-wal"}},
         nullptr, 0, std::nullopt,
         "Rimossi 3 elementi locali da Firefox. · Non verificato che x1.default/places.sqlite non conservi tracce dei "
         "dati rimossi: un file non si è potuto leggere per intero.",
         true, StatusOutcome::partial, true},
        {"side database stopped past its commit", 3,
         {{favicons, BrowserDatabaseScrub::notRebuiltNotChecked, {}, BrowserReadBackGap::notReadBack, ""},
          {places, BrowserDatabaseScrub::rebuilt}},
         nullptr, 0, std::nullopt,
         "Rimossi 3 elementi locali da Firefox. · Non verificato che x1.default/favicons.sqlite non conservi tracce dei "
         "dati rimossi: SQLite si è fermato dopo aver salvato la modifica.",
         true, StatusOutcome::partial, true},
        // A side database left holding a removed text is named with why: its file was not rebuilt.
        {"side database not rebuilt", 3,
         {{favicons, BrowserDatabaseScrub::notRebuiltHolding}, {places, BrowserDatabaseScrub::rebuilt}}, nullptr, 0,
         std::nullopt,
         "Rimossi 3 elementi locali da Firefox. · " + traces +
             "x1.default/favicons.sqlite: i dati scelti sono stati rimossi, ma il file non è stato ricostruito (mancava "
             "lo spazio sul disco, oppure SQLite si è fermato dopo aver salvato la modifica).",
         true, StatusOutcome::partial, true},
        {"side database cleared", 3,
         {{favicons, BrowserDatabaseScrub::cleared}, {places, BrowserDatabaseScrub::rebuilt}}, nullptr, 0, std::nullopt,
         "Rimossi 3 elementi locali da Firefox.", true, StatusOutcome::done, true},
        {"not rebuilt", 0, {}, &notRebuilt, 3, BrowserPrivacyRemovalError::Room{40 << 20, 0},
         "Rimossi 3 elementi, poi la rimozione si è fermata: " + notRebuilt.description(), true, StatusOutcome::partial,
         true},
        {"nothing removed", 0, {}, nullptr, 0, std::nullopt, "Nessuna modifica: gli elementi scelti non c’erano più.", true,
         StatusOutcome::notice, false},
        {"full disk", 0, {}, &diskFull, 0, BrowserPrivacyRemovalError::Room{1 << 20, 0},
         "Nessun elemento rimosso: " + diskFull.description(), true, StatusOutcome::failed, true},
        {"failure", 0, {}, &refused, 0, std::nullopt, "Nessun elemento rimosso: ", false, StatusOutcome::failed, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        harness.scanner->changeResult = each.removed;
        harness.scanner->browserScrubbings = each.databases;
        harness.scanner->changeFailure.reset();
        if (each.failure) {
            harness.scanner->changeFailure = BrowserPrivacyRemovalError(*each.failure, each.removedBefore, each.room).clone();
        }
        const std::size_t before = activityCount();
        ASSERT_TRUE(model.removeBrowserPrivacyRecords({actionRecord(BrowserPrivacyBrowser::firefox)}));
        harness.waitIdle();
        ASSERT_TRUE(model.statusMessage());
        const std::string status = *model.statusMessage();
        if (each.exact) {
            EXPECT_EQ(status, each.status);
        } else {
            EXPECT_TRUE(status.starts_with(each.status)) << status;
        }
        // Traces are told only for a database that holds them, and only that one is named.
        EXPECT_EQ(status.find(traces) != std::string::npos, std::string(each.name) == "side database not rebuilt")
            << status;
        // A text the schema or chance bytes spell is never told as staying in the user's data.
        EXPECT_EQ(status.find("in dati che restano") != std::string::npos,
                  std::string(each.name) == "rebuilt holding" || std::string(each.name) == "unplaced")
            << status;
        EXPECT_EQ(status.find("Default/History"), std::string::npos) << status;
        // Nothing was applied: the text never says the change may have been.
        if (each.removedBefore == 0 && each.removed == 0) {
            EXPECT_EQ(status.find("per intero oppure per niente"), std::string::npos) << status;
        }
        EXPECT_EQ(model.statusOutcome(), each.outcome);
        if (!each.logged) {
            EXPECT_EQ(activityCount(), before);
            continue;
        }
        ASSERT_EQ(activityCount(), before + 1);
        EXPECT_EQ(model.activities()[0].title, "Privacy browser");
        EXPECT_EQ(model.activities()[0].outcome, each.outcome);
        if (each.exact) {
            EXPECT_EQ(model.activities()[0].detailIn("it"), each.status);
        }
    }
}

// Entries that left the lists before the removal change nothing: the status says so instead of
// counting 0 as done, and nothing goes to the log.
TEST_F(PrivacyActionTest, RecentItemsThatAlreadyLeftChangeNothingAndSaySo) {
    harness.scanner->changeResult = 0;
    const std::size_t before = activityCount();
    EXPECT_FALSE(model.removeRecentItems({}));
    EXPECT_TRUE(model.removeRecentItems({actionRecent(1, "a.pdf"), actionRecent(2, "b.pdf")}));
    EXPECT_EQ(model.statusMessage(), "Rimuovo 2 collegamenti dagli Elementi recenti…");
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Nessuna modifica: gli elementi scelti non c’erano più.");
    EXPECT_EQ(activityCount(), before);

    harness.scanner->changeResult = 2;
    EXPECT_TRUE(model.removeRecentItems({actionRecent(1, "a.pdf"), actionRecent(2, "b.pdf")}));
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(),
              "Rimossi 2 collegamenti dagli Elementi recenti. Gli originali sono rimasti al loro posto.");
    ASSERT_EQ(activityCount(), before + 1);
    EXPECT_EQ(model.activities()[0].title, "Elementi recenti");

    harness.scanner->changeResult = 1;
    harness.scanner->changeFailure = Error::posix(EACCES).clone();
    EXPECT_TRUE(model.removeRecentItems({actionRecent(1, "a.pdf")}));
    EXPECT_EQ(model.statusMessage(), "Rimuovo il collegamento selezionato dagli Elementi recenti…");
    harness.waitIdle();
    EXPECT_TRUE(model.statusMessage()->starts_with("Rimozione interrotta: "));
}

// A reading that fails is published as not read, with why: never as an empty list. The other
// readings are not touched by it.
TEST_F(PrivacyActionTest, AReadingThatFailsIsPublishedAsNotReadWithItsReason) {
    harness.scanner->wifiNetworks = {{"Casa", "en0"}};
    harness.scanner->recentGroups = {{RecentItemCategory::applications, {}}, {RecentItemCategory::documents, {actionRecent(1, "a.pdf")}},
                                     {RecentItemCategory::servers, {}}};
    const auto failure = Error("Corvane.Test", 5, "Il lettore si è fermato.").clone();
    using Check = std::function<std::optional<PrivacyReadGap>(const ProtectionPrivacyReport&)>;
    const struct {
        const char* reading;
        Check gap;
    } cases[] = {
        {"appPermissionScan", [](const ProtectionPrivacyReport& report) { return report.permissionsUnread; }},
        {"browserPrivacySources", [](const ProtectionPrivacyReport& report) { return report.browsersUnread; }},
        {"recentItemGroups",
         [](const ProtectionPrivacyReport& report) {
             return report.recentItems.empty() ? std::nullopt : report.recentItems.front().unread;
         }},
        {"preferredWiFiNetworks", [](const ProtectionPrivacyReport& report) { return report.wifiUnread; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        harness.scanner->readingFailures = {{c.reading, failure}};
        model.scanProtection();
        harness.waitIdle();
        ASSERT_TRUE(model.protectionPrivacyReport());
        const ProtectionPrivacyReport& report = *model.protectionPrivacyReport();
        const std::optional<PrivacyReadGap> gap = c.gap(report);
        ASSERT_TRUE(gap);
        EXPECT_EQ(gap->problem, PrivacyReadProblem::failed);
        EXPECT_EQ(gap->detail, "Il lettore si è fermato.");
        if (std::string_view(c.reading) == "recentItemGroups") {
            // Three groups, each saying it was not read.
            ASSERT_EQ(report.recentItems.size(), 3u);
            for (const auto& group : report.recentItems) EXPECT_EQ(group.unread, gap);
            EXPECT_TRUE(report.recentItemsNotRead());
        }
        // The readings that answered are whole.
        for (const auto& other : cases) {
            if (std::string_view(other.reading) != c.reading) {
                EXPECT_FALSE(other.gap(report)) << other.reading;
            }
        }
    }
    // A gap the engine reports travels as it is.
    harness.scanner->readingFailures.clear();
    harness.scanner->wifiNetworks.clear();
    harness.scanner->wifiUnread = PrivacyReadGap{PrivacyReadProblem::noDevice, "/usr/sbin/networksetup", {}};
    model.scanProtection();
    harness.waitIdle();
    EXPECT_EQ(model.protectionPrivacyReport()->wifiUnread, harness.scanner->wifiUnread);
}

// A count in the thousands reads grouped, as every other count does, while asking and when done.
TEST_F(PrivacyActionTest, CountsInTheThousandsAreGrouped) {
    std::vector<RecentItemEntry> recents;
    std::vector<WiFiPrivacyEntry> networks;
    for (std::uint32_t i = 0; i < 1234; ++i) {
        recents.push_back(actionRecent(i, "f" + std::to_string(i) + ".pdf"));
        networks.push_back({"Rete " + std::to_string(i), "en0"});
    }
    const struct {
        const char* name;
        std::function<void()> act;
        const char* asking;
        const char* done;
        const char* english;  // the record read later in English
    } cases[] = {
        {"recent items", [&] { model.removeRecentItems(recents); }, "Rimuovo 1.234 collegamenti dagli Elementi recenti…",
         "Rimossi 1.234 collegamenti dagli Elementi recenti. Gli originali sono rimasti al loro posto.",
         "Removed 1,234 links from Recent Items. The originals stayed where they were."},
        {"Wi-Fi networks", [&] { model.forgetWiFiNetworks(networks); }, "Dimentico 1.234 reti selezionate…",
         // The tests run on the host: its words, not macOS's.
         "1.234 reti rimosse dalle connessioni salvate.", "1,234 networks removed from the saved connections."},
    };
    harness.scanner->changeResult = 1234;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(model.statusMessage(), c.asking);
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), c.done);
        ASSERT_FALSE(model.activities().empty());
        EXPECT_EQ(model.activities().front().detail, c.done);
        EXPECT_EQ(model.activities().front().detailIn("en"), c.english);
    }
}

}  // namespace
}  // namespace corvane
