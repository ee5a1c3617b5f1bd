// What the texts call the system follows where Corvane runs: inside a Mac root they speak of
// macOS, on a Linux host of the host's system. Every text of the catalogue that names macOS is
// decided one way or the other here, so a new one cannot slip through with the wrong words.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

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

// The texts that keep "macOS" on a host too, because a host never shows them.
const std::map<std::string, const char*> kMacOnly = {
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
    {"macOS rimuoverà queste reti dall’elenco preferito e non vi si collegherà più automaticamente. Le password salvate "
     "nel Portachiavi non vengono eliminate.",
     "the Mac's preferred networks; a host's forgetting has its own message"},
    {"macOS rimuoverà questa rete dall’elenco preferito e non vi si collegherà più automaticamente. La password salvata "
     "nel Portachiavi non viene eliminata.",
     "the Mac's preferred networks; a host's forgetting has its own message"},
};

class HostWordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppBundle::setResourceBundlePathOverride("");
        L10n::resetForTesting();
    }
    void TearDown() override { L10n::setHostWording(MacRoot::current().isHost()); }

    StringsFile::Table english_ =
        StringsFile::readFile(AppBundle::resourceBundlePath() + "/en.lproj/Localizable.strings");
};

TEST_F(HostWordingTest, EveryTextThatNamesMacOSIsDecidedForTheHost) {
    std::set<std::string> worded;
    for (const HostWording::Text& text : HostWording::texts()) {
        const std::string mac(text.mac);
        const std::string host(text.host);
        EXPECT_TRUE(worded.insert(mac).second) << "twice: " << mac;
        EXPECT_NE(mac.find("macOS"), std::string::npos) << mac;
        EXPECT_EQ(host.find("macOS"), std::string::npos) << host;
        EXPECT_FALSE(kMacOnly.contains(mac)) << mac;
        if (mac != "macOS") {
            EXPECT_TRUE(english_.contains(mac)) << "no English for " << mac;
        }
        const auto found = english_.find(host);
        ASSERT_NE(found, english_.end()) << "no English for " << host;
        EXPECT_EQ(found->second.find("macOS"), std::string::npos) << host;
    }
    for (const auto& [key, value] : english_) {
        if (key.find("macOS") == std::string::npos) continue;
        EXPECT_TRUE(worded.contains(key) || kMacOnly.contains(key)) << "not decided for the host: " << key;
    }
    for (const auto& [key, reason] : kMacOnly) EXPECT_TRUE(english_.contains(key)) << "no longer in the catalogue: " << key;
}

// The lookup takes the host's words while Corvane runs on the host, whichever language, also
// for a text filled in later; inside a Mac root the texts speak of macOS.
TEST_F(HostWordingTest, TheLookupFollowsWhereCorvaneRuns) {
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
    };
    testing::TempDir mac("corvane-host-wording");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.language);
        {
            const testing::ScopedMacRoot host("/");
            EXPECT_TRUE(L10n::hostWording());
            EXPECT_EQ(L10n::tr(c.key, c.language), c.onHost);
        }
        const testing::ScopedMacRoot root(mac.path());
        EXPECT_FALSE(L10n::hostWording());
        EXPECT_EQ(L10n::tr(c.key, c.language), c.inMacRoot);
    }
    // Counted and filled in: the host's plural forms and the pattern of a finished text.
    const testing::ScopedMacRoot host("/");
    EXPECT_EQ(L10n::trFormat("{0} reti rimosse dall’elenco Wi-Fi di macOS.", "en", 3),
              "3 networks removed from the saved connections.");
    EXPECT_EQ(L10n::trFormat("Corvane rimuove soltanto {0} collegamenti dal menu Elementi recenti di macOS. App, documenti "
                             "e server originali non vengono eliminati.",
                             "it", 1),
              "Corvane rimuove soltanto il collegamento dall’elenco dei file recenti. L’app, il documento o il server "
              "originale non viene eliminato.");
    // An error's text, too.
    EXPECT_EQ(AppErrorText::message(Error(kCocoaErrorDomain, 257, "x"), "en"), "The system does not allow access to this item.");
    const std::string filled = L10n::trFormat("Rimossi {0} elementi; macOS richiede Impostazioni di Sistema per {1}.", "it", 2, "Dropbox");
    EXPECT_EQ(filled, "Rimossi 2 elementi; per Dropbox usa le impostazioni del sistema.");
    EXPECT_EQ(L10n::tr(filled, "en"), "Removed 2 items; use the system settings for Dropbox.");
}

}  // namespace hostWordingTests
}  // namespace
}  // namespace corvane
