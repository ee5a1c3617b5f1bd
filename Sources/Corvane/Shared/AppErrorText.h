#pragma once
// The one mapping from an error to the Italian (or translated) text the user reads.

#include <cstdint>
#include <string>

#include "Corvane/Shared/Error.h"

namespace corvane {

struct AppErrorText {
    // The user text for `error` in `language` (callers pass L10n::language()). Never throws.
    static std::string message(const Error& error, const std::string& language);
    // "<message looked up> Codice di errore: <code>." in `language`. Never throws.
    static std::string commandFailure(const std::string& message, std::int32_t code,
                                      const std::string& language);
};

}  // namespace corvane
