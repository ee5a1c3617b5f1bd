#pragma once
// The one mapping from an error to the text the user reads, in a given language. Stateless;
// any thread. Recognises the typed errors of the cleanup removal and the helper protocol, the
// platform's URL, Cocoa and POSIX codes, and our own "Corvane." domains (whose Italian
// descriptions are looked up, the language-file removal's among them); everything else gets a
// generic text with its domain and code, never a raw platform description.

#include <cstdint>
#include <string>

#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/LocalizedText.h"

namespace corvane {

struct AppErrorText {
    // The update checker's error domain, whose descriptions are shown like our own.
    static constexpr const char* kUpdatesErrorDomain = "io.corvane.app.updates";

    // The user text for `error` in `language` (callers pass L10n::language()). Never throws.
    static std::string message(const Error& error, const std::string& language);
    // `error` as a value of a stored text: plain data (what its type says is kept in its domain
    // and code) that message() tells in the language the text is rendered in, so a log line or
    // status kept in one language reads right in another. Never throws.
    static LocalizedValue value(const Error& error);
    // The error alone as such a text.
    static LocalizedText text(const Error& error);
    // The language our own errors' descriptions are written in: message() looks them up in the
    // language they are shown in, so a description filled in this language (not the current
    // one) reads right in a log kept across a change of language.
    static constexpr const char* kDescriptionLanguage = "it";

    // "<message looked up> Codice di errore: <code>." in `language`. Never throws.
    static std::string commandFailure(const std::string& message, std::int32_t code,
                                      const std::string& language);
    // For a command a signal ended (which gave no exit code): "<message looked up> Il comando è
    // stato interrotto dal segnale <n> (<SIGNAME>)." in `language`. Never throws.
    static std::string commandStopped(const std::string& message, std::int32_t signal,
                                      const std::string& language);
};

}  // namespace corvane
