// The fan key store on any bytes: inside a Mac root its owner writes it, and the root helper
// reads it. A store that decodes must encode back to the same store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Corvane/Shared/Error.h"
#include "TemperatureSensors/SmcKeyStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using corvane::SmcKeyStore;
    try {
        const auto contents = SmcKeyStore::decode(text);
        if (SmcKeyStore::decode(SmcKeyStore::encode(contents)) != contents) std::abort();
    } catch (const corvane::Error&) {
    }
    return 0;
}
