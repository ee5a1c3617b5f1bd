/*
 * Checks the user-facing messages built from errors. messageCases pairs each error with its
 * expected Italian and English text, and the tests run the cases through AppErrorText::message and
 * through a stored LocalizedText; a third test checks commandFailure. Known codes from the URL,
 * Cocoa and POSIX domains, the helper and language removal map to fixed sentences, and a removal
 * failure stands for the error it wraps. Own-domain descriptions are translated line by line.
 * Anything else gets a generic sentence naming the domain and the code.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "Corvane/Applications/ApplicationLanguageRemoval.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/L10n.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appErrorTextTests {

using Code = PrivilegedOperationErrorCode;
using LanguageFailure = ApplicationLanguageRemoval::FailureCode;

// Builds an error of the helper's own type from a code.
std::shared_ptr<const Error> helperError(Code code) { return std::make_shared<PrivilegedOperationError>(code); }
// Builds a plain error in a given domain. The default description "x" appears in none of the
// expected texts, so those cases are decided by domain and code alone.
std::shared_ptr<const Error> plain(const std::string& domain, std::int64_t code, const std::string& text = "x") {
    return std::make_shared<Error>(domain, code, text);
}
// Wraps an error as a removal failure with two items already moved to the Trash; the expected
// message comes from the wrapped error, not from that partial result.
std::shared_ptr<const Error> removalFailure(std::shared_ptr<const Error> underlying) {
    return std::make_shared<CleanupRemovalFailure>(std::move(underlying), CleanupRemovalResult{.movedToTrash = 2});
}

// One error with its expected message in each language; name labels the case in SCOPED_TRACE.
struct MessageCase {
    const char* name;
    std::shared_ptr<const Error> error;
    std::string italian;
    std::string english;
};

// Texts shared by several codes, in Italian and English side by side, so each case names the rule
// it expects instead of repeating the sentence.
const std::string kNoConnection = "La connessione a Internet non è disponibile. Controlla la rete e riprova.";
const std::string kNoConnectionEn = "The Internet connection is not available. Check the network and try again.";
const std::string kServer = "Non è possibile contattare il server. Controlla la connessione e riprova.";
const std::string kServerEn = "The server cannot be reached. Check the connection and try again.";
const std::string kSecure = "Non è possibile verificare la connessione sicura al server.";
const std::string kSecureEn = "The secure connection to the server cannot be verified.";
const std::string kCancelled = "Operazione annullata.";
const std::string kCancelledEn = "Operation cancelled.";
const std::string kNoAccess = "macOS non consente l’accesso a questo elemento.";
const std::string kNoAccessEn = "macOS does not allow access to this item.";
const std::string kGone = "L’elemento non è più disponibile. Ripeti la lettura.";
const std::string kGoneEn = "The item is no longer available. Read again.";
const std::string kNoSpace = "Lo spazio sul disco non è sufficiente per completare l’operazione.";
const std::string kNoSpaceEn = "There is not enough disk space to complete the operation.";
const std::string kStale = "La selezione non è più valida. Ripeti la lettura.";
const std::string kStaleEn = "The selection is no longer valid. Read again.";
const std::string kTimeLimit = "L’operazione ha superato il tempo disponibile. Ripeti la lettura prima di riprovare.";
const std::string kTimeLimitEn = "The operation ran out of time. Read again before retrying.";

// Both message tests iterate over this one list, so each case is checked directly, through the
// stored text and inside a sentence.
std::vector<MessageCase> messageCases() {
    // Nested removal failures are unwrapped down to the innermost error. For URL codes, -1200 and
    // -1204 give the secure-connection text, while -1199 and -1205 fall back to the server text.
    // Cocoa 512, POSIX EIO and ELOOP, a domain equal to the own prefix without its point, and any
    // foreign domain get the generic sentence with the domain and the signed code. Own-domain
    // descriptions are translated line by line; path lines, empty lines and untranslated text stay
    // as they are.
    return {
        // Removal failures stand for their underlying error.
        {"removal failure over helper time limit", removalFailure(helperError(Code::timeLimit)), kTimeLimit,
         kTimeLimitEn},
        {"nested removal failures", removalFailure(removalFailure(plain(kPOSIXErrorDomain, 16))),
         "L’elemento è in uso. Chiudi l’app interessata e riprova.",
         "The item is in use. Quit the app concerned and try again."},
        // Helper errors.
        {"invalidRequest", helperError(Code::invalidRequest), kStale, kStaleEn},
        {"staleScan", helperError(Code::staleScan), kStale, kStaleEn},
        {"unsafeEntry", helperError(Code::unsafeEntry),
         "L’elemento non supera i controlli di sicurezza. Ripeti l’analisi.",
         "The item does not pass the safety checks. Analyse again."},
        {"incompleteScan", helperError(Code::incompleteScan),
         "La lettura non è completa. Ripeti l’analisi prima di continuare.",
         "The reading is incomplete. Analyse again before continuing."},
        {"unsupportedPeer", helperError(Code::unsupportedPeer),
         "Aggiorna l’helper per usare le nuove operazioni di pulizia.",
         "Update the helper to use the new cleanup operations."},
        {"timeLimit", helperError(Code::timeLimit), kTimeLimit, kTimeLimitEn},
        {"unavailable", helperError(Code::unavailable),
         "L’helper amministrativo non è disponibile. Controlla il suo stato e riprova.",
         "The administrative helper is not available. Check its status and try again."},
        {"pendingRecovery", helperError(Code::pendingRecovery), "Ripristina le app in sospeso prima di continuare.",
         "Restore the pending apps before continuing."},
        // Language-file removal.
        {"applicationRunning", std::make_shared<ApplicationLanguageRemoval::Failure>(LanguageFailure::applicationRunning),
         "Chiudi l’app prima di rimuovere le sue lingue aggiuntive.",
         "Quit the app before removing its additional languages."},
        {"signatureInvalid", std::make_shared<ApplicationLanguageRemoval::Failure>(LanguageFailure::signatureInvalid),
         "La firma dell’app non supera la verifica. Corvane interrompe la rimozione delle sue lingue.",
         "The app’s signature does not pass verification. Corvane stops removing its languages."},
        {"resourceChanged", std::make_shared<ApplicationLanguageRemoval::Failure>(LanguageFailure::resourceChanged),
         "Una risorsa di lingua non è più rimovibile. Ripeti la scansione.",
         "A language resource can no longer be removed. Scan again."},
        {"restoreFailed", std::make_shared<ApplicationLanguageRemoval::Failure>(LanguageFailure::restoreFailed),
         "Alcune risorse di lingua sono nel Cestino e non è stato possibile ripristinarle automaticamente. "
         "Ripristinale prima di aprire l’app.",
         "Some language resources are in the Trash and could not be restored automatically. Restore them before "
         "opening the app."},
        // URL loading.
        {"URL -1020", plain(kURLErrorDomain, -1020), kNoConnection, kNoConnectionEn},
        {"URL -1018", plain(kURLErrorDomain, -1018), kNoConnection, kNoConnectionEn},
        {"URL -1009", plain(kURLErrorDomain, -1009), kNoConnection, kNoConnectionEn},
        {"URL -1005", plain(kURLErrorDomain, -1005), kNoConnection, kNoConnectionEn},
        {"URL -1001", plain(kURLErrorDomain, -1001), "Il server non ha risposto in tempo. Riprova tra poco.",
         "The server did not respond in time. Try again shortly."},
        {"URL -999", plain(kURLErrorDomain, -999), kCancelled, kCancelledEn},
        {"URL -1200", plain(kURLErrorDomain, -1200), kSecure, kSecureEn},
        {"URL -1204", plain(kURLErrorDomain, -1204), kSecure, kSecureEn},
        {"URL -1205 is outside the certificate range", plain(kURLErrorDomain, -1205), kServer, kServerEn},
        {"URL -1199", plain(kURLErrorDomain, -1199), kServer, kServerEn},
        {"URL -1010", plain(kURLErrorDomain, -1010), kServer, kServerEn},
        // Cocoa.
        {"Cocoa 3072", plain(kCocoaErrorDomain, 3072), kCancelled, kCancelledEn},
        {"Cocoa 257", plain(kCocoaErrorDomain, 257), kNoAccess, kNoAccessEn},
        {"Cocoa 513", plain(kCocoaErrorDomain, 513), kNoAccess, kNoAccessEn},
        {"Cocoa 4", plain(kCocoaErrorDomain, 4), kGone, kGoneEn},
        {"Cocoa 260", plain(kCocoaErrorDomain, 260), kGone, kGoneEn},
        {"Cocoa 640", plain(kCocoaErrorDomain, 640), kNoSpace, kNoSpaceEn},
        {"Cocoa 512 falls through to the generic text", plain(kCocoaErrorDomain, 512),
         "L’operazione non è riuscita (errore NSCocoaErrorDomain, codice 512).",
         "The operation failed (error NSCocoaErrorDomain, code 512)."},
        // POSIX.
        {"POSIX EPERM", plain(kPOSIXErrorDomain, 1), kNoAccess, kNoAccessEn},
        {"POSIX EACCES", plain(kPOSIXErrorDomain, 13), kNoAccess, kNoAccessEn},
        {"POSIX ENOENT", plain(kPOSIXErrorDomain, 2), kGone, kGoneEn},
        {"POSIX ENOSPC", plain(kPOSIXErrorDomain, 28), kNoSpace, kNoSpaceEn},
        {"POSIX ESTALE: changed since it was read", plain(kPOSIXErrorDomain, ESTALE),
         "L’elemento è cambiato dopo la lettura. Ripeti la lettura.", "The item changed after it was read. Read again."},
        {"POSIX EIO is generic", plain(kPOSIXErrorDomain, 5),
         "L’operazione non è riuscita (errore NSPOSIXErrorDomain, codice 5).",
         "The operation failed (error NSPOSIXErrorDomain, code 5)."},
        // Our own domains keep their descriptions, line by line; path lines stay.
        {"own description with a path line", plain("Corvane.UserCache", 2, "Cestino\n/Users/anna/Library/Caches/x"),
         "Cestino\n/Users/anna/Library/Caches/x", "Trash\n/Users/anna/Library/Caches/x"},
        {"own description with values", plain("Corvane.Scanner", -2, "Tempo massimo superato per /usr/bin/du."),
         "Tempo massimo superato per /usr/bin/du.", "Time limit exceeded for /usr/bin/du."},
        {"own description without translation", plain("Corvane.BrowserPrivacy", 1, "Testo qualsiasi"),
         "Testo qualsiasi", "Testo qualsiasi"},
        {"own description with an empty line", plain("Corvane.X", 1, "Cestino\n\nPanoramica"),
         "Cestino\n\nPanoramica", "Trash\n\nOverview"},
        {"updates domain", plain(AppErrorText::kUpdatesErrorDomain, 7, "Operazione annullata."), kCancelled,
         kCancelledEn},
        {"a stop is no failure", std::make_shared<CancellationError>(), kCancelled, kCancelledEn},
        {"POSIX ELOOP is generic", plain(kPOSIXErrorDomain, ELOOP),
         "L’operazione non è riuscita (errore NSPOSIXErrorDomain, codice " + std::to_string(ELOOP) + ").",
         "The operation failed (error NSPOSIXErrorDomain, code " + std::to_string(ELOOP) + ")."},
        {"domain without the point is foreign", plain("Corvane", 3, "Cestino"),
         "L’operazione non è riuscita (errore Corvane, codice 3).",
         "The operation failed (error Corvane, code 3)."},
        {"foreign domain, negative code", plain("com.example.Other", -42, "raw platform text"),
         "L’operazione non è riuscita (errore com.example.Other, codice -42).",
         "The operation failed (error com.example.Other, code -42)."},
    };
}

// The rules' texts as a Mac reads them (inside a Mac root; a host's words: HostWordingTests).
TEST(AppErrorTextTests, EveryRuleInItalianAndEnglish) {
    const testing::TempDir mac("corvane-error-texts");
    const testing::ScopedMacRoot root(mac.path());
    // The Mac root is in place before L10n::resetForTesting, so the texts the cases read come from
    // under that root.
    L10n::resetForTesting();
    for (const auto& c : messageCases()) {
        SCOPED_TRACE(c.name);
        // Each error is passed through its Error base, so the message has to follow the error's
        // dynamic type.
        EXPECT_EQ(AppErrorText::message(*c.error, "it"), c.italian);
        EXPECT_EQ(AppErrorText::message(*c.error, "en"), c.english);
        // A language without a catalogue gets the Italian text.
        EXPECT_EQ(AppErrorText::message(*c.error, "fr"), c.italian);
    }
}

// An error kept in a stored text (a log line, a status) is plain data, yet it reads as the error
// itself in whichever language the text is rendered, after its stored form is read back, whatever
// its type said (a helper's error, a removal failure's cause).
TEST(AppErrorTextTests, AnErrorKeptInAStoredTextReadsAsItselfInEachLanguage) {
    const testing::TempDir mac("corvane-error-texts");
    const testing::ScopedMacRoot root(mac.path());
    // Same setup as the previous test, so both tests read the same catalogue texts.
    L10n::resetForTesting();
    for (const auto& c : messageCases()) {
        SCOPED_TRACE(c.name);
        // text() turns the error into a LocalizedText, which is then serialized to JSON text and
        // parsed back. Only what the stored form keeps can therefore produce the expected message.
        const LocalizedText kept = AppErrorText::text(*c.error);
        const LocalizedText read = nlohmann::json::parse(nlohmann::json(kept).dump()).get<LocalizedText>();
        // The parsed text must equal the kept one, so no part of the error is lost in the JSON.
        EXPECT_EQ(read, kept);
        EXPECT_EQ(read.render("it"), c.italian);
        EXPECT_EQ(read.render("en"), c.english);
        const LocalizedText inSentence =
            LocalizedText::of("Impossibile spostare {0} nel Cestino: {1}",
                              {LocalizedValue::verbatim("a.pdf"), AppErrorText::value(*c.error)});
        EXPECT_EQ(inSentence.render("en"), "Could not move a.pdf to the Trash: " + c.english);
    }
}

// commandFailure appends an error-code sentence, in the requested language, to the message.
TEST(AppErrorTextTests, CommandFailureAppendsTheExitStatus) {
    const testing::TempDir mac("corvane-error-texts");
    const testing::ScopedMacRoot root(mac.path());
    struct Case {
        std::int32_t code;
        std::string language;
        std::string expected;
    };
    const std::string message = "macOS non ha consentito la lettura degli elementi di login.";
    // The int32 minimum must print in full as -2147483648. For French, both the message and the
    // suffix come out in Italian.
    const std::vector<Case> cases = {
        {1, "it", message + " Codice di errore: 1."},
        {1, "en", "macOS did not allow reading the login items. Error code: 1."},
        {-3, "it", message + " Codice di errore: -3."},
        {std::numeric_limits<std::int32_t>::min(), "en",
         "macOS did not allow reading the login items. Error code: -2147483648."},
        {1, "fr", message + " Codice di errore: 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.language);
        EXPECT_EQ(AppErrorText::commandFailure(message, c.code, c.language), c.expected);
    }
    // A message missing from the catalogue stays as given, but the suffix still follows the
    // requested language.
    EXPECT_EQ(AppErrorText::commandFailure("Messaggio nuovo", 2, "en"), "Messaggio nuovo Error code: 2.");
}

}  // namespace appErrorTextTests
}  // namespace
}  // namespace corvane
