#include "Corvane/Applications/ApplicationLanguageRemoval.h"

namespace corvane {

std::string_view ApplicationLanguageRemoval::Failure::textKey(FailureCode code) noexcept {
    switch (code) {
        case FailureCode::applicationRunning:
            return "Chiudi l’app prima di rimuovere le sue lingue aggiuntive.";
        case FailureCode::signatureInvalid:
            return "La firma dell’app non supera la verifica. Corvane interrompe la rimozione delle sue lingue.";
        case FailureCode::resourceChanged:
            return "Una risorsa di lingua non è più rimovibile. Ripeti la scansione.";
        case FailureCode::restoreFailed:
            return "Alcune risorse di lingua sono nel Cestino e non è stato possibile ripristinarle "
                   "automaticamente. Ripristinale prima di aprire l’app.";
    }
    return {};
}

// The description is the Italian key; localisation of the description happens through
// AppErrorText, which recognises this type.
ApplicationLanguageRemoval::Failure::Failure(FailureCode code)
    : Error(kDomain, static_cast<int>(code), std::string(textKey(code))), kind_(code) {}

}  // namespace corvane
