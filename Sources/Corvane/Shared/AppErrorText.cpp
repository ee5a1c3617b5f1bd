#include "Corvane/Shared/AppErrorText.h"

namespace corvane {

std::string AppErrorText::message(const Error& error, const std::string&) { return error.description(); }

std::string AppErrorText::commandFailure(const std::string& message, std::int32_t code, const std::string&) {
    return message + " Codice di errore: " + std::to_string(code) + ".";
}

}  // namespace corvane
