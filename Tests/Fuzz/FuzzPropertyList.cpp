// Feeds arbitrary bytes to our property-list reader (XML and binary, as other applications'
// Info.plist files and code seals reach it). A parsed value must survive being written and read
// again: the binary form always, equal but for NaN, which equals itself here, and dates, which
// may move by a few microseconds (libplist keeps whole microseconds); the XML form whenever XML
// can hold it, byte-identical on the second write. An XML list is read as libplist alone reads
// it: our own reader gives the same value, or leaves the list to libplist.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/PropertyListXML.h"
#include "Corvane/Shared/Date.h"

namespace {

bool sameValue(const corvane::PlistValue& a, const corvane::PlistValue& b) {
    if (const auto* date = a.dateSeconds()) {
        if (b.dateSeconds() == nullptr) return false;
        const double seconds = date->seconds;
        return std::fabs(seconds - b.dateSeconds()->seconds) <= 1e-5 * std::max(1.0, std::fabs(seconds));
    }
    if (const auto* real = a.real()) {
        return b.real() != nullptr && (*real == *b.real() || (std::isnan(*real) && std::isnan(*b.real())));
    }
    if (const auto* array = a.array()) {
        if (b.array() == nullptr || b.array()->size() != array->size()) return false;
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!sameValue((*array)[i], (*b.array())[i])) return false;
        }
        return true;
    }
    if (const auto* dictionary = a.dictionary()) {
        if (b.dictionary() == nullptr || b.dictionary()->size() != dictionary->size()) return false;
        for (const auto& [key, value] : *dictionary) {
            const corvane::PlistValue* other = b.find(key);
            if (other == nullptr || !sameValue(value, *other)) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = corvane::PropertyList::parse(bytes);
    // Past 20,000 keys a list ours leaves alone is refused rather than handed to libplist.
    if (!bytes.starts_with("bplist") && corvane::PropertyListXML::keyElementCount(bytes) <= 20'000) {
        const auto library = corvane::PropertyList::parseXMLWithLibrary(bytes);
        if (value.has_value() != library.has_value() || (value && !sameValue(*value, *library))) __builtin_trap();
    }
    if (!value) return 0;
    const auto fromBinary = corvane::PropertyList::parse(corvane::PropertyList::toBinary(*value));
    if (!fromBinary || !sameValue(*value, *fromBinary)) __builtin_trap();
    const std::string xml = corvane::PropertyList::toXML(*value);
    if (const auto fromXML = corvane::PropertyList::parse(xml)) {
        if (corvane::PropertyList::toXML(*fromXML) != xml) __builtin_trap();
    }
    return 0;
}
