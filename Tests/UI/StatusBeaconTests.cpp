#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSignalSpy>

#include <unicode/locid.h>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/StatusBeacon.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace statusBeaconTests {

using State = StatusBeaconState;

struct Case {
    const char* message;
    bool requiresAttention;
    bool isScanStopped;
    State expected;
};

TEST(StatusBeaconRulesTests, ClassifiesMessages) {
    const Case cases[] = {
        // Order of the rules: stopped, then an explicit request, then failure words.
        {"Scansione interrotta. Puoi avviarla di nuovo quando vuoi.", false, true, State::stopped},
        {"Scansione interrotta. Puoi avviarla di nuovo quando vuoi.", false, false, State::attention},
        {"Analisi completata: 12 elementi", true, false, State::attention},
        {"Analisi completata: 12 elementi", true, true, State::stopped},
        {"Analisi completata: 12 elementi", false, false, State::done},
        {"", false, false, State::done},
        // Case and diacritics are folded; words are plain substrings.
        {"ERRORE durante la lettura", false, false, State::attention},
        {"Érrore di rete", false, false, State::attention},
        {"ÍMPÓSSÌBILE leggere la cartella", false, false, State::attention},
        {"Operazione ANNULLATA dall’utente", false, false, State::attention},
        {"Erroreggiando si impara", false, false, State::attention},
        {"The file doesn't exist.", false, false, State::attention},
        {"No such file or directory", false, false, State::attention},
        {"Chiudi prima Safari, poi riprova.", false, false, State::attention},
        {"Request failed with status 500", false, false, State::attention},
        // The model's own failure texts without any of the twelve words.
        {"Helper amministrativo non disponibile: L’operazione ha superato il tempo disponibile…", false, false,
         State::attention},
        {"Il ripristino di alcune app non è completo. Non aprire le app interessate.", false, false, State::attention},
        {"Alcune misure sono parziali o non disponibili.", false, false, State::attention},
        {"Aggiorna l’helper per usare le nuove operazioni di pulizia.", false, false, State::attention},
        {"Lettura dei Cestini parziale. Alcuni elementi non sono accessibili.", false, false, State::attention},
        {"Elenco parziale: alcune posizioni non sono state esaminate completamente.", false, false, State::attention},
        {"Test della connessione interrotto: rete assente", false, false, State::attention},
        {"Corvane non può far uscire Safari.", false, false, State::attention},
        {"Xorg è un processo di sistema: Corvane non può farlo uscire.", false, false, State::attention},
        {"Mail non ha accettato la richiesta di uscita.", false, false, State::attention},
        {"Mail non è disponibile su questo Mac.", false, false, State::attention},
        {"La selezione non è più valida. Ripeti la lettura.", false, false, State::attention},
        // A removal that moved or changed nothing, or left some of what was chosen, in either language.
        {"Nessun elemento spostato nel Cestino. Non più al loro posto, quindi non spostati: a.plist.", false, false,
         State::attention},
        {"2 file duplicati spostati nel Cestino. Non più al loro posto, quindi non spostati: a.jpg.", false, false,
         State::attention},
        {"1 installer spostati nel Cestino. Non spostati nel Cestino perché cambiati dopo l’analisi o non spostabili: a, b.",
         false, false, State::attention},
        {"Nessun elemento rimosso.", false, false, State::attention},
        {"Nessun elemento rimosso: gli elementi scelti non c’erano più.", false, false, State::attention},
        {"Nessuna modifica: gli elementi scelti non c’erano più.", false, false, State::attention},
        {"Nothing was moved to the Trash.", false, false, State::attention},
        {"No items removed.", false, false, State::attention},
        {"Could not move a.jpg to the Trash: Since the scan, a link has taken its place.", false, false, State::attention},
        {"3 elements moved. No longer where they were, so not moved: a.jpg.", false, false, State::attention},
        {"macOS non ha consentito la rimozione di Dropbox. Puoi intervenire da Impostazioni di Sistema.", false, false,
         State::attention},
        {"macOS did not allow removing Dropbox. You can do it in System Settings.", false, false, State::attention},
        // The model's success texts stay successes.
        {"3 elementi sospetti spostati nel Cestino.", false, false, State::done},
        {"Nessun elemento viene spostato durante l’analisi.", false, false, State::done},
        {"Helper amministrativo attivo. Puoi leggere cache e log di sistema.", false, false, State::done},
        {"Misurazione completata. Nessun file è stato modificato.", false, false, State::done},
        {"Operazioni in sospeso risolte. Ripeti l’analisi prima di modificare altre app.", false, false, State::done},
        {"Cestini letti. Nessun elemento è selezionato automaticamente.", false, false, State::done},
        {"Memoria inattiva liberata. macOS continuerà a gestirla automaticamente.", false, false, State::done},
        {"Test completato: 412.3 Mbps in download · 38.1 Mbps in upload.", false, false, State::done},
        {"Nessuna app richiede un ripristino.", false, false, State::done},
        {"Mappa completata: 1 elemento.", false, false, State::done},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusBeaconRules::classify(c.message, c.requiresAttention, c.isScanStopped), c.expected)
            << c.message << " attention=" << c.requiresAttention << " stopped=" << c.isScanStopped;
    }
}

TEST(StatusBeaconRulesTests, FoldingIgnoresTheUsersLocale) {
    // Under a Turkish default locale, locale-sensitive folding would turn "I" into a dotless ı
    // and miss "ERROR" / "IMPOSSIBILE".
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    EXPECT_EQ(StatusBeaconRules::classify("DISK ERROR", false, false), State::attention);
    EXPECT_EQ(StatusBeaconRules::classify("IMPOSSIBILE SPOSTARE", false, false), State::attention);
    EXPECT_EQ(StatusBeaconRules::fold("İSTANBUL Straße ÀÉÎÕÜ"), "istanbul strasse aeiou");
    icu::Locale::setDefault(previous, status);
}

TEST(StatusBeaconRulesTests, StatesMapToTintSymbolAndTitle) {
    const QColor accent = CorvaneTheme::violet();
    EXPECT_EQ(StatusBeaconRules::tint(State::stopped, accent), accent);
    EXPECT_EQ(StatusBeaconRules::tint(State::done, accent), accent);
    EXPECT_EQ(StatusBeaconRules::tint(State::attention, accent), CorvaneTheme::coral());
    EXPECT_STREQ(StatusBeaconRules::symbol(State::stopped), "stop.fill");
    EXPECT_STREQ(StatusBeaconRules::symbol(State::attention), "exclamationmark");
    EXPECT_STREQ(StatusBeaconRules::symbol(State::done), "checkmark");
    EXPECT_STREQ(StatusBeaconRules::titleKey(State::stopped), "Scansione interrotta");
    EXPECT_STREQ(StatusBeaconRules::titleKey(State::attention), "Serve attenzione");
    EXPECT_STREQ(StatusBeaconRules::titleKey(State::done), "Operazione conclusa");
}

TEST(StatusBeaconTests, CutsLongMessagesAfterTheThirdLine) {
    StatusBeacon beacon;
    beacon.resize(480, 100);
    beacon.setMessage(QStringLiteral("Contenuti conservati per il recupero:\n/private/var/db/uno\n/private/var/db/due\n"
                                     "/private/var/db/tre\n/private/var/db/quattro"));
    const QStringList lines = beacon.displayedLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Contenuti conservati per il recupero:"));
    EXPECT_TRUE(lines[2].endsWith(QChar(0x2026))) << lines[2].toStdString();
    const int threeLines = beacon.heightForWidth(480);

    beacon.setMessage(QStringLiteral("Pulizia completata."));
    EXPECT_EQ(beacon.displayedLines(), QStringList{QStringLiteral("Pulizia completata.")});
    EXPECT_GT(threeLines, beacon.heightForWidth(480));
}

TEST(StatusBeaconTests, CloseButtonAsksToDismissAndStateFollowsFields) {
    StatusBeacon beacon;
    beacon.resize(520, 80);
    QSignalSpy dismissed(&beacon, &StatusBeacon::dismissRequested);
    beacon.closeButton()->click();
    EXPECT_EQ(dismissed.count(), 1);

    beacon.setMessage(QStringLiteral("Scansione interrotta. Puoi avviarla di nuovo quando vuoi."));
    EXPECT_EQ(beacon.state(), State::attention);
    beacon.setScanStopped(true);
    EXPECT_EQ(beacon.state(), State::stopped);
    beacon.setScanStopped(false);
    beacon.setMessage(QStringLiteral("Pulizia completata."));
    EXPECT_EQ(beacon.state(), State::done);
    beacon.setRequiresAttention(true);
    EXPECT_EQ(beacon.state(), State::attention);
}

}  // namespace statusBeaconTests
}  // namespace
}  // namespace corvane::ui
