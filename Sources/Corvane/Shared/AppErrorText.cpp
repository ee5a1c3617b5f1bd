// Error -> user text: the first matching rule wins. A removal failure is unwrapped to the error
// that stopped it; the helper's errors are recognised by their dynamic type; the rest is decided
// by domain and code. Every text is an Italian key looked up in the caller's language. Built
// below the engines: an engine's own errors (the language-file removal's among them) carry their
// Italian text as the description of a "Corvane." domain, so nothing here names an engine.
#include "Corvane/Shared/AppErrorText.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/L10n.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {

constexpr std::string_view kStaleSelection = "La selezione non è più valida. Ripeti la lettura.";
constexpr std::string_view kCancelled = "Operazione annullata.";
constexpr std::string_view kNoAccess = "macOS non consente l’accesso a questo elemento.";
constexpr std::string_view kGone = "L’elemento non è più disponibile. Ripeti la lettura.";
constexpr std::string_view kNoSpace = "Lo spazio sul disco non è sufficiente per completare l’operazione.";

std::string_view helperText(PrivilegedOperationErrorCode code) {
    switch (code) {
        case PrivilegedOperationErrorCode::invalidRequest:
        case PrivilegedOperationErrorCode::staleScan:
            return kStaleSelection;
        case PrivilegedOperationErrorCode::unsafeEntry:
            return "L’elemento non supera i controlli di sicurezza. Ripeti l’analisi.";
        case PrivilegedOperationErrorCode::incompleteScan:
            return "La lettura non è completa. Ripeti l’analisi prima di continuare.";
        case PrivilegedOperationErrorCode::unsupportedPeer:
            return "Aggiorna l’helper per usare le nuove operazioni di pulizia.";
        case PrivilegedOperationErrorCode::timeLimit:
            return "L’operazione ha superato il tempo disponibile. Ripeti la lettura prima di riprovare.";
        case PrivilegedOperationErrorCode::unavailable:
            return "L’helper amministrativo non è disponibile. Controlla il suo stato e riprova.";
        case PrivilegedOperationErrorCode::pendingRecovery:
            return "Ripristina le app in sospeso prima di continuare.";
    }
    return kStaleSelection;
}

std::string_view urlText(std::int64_t code) {
    switch (code) {
        case -1020:  // data not allowed
        case -1018:  // international roaming off
        case -1009:  // not connected to the Internet
        case -1005:  // network connection lost
            return "La connessione a Internet non è disponibile. Controlla la rete e riprova.";
        case -1001:  // timed out
            return "Il server non ha risposto in tempo. Riprova tra poco.";
        case -999:  // cancelled
            return kCancelled;
        default:
            break;
    }
    if (code >= -1204 && code <= -1200) {  // certificate problems, secure connection failed
        return "Non è possibile verificare la connessione sicura al server.";
    }
    return "Non è possibile contattare il server. Controlla la connessione e riprova.";
}

std::string_view cocoaText(std::int64_t code) {
    switch (code) {
        case CocoaCode::userCancelled: return kCancelled;
        case CocoaCode::fileReadNoPermission:
        case CocoaCode::fileWriteNoPermission: return kNoAccess;
        case CocoaCode::fileNoSuchFile:
        case CocoaCode::fileReadNoSuchFile: return kGone;
        case CocoaCode::fileWriteOutOfSpace: return kNoSpace;
        default: return {};
    }
}

std::string_view posixText(std::int64_t code) {
    switch (code) {
        case 1:   // EPERM
        case 13:  // EACCES
            return kNoAccess;
        case 2: return kGone;  // ENOENT
        case 16: return "L’elemento è in uso. Chiudi l’app interessata e riprova.";  // EBUSY
        case 28: return kNoSpace;  // ENOSPC
        // The descriptor checks' refusal: what is on disk is no longer what was read.
        case ESTALE: return "L’elemento è cambiato dopo la lettura. Ripeti la lettura.";
        default: return {};
    }
}

// Our own descriptions are Italian already: each line is looked up, except lines that are
// paths.
std::string ownDescription(const std::string& description, const std::string& language) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const auto end = description.find('\n', start);
        const std::string_view line = std::string_view(description).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        if (line.starts_with('/')) out.append(line);
        else out += L10n::tr(line, language);
        if (end == std::string::npos) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// A removal failure stands for the error that stopped it (any number of wrappings).
const Error& told(const Error& error) {
    const Error* current = &error;
    while (const auto* failure = dynamic_cast<const CleanupRemovalFailure*>(current)) {
        if (failure->underlying() == nullptr) break;
        current = failure->underlying();
    }
    return *current;
}

std::string errorValueWords(const LocalizedValue& error, const std::string& language) {
    return AppErrorText::message(Error(error.domain, error.number, error.text), language);
}

// Stored texts tell their error values with these rules in every program linked with them.
[[maybe_unused]] const bool errorWordsInstalled = (installLocalizedErrorWords(&errorValueWords), true);

}  // namespace

std::string AppErrorText::message(const Error& error, const std::string& language) {
    const Error* current = &told(error);
    if (const auto* helper = dynamic_cast<const PrivilegedOperationError*>(current)) {
        return L10n::tr(helperText(helper->kind()), language);
    }

    const std::string& domain = current->domain();
    const std::int64_t code = current->code();
    // The helper's error kept as plain data (a stored text's value) says the same by its code.
    if (domain == PrivilegedOperationError::kDomain && code >= 0 &&
        code < static_cast<std::int64_t>(kAllPrivilegedOperationErrorCodes.size())) {
        return L10n::tr(helperText(kAllPrivilegedOperationErrorCodes[static_cast<std::size_t>(code)]), language);
    }
    // A stop is no failure.
    if (domain == kCancellationErrorDomain) return L10n::tr(kCancelled, language);
    if (domain == kURLErrorDomain) return L10n::tr(urlText(code), language);
    if (domain == kCocoaErrorDomain) {
        if (const auto text = cocoaText(code); !text.empty()) return L10n::tr(text, language);
    }
    if (domain == kPOSIXErrorDomain) {
        if (const auto text = posixText(code); !text.empty()) return L10n::tr(text, language);
    }
    if (domain.starts_with("Corvane.") || domain == kUpdatesErrorDomain) {
        return ownDescription(current->description(), language);
    }
    return L10n::trFormat("L’operazione non è riuscita (errore {0}, codice {1}).", language, domain, code);
}

LocalizedValue AppErrorText::value(const Error& error) {
    installLocalizedErrorWords(&errorValueWords);
    const Error& current = told(error);
    return LocalizedValue::error(current.domain(), current.code(), current.description());
}

LocalizedText AppErrorText::text(const Error& error) { return LocalizedText::of("{0}", {value(error)}); }

std::string AppErrorText::commandFailure(const std::string& message, std::int32_t code, const std::string& language) {
    return L10n::tr(message, language) + " " + L10n::trFormat("Codice di errore: {0}.", language, code);
}

std::string AppErrorText::commandStopped(const std::string& message, std::int32_t signal, const std::string& language) {
    const char* abbreviation = signal > 0 ? ::sigabbrev_np(signal) : nullptr;
    const std::string stopped =
        abbreviation != nullptr
            ? L10n::trFormat("Il comando è stato interrotto dal segnale {0} ({1}).", language, signal,
                             std::string("SIG") + abbreviation)
            : L10n::trFormat("Il comando è stato interrotto dal segnale {0}.", language, signal);
    return L10n::tr(message, language) + " " + stopped;
}

}  // namespace corvane
