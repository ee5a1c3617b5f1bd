// What the window says after a partial reading on a Linux host, in either language: the banners
// of the overview analysis, the applications reading and the integrity check are worded whole in
// the window's language (no sentence begins in Italian in the English window, or the other way
// round), and their headlines never call a partial reading complete; the overview's record
// written in Italian reads in English; and a reading that found no application says it was
// read, never that it waits to be.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsPresenter.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Overview/OverviewPresenter.h"
#include "Overview/HeldEngines.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace nothingWhereNothingWasReadBannerTests {

using testing::HeldEngines;
using testing::ModelHarness;
using testing::ScopedLanguage;

// The texts take their Linux host wording for the scope.
class ScopedHostWording {
public:
    ScopedHostWording() { L10n::setHostWording(true); }
    ~ScopedHostWording() { L10n::setHostWording(MacRoot::current().isHost()); }
};

// The model on engines that answer at once, every reading of them partial: the inventory (two
// applications or none), the cleanup scan (paths not accessible) and the browser caches.
struct PartialHost : ModelHarness {
    std::shared_ptr<HeldEngines> engines = std::make_shared<HeldEngines>();

    explicit PartialHost(bool noApplications = false) {
        engines->fillWithResults();
        engines->holds = false;
        engines->inventory.isPartial = true;
        if (noApplications) engines->inventory.applications.clear();
        engines->cleanup.inaccessiblePaths = 2;
        engines->browserCachesUnread = {{"/h/Library/Caches/Browser", EACCES}};
        scannerCalls = engines;
        engines->bind(operations);
        make();
    }
};

// The banner as the window shows it: the outcome's title, then the message, each looked up.
std::string shownBanner(const AppModel& model) {
    const std::string title = L10n::tr(ui::StatusBeaconRules::titleKey(model.statusOutcome().value_or(StatusOutcome::notice)));
    return title + " — " + L10n::tr(model.statusMessage().value_or(""));
}

// Words of the other language in `text`, whole words, ignoring case.
std::vector<std::string> foreignWords(const std::string& text, const std::vector<std::string>& words) {
    std::vector<std::string> found;
    for (const std::string& word : words) {
        const std::regex whole("(^|[^[:alpha:]])" + word + "($|[^[:alpha:]])", std::regex::icase);
        if (std::regex_search(text, whole)) found.push_back(word);
    }
    return found;
}

// Words that only the Italian texts of these banners use, and only the English ones.
const std::vector<std::string> kItalianWords = {
    "analisi", "completata", "parziale", "applicazioni", "trovate", "elementi", "elenco", "posizioni", "lette",
    "controllo", "completato", "verificare", "installate", "aree", "pulizia", "conclusa", "alcune", "parte"};
const std::vector<std::string> kEnglishWords = {
    "analysis", "complete", "completed", "partial", "partly", "done", "applications", "found", "items", "list",
    "locations", "check", "read", "installed", "areas", "cleanup", "some"};
// Words that call a reading whole, in either language.
const std::vector<std::string> kWholeWords = {"completa", "completata", "completato", "complete", "completed"};

struct Road {
    const char* name;
    void (*run)(AppModel& model);
    bool noApplications;
};
const Road kRoads[] = {
    {"overview analysis", [](AppModel& model) { model.runOverview(); }, false},
    {"applications reading", [](AppModel& model) { model.loadApplications(); }, false},
    {"applications reading that found none", [](AppModel& model) { model.loadApplications(); }, true},
    {"integrity check", [](AppModel& model) { model.scanProtection(); }, false},
};

TEST(NothingWhereNothingWasRead, PartialBannersOnAHostAreWordedWholeInTheWindowsLanguage) {
    const ScopedHostWording host;
    for (const char* language : {"en", "it"}) {
        for (const Road& road : kRoads) {
            SCOPED_TRACE(std::string(language) + ": " + road.name);
            const ScopedLanguage scoped(language);
            PartialHost harness(road.noApplications);
            road.run(*harness.model);
            harness.waitIdle();
            ASSERT_EQ(harness.model->statusOutcome(), StatusOutcome::partial);
            const std::string shown = shownBanner(*harness.model);
            const bool english = std::string(language) == "en";
            EXPECT_EQ(foreignWords(shown, english ? kItalianWords : kEnglishWords), std::vector<std::string>{}) << shown;
            EXPECT_EQ(foreignWords(shown, kWholeWords), std::vector<std::string>{}) << shown;
            // No bare count over a partial reading: the figure says it is of what was read.
            EXPECT_FALSE(std::regex_search(shown, std::regex("— [0-9]+ (applicazioni|applications) (trovate|found)\\.")))
                << shown;
        }
    }
}

// The overview's record keeps the names of the parts read in part as keys: written while the
// window spoke Italian, it reads in English, stored and read back too.
TEST(NothingWhereNothingWasRead, TheOverviewRecordWrittenInItalianReadsInEnglish) {
    const ScopedHostWording host;
    const ScopedLanguage italian("it");
    PartialHost harness;
    harness.model->runOverview();
    harness.waitIdle();
    ASSERT_FALSE(harness.model->activities().empty());
    const ActivityRecord written = harness.model->activities().front();
    EXPECT_NE(written.detail.find("Lette solo in parte: aree di pulizia, app installate, cache dei browser."),
              std::string::npos)
        << written.detail;
    ActivityRecord stored;
    from_json(nlohmann::json(written), stored);
    for (const ActivityRecord& record : {written, stored}) {
        const std::string english = record.detailIn("en");
        EXPECT_NE(english.find("cleanup areas, installed apps, browser caches"), std::string::npos) << english;
        EXPECT_EQ(foreignWords(english, kItalianWords), std::vector<std::string>{}) << english;
    }
}

// After a reading that found no application, the page and the overview say the list was read
// and is empty (or read in part, and why), never that it waits to be read.
TEST(NothingWhereNothingWasRead, AnEmptyReadingOfTheApplicationsIsShownAsRead) {
    const ScopedHostWording host;
    const ScopedLanguage italian("it");
    for (const bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "read in part" : "read whole");
        PartialHost harness(true);
        harness.engines->inventory.isPartial = partial;
        AppModel& model = *harness.model;
        const ui::ApplicationsIntro before = ui::ApplicationsPresenter::intro(ui::ApplicationsPresenter::modelView(model));
        model.loadApplications();
        harness.waitIdle();
        ASSERT_TRUE(model.applications().empty());

        const ui::ApplicationsModelView view = ui::ApplicationsPresenter::modelView(model);
        const ui::ApplicationsIntro intro = ui::ApplicationsPresenter::intro(view);
        EXPECT_NE(intro, before) << "the page after the reading looks as before it";
        EXPECT_EQ(intro.title, partial ? "Nessuna applicazione trovata nelle posizioni lette" : "Nessuna applicazione trovata");
        EXPECT_EQ(intro.description.find("Elenco parziale") != std::string::npos, partial) << intro.description;
        EXPECT_TRUE(intro.showsButton);
        EXPECT_EQ(ui::ApplicationsPresenter::introButtonTitle(view), "Leggi di nuovo");

        const auto rows = ui::OverviewPresenter::signalRows(ui::OverviewModelView::of(model));
        EXPECT_EQ(rows[1].value, partial ? "0 app, lette in parte" : "0");
    }
}

}  // namespace nothingWhereNothingWasReadBannerTests
}  // namespace
}  // namespace corvane
