#pragma once
// Makes a folder the current Mac root for the lifetime of a scope, then restores the previous one.

#include <string>

#include "Corvane/Platform/MacRoot.h"

namespace corvane::testing {

class ScopedMacRoot {
public:
    // `userName`: whose home the root's Users folder holds (default: the user running).
    explicit ScopedMacRoot(const std::string& folder, const std::string& userName = {})
        : previous_(MacRoot::current()) {
        MacRoot::setCurrent(MacRoot(folder, userName));
    }
    ~ScopedMacRoot() { MacRoot::setCurrent(previous_); }
    ScopedMacRoot(const ScopedMacRoot&) = delete;
    ScopedMacRoot& operator=(const ScopedMacRoot&) = delete;

private:
    MacRoot previous_;
};

}  // namespace corvane::testing

#include "Corvane/Shared/L10n.h"

namespace corvane::testing {

// Texts worded as inside a Mac root for the lifetime of a scope, whatever the current root: for
// tests of a Mac's own readings (Gatekeeper, XProtect) that run on the host.
class ScopedMacWording {
public:
    ScopedMacWording() { L10n::setHostWording(false); }
    ~ScopedMacWording() { L10n::setHostWording(MacRoot::current().isHost()); }
    ScopedMacWording(const ScopedMacWording&) = delete;
    ScopedMacWording& operator=(const ScopedMacWording&) = delete;
};

}  // namespace corvane::testing
