#pragma once
// Embedded code signatures of Mach-O files, verified by our own code on OpenSSL (no platform
// tool, no child process: root in the helper never runs a program from a folder a user may
// write). Per slice of a thin or universal file: the Mach-O structure around LC_CODE_SIGNATURE,
// the signature's SuperBlob, every CodeDirectory (SHA-1, SHA-256, truncated SHA-256, SHA-384)
// with every code page hash and every special slot, and the CMS signature over the first
// CodeDirectory. Certificates in the CMS blob are reported as they are: there is no chain of
// trust to the platform's roots here, so an authority name proves nothing about who signed;
// what the engine relies on is that the signed code is unchanged.
//
// The bundle level (Info.plist, resource seals, nested code) is UniversalSignatureVerifier. A
// type without instances; stateless; any thread.
//
// Errors: Failure (a signatureInvalid thinning error carrying a codesign-like reason) for any
// signature that does not verify; limitExceeded when the deadline passes; operating-system
// errors of reading pass through.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneUniversalCore/UniversalThinningError.h"

namespace corvane {

struct UniversalCodeSignature {
    static constexpr std::int64_t maximumSignatureBytes = 16777216;
    static constexpr std::uint32_t maximumLoadCommandBytes = 16777216;
    static constexpr std::size_t maximumBlobs = 64;
    static constexpr std::uint32_t maximumSpecialSlots = 64;
    static constexpr std::int64_t maximumFileBytes = 4294967296;

    // A signature that does not verify. Its thinning error is signatureInvalid; `detail` says
    // why, in the words of the platform's tool ("invalid signature (code or signature have been
    // modified)").
    class Failure : public UniversalThinningError {
    public:
        explicit Failure(std::string detail);
        const std::string& detail() const noexcept { return detail_; }
        CORVANE_ERROR_BOILERPLATE(Failure)

    private:
        std::string detail_;
    };

    enum class HashType : std::uint8_t { sha1 = 1, sha256 = 2, sha256Truncated = 3, sha384 = 4 };

    // What the special slots of the code's CodeDirectories must bind: the bundle's Info.plist and
    // resource seal bytes (absent for a standalone file, which must then bind neither).
    struct Context {
        std::optional<std::string> infoPlist;
        std::optional<std::string> resources;
        double deadline = std::numeric_limits<double>::infinity();  // systemUptime seconds
    };

    struct CodeDirectory {
        std::uint32_t version = 0;
        std::uint32_t flags = 0;
        HashType hashType = HashType::sha256;
        std::string identifier;
        std::optional<std::string> team;
        std::uint32_t codeLimit = 0;
        std::uint32_t codeSlots = 0;
        std::uint32_t specialSlots = 0;
        std::uint8_t pageShift = 0;
        std::uint32_t length = 0;
        std::string digest;  // of the whole CodeDirectory blob with its own hash type (raw bytes)

        bool operator==(const CodeDirectory&) const = default;
    };

    struct Slice {
        std::uint32_t cpu = 0;
        std::uint32_t subtype = 0;  // of the Mach-O header, capability bits included
        std::uint64_t offset = 0;   // within the file
        std::uint64_t size = 0;
        std::vector<CodeDirectory> directories;  // slot 0 first, then the alternates in slot order
        std::vector<std::string> authorities;    // certificate names, signer first; empty when ad hoc
        std::size_t signatureBytes = 0;          // of the CMS blob (0 when ad hoc)
        std::uint32_t requirementBytes = 0;      // of the requirement set (0 when there is none)

        bool adhoc() const noexcept { return signatureBytes == 0; }
        // The strongest CodeDirectory (SHA-384, then SHA-256, then truncated SHA-256, then SHA-1).
        const CodeDirectory& strongest() const;
        // Its digest cut to 20 bytes: the CDHash the platform shows and seals record (raw bytes).
        std::string cdhash() const;

        bool operator==(const Slice&) const = default;
    };

    // Verifies every slice of the Mach-O file (thin or universal) open on `fd`. Slices come back
    // in header order.
    static std::vector<Slice> verifyFile(int fd, const Context& context);
    // The slice the platform describes: arm64 with a plain subtype when there is one, else the
    // first. `slices` must not be empty.
    static std::size_t displaySlice(const std::vector<Slice>& slices) noexcept;

    static std::string hashName(HashType type);
    static std::size_t hashSize(HashType type) noexcept;
    // Digest of `bytes` with a CodeDirectory hash type (truncated types cut to 20 bytes).
    static std::string hash(HashType type, std::string_view bytes);
    static std::string hex(std::string_view bytes);
    // The architecture name the platform's tools print ("arm64", "arm64e", "x86_64", "i386" …).
    static std::string architectureName(std::uint32_t cpu, std::uint32_t subtype);
};

}  // namespace corvane
