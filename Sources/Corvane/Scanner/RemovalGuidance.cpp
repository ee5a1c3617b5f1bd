// Removal advice from fixed tables. A row's advice starts from its category (system caches from
// their path), and the row's own state can only make it more cautious: an analysis-only row is
// `keep`, an incompletely measured one `review`; description and impact never change.
#include "Corvane/Scanner/RemovalGuidance.h"

#include <string_view>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/PathText.h"

namespace corvane {

namespace {

using Level = RemovalGuidance::Level;

// Copies the three views into owned strings, so the result never refers to the static texts. Every
// advice in this file is built here.
RemovalGuidance make(Level level, std::string_view description, std::string_view impact, std::string_view advice) {
    return {level, std::string(description), std::string(impact), std::string(advice)};
}

// These texts are both the Italian wording and the localisation keys. Any edit changes the key
// that L10n::tr receives.
constexpr std::string_view kCachesDescription =
    "File temporanei usati dalle app per caricare più velocemente i contenuti.";
constexpr std::string_view kCachesImpact =
    "Le cache possono essere ricreate o scaricate di nuovo. Il primo avvio può essere più lento.";
constexpr std::string_view kCachesAdvice =
    "Chiudi l’app prima della pulizia. Conserva la cache se ti serve lavorare offline.";

// Also the fallback for unknown categories and the base texts for system-cache paths that
// systemCache does not single out.
constexpr std::string_view kSystemCachesDescription = "Cache usate da macOS e dai servizi condivisi del Mac.";
constexpr std::string_view kSystemCachesImpact =
    "macOS può ricrearle. Icone, voci e altri contenuti possono richiedere tempo o nuovi download.";
constexpr std::string_view kSystemCachesAdvice =
    "Se il Mac funziona bene e hai spazio, meglio lasciarle. Rimuovile solo per un’esigenza precisa.";

// Shared by logs, diagnostics and systemLogs, by the logs residuals, and (advice only) by
// aiClutter.
constexpr std::string_view kLogsDescription =
    "Registri di attività e rapporti di errore, utili per diagnosticare problemi.";
constexpr std::string_view kLogsImpact =
    "Perdi i registri selezionati. I nuovi eventi produrranno nuovi log, senza ricreare quelli eliminati.";
constexpr std::string_view kLogsAdvice =
    "Conservali se stai risolvendo un problema o devi inviarli all’assistenza.";

// Used both by cleanup and by explanationKey, so an analysis-only row shows the same sentence as
// advice and as selection explanation.
constexpr std::string_view kAnalysisOnly = "Questo elemento è disponibile solo per l’analisi. Corvane non lo rimuove.";
constexpr std::string_view kIncompleteAnalysis = "L’analisi è incompleta. Ripeti la scansione prima di decidere.";
// Replaces the advice only for orphaned cache and log residuals.
constexpr std::string_view kOrphanAdvice =
    "L’assenza dall’elenco delle app non prova che questi file siano inutilizzati. Verifica l’app di origine.";

// Chosen only for a removable, completely measured caches row that has a cacheRootPath.
constexpr std::string_view kContainerCacheExplanation =
    "Questa cache richiede una scelta manuale perché si trova in un container o nella cartella temporanea "
    "dell’utente. Il contenuto è generalmente ricreabile, ma la rimozione può richiedere nuove analisi o download.";
constexpr std::string_view kManualChoiceExplanation =
    "Questo elemento richiede una scelta manuale. Valuta le conseguenze della rimozione prima di selezionarlo.";
constexpr std::string_view kPreselectedExplanation =
    "Corvane preseleziona questo tipo di elemento dopo una scansione completa. Puoi deselezionarlo prima della "
    "conferma.";

}  // namespace

// Only caches, logs and diagnostics are disposable; every other listed category is review.
// systemLogs shares the logs texts at review level. Example: forCategory(developer, true) returns
// review with the simulator-runtime impact, and with false the rebuild impact. No category gives
// keep.
RemovalGuidance RemovalGuidance::forCategory(CleanupCategory category, bool isSimulatorRuntime) {
    switch (category) {
        case CleanupCategory::caches:
            return make(Level::disposable, kCachesDescription, kCachesImpact, kCachesAdvice);
        case CleanupCategory::systemCaches:
            return make(Level::review, kSystemCachesDescription, kSystemCachesImpact, kSystemCachesAdvice);
        case CleanupCategory::logs:
        case CleanupCategory::diagnostics:
            return make(Level::disposable, kLogsDescription, kLogsImpact, kLogsAdvice);
        case CleanupCategory::systemLogs:
            return make(Level::review, kLogsDescription, kLogsImpact, kLogsAdvice);
        case CleanupCategory::languageFiles:
            return make(Level::review, "Traduzioni incluse nelle applicazioni.",
                        "Le lingue selezionate non saranno disponibili nell’app. Per ripristinarle potrebbe servire "
                        "reinstallare l’app.",
                        "Rimuovi solo lingue che non usi. Chiudi le app interessate prima di procedere.");
        case CleanupCategory::trash:
            return make(Level::review, "File che hai già spostato nel Cestino.",
                        "L’eliminazione è definitiva: non potrai più usare Ripristina dal Cestino.",
                        "Controlla che non ci siano documenti da recuperare prima di svuotarlo.");
        case CleanupCategory::installers:
            return make(Level::review, "Pacchetti e immagini disco usati per installare applicazioni.",
                        "L’app già installata resta disponibile. Per reinstallarla potresti dover scaricare di nuovo "
                        "l’installer.",
                        "Conservali se ti serve una versione specifica o un’installazione offline.");
        case CleanupCategory::developer:
            return make(Level::review, "Dati di compilazione, supporto dispositivi o runtime usati da Xcode.",
                        isSimulatorRuntime
                            ? "Il runtime verrà disinstallato definitivamente. Per simulare questa versione dovrai "
                              "reinstallarlo da Xcode."
                            : "Xcode potrebbe dover ricompilare i progetti o scaricare di nuovo i file di supporto.",
                        "Conserva ciò che usi per i progetti attivi e per testare dispositivi o simulatori.");
        case CleanupCategory::aiClutter:
            return make(Level::review, "Cache, log e temporanei degli strumenti IA; modelli e dataset restano intatti.",
                        "Le cache possono richiedere nuovi download. I log eliminati non vengono ricreati.",
                        kLogsAdvice);
        case CleanupCategory::universalBinaries:
            return make(Level::review, "Codice dell’app destinato ad architetture diverse da quella del Mac.",
                        "L’app modificata potrebbe non funzionare su Mac con un’altra architettura.",
                        "Conserva il bundle originale se devi trasferire l’app su un altro Mac.");
    }
    // Each case returns, so this line runs only for a value outside the listed enumerators. It
    // falls back to the system-cache texts at review.
    return make(Level::review, kSystemCachesDescription, kSystemCachesImpact, kSystemCachesAdvice);
}

// `orphan` matters only for cache and logs, where it turns disposable into review and swaps in
// kOrphanAdvice. Application support, containers and launch agents are always keep.
RemovalGuidance RemovalGuidance::residual(AppResidualKind kind, bool orphan) {
    switch (kind) {
        case AppResidualKind::applicationSupport:
        case AppResidualKind::container:
            return make(Level::keep, "Dati dell’app che possono includere documenti, database, profili e impostazioni.",
                        "Puoi perdere dati personali o configurazioni che non vengono ricreati reinstallando l’app.",
                        "Conservali se pensi di riutilizzare l’app. Rimuovili solo dopo aver verificato o salvato i "
                        "dati.");
        case AppResidualKind::cache:
            return orphan ? make(Level::review, kCachesDescription, kCachesImpact, kOrphanAdvice)
                          : make(Level::disposable, kCachesDescription, kCachesImpact, kCachesAdvice);
        case AppResidualKind::logs:
            return orphan ? make(Level::review, kLogsDescription, kLogsImpact, kOrphanAdvice)
                          : make(Level::disposable, kLogsDescription, kLogsImpact, kLogsAdvice);
        case AppResidualKind::preferences:
            return make(Level::review, "Preferenze e impostazioni salvate dall’app.",
                        "L’app potrebbe ripartire con le impostazioni predefinite.",
                        "Conservale se vuoi ritrovare la configurazione dopo una reinstallazione.");
        case AppResidualKind::savedState:
            return make(Level::review, "Stato delle finestre e della sessione precedente dell’app.",
                        "L’app potrebbe non riaprire le finestre e la sessione precedenti.",
                        "Chiudi l’app e salva il lavoro prima di rimuovere lo stato salvato.");
        case AppResidualKind::httpStorage:
        case AppResidualKind::webKit:
        case AppResidualKind::cookies:
            return make(Level::review, "Dati web dell’app: possono includere sessioni, cookie e contenuti offline.",
                        "Potresti dover accedere di nuovo e perdere dati web conservati solo sul Mac.",
                        "Conservali se ti servono accessi salvati o contenuti offline.");
        case AppResidualKind::launchAgent:
            return make(Level::keep, "Configurazione di un servizio che si avvia con l’utente.",
                        "La rimozione può interrompere funzioni in background o aggiornamenti dell’app.",
                        "Verifica il servizio e le altre app che lo usano. Preferisci il programma di "
                        "disinstallazione del produttore.");
        case AppResidualKind::unknown:
            break;
    }
    // Reached for unknown and for any value outside the enumerators. Unclassified content is keep.
    return make(Level::keep, "Il contenuto di questo elemento non è stato classificato.",
                "Corvane non può determinare quali dati o funzioni perderesti.",
                "Apri il percorso nel Finder e verifica il contenuto prima di rimuoverlo.");
}

// Each mapped literal passes through standardizedPath, but `path` does not, so it must already be
// in that form for an exact match. The first match wins. The level is always review and the advice
// always kSystemCachesAdvice. coresymbolicationd changes only the description and keeps the
// generic impact.
RemovalGuidance RemovalGuidance::systemCache(const std::string& path) {
    const MacRoot root = MacRoot::current();
    const auto is = [&](std::string_view macPath) { return path == standardizedPath(root.path(macPath)); };
    std::string_view description = kSystemCachesDescription;
    std::string_view impact = kSystemCachesImpact;
    if (is("/Library/Caches/com.apple.iconservices.store")) {
        description = "Cache delle icone mostrate da macOS per file e applicazioni.";
        impact = "Le icone potrebbero caricarsi più lentamente mentre macOS ricostruisce la cache.";
    } else if (is("/System/Library/Caches/com.apple.coresymbolicationd")) {
        description = "Informazioni usate da macOS per interpretare i nomi delle funzioni nei rapporti di crash.";
    } else if (is("/Library/Caches/com.microsoft.autoupdate.helper")) {
        description = "Cache dell’assistente di aggiornamento delle applicazioni Microsoft.";
        impact = "L’assistente potrebbe dover scaricare nuovamente i contenuti. Attendi la fine degli aggiornamenti "
                 "in corso.";
    } else if (const std::string siri = SiriTTSCacheCleanupPolicy::root() + "/"; path.starts_with(siri)) {
        description = "Risorse temporanee usate dalla sintesi vocale di Siri.";
        impact = "Le funzioni vocali potrebbero richiedere tempo o nuovi download per tornare disponibili.";
    }
    return make(Level::review, description, impact, kSystemCachesAdvice);
}

// The base advice comes from the path for systemCaches and from the category otherwise. Only level
// and advice are then overridden. Example: a removable caches row measured partial becomes review
// with kIncompleteAnalysis, keeping the cache description and impact.
RemovalGuidance RemovalGuidance::cleanup(const CleanupItem& item) {
    RemovalGuidance guidance = item.category == CleanupCategory::systemCaches
                                   ? systemCache(item.path)
                                   : forCategory(item.category, item.isSimulatorRuntime());
    // An analysis-only row takes precedence over the measurement check, so an unremovable partial
    // row is keep, not review.
    if (!item.isRemovable) {
        guidance.level = Level::keep;
        // The row's own removalNoteKey, when present, replaces the analysis-only sentence; the
        // level is keep either way.
        guidance.adviceKey = item.removalNoteKey ? *item.removalNoteKey : std::string(kAnalysisOnly);
    } else if (item.measurementState != DiskMeasurementState::complete) {
        guidance.level = Level::review;
        guidance.adviceKey = std::string(kIncompleteAnalysis);
    }
    return guidance;
}

// Applies the same two overrides as cleanup, in the same order, before looking at the category.
std::string CleanupSelectionPolicy::explanationKey(const CleanupItem& item) {
    if (!item.isRemovable) return std::string(kAnalysisOnly);
    if (item.measurementState != DiskMeasurementState::complete) return std::string(kIncompleteAnalysis);
    // A cacheRootPath rules out preselection for caches (with the container sentence), logs and
    // diagnostics.
    const bool hasCacheRoot = item.cacheRootPath.has_value();
    switch (item.category) {
        case CleanupCategory::caches:
            if (hasCacheRoot) return std::string(kContainerCacheExplanation);
            break;
        case CleanupCategory::logs:
        case CleanupCategory::diagnostics:
            if (hasCacheRoot) return std::string(kManualChoiceExplanation);
            break;
        // Every other category, systemCaches included, is explained as a manual choice.
        default:
            return std::string(kManualChoiceExplanation);
    }
    // Only caches, logs and diagnostics without a cache root reach here. With the current tables
    // they rate disposable and give kPreselectedExplanation; the manual branch applies only if
    // cleanup rates them otherwise.
    return RemovalGuidance::cleanup(item).level == RemovalGuidance::Level::disposable
               ? std::string(kPreselectedExplanation)
               : std::string(kManualChoiceExplanation);
}

}  // namespace corvane
