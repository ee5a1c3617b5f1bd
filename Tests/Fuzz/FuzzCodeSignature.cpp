// The code-signature reader on any bytes as a Mach-O file: the load commands around
// LC_CODE_SIGNATURE, the SuperBlob, every CodeDirectory with its page and special-slot hashes,
// and the CMS blob. Root reads these from bundles a user can write, so a malformed signature
// must end in a Failure, never in a crash, a hang or a read outside the file.
#include <cstddef>
#include <cstdint>
#include <unistd.h>

#include "Corvane/Shared/Error.h"
#include "CorvaneUniversalCore/UniversalCodeSignature.h"
#include "FuzzMemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvane::UniversalCodeSignature;
    const int fd = corvane::fuzz::memoryFile(data, size);
    if (fd < 0) return 0;
    // A standalone file binds no Info.plist; a bundle's main executable binds both seals.
    for (const bool inBundle : {false, true}) {
        UniversalCodeSignature::Context context;
        if (inBundle) {
            context.infoPlist = std::string("<plist/>");
            context.resources = std::string("<plist/>");
        }
        try {
            const auto slices = UniversalCodeSignature::verifyFile(fd, context);
            if (!slices.empty()) {
                const auto& shown = slices[UniversalCodeSignature::displaySlice(slices)];
                if (!shown.directories.empty()) (void)shown.cdhash();
            }
        } catch (const corvane::Error&) {
        }
    }
    ::close(fd);
    return 0;
}
