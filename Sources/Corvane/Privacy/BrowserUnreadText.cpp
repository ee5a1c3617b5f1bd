#include "Corvane/Privacy/BrowserUnreadText.h"

#include <string>

namespace corvane::BrowserUnreadText {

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
        case BrowserReadProblem::noCopyFolder:
            return "non è stato possibile scrivere nella cartella temporanea per copiarlo";
    }
    return "SQLite non è riuscito a leggerlo";
}

namespace {

bool hasRoomFigures(const BrowserUnreadFile& file) {
    return file.problem == BrowserReadProblem::noRoom && file.roomNeeded > 0;
}

}  // namespace

LocalizedText reason(const BrowserUnreadFile& file) {
    if (hasRoomFigures(file)) {
        return LocalizedText::of("il disco della cartella temporanea non ha spazio per copiarlo (liberi {0}, ne servono {1})",
                                 {LocalizedValue::bytes(file.roomFree), LocalizedValue::bytes(file.roomNeeded)});
    }
    return LocalizedText::of(reasonKey(file.problem));
}

LocalizedText text(const BrowserUnreadFile& file) {
    const std::string name = file.path.substr(file.path.find_last_of('/') + 1);
    if (hasRoomFigures(file)) {
        // One sentence with the figures in it: a value cannot carry figures of its own.
        return LocalizedText::of(file.withoutLog ? "{0}: letto senza le ultime modifiche, perché il disco della cartella "
                                                   "temporanea non ha spazio per copiarlo (liberi {1}, ne servono {2})."
                                                 : "{0}: non letto, perché il disco della cartella temporanea non ha "
                                                   "spazio per copiarlo (liberi {1}, ne servono {2}).",
                                 {LocalizedValue::verbatim(name), LocalizedValue::bytes(file.roomFree),
                                  LocalizedValue::bytes(file.roomNeeded)});
    }
    return LocalizedText::of(file.withoutLog ? "{0}: letto senza le ultime modifiche, perché {1}."
                                             : "{0}: non letto, perché {1}.",
                             {LocalizedValue::verbatim(name), LocalizedValue::key(reasonKey(file.problem))});
}

}  // namespace corvane::BrowserUnreadText
