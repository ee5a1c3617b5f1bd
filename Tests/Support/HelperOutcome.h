#pragma once
// How the helper tests name what a call threw, so that one expected text covers success and
// every error: "" when the call returned, a helper error's raw value ("staleScan"), "cancelled",
// "cocoa:<code>" for a Cocoa error (the client's connection failures), and any other error's
// description (a file system failure's strerror text).

#include <string>

#include "Corvane/Shared/Error.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane::testing {

template <class Call>
std::string outcomeOf(Call&& call) {
    try {
        call();
        return "";
    } catch (const PrivilegedOperationError& error) {
        return std::string(error.rawValue());
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const Error& error) {
        if (error.domain() == kCocoaErrorDomain) return "cocoa:" + std::to_string(error.code());
        return error.description();
    }
}

}  // namespace corvane::testing
