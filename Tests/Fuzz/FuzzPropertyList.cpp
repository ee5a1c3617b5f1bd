// Feeds arbitrary bytes to our property-list reader (XML and binary, as other applications'
// Info.plist files and code seals reach it). A parsed value must survive being written and read
// again: the binary form always, the XML form whenever XML can hold it (byte-identical on the
// second write, which also holds for values that never compare equal, such as NaN).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Corvane/Platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = corvane::PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    const std::string binary = corvane::PropertyList::toBinary(*value);
    const auto fromBinary = corvane::PropertyList::parse(binary);
    if (!fromBinary || corvane::PropertyList::toBinary(*fromBinary) != binary) __builtin_trap();
    const std::string xml = corvane::PropertyList::toXML(*value);
    if (const auto fromXML = corvane::PropertyList::parse(xml)) {
        if (corvane::PropertyList::toXML(*fromXML) != xml) __builtin_trap();
    }
    return 0;
}
