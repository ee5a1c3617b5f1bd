/*
 * Maps each catalogue key that names macOS to its wording for a Linux host. The mapping is one
 * fixed table of pairs. key() finds a text's host wording by binary search over a copy of the
 * table sorted once, and here() uses that lookup only while L10n::hostWording() holds. texts()
 * exposes the table in the order it is written here.
 */
#include "Corvane/Shared/HostWording.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

// Each pair holds the Mac key and its host key. Whenever the Mac key has {0} or {1}, the host key
// has the same placeholders, so both are filled with the same arguments. Each entry on the left
// must be the key exactly as it is written at its call site, because the lookup compares bytes,
// including the typographic apostrophes.
constexpr HostWording::Text kTexts[] = {
    {"macOS non consente l’accesso a questo elemento.",
     "Il sistema non consente l’accesso a questo elemento."},
    {"macOS non ha consentito la lettura degli elementi di login.",
     "Il sistema non ha consentito la lettura degli elementi di login."},
    {"macOS non ha consentito la rimozione degli elementi in background.",
     "Il sistema non ha consentito la rimozione degli elementi in background."},
    {"macOS non ha consentito la rimozione degli elementi di login.",
     "Il sistema non ha consentito la rimozione degli elementi di login."},
    {"macOS non ha consentito di dimenticare le reti selezionate.",
     "Il sistema non ha consentito di dimenticare le reti selezionate."},
    {"macOS non ha consentito di misurare questo percorso.",
     "Il sistema non ha consentito di misurare questo percorso."},
    {"macOS non ha restituito la struttura del dispositivo.",
     "Il sistema non ha restituito la struttura del dispositivo."},
    {"macOS non ha completato il comando.",
     "Il sistema non ha completato il comando."},
    {"macOS non ha completato la liberazione della memoria inattiva.",
     "Il sistema non ha completato la liberazione della memoria inattiva."},
    {"Errore: questa versione di macOS non espone i servizi di manutenzione richiesti ({0}).",
     "Errore: questo sistema non espone i servizi di manutenzione richiesti ({0})."},
    {"macOS non ha completato i servizi richiesti.",
     "Il sistema non ha completato i servizi richiesti."},
    {"macOS non ha consentito di completare la verifica.",
     "Il sistema non ha consentito di completare la verifica."},
    {"macOS non consente di leggere il traffico delle app.",
     "Il sistema non consente di leggere il traffico delle app."},
    {"macOS non ha restituito reti Wi-Fi preferite per questa interfaccia.",
     "Il sistema non ha restituito reti Wi-Fi salvate per questa interfaccia."},
    {"La posizione è vuota oppure macOS non ne consente la lettura.",
     "La posizione è vuota oppure il sistema non ne consente la lettura."},
    {"macOS protegge questi dati: abilita Accesso completo al disco e ripeti il controllo.",
     "Il sistema non consente di leggere questi dati: controlla i permessi della cartella del profilo e ripeti il controllo."},
    {"macOS non ha restituito i dettagli della memoria.",
     "Il sistema non ha restituito i dettagli della memoria."},
    {"macOS non ha restituito i dettagli della CPU.",
     "Il sistema non ha restituito i dettagli della CPU."},
    {"macOS non ha restituito la velocità delle ventole.",
     "Il sistema non ha restituito la velocità delle ventole."},
    {"macOS non ha consentito la lettura dei processi.",
     "Il sistema non ha consentito la lettura dei processi."},
    {"macOS non espone i contatori energetici dei processi.",
     "Il sistema non espone i contatori energetici dei processi."},
    {"Stato non comunicato da macOS",
     "Stato non comunicato dal sistema"},
    {"Protezione non comunicata da macOS",
     "Protezione non comunicata dal sistema"},
    {"I dati appariranno qui appena macOS li rende disponibili.",
     "I dati appariranno qui appena il sistema li rende disponibili."},
    {"macOS sta contenendo l’uso",
     "Il sistema sta contenendo l’uso"},
    {"macOS sta riducendo l’uso",
     "Il sistema sta riducendo l’uso"},
    {"macOS ha ancora memoria pronta per le app che apri.",
     "Il sistema ha ancora memoria pronta per le app che apri."},
    {"Necessaria a macOS e ai driver",
     "Necessaria al sistema e ai driver"},
    {"macOS",
     "Sistema"},
    {"Corvane chiede a macOS di svuotare le cache di memoria inattive. Le app e i documenti restano aperti; macOS può richiedere la password di amministratore.",
     "Corvane chiede al sistema di svuotare le cache di memoria inattive. Le app e i documenti restano aperti; il sistema può richiedere la password di amministratore."},
    {"Memoria inattiva liberata. macOS continuerà a gestirla automaticamente.",
     "Memoria inattiva liberata. Il sistema continuerà a gestirla automaticamente."},
    {"Fresco e Max aumentano la ventilazione. Auto restituisce il controllo a macOS.",
     "Fresco e Max aumentano la ventilazione. Auto restituisce il controllo al sistema."},
    {"Misurata con il test di macOS",
     "Misurata con il test di connessione"},
    {"Il test usa lo strumento integrato in macOS e trasferisce un piccolo campione di dati per misurare velocità e reattività.",
     "Il test trasferisce un piccolo campione di dati per misurare velocità e reattività."},
    {"Rivedi cache, log e file temporanei prima del prossimo aggiornamento di macOS.",
     "Rivedi cache, log e file temporanei prima del prossimo aggiornamento del sistema."},
    {"Esegui manutenzione di macOS",
     "Esegui manutenzione del sistema"},
    {"Manutenzione di macOS",
     "Manutenzione del sistema"},
    {"Esegue le attività periodiche di pulizia previste da macOS.",
     "Esegue le attività periodiche di pulizia previste dal sistema."},
    {"Manutenzione avviata: macOS sta ruotando i log, pulendo i temporanei obsoleti e aggiornando le statistiche di sistema.",
     "Manutenzione avviata: il sistema sta ruotando i log e pulendo i temporanei obsoleti."},
    {"Leggo gli elementi di login registrati da macOS…",
     "Leggo gli elementi di login registrati dal sistema…"},
    {"Elenco di login letto da macOS",
     "Elenco di login letto dal sistema"},
    {"Per rispettare la privacy di macOS, scegli tu una cartella in cui cercare immagini disco e pacchetti.",
     "Per rispettare la tua privacy, scegli tu una cartella in cui cercare immagini disco e pacchetti."},
    {"Verranno misurate solo le due cache di sistema indicate. macOS richiederà l’autorizzazione amministratore. Nessun file verrà modificato o rimosso.",
     "Verranno misurate solo le due cache di sistema indicate. Il sistema richiederà l’autorizzazione amministratore. Nessun file verrà modificato o rimosso."},
    {"macOS richiederà l’approvazione di Corvane nelle Impostazioni di Sistema. L’helper gestisce cache, log, architetture delle app e ventole compatibili. Le modifiche partono da una tua azione.",
     "Il sistema chiederà l’autorizzazione di un amministratore per installare l’helper. L’helper gestisce cache, log, architetture delle app e ventole compatibili. Le modifiche partono da una tua azione."},
    {"Sono selezionabili solo i download che macOS può rimuovere in sicurezza.",
     "Sono selezionabili solo i download che il sistema può rimuovere in sicurezza."},
    {"Autorizzazioni registrate nel database TCC di macOS.",
     "Autorizzazioni registrate dal sistema per le applicazioni."},
    {"Le autorizzazioni che macOS ha registrato per le applicazioni.",
     "Le autorizzazioni che il sistema ha registrato per le applicazioni."},
    {"macOS non ha registrato autorizzazioni per le applicazioni installate.",
     "Il sistema non ha registrato autorizzazioni per le applicazioni installate."},
    {"Corvane controlla le protezioni di macOS, le firme delle applicazioni e gli accessi a microfono e videocamera. Ogni segnalazione include il motivo.",
     "Corvane controlla le protezioni del sistema, le firme delle applicazioni e gli accessi a microfono e videocamera. Ogni segnalazione include il motivo."},
    {"Protezioni di macOS",
     "Protezioni del sistema"},
    {"Le protezioni di macOS risultano attive",
     "Le protezioni del sistema risultano attive"},
    {"Una protezione di macOS va controllata",
     "Una protezione del sistema va controllata"},
    {"Elenco letto dal database privacy di macOS, senza stime.",
     "Permessi per applicazione, dove il sistema li registra."},
    {"Archivio protetto da macOS",
     "Archivio protetto dal sistema"},
    {"Letti direttamente dalle liste condivise di macOS",
     "Letti direttamente dall’elenco dei file recenti"},
    {"Nessun elemento recente registrato da macOS.",
     "Nessun elemento recente registrato dal sistema."},
    {"macOS non registra al momento collegamenti recenti di questo tipo.",
     "Il sistema non registra al momento collegamenti recenti di questo tipo."},
    {"Reti alle quali macOS può ricollegarsi automaticamente",
     "Reti alle quali il computer può ricollegarsi automaticamente"},
    {"Corvane rimuove soltanto i collegamenti dal menu Elementi recenti di macOS. App, documenti e server originali non vengono eliminati.",
     "Corvane rimuove soltanto i collegamenti dall’elenco dei file recenti. App, documenti e server originali non vengono eliminati."},
    {"Corvane rimuove soltanto {0} collegamenti dal menu Elementi recenti di macOS. App, documenti e server originali non vengono eliminati.",
     "Corvane rimuove soltanto {0} collegamenti dall’elenco dei file recenti. App, documenti e server originali non vengono eliminati."},
    {"Rete rimossa dall’elenco Wi-Fi di macOS.",
     "Rete rimossa dalle connessioni salvate."},
    {"{0} reti rimosse dall’elenco Wi-Fi di macOS.",
     "{0} reti rimosse dalle connessioni salvate."},
    {"macOS protegge questo elenco. L’autorizzazione serve solo a leggerlo: Corvane non modifica nulla.",
     "Corvane legge questo elenco solo quando lo chiedi e non modifica nulla."},
    {"L’elenco protetto di macOS non contiene elementi attivi.",
     "L’elenco di avvio automatico non contiene elementi attivi."},
    {"Rimossi {0} elementi; macOS richiede Impostazioni di Sistema per {1}.",
     "Rimossi {0} elementi; per {1} usa le impostazioni del sistema."},
    {"macOS non ha consentito la rimozione di {0}. Puoi intervenire da Impostazioni di Sistema.",
     "Il sistema non ha consentito la rimozione di {0}. Puoi intervenire dalle impostazioni del sistema."},
};

}  // namespace

// Returns the table as written, not sorted. Its views point at string literals, so they stay valid
// for the whole run.
std::span<const HostWording::Text> HostWording::texts() noexcept { return kTexts; }

// The sorted copy is a function-local static, so the language sorts it once and on the first call,
// even when several threads arrive together. After that it is only read. For example, key("macOS")
// gives "Sistema", and a text not in the table comes back unchanged.
std::string_view HostWording::key(std::string_view key) noexcept {
    // Sorted once by their Mac key: a lookup is a binary search on every translation.
    static const auto sorted = [] {
        // Sorting a copy leaves kTexts, and with it texts(), in written order.
        std::array<Text, std::size(kTexts)> texts{};
        std::copy(std::begin(kTexts), std::end(kTexts), texts.begin());
        // std::string_view's operator< compares bytes one by one, and this matches the comparator
        // lower_bound uses below. The search relies on the two using the same ordering.
        std::sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.mac < b.mac; });
        return texts;
    }();
    // lower_bound gives the first entry whose Mac key is not less than the wanted key. The
    // equality check on the next line then tells an exact hit from the point where the key would
    // be inserted.
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), key,
                                        [](const Text& text, std::string_view wanted) { return text.mac < wanted; });
    // When nothing matches, the returned view is the caller's own key. It lives only as long as
    // the caller's buffer, not for the whole run the way a table entry does.
    return found != sorted.end() && found->mac == key ? found->host : key;
}

// The flag is read on every call, so a change made with L10n::setHostWording takes effect at the
// next lookup. L10n::tr already does this step itself; here() is for text that a caller words
// before any catalogue lookup.
std::string_view HostWording::here(std::string_view key) noexcept { return L10n::hostWording() ? HostWording::key(key) : key; }

}  // namespace corvane
