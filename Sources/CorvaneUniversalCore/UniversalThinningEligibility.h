#pragma once
// Whether an application bundle may be thinned at all: where it lies, who owns it, what its
// Info.plist and the user's launch settings say about architectures, whether it runs, and (for
// the files a thinning would rewrite) the same per-file rules the thinning engine applies. The
// engine calls `validate` before every step that touches a bundle; the application calls
// `check` and `checkFiles` for each application it offers, so it offers only what the helper
// accepts. A type without instances; no state; any thread. "URLs" are absolute host paths.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "CorvaneUniversalCore/UniversalCodeInventory.h"

namespace corvane {

struct UniversalThinningEligibility {
    static constexpr std::int64_t maximumPropertyListBytes = 4194304;

    struct Environment {
        // The home folder (host path) of a user id; nullopt when the account or its home is
        // missing. Empty: the password database, and inside a Mac root "Users/<name>" there.
        std::function<std::optional<std::string>(std::uint32_t uid)> homeDirectory;
        // Whether code from inside the bundle runs. Empty: corvane_universal_is_running.
        std::function<bool(const std::string& bundlePath)> isRunning;
        MacRoot root = MacRoot::current();
    };

    // The bundle identifier exactly as Info.plist writes it; throws UniversalThinningError at the
    // first rule that fails, and the file-access and property-list errors as they are.
    static std::string validate(const std::string& application, std::uint32_t authenticatedUID,
                                const std::vector<std::string>& allowedRoots, const Environment& environment);
    static std::string validate(const std::string& application, std::uint32_t authenticatedUID,
                                const std::vector<std::string>& allowedRoots);
    // nullopt when `validate` succeeds; otherwise the error's text: the case name of a thinning
    // error ("architectureOverride"), else the error's description.
    static std::optional<std::string> check(const std::string& application, std::uint32_t authenticatedUID,
                                            const std::vector<std::string>& allowedRoots,
                                            const Environment& environment);
    static std::optional<std::string> check(const std::string& application, std::uint32_t authenticatedUID,
                                            const std::vector<std::string>& allowedRoots);
    // The engine's folder and file rules (UniversalFileAccess::parentDirectory and openRegular,
    // and no bytes after the last slice) on every file of the assessment that has bytes to
    // remove: nullopt when all pass, else the text of the first refusal (as `check` words it).
    static std::optional<std::string> checkFiles(const std::string& application,
                                                 const UniversalCodeInventory::Assessment& assessment,
                                                 std::uint32_t authenticatedUID, const MacRoot& root = MacRoot::current());

    // A universal file with bytes after its last slice: they belong to no architecture, so a
    // thin copy would drop them and a saving estimate would count them. Such a file is not
    // thinned; the error's description is dataAfterLastSliceReason.
    static constexpr const char* dataAfterLastSliceReason = "dataAfterLastSlice";
    // Throws that error when the universal file open on `fd`, of `size` bytes, has such bytes.
    static void checkNoDataAfterLastSlice(int fd, std::int64_t size);

    // The password database's home folder of `uid` (a Mac root's "Users/<name>" inside one).
    static std::optional<std::string> accountHome(std::uint32_t uid, const MacRoot& root);
};

}  // namespace corvane
