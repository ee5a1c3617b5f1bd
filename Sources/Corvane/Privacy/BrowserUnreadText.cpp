/*
 * Turns what a browser read left out into Italian display text built from LocalizedText and
 * LocalizedValue. Each read problem or not-read reason maps to a fixed phrase, which serves as a
 * localisation key and completes a "perché {n}" sentence. File and profile names pass through
 * shownName before they appear in any text, so a name cannot break the layout of the sentence
 * around it. reason yields the bare clause for a file, while text and removalText wrap such
 * clauses into whole sentences with the names in them.
 */
#include "Corvane/Privacy/BrowserUnreadText.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "Corvane/Shared/UTF8.h"

namespace corvane::BrowserUnreadText {

namespace {

// Characters that change how the text around them is laid out or read: controls, separators of
// lines and paragraphs, and the direction marks, embeddings, overrides and isolates.
bool isLayoutControl(char32_t c) {
    // The ranges are C0 controls (tab and newline included), DEL and the C1 block, U+2028/U+2029,
    // the embeddings and overrides U+202A–U+202E, the isolates U+2066–U+2069, the marks LRM, RLM
    // and ALM, and the byte order mark U+FEFF.
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c || c == 0xfeff;
}

// With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path comes back; a
// path ending in '/' gives an empty string.
std::string lastComponent(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

std::string shownName(std::string_view name, std::string_view fallback) {
    const std::string text = repairedUTF8(name);
    std::string shown;
    std::size_t characters = 0;
    bool space = false;
    for (std::size_t at = 0; at < text.size();) {
        // Decoded from repaired UTF-8: every sequence is whole.
        const auto lead = static_cast<unsigned char>(text[at]);
        // The sequence length comes from the lead byte alone. This holds only because repaired
        // UTF-8 never starts a sequence with a continuation byte.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1f for 2 bytes, 0x0f for 3 and 0x07
        // for 4. For "é" (C3 A9): 0xC3 & 0x1f = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t c = length == 1 ? lead : lead & (0xff >> (length + 1));
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
            c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
        }
        // The original bytes are copied rather than re-encoded from c. substr clamps a sequence
        // that would run past the end.
        const std::string_view sequence = std::string_view(text).substr(at, length);
        at += length;
        // The space is only remembered once something has been shown, so leading controls and
        // spaces leave nothing behind.
        if (isLayoutControl(c) || c == ' ') {
            space = !shown.empty();
            continue;
        }
        // The pending space counts toward the limit. With a limit of N, the ellipsis is written in
        // place of whatever would make the N-th character, so the result holds at most N−1
        // characters plus "…".
        if (characters + (space ? 1 : 0) >= kShownNameLimit) {
            shown += "…";
            break;
        }
        if (space) {
            shown += ' ';
            ++characters;
            space = false;
        }
        shown += sequence;
        ++characters;
    }
    // A name that shows as empty falls back to the fallback, shown without a further fallback. The
    // fallback != name test stops a name from falling back to itself.
    if (shown.empty() && !fallback.empty() && fallback != name) return shownName(fallback);
    return shown;
}

// The returned phrase finishes "…, perché {1}." and is also the key under which it is localised.
// The final return covers a value outside the listed cases.
const char* reasonKey(BrowserReadProblem problem) {
    switch (problem) {
        case BrowserReadProblem::noRoom: return "il disco della cartella temporanea non ha spazio per copiarlo";
        case BrowserReadProblem::limit: return "supera quanto una lettura può copiare";
        case BrowserReadProblem::refused: return "non è un file ordinario del suo proprietario";
        case BrowserReadProblem::denied: return "il sistema non ne consente la lettura";
        case BrowserReadProblem::failed: return "SQLite non è riuscito a leggerlo";
        case BrowserReadProblem::stopped: return "la lettura è stata interrotta";
        case BrowserReadProblem::layerMissing: return "manca il componente di Corvane che ne protegge la lettura";
        case BrowserReadProblem::timedOut: return "la lettura ha superato il tempo concesso";
        case BrowserReadProblem::malformed: return "non è nel formato che il browser scrive";
        case BrowserReadProblem::notKnown: return "non si è potuto sapere se c’è";
        case BrowserReadProblem::noCopyFolder:
            return "non è stato possibile scrivere nella cartella temporanea per copiarlo";
        case BrowserReadProblem::otherOwner: return "il suo registro appartiene a un altro utente";
        case BrowserReadProblem::readFailed: return "la lettura non è riuscita";
    }
    return "SQLite non è riuscito a leggerlo";
}

// Unlike the profile overload, each phrase here is a whole sentence.
const char* notReadKey(BrowserNotReadReason reason) {
    switch (reason) {
        case BrowserNotReadReason::safariLocalStorage:
            return "Corvane non legge l’archivio locale di Safari: i siti lo tengono in database propri, uno per sito.";
        case BrowserNotReadReason::safariCookies:
            return "Corvane non legge i cookie di Safari: Safari li tiene in Cookies.binarycookies, un formato binario "
                   "suo.";
        case BrowserNotReadReason::safariFormValues:
            return "Corvane non legge il riempimento automatico di Safari: Safari lo tiene cifrato.";
    }
    return "Corvane non legge i cookie di Safari: Safari li tiene in Cookies.binarycookies, un formato binario suo.";
}

// Each phrase completes "perché {1}" in text(const BrowserProfileNotRead&).
const char* notReadKey(BrowserProfileNotReadReason reason) {
    switch (reason) {
        case BrowserProfileNotReadReason::notLastUsed:
            return "Corvane legge solo il profilo usato per ultimo dal browser (o Default)";
        case BrowserProfileNotReadReason::linkedFolder:
            return "è un collegamento a un’altra cartella, e Corvane non legge un profilo attraverso un collegamento";
    }
    return "Corvane legge solo il profilo usato per ultimo dal browser (o Default)";
}

// The folder in parentheses is left out when it adds nothing: when it shows the same as the name,
// or when it shows empty. The name falls back to the folder's last component when it shows empty
// itself.
LocalizedText text(const BrowserProfileNotRead& profile) {
    const std::string folder = shownName(lastComponent(profile.folder));
    const std::string name = shownName(profile.name, lastComponent(profile.folder));
    if (folder == name || folder.empty()) {
        return LocalizedText::of("Profilo «{0}»: non letto da Corvane, perché {1}.",
                                 {LocalizedValue::verbatim(name), LocalizedValue::key(notReadKey(profile.reason))});
    }
    return LocalizedText::of("Profilo «{0}» ({1}): non letto da Corvane, perché {2}.",
                             {LocalizedValue::verbatim(name), LocalizedValue::verbatim(folder),
                              LocalizedValue::key(notReadKey(profile.reason))});
}

// The folder is appended to the name only when nameShared is set and the folder shows differently
// from the name.
LocalizedValue names(const std::vector<BrowserProfileNotRead>& profiles) {
    std::vector<LocalizedValue> values;
    for (const auto& profile : profiles) {
        const std::string folder = lastComponent(profile.folder);
        const std::string name = shownName(profile.name, folder);
        const std::string shownFolder = shownName(folder);
        values.push_back(LocalizedValue::verbatim(profile.nameShared && shownFolder != name
                                                      ? name + " (" + shownFolder + ")"
                                                      : name));
    }
    return LocalizedValue::list(std::move(values));
}

LocalizedText removalText(const std::string& browserName, const std::vector<std::string>& cleaned,
                          const std::vector<BrowserProfileNotRead>& left) {
    // With every profile cleaned there is nothing to say, so an empty text is returned.
    if (left.empty()) return {};
    std::vector<LocalizedValue> cleanedNames;
    for (const auto& name : cleaned) cleanedNames.push_back(LocalizedValue::verbatim(shownName(name)));
    // Only exactly one cleaned profile takes the singular sentence; zero or several take the
    // plural.
    return LocalizedText::of(cleaned.size() == 1
                                 ? "Ripulito il profilo {0} di {1}; non toccati, perché non letti da Corvane: {2}."
                                 : "Ripuliti i profili {0} di {1}; non toccati, perché non letti da Corvane: {2}.",
                             {LocalizedValue::list(std::move(cleanedNames)), LocalizedValue::verbatim(browserName),
                              names(left)});
}

namespace {

// A noRoom entry without a needed size carries no figures, so it takes the plain noRoom phrase
// instead.
bool hasRoomFigures(const BrowserUnreadFile& file) {
    return file.problem == BrowserReadProblem::noRoom && file.roomNeeded > 0;
}

// A lookup that could not tell whether the file is there: the errnos a user can act on have words
// of their own; any other is named by its symbol (EIO), which reads the same in every language.
const char* notKnownKey(int errnoValue) {
    // nullptr means no phrase of its own; callers then show the errno by its symbol.
    switch (errnoValue) {
        case EACCES:
        case EPERM: return "non si è potuto sapere se c’è: il sistema non consente di cercare nella cartella che lo contiene";
        case ELOOP: return "non si è potuto sapere se c’è: i collegamenti sul suo percorso non finiscono mai";
        case EXDEV: return "non si è potuto sapere se c’è: un collegamento sul suo percorso porta fuori da dove Corvane legge";
        default: return nullptr;
    }
}

std::string errnoName(int errnoValue) {
    // strerrorname_np gives null for an errno it does not know, and the bare number is shown then.
    const char* name = ::strerrorname_np(errnoValue);
    return name != nullptr ? std::string(name) : std::to_string(errnoValue);
}

}  // namespace

// Gives only the clause for the file's problem, without its name, for a caller that builds the
// sentence itself.
LocalizedText reason(const BrowserUnreadFile& file) {
    if (file.problem == BrowserReadProblem::notKnown) {
        if (const char* key = notKnownKey(file.errnoValue)) return LocalizedText::of(key);
        return LocalizedText::of("non si è potuto sapere se c’è (errore di sistema {0})",
                                 {LocalizedValue::verbatim(errnoName(file.errnoValue))});
    }
    if (hasRoomFigures(file)) {
        return LocalizedText::of("il disco della cartella temporanea non ha spazio per copiarlo (liberi {0}, ne servono {1})",
                                 {LocalizedValue::bytes(file.roomFree), LocalizedValue::bytes(file.roomNeeded)});
    }
    return LocalizedText::of(reasonKey(file.problem));
}

LocalizedText text(const BrowserUnreadFile& file) {
    const std::string name = shownName(lastComponent(file.path));
    if (hasRoomFigures(file)) {
        // One sentence with the figures in it: a value cannot carry figures of its own.
        return LocalizedText::of(file.withoutLog ? "{0}: letto senza le ultime modifiche, perché il disco della cartella "
                                                   "temporanea non ha spazio per copiarlo (liberi {1}, ne servono {2})."
                                                 : "{0}: non letto, perché il disco della cartella temporanea non ha "
                                                   "spazio per copiarlo (liberi {1}, ne servono {2}).",
                                 {LocalizedValue::verbatim(name), LocalizedValue::bytes(file.roomFree),
                                  LocalizedValue::bytes(file.roomNeeded)});
    }
    const char* key = reasonKey(file.problem);
    // A notKnown errno that has a phrase of its own replaces the generic notKnown phrase as the
    // key. One without a phrase gets its own sentence with the errno symbol, where the withoutLog
    // form speaks of the file's log.
    if (file.problem == BrowserReadProblem::notKnown) {
        key = notKnownKey(file.errnoValue);
        if (key == nullptr) {
            return LocalizedText::of(file.withoutLog ? "{0}: letto senza le ultime modifiche, perché non si è potuto "
                                                       "sapere se c’è il suo registro (errore di sistema {1})."
                                                     : "{0}: non letto, perché non si è potuto sapere se c’è (errore "
                                                       "di sistema {1}).",
                                     {LocalizedValue::verbatim(name), LocalizedValue::verbatim(errnoName(file.errnoValue))});
        }
    }
    // withoutLog means the file was read without its latest changes rather than not read at all,
    // so the same reason completes either sentence.
    return LocalizedText::of(file.withoutLog ? "{0}: letto senza le ultime modifiche, perché {1}."
                                             : "{0}: non letto, perché {1}.",
                             {LocalizedValue::verbatim(name), LocalizedValue::key(key)});
}

}  // namespace corvane::BrowserUnreadText
