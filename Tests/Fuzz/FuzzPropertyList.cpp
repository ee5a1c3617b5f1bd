// libFuzzer target: any bytes given to the property-list reader (XML or binary, as other
// applications' Info.plist and seals reach root) parse into a value or are refused, and a parsed
// value writes back in both forms.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Platform/PropertyList.h"
#include "Corvane/Platform/PropertyListLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)corvane::PropertyListLimits::acceptable(bytes);
    if (const auto value = corvane::PropertyList::parse(bytes)) {
        (void)corvane::PropertyList::toXML(*value);
        (void)corvane::PropertyList::toBinary(*value);
    }
    return 0;
}
