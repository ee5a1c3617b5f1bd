// What the texts call the system follows where Corvane runs: inside a Mac root they speak of
// macOS, on a Linux host of the host's system. Every text of the catalogue that names macOS is
// decided one way or the other here, so a new one cannot slip through with the wrong words.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/HostWording.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/StringsFile.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace hostWordingTests {

// The texts that keep "macOS", "Mac" or "Finder" on a host too: a host never shows them, or
// shows them as a feature of the Mac's own.
const std::map<std::string, const char*> kMacOnly = {
    {"Codice dell’app destinato ad architetture diverse da quella del Mac.", "universal binaries: Mac bundles only"},
    {"L’app modificata potrebbe non funzionare su Mac con un’altra architettura.", "universal binaries: Mac bundles only"},
    {"Conserva il bundle originale se devi trasferire l’app su un altro Mac.", "universal binaries: Mac bundles only"},
    {"Su un Mac dimostrativo questa manutenzione viene eseguita su questo computer Linux (logrotate e "
     "systemd-tmpfiles-clean), come amministratore.",
     "said in a Mac root only"},
    {"Istantanee locali di Time Machine conservate sul disco del Mac.", "Time Machine: a Mac's only"},
    {"Corvane non esegue {0} come amministratore: si trova nel Mac analizzato, che il suo proprietario può modificare.",
     "a Mac root's program"},
    {"Corvane non esegue {0} per il Mac analizzato: nessun programma sicuro di questo computer lo sostituisce.",
     "a Mac root's tool"},
    {"Corvane non esegue {0}: si trova nel Mac analizzato, i cui file sono per Corvane solo dati.", "a Mac root's program"},
    {"Corvane non apre questo Mac", "a refused Mac root"},
    {"Questo Mac è di {0}: la cartella {1} appartiene a {0}. Corvane lo apre solo quando è avviato come {0}.",
     "a refused Mac root"},
    {"Altri utenti possono modificare la cartella {1} di questo Mac, che appartiene a {0}. Corvane apre un Mac solo "
     "quando le cartelle fino alla tua cartella Inizio appartengono a te o a root e nessun altro può modificarle.",
     "a refused Mac root"},
    {"In questo Mac {0} non è una cartella ma un collegamento o un altro elemento. Corvane apre un Mac solo quando le "
     "cartelle fino alla tua cartella Inizio sono cartelle vere.",
     "a refused Mac root"},
    {"Corvane non riesce a esaminare la cartella {0} di questo Mac, quindi non lo apre.", "a refused Mac root"},
    {"Corvane non può sapere chi ha creato il volume su cui si trova la cartella {0} di questo Mac, quindi non lo apre.",
     "a refused Mac root"},
    {"Corvane non può sapere chi ha creato il volume su cui si trova la cartella {0} di questo Mac. Su un volume così "
     "apre un Mac solo per l’utente a cui appartengono le cartelle fino alla sua cartella Inizio, quando è avviato come "
     "quell’utente e mai come root.",
     "a refused Mac root"},
    {"Cache usate da macOS e dai servizi condivisi del Mac.", "the Mac's /Library/Caches, found in a Mac root only"},
    {"macOS può ricrearle. Icone, voci e altri contenuti possono richiedere tempo o nuovi download.", "the same row"},
    {"Cache delle icone mostrate da macOS per file e applicazioni.", "the Mac's icon services cache"},
    {"Le icone potrebbero caricarsi più lentamente mentre macOS ricostruisce la cache.", "the same row"},
    {"Informazioni usate da macOS per interpretare i nomi delle funzioni nei rapporti di crash.", "the Mac's symbol caches"},
    {"I contenuti delle cache di sistema selezionate saranno eliminati definitivamente tramite helper. Le cartelle "
     "principali saranno conservate. Le cache possono essere ricreate da macOS. Gli altri elementi seguono la modalità "
     "indicata nell’elenco.",
     "the Mac's system caches, cleaned by the helper"},
    {"macOS non ha rimosso {0} dagli Elementi recenti (errore {1}).", "sfltool's refusal: the Mac's shared file lists"},
    {"macOS non riesce a convalidare completamente la firma dell’app.", "the code signature of a Mac bundle"},
    {"Sono presenti metadati Finder non ammessi dalla firma.", "the code signature of a Mac bundle"},
    {"Elimina e ricrea le anteprime mostrate nel Finder.",
     "Quick Look's previews: the Mac's own feature, whose tool a host does not have"},
    {"Ricostruzione Spotlight avviata. macOS continuerà l’indicizzazione in background.", "mdutil: a Mac's only"},
    {"macOS non ha completato la registrazione delle app.", "lsregister: a Mac's only"},
    {"Le app sono state registrate, ma macOS non ha eliminato le associazioni obsolete.", "lsregister: a Mac's only"},
    {"Database “Apri con” ricostruito. Le associazioni verranno aggiornate progressivamente da macOS.",
     "lsregister: a Mac's only"},
    {"macOS non ha accettato la richiesta.", "tccutil: the Mac's privacy database"},
    {"macOS azzererà questi consensi. Al prossimo utilizzo del microfono o della videocamera, le app dovranno chiedere "
     "nuovamente il permesso.",
     "grants of the Mac's privacy database"},
    {"macOS azzererà questo consenso. Al prossimo utilizzo del microfono o della videocamera, l’app dovrà chiedere "
     "nuovamente il permesso.",
     "grants of the Mac's privacy database"},
    {"Su questo Mac non c’è un database dei permessi: nessun permesso è registrato.",
     "a Mac root without its privacy database; a host has its own text"},
    {"Su questo Mac non c’è un database dei permessi: non ci sono permessi di microfono o videocamera da elencare o "
     "revocare.",
     "a Mac root without its privacy database; a host has its own text"},
    {"Il file dello stato dei dispositivi di questo Mac non c’è.",
     "the device state file of a folder laid out as a Mac; a host reads its own devices"},
    {"Il file dello stato dei dispositivi di questo Mac non si può leggere.",
     "the device state file of a folder laid out as a Mac; a host reads its own devices"},
    {"Il file dello stato dei dispositivi di questo Mac non è valido.",
     "the device state file of a folder laid out as a Mac; a host reads its own devices"},
    {"La voce dell’interfaccia {0} nel file dello stato dei dispositivi di questo Mac non è valida.",
     "the device state file of a folder laid out as a Mac; a host reads its own interfaces from the kernel"},
    {"macOS rimuoverà queste reti dall’elenco preferito e non vi si collegherà più automaticamente. Le password salvate "
     "nel Portachiavi non vengono eliminate.",
     "the Mac's preferred networks; a host's forgetting has its own message"},
    {"macOS rimuoverà questa rete dall’elenco preferito e non vi si collegherà più automaticamente. La password salvata "
     "nel Portachiavi non viene eliminata.",
     "the Mac's preferred networks; a host's forgetting has its own message"},
};

// "macOS", "Macintosh HD", or "Mac" or "Finder" as a word of its own (not "MacBook"): what a
// host is not, and what it does not have.
bool namesTheMac(const std::string& text) {
    // The two product names match anywhere in the text. Only the short words below need their
    // neighbours checked, because they also occur inside longer words.
    if (text.find("macOS") != std::string::npos || text.find("Macintosh HD") != std::string::npos) return true;
    // Only ASCII letters count as neighbours, so a digit, a space, punctuation or any byte of a
    // multibyte UTF-8 character leaves the match standing as a word of its own.
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (const std::string_view word : {std::string_view("Mac"), std::string_view("Finder")}) {
        // Every occurrence is tried, restarting one byte after the last one, so a first hit inside
        // "MacBook" does not hide a later standalone "Mac" in the same text.
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            // A match at the very start or end of the text has no neighbour on that side, so it
            // counts as bounded there.
            const bool before = at > 0 && letter(text[at - 1]);
            const bool after = at + word.size() < text.size() && letter(text[at + word.size()]);
            // Bounded on both sides: "del Mac." and "Mac’s" count, because the curly apostrophe's
            // bytes are not ASCII letters; "MacBook" and "iMac" do not.
            if (!before && !after) return true;
        }
    }
    return false;
}

// The fixture points the resource bundle at the shipped one, and afterwards puts back the wording
// that matches where the process really runs.
class HostWordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppBundle::setResourceBundlePathOverride("");
        // Drops catalogues cached by earlier tests, so lookups here are read afresh from the
        // bundle path just set.
        L10n::resetForTesting();
    }
    // The lookup test switches between host and Mac-root wording. Tear-down sets the flag back
    // from the current MacRoot so that later tests start from the process's own setting.
    void TearDown() override { L10n::setHostWording(MacRoot::current().isHost()); }

    // The shipped English catalogue, keyed by source text. It is used to check that both sides of
    // every reworded entry have an English translation.
    StringsFile::Table english_ =
        StringsFile::readFile(AppBundle::resourceBundlePath() + "/en.lproj/Localizable.strings");
};

// Checks three things. Each entry of HostWording's list is unique, names the Mac only on its Mac
// side, and has English for both sides. Every catalogue key naming the Mac is decided by that list
// or by kMacOnly. kMacOnly holds no keys that have left the catalogue.
TEST_F(HostWordingTest, EveryTextThatNamesMacOSIsDecidedForTheHost) {
    std::set<std::string> worded;
    for (const HostWording::Text& text : HostWording::texts()) {
        const std::string mac(text.mac);
        const std::string host(text.host);
        // set::insert reports false in its second member when the Mac text was already present,
        // which flags a duplicate entry.
        EXPECT_TRUE(worded.insert(mac).second) << "twice: " << mac;
        EXPECT_TRUE(namesTheMac(mac)) << mac;
        EXPECT_FALSE(namesTheMac(host)) << host;
        // A text cannot be both reworded for the host and listed as Mac-only, so the two lists
        // must stay disjoint.
        EXPECT_FALSE(kMacOnly.contains(mac)) << mac;
        // The bare word "macOS" is the one Mac text that need not itself be a catalogue key.
        if (mac != "macOS") {
            EXPECT_TRUE(english_.contains(mac)) << "no English for " << mac;
        }
        const auto found = english_.find(host);
        // ASSERT rather than EXPECT, because the next line dereferences found, which must not
        // happen at end().
        ASSERT_NE(found, english_.end()) << "no English for " << host;
        // The English translation of the host text must also avoid naming the Mac, not only its
        // source text.
        EXPECT_FALSE(namesTheMac(found->second)) << host;
    }
    // The reverse direction: a catalogue key naming the Mac that neither list decides fails here,
    // so a newly added text cannot pass with Mac wording on a host.
    for (const auto& [key, value] : english_) {
        if (!namesTheMac(key)) continue;
        EXPECT_TRUE(worded.contains(key) || kMacOnly.contains(key)) << "not decided for the host: " << key;
    }
    // Stops kMacOnly from keeping entries for texts the catalogue no longer has.
    for (const auto& [key, reason] : kMacOnly) EXPECT_TRUE(english_.contains(key)) << "no longer in the catalogue: " << key;
}

// The lookup takes the host's words while Corvane runs on the host, whichever language, also
// for a text filled in later; inside a Mac root the texts speak of macOS.
TEST_F(HostWordingTest, TheLookupFollowsWhereCorvaneRuns) {
    // Each case gives a key, a language, and the text expected on the host and in a Mac root. Keys
    // without Mac words, such as "Nessun problema urgente", must come out the same in both.
    const struct {
        const char* key;
        const char* language;
        const char* onHost;
        const char* inMacRoot;
    } cases[] = {
        {"macOS non ha restituito la velocità delle ventole.", "it", "Il sistema non ha restituito la velocità delle ventole.",
         "macOS non ha restituito la velocità delle ventole."},
        {"macOS non ha restituito la velocità delle ventole.", "en", "The system did not return the fan speeds.",
         "macOS did not return the fan speeds."},
        {"Elenco letto dal database privacy di macOS, senza stime.", "en",
         "Per-application permissions, where the system records them.", "List read from the macOS privacy database, without estimates."},
        {"macOS", "en", "System", "macOS"},
        {"Nessun problema urgente", "en", "No urgent problem", "No urgent problem"},
        {"Il Mac richiede attenzione", "it", "Il computer richiede attenzione", "Il Mac richiede attenzione"},
        {"Sensore non disponibile su questo Mac", "en", "Sensor not available on this computer",
         "Sensor not available on this Mac"},
        {"Stato del Mac", "en", "Computer Status", "Mac Status"},
        {"Apri il percorso nel Finder e verifica il contenuto prima di rimuoverlo.", "en",
         "Open the location in the file manager and check its content before removing it.",
         "Open the location in Finder and check its content before removing it."},
    };
    // An ordinary temporary folder used as a Mac root. Unlike "/", it turns host wording off.
    testing::TempDir mac("corvane-host-wording");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.language);
        {
            // Scoped so that the host root is released before the Mac root below is set, so the
            // two are never active at once.
            const testing::ScopedMacRoot host("/");
            EXPECT_TRUE(L10n::hostWording());
            EXPECT_EQ(L10n::tr(c.key, c.language), c.onHost);
        }
        // Lives until the end of this loop iteration, so each case starts its host half with the
        // Mac root already released.
        const testing::ScopedMacRoot root(mac.path());
        // Inside the Mac root the flag is off, and the same key and language give the macOS
        // wording.
        EXPECT_FALSE(L10n::hostWording());
        EXPECT_EQ(L10n::tr(c.key, c.language), c.inMacRoot);
    }
    // Counted and filled in: the host's plural forms and the pattern of a finished text.
    const testing::ScopedMacRoot host("/");
    // With a count of 3, the host text takes its English plural form.
    EXPECT_EQ(L10n::trFormat("{0} reti rimosse dall’elenco Wi-Fi di macOS.", "en", 3),
              "3 networks removed from the saved connections.");
    // A count of 1 in Italian selects the singular of the host text, which turns the whole
    // sentence singular, not just the noun.
    EXPECT_EQ(L10n::trFormat("Corvane rimuove soltanto {0} collegamenti dal menu Elementi recenti di macOS. App, documenti "
                             "e server originali non vengono eliminati.",
                             "it", 1),
              "Corvane rimuove soltanto il collegamento dall’elenco dei file recenti. L’app, il documento o il server "
              "originale non viene eliminato.");
    // An error's text, too.
    EXPECT_EQ(AppErrorText::message(Error(kCocoaErrorDomain, 257, "x"), "en"), "The system does not allow access to this item.");
    // Filling in the arguments happens in the host wording too: the count and the name land in the
    // host's sentence, not in the macOS one.
    const std::string filled = L10n::trFormat("Rimossi {0} elementi; macOS richiede Impostazioni di Sistema per {1}.", "it", 2, "Dropbox");
    EXPECT_EQ(filled, "Rimossi 2 elementi; per Dropbox usa le impostazioni del sistema.");
    // Looking up that already formatted Italian text in English still gives the English host
    // wording, with 2 and Dropbox carried over.
    EXPECT_EQ(L10n::tr(filled, "en"), "Removed 2 items; use the system settings for Dropbox.");
}

}  // namespace hostWordingTests
}  // namespace
}  // namespace corvane
