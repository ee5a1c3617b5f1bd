/*
 * Each kind gets a fixed Italian text, and the domain, the kind's number and the text go to the
 * Error base. kind() reads the kind back from code().
 */
#include "Corvane/UI/Shell/UpdateFeedError.h"

namespace corvane {

namespace {

const char* descriptionOf(UpdateFeedError::Kind kind) {
    switch (kind) {
        case UpdateFeedError::Kind::notConfigured:
            return "Il controllo degli aggiornamenti non è configurato correttamente.";
        case UpdateFeedError::Kind::unreadableFeed:
            return "Il feed degli aggiornamenti non è leggibile.";
        case UpdateFeedError::Kind::invalidSignature:
            return "Il feed degli aggiornamenti non ha una firma valida.";
    }
    // This is reached only for a value outside the three enumerators; it falls back to the
    // unreadable-feed text.
    return "Il feed degli aggiornamenti non è leggibile.";
}

}  // namespace

UpdateFeedError::UpdateFeedError(Kind kind)
    : Error(domainName, static_cast<std::int64_t>(kind), descriptionOf(kind)) {}

}  // namespace corvane
