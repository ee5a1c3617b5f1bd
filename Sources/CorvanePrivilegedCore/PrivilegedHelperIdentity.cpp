/*
 * Builds the code-signing requirement texts the application and the helper check against, each
 * naming one signing identifier and the team constant, and finds the helper's socket for the
 * current Mac root.
 */
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"

#include "Corvane/Platform/MacRoot.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"

namespace corvane::PrivilegedHelperIdentity {

std::string requirement(std::string_view identifier) {
    // The identifier and the team are placed between double quotes with no escaping, so neither
    // may contain a quote.
    std::string text = "anchor apple generic and identifier ";
    text += '"';
    text += identifier;
    text += '"';
    text +=
        " and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
        "leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = ";
    text += '"';
    text += team;
    text += '"';
    return text;
}

const std::string& appRequirement() {
    // A function-local static is initialized once, even when first called from several threads at
    // the same time.
    static const std::string value = requirement("io.corvane.app");
    return value;
}

const std::string& helperRequirement() {
    static const std::string value = requirement(service);
    return value;
}

// Computed again on each call from MacRoot::current(), so it follows whichever root is current.
std::string socketPath() { return PrivilegedHostPaths::socketPath(service, MacRoot::current()); }

}  // namespace corvane::PrivilegedHelperIdentity
