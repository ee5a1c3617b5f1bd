#pragma once
// Verifies a bundle's code signature the way "codesign --verify --deep --strict
// --all-architectures" means it, with our own code, in process: the main executable's
// signature on every architecture with Info.plist and the resource seal bound by its special
// slots; every "files2" entry of the seal (file hashes, symbolic links, optional entries); no
// file in the seal's scope left unsealed; and every nested code entry verified in turn and
// matched by its CDHash. A Mach-O file alone is verified as standalone code.
//
// Then it reduces the signature to the identity text the thinning engine stores and compares:
// the "Identifier=", "CDHash=", "Authority=" and "TeamIdentifier=" lines of the platform's
// description, in its order, for the slice it describes (arm64 when present). Authorities come
// from the CMS blob's certificates without any chain of trust (see UniversalCodeSignature).
//
// Files inside the bundle are reached from the bundle's descriptor: links resolve inside the
// bundle and never outside it; every file read is regular, opened without blocking. Bounded:
// 60 s per verification, 200,000 seal entries and walked files, seals of at most 64 MiB,
// nesting 8 deep. A type without instances; stateless; any thread.
//
// Errors: UniversalCodeSignature::Failure (signatureInvalid, with the tool's reason) for code
// that does not verify, limitExceeded for a bound reached; opening the top object throws its
// operating-system error.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "CorvaneUniversalCore/UniversalCodeSignature.h"

namespace corvane {

struct UniversalSignatureVerifier {
    static constexpr double verificationSeconds = 60;
    static constexpr std::int64_t maximumSealBytes = 67108864;
    static constexpr std::int64_t maximumInfoPlistBytes = 4194304;
    static constexpr std::size_t maximumEntries = 200000;
    static constexpr int maximumNesting = 8;
    static constexpr std::size_t maximumRules = 256;

    // What a verification found out.
    struct Code {
        std::string path;        // as given
        bool bundle = false;
        std::string executable;  // the main executable's path (the path itself for a file)
        std::vector<UniversalCodeSignature::Slice> slices;
        std::size_t sealedEntries = 0;  // of "files2"
        std::size_t sealRules = 0;      // of "rules2"
        std::size_t infoEntries = 0;    // top-level keys of Info.plist
        std::size_t nestedCode = 0;     // nested code entries verified, at any depth

        const UniversalCodeSignature::Slice& displayed() const {
            return slices[UniversalCodeSignature::displaySlice(slices)];
        }
    };

    struct Options {
        double seconds = verificationSeconds;
        // Seconds of monotonic uptime. Empty: systemUptime.
        std::function<double()> uptime;
    };

    // `fd`: the bundle folder or the Mach-O file, opened by the caller (how the top path is
    // reached is the caller's rule); `path` names it in texts.
    static Code verify(int fd, const std::string& path, const Options& options);
    static Code verify(int fd, const std::string& path);
    // Opens `path` following links as a user's tool does, then verifies.
    static Code verifyPath(const std::string& path, const Options& options);
    static Code verifyPath(const std::string& path);

    // The identity text: the kept description lines joined by "\n".
    static std::string identity(const Code& code);
    // The description "codesign --display --verbose=4" prints, one line per entry.
    static std::vector<std::string> describe(const Code& code);

    // The thinning engine's default signature check: the bundle opened from "/" without
    // following any link (UniversalFileAccess::openDirectory), verified, its identity returned.
    static std::string signature(const std::string& bundlePath, const MacRoot& root = MacRoot::current());
};

}  // namespace corvane
