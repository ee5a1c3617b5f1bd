#pragma once
// Shared by the thinning engine tests: a Mac root with /Applications, a home and the folder of
// the helper's state directory, an engine over it whose services the test controls (nothing
// runs; the signature identity is a text the test sets, unless the real verifier is asked for),
// small hand-built universal files, and snapshots of a bundle's files to compare states.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneUniversalCore/UniversalThinningEngine.h"
#include "Support/FatBinaryBuilder.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::testing {

class ThinningRig {
public:
    explicit ThinningRig(bool realSignatures = false);

    const std::string& root() const noexcept { return root_; }
    std::string applications() const { return root_ + "/Applications"; }
    std::string home() const { return root_ + "/Users/tester"; }
    std::string stateDirectory() const { return root_ + "/private/var/db/io.corvane.PrivilegedHelper.universal"; }
    std::uint32_t uid() const noexcept { return uid_; }

    // What the engine's signature service answers (fake services only).
    std::shared_ptr<std::string> identity = std::make_shared<std::string>("Identifier=com.example.app\nCDHash=00");
    // The services the next engine() gets; tests add hooks here.
    UniversalThinningEngine::Operations operations;

    UniversalThinningEngine engine() const;

    // /Applications/<name> with `main` as its main executable ("App") and `extras` (paths
    // relative to Contents → bytes) as further executables.
    std::string makeApp(const std::string& name, const std::string& main,
                        const std::map<std::string, std::string>& extras = {}) const;
    // The stage folders now in the state directory.
    std::vector<std::string> stages() const;

private:
    TempDir folder_{"corvane-thinning"};
    std::string root_;
    std::unique_ptr<ScopedMacRoot> macRoot_;
    std::uint32_t uid_;
};

// A universal file of small slices laid out one after the other (16-byte aligned).
std::string smallFat(const std::vector<SliceShape>& slices);
// Every regular file below `folder` (relative path → bytes), links as "-> target".
std::map<std::string, std::string> snapshot(const std::string& folder);
// The thin form of a small universal file for one kept cpu type, computed independently of the
// engine: the kept slices' bytes (one) or a 64-bit header and the aligned slices (several).
std::string expectedThin(const std::string& fat, std::uint32_t keptCpu);

}  // namespace corvane::testing
