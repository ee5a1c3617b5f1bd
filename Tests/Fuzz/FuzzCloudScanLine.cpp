// Feeds arbitrary bytes to the cloud worker's line decoder; a decoded event must encode again
// and decode to the same event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCloudCore/CloudScanWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    try {
        const corvane::CloudScanEvent event = corvane::CloudScanWire::decodeLine(line);
        const std::string encoded = corvane::CloudScanWire::encodeLine(event);
        if (!(corvane::CloudScanWire::decodeLine(std::string_view(encoded).substr(0, encoded.size() - 1)) == event)) {
            std::abort();
        }
    } catch (const corvane::CloudScanWireError&) {
    }
    return 0;
}
