/*
 * Checks the removal guidance chosen for each cleanup category, each kind of app leftover and each
 * single row, and the explanation the selection policy gives a row. The guidance keys are Italian
 * texts themselves, so expectations compare them to literals, some held as shared constants below.
 * Row state, path rules for system caches with and without a mapped Mac root, and the orphan flag
 * for leftovers are traced through case tables, where SCOPED_TRACE or a streamed name tells which
 * case failed. The last test collects every key the guidance can produce and requires an English
 * translation for each.
 */
#include <gtest/gtest.h>

#include <set>

#include "Corvane/Scanner/RemovalGuidance.h"
#include "Corvane/Shared/L10n.h"
#include "Presentation/PresentationFixtures.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace removalGuidanceTests {

using Level = RemovalGuidance::Level;
using testing::readOnly;
using testing::row;
using testing::withState;

// Advice for a read-only row given no note of its own, and the selection explanation for any
// read-only row, whether or not it has a note.
const std::string kAnalysisOnly = "Questo elemento è disponibile solo per l’analisi. Corvane non lo rimuove.";
// Advice and explanation for a row whose measurement is partial or unavailable.
const std::string kIncomplete = "L’analisi è incompleta. Ripeti la scansione prima di decidere.";
const std::string kManualChoice =
    "Questo elemento richiede una scelta manuale. Valuta le conseguenze della rimozione prima di selezionarlo.";
// Explanation for a complete cache row that has a cache root path; an incomplete measurement takes
// precedence over it.
const std::string kContainerCache =
    "Questa cache richiede una scelta manuale perché si trova in un container o nella cartella temporanea "
    "dell’utente. Il contenuto è generalmente ricreabile, ma la rimozione può richiedere nuove analisi o download.";
// Explanation for complete, removable caches, logs and diagnostics rows without a cache root.
const std::string kPreselected =
    "Corvane preseleziona questo tipo di elemento dopo una scansione completa. Puoi deselezionarlo prima della "
    "conferma.";
// This description and the impact below go to every system-cache row that matches no path rule;
// the advice goes to every system-cache row, matched or not.
const std::string kSystemCacheDescription = "Cache usate da macOS e dai servizi condivisi del Mac.";
const std::string kSystemCacheImpact =
    "macOS può ricrearle. Icone, voci e altri contenuti possono richiedere tempo o nuovi download.";
const std::string kSystemCacheAdvice =
    "Se il Mac funziona bene e hai spazio, meglio lasciarle. Rimuovile solo per un’esigenza precisa.";
// Replaces the owner's advice for orphaned cache and log leftovers only.
const std::string kOrphanAdvice =
    "L’assenza dall’elenco delle app non prova che questi file siano inutilizzati. Verifica l’app di origine.";

// Only the presence of a cache root matters to the cases here; the path value itself is never
// compared.
CleanupItem withCacheRoot(CleanupItem item) {
    item.cacheRootPath = "/Users/u/Library/Containers/x/Data/Library/Caches";
    return item;
}

// One expected level per category; the size check against kAllCleanupCategories makes a newly
// added category fail here until it gets its own case.
TEST(RemovalGuidanceTest, CategoryLevels) {
    const std::vector<std::pair<CleanupCategory, Level>> cases = {
        {CleanupCategory::caches, Level::disposable},       {CleanupCategory::systemCaches, Level::review},
        {CleanupCategory::logs, Level::disposable},         {CleanupCategory::systemLogs, Level::review},
        {CleanupCategory::languageFiles, Level::review},    {CleanupCategory::trash, Level::review},
        {CleanupCategory::installers, Level::review},       {CleanupCategory::developer, Level::review},
        {CleanupCategory::aiClutter, Level::review},        {CleanupCategory::universalBinaries, Level::review},
        {CleanupCategory::diagnostics, Level::disposable},
    };
    ASSERT_EQ(cases.size(), kAllCleanupCategories.size());
    for (const auto& [category, level] : cases) {
        // Passing false asks for the plain guidance; the next test shows that only developer
        // answers differently to true.
        EXPECT_EQ(RemovalGuidance::forCategory(category, false).level, level) << toString(category);
    }
}

TEST(RemovalGuidanceTest, SharedTextsAndTheSimulatorRuntime) {
    const auto logs = RemovalGuidance::forCategory(CleanupCategory::logs, false);
    EXPECT_EQ(logs.descriptionKey, "Registri di attività e rapporti di errore, utili per diagnosticare problemi.");
    const auto systemLogs = RemovalGuidance::forCategory(CleanupCategory::systemLogs, false);
    // System logs share all three texts with logs and differ from them in level only.
    EXPECT_EQ(systemLogs, (RemovalGuidance{Level::review, logs.descriptionKey, logs.impactKey, logs.adviceKey}));
    // Diagnostics equals logs in level and in every text.
    EXPECT_EQ(RemovalGuidance::forCategory(CleanupCategory::diagnostics, false), logs);
    const auto ai = RemovalGuidance::forCategory(CleanupCategory::aiClutter, false);
    // AI clutter borrows the logs advice but keeps a description of its own.
    EXPECT_EQ(ai.adviceKey, logs.adviceKey);
    EXPECT_NE(ai.descriptionKey, logs.descriptionKey);

    const auto developer = RemovalGuidance::forCategory(CleanupCategory::developer, false);
    const auto runtime = RemovalGuidance::forCategory(CleanupCategory::developer, true);
    EXPECT_EQ(developer.impactKey,
              "Xcode potrebbe dover ricompilare i progetti o scaricare di nuovo i file di supporto.");
    EXPECT_EQ(runtime.impactKey, "Il runtime verrà disinstallato definitivamente. Per simulare questa versione dovrai "
                                 "reinstallarlo da Xcode.");
    EXPECT_EQ(runtime.descriptionKey, developer.descriptionKey);
    EXPECT_EQ(runtime.adviceKey, developer.adviceKey);
    // Every category except developer must ignore the runtime flag.
    for (const CleanupCategory category : kAllCleanupCategories) {
        if (category == CleanupCategory::developer) continue;
        EXPECT_EQ(RemovalGuidance::forCategory(category, true), RemovalGuidance::forCategory(category, false))
            << toString(category);
    }

    // A .simruntime path under the simulator volumes makes the row a simulator runtime, and
    // cleanup of that row yields the runtime guidance with no flag passed.
    CleanupItem simulator = row("/Library/Developer/CoreSimulator/Volumes/iOS/x.simruntime", 5, CleanupCategory::developer);
    ASSERT_TRUE(simulator.isSimulatorRuntime());
    EXPECT_EQ(RemovalGuidance::cleanup(simulator), runtime);
}

TEST(RemovalGuidanceTest, SystemCachesByPath) {
    struct Case {
        std::string path;
        std::string description;
        std::string impact;
    };
    // Exact paths get their own texts, and one folder's rule covers its descendants at any depth.
    // That folder itself, a sibling whose name merely begins with the same name (SiriTTSExtra/x),
    // a child of an exact-match path and any other path all fall back to the generic pair.
    const std::vector<Case> cases = {
        {"/Library/Caches/com.apple.iconservices.store", "Cache delle icone mostrate da macOS per file e applicazioni.",
         "Le icone potrebbero caricarsi più lentamente mentre macOS ricostruisce la cache."},
        {"/System/Library/Caches/com.apple.coresymbolicationd",
         "Informazioni usate da macOS per interpretare i nomi delle funzioni nei rapporti di crash.", kSystemCacheImpact},
        {"/Library/Caches/com.microsoft.autoupdate.helper",
         "Cache dell’assistente di aggiornamento delle applicazioni Microsoft.",
         "L’assistente potrebbe dover scaricare nuovamente i contenuti. Attendi la fine degli aggiornamenti in corso."},
        {"/Library/Caches/SiriTTS/voice", "Risorse temporanee usate dalla sintesi vocale di Siri.",
         "Le funzioni vocali potrebbero richiedere tempo o nuovi download per tornare disponibili."},
        {"/Library/Caches/SiriTTS/a/b", "Risorse temporanee usate dalla sintesi vocale di Siri.",
         "Le funzioni vocali potrebbero richiedere tempo o nuovi download per tornare disponibili."},
        {"/Library/Caches/SiriTTS", kSystemCacheDescription, kSystemCacheImpact},
        {"/Library/Caches/SiriTTSExtra/x", kSystemCacheDescription, kSystemCacheImpact},
        {"/Library/Caches/com.apple.iconservices.store/sub", kSystemCacheDescription, kSystemCacheImpact},
        {"/Library/Caches/other", kSystemCacheDescription, kSystemCacheImpact},
    };
    // Runs every case with the same prefix prepended, so the rules can be checked on plain paths
    // and on paths mapped into a Mac root alike.
    const auto check = [&](const std::string& prefix) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            const auto guidance = RemovalGuidance::cleanup(row(prefix + c.path, 1, CleanupCategory::systemCaches));
            EXPECT_EQ(guidance, (RemovalGuidance{Level::review, c.description, c.impact, kSystemCacheAdvice}));
        }
    };
    check("");

    // Inside a Mac root the rows carry mapped paths, and only those match.
    testing::TempDir mac;
    // The Mac root stays mapped to the temporary directory until root goes out of scope at the end
    // of the test.
    testing::ScopedMacRoot root(mac.path());
    check(mac.path());
    // With the root mapped, the bare path no longer matches its rule and gets the generic
    // description.
    EXPECT_EQ(RemovalGuidance::cleanup(row("/Library/Caches/SiriTTS/voice", 1, CleanupCategory::systemCaches)).descriptionKey,
              kSystemCacheDescription);

    // Path rules apply to system-cache rows only.
    EXPECT_EQ(RemovalGuidance::cleanup(row(mac / "Library/Caches/SiriTTS/voice", 1, CleanupCategory::caches)),
              RemovalGuidance::forCategory(CleanupCategory::caches, false));
}

// Row state may lower a category's level and replace its advice, but never its description or
// impact; each case checks those against the category's own guidance.
TEST(RemovalGuidanceTest, RowStateOnlyMakesItMoreCautious) {
    struct Case {
        const char* name;
        CleanupItem item;
        Level level;
        std::string advice;
    };
    const auto caches = RemovalGuidance::forCategory(CleanupCategory::caches, false);
    // Being read-only outranks an incomplete measurement, so the partial read-only row still gets
    // keep and the analysis-only advice. A note passed to readOnly becomes the advice. A complete
    // removable trash row keeps its category's review level and advice.
    const std::vector<Case> cases = {
        {"a removable complete cache keeps its category", row("/c/a", 1), Level::disposable, caches.adviceKey},
        {"analysis only, no note", readOnly(row("/c/a", 1)), Level::keep, kAnalysisOnly},
        {"analysis only, with its note", readOnly(row("/c/a", 1), "Nota"), Level::keep, "Nota"},
        {"analysis only wins over an incomplete measurement",
         withState(readOnly(row("/c/a", 1)), DiskMeasurementState::partial), Level::keep, kAnalysisOnly},
        {"a partial measurement", withState(row("/c/a", 1), DiskMeasurementState::partial), Level::review, kIncomplete},
        {"an unavailable measurement", withState(row("/c/a", 0), DiskMeasurementState::unavailable), Level::review,
         kIncomplete},
        {"a trash row", row("/t/a", 1, CleanupCategory::trash), Level::review,
         "Controlla che non ci siano documenti da recuperare prima di svuotarlo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto guidance = RemovalGuidance::cleanup(c.item);
        const auto base = RemovalGuidance::forCategory(c.item.category, false);
        EXPECT_EQ(guidance.level, c.level);
        EXPECT_EQ(guidance.adviceKey, c.advice);
        EXPECT_EQ(guidance.descriptionKey, base.descriptionKey);
        EXPECT_EQ(guidance.impactKey, base.impactKey);
    }
}

// Each leftover kind has one level when its owning app is known (false) and one when orphaned
// (true). Only cache and logs move, from disposable to review; the kinds at keep or review stay
// where they are.
TEST(RemovalGuidanceTest, Leftovers) {
    struct Case {
        AppResidualKind kind;
        Level owned;
        Level orphan;
    };
    const std::vector<Case> cases = {
        {AppResidualKind::applicationSupport, Level::keep, Level::keep},
        {AppResidualKind::cache, Level::disposable, Level::review},
        {AppResidualKind::preferences, Level::review, Level::review},
        {AppResidualKind::logs, Level::disposable, Level::review},
        {AppResidualKind::savedState, Level::review, Level::review},
        {AppResidualKind::httpStorage, Level::review, Level::review},
        {AppResidualKind::webKit, Level::review, Level::review},
        {AppResidualKind::cookies, Level::review, Level::review},
        {AppResidualKind::container, Level::keep, Level::keep},
        {AppResidualKind::launchAgent, Level::keep, Level::keep},
        {AppResidualKind::unknown, Level::keep, Level::keep},
    };
    // Fails when a leftover kind is added without a case.
    ASSERT_EQ(cases.size(), kAllAppResidualKinds.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.kind)));
        const auto owned = RemovalGuidance::residual(c.kind, false);
        const auto orphan = RemovalGuidance::residual(c.kind, true);
        EXPECT_EQ(owned.level, c.owned);
        EXPECT_EQ(orphan.level, c.orphan);
        EXPECT_EQ(orphan.descriptionKey, owned.descriptionKey);
        EXPECT_EQ(orphan.impactKey, owned.impactKey);
        // Orphan guidance always keeps the owner's description and impact; only cache and logs
        // swap their advice for kOrphanAdvice.
        const bool changesForOrphans = c.kind == AppResidualKind::cache || c.kind == AppResidualKind::logs;
        EXPECT_EQ(orphan.adviceKey, changesForOrphans ? kOrphanAdvice : owned.adviceKey);
    }
    // Caches and logs left behind read like the cleanup categories of the same name.
    EXPECT_EQ(RemovalGuidance::residual(AppResidualKind::cache, false),
              RemovalGuidance::forCategory(CleanupCategory::caches, false));
    EXPECT_EQ(RemovalGuidance::residual(AppResidualKind::logs, false),
              RemovalGuidance::forCategory(CleanupCategory::logs, false));
    // Containers read exactly like application support, and cookies exactly like web storage,
    // texts included.
    EXPECT_EQ(RemovalGuidance::residual(AppResidualKind::container, false),
              RemovalGuidance::residual(AppResidualKind::applicationSupport, false));
    EXPECT_EQ(RemovalGuidance::residual(AppResidualKind::cookies, false),
              RemovalGuidance::residual(AppResidualKind::webKit, false));
}

TEST(CleanupSelectionPolicyTest, Explanations) {
    struct Case {
        const char* name;
        CleanupItem item;
        std::string expected;
    };
    // The cases trace the order of precedence: read-only first, then an incomplete measurement,
    // then a cache root, then the category. A cache root turns a cache row into the container text
    // but a logs row into manual choice. Caches, logs and diagnostics otherwise get the
    // preselected text, and every other category gets manual choice, trash included.
    const std::vector<Case> cases = {
        {"analysis only", readOnly(row("/c/a", 1), "Nota"), kAnalysisOnly},
        {"incomplete", withState(row("/c/a", 1), DiskMeasurementState::partial), kIncomplete},
        {"a complete removable cache", row("/c/a", 1), kPreselected},
        {"a cache in a container", withCacheRoot(row("/c/a", 1)), kContainerCache},
        {"an incomplete cache in a container",
         withState(withCacheRoot(row("/c/a", 1)), DiskMeasurementState::unavailable), kIncomplete},
        {"user logs", row("/l/a", 1, CleanupCategory::logs), kPreselected},
        {"diagnostics", row("/l/a", 1, CleanupCategory::diagnostics), kPreselected},
        {"logs with a cache root", withCacheRoot(row("/l/a", 1, CleanupCategory::logs)), kManualChoice},
        {"a removable complete trash row", row("/t/a", 1, CleanupCategory::trash), kManualChoice},
        {"system caches", row("/Library/Caches/x", 1, CleanupCategory::systemCaches), kManualChoice},
        {"system logs", row("/Library/Logs/x", 1, CleanupCategory::systemLogs), kManualChoice},
        {"language files", row("/A.app/fr.lproj", 1, CleanupCategory::languageFiles), kManualChoice},
        {"developer", row("/d/x", 1, CleanupCategory::developer), kManualChoice},
        {"universal binaries", row("/A.app", 1, CleanupCategory::universalBinaries), kManualChoice},
        {"AI clutter", row("/ai/x", 1, CleanupCategory::aiClutter), kManualChoice},
        {"installers", row("/i/x.dmg", 1, CleanupCategory::installers), kManualChoice},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanupSelectionPolicy::explanationKey(c.item), c.expected) << c.name;
}

// Every text the guidance can produce reaches English readers translated.
TEST(RemovalGuidanceTest, EveryTextHasAnEnglishTranslation) {
    // A set, so a text shared by several guidances is checked once.
    std::set<std::string> keys;
    const auto add = [&](const RemovalGuidance& guidance) {
        keys.insert(guidance.descriptionKey);
        keys.insert(guidance.impactKey);
        keys.insert(guidance.adviceKey);
    };
    for (const CleanupCategory category : kAllCleanupCategories) {
        add(RemovalGuidance::forCategory(category, false));
        add(RemovalGuidance::forCategory(category, true));
    }
    for (const AppResidualKind kind : kAllAppResidualKinds) {
        add(RemovalGuidance::residual(kind, false));
        add(RemovalGuidance::residual(kind, true));
    }
    // One path per system-cache path rule, so each rule's own texts are collected.
    for (const char* path : {"/Library/Caches/com.apple.iconservices.store", "/System/Library/Caches/com.apple.coresymbolicationd",
                             "/Library/Caches/com.microsoft.autoupdate.helper", "/Library/Caches/SiriTTS/x"}) {
        add(RemovalGuidance::cleanup(row(path, 1, CleanupCategory::systemCaches)));
    }
    // Row-state advice that forCategory and residual never return.
    add(RemovalGuidance::cleanup(readOnly(row("/c/a", 1))));
    add(RemovalGuidance::cleanup(withState(row("/c/a", 1), DiskMeasurementState::partial)));
    // Rows that reach the preselected, container and manual-choice explanations; the analysis-only
    // and incomplete explanations are the advice texts already added.
    for (const CleanupItem& item : {row("/c/a", 1), withCacheRoot(row("/c/a", 1)), row("/t/a", 1, CleanupCategory::trash)}) {
        keys.insert(CleanupSelectionPolicy::explanationKey(item));
    }
    // A key that tr returns unchanged counts here as untranslated.
    for (const std::string& key : keys) EXPECT_NE(L10n::tr(key, "en"), key) << key;
}

}  // namespace removalGuidanceTests
}  // namespace
}  // namespace corvane
