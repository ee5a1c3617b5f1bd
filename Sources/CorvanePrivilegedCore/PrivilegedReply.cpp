/*
 * Turns an Error into the text a failed privileged reply carries, which read() on the receiving
 * side turns back into an error code.
 */
#include "CorvanePrivilegedCore/PrivilegedReply.h"

#include "CorvaneUniversalCore/UniversalThinningError.h"

namespace corvane {

std::string privilegedErrorText(const Error& error) {
    if (const auto* helper = dynamic_cast<const PrivilegedOperationError*>(&error)) {
        return std::string(helper->rawValue());
    }
    if (const auto* thinning = dynamic_cast<const UniversalThinningError*>(&error)) {
        return std::string(thinning->rawValue());
    }
    // Unless this description matches a code's name, read() reports it as unavailable.
    return error.description();
}

}  // namespace corvane
