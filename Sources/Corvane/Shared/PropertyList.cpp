#include "Corvane/Shared/PropertyList.h"

#include "Corvane/Shared/UTF8.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/PropertyListLimits.h"

namespace corvane {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const noexcept {
        if (node) plist_free(node);
    }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// libplist aborts the process (an assertion kept in release builds) when a key or string of a
// binary list holds a NUL character. Such a list is refused before libplist reads it: every
// ASCII, UTF-16 and UTF-8 string object is looked at through the offset table. Any inconsistency
// (offsets outside the bytes, a count running past the end) is left for libplist to refuse.
std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool binaryListHasTextWithNUL(std::string_view bytes) {
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < 8 + kTrailer) return false;
    const std::size_t trailer = bytes.size() - kTrailer;
    const std::size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    const std::uint64_t objects = bigEndian(bytes, trailer + 8, 8);
    const std::uint64_t table = bigEndian(bytes, trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || objects > bytes.size() || table > trailer ||
        objects * offsetSize > trailer - table) {
        return false;
    }
    for (std::uint64_t object = 0; object < objects; ++object) {
        const std::uint64_t at = bigEndian(bytes, static_cast<std::size_t>(table + object * offsetSize), offsetSize);
        if (at >= trailer) continue;
        const auto marker = static_cast<unsigned char>(bytes[at]);
        const unsigned type = marker >> 4;
        if (type != 0x5 && type != 0x6 && type != 0x7) continue;  // ASCII, UTF-16, UTF-8 strings
        std::uint64_t count = marker & 0x0F;
        std::uint64_t start = at + 1;
        if (count == 0x0F) {  // the count follows as an integer object
            if (start >= trailer) continue;
            const auto intMarker = static_cast<unsigned char>(bytes[start]);
            const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
            if ((intMarker >> 4) != 0x1 || width > 8 || start + 1 + width > trailer) continue;
            count = bigEndian(bytes, static_cast<std::size_t>(start + 1), width);
            start += 1 + width;
        }
        const std::uint64_t unit = type == 0x6 ? 2 : 1;
        if (count > (trailer - start) / unit) continue;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::size_t offset = static_cast<std::size_t>(start + i * unit);
            if (bytes[offset] == '\0' && (unit == 1 || bytes[offset + 1] == '\0')) return true;
        }
    }
    return false;
}

// A key or string that is not UTF-8 (the XML reader passes such bytes through) makes the whole
// list malformed, as on a Mac: the text could not be shown, stored as JSON or written back.
std::string checkedText(char* text, bool& wellFormed) {
    std::string value = text ? text : "";
    std::free(text);
    if (!isValidUTF8(value)) wellFormed = false;
    return value;
}

// libplist 2.2 hands dates over as whole seconds and microseconds since 2001-01-01, and is lossy
// both ways: writing stores seconds + microseconds / 1e6 as one double; reading cuts that double
// to whole seconds toward zero and its fraction's magnitude to whole microseconds (so -12.5
// comes back as -12 and 500000, and .123457 often as .123456). Reading puts the sign back;
// writing picks, among the microseconds nearest the date, ones that libplist reads back as
// written, so a list read and written again keeps its dates to the byte. (Inside the second
// before 2001 the sign is lost; such dates read as after it.)
struct LibplistDate {
    std::int32_t seconds;
    std::int32_t microseconds;
    bool operator==(const LibplistDate&) const = default;
};

LibplistDate splitLibplistDate(double seconds) {
    seconds = std::clamp(seconds, double{INT32_MIN}, double{INT32_MAX} - 1);
    double whole = std::floor(seconds);
    long micro = std::lround((seconds - whole) * 1e6);
    if (micro >= 1'000'000) {
        whole += 1;
        micro -= 1'000'000;
    }
    return {static_cast<std::int32_t>(whole), static_cast<std::int32_t>(micro)};
}

double secondsFromLibplist(std::int32_t seconds, std::int32_t microseconds) {
    const double sign = seconds < 0 || microseconds < 0 ? -1.0 : 1.0;
    return seconds + sign * std::abs(microseconds) / 1e6;
}

// The date libplist reads back, as we read it, after writing `parts`.
double libplistReread(LibplistDate parts) {
    const double stored = static_cast<double>(parts.seconds) + static_cast<double>(parts.microseconds) / 1000000;
    const auto seconds = static_cast<std::int32_t>(stored);
    return secondsFromLibplist(seconds, static_cast<std::int32_t>(std::fabs(stored - seconds) * 1000000));
}

LibplistDate libplistDateParts(double seconds) {
    const LibplistDate nearest = splitLibplistDate(seconds);
    for (const int delta : {0, 1, -1, 2, -2, 3, -3}) {
        const LibplistDate candidate =
            splitLibplistDate(nearest.seconds + (nearest.microseconds + delta) / 1e6);
        if (splitLibplistDate(libplistReread(candidate)) == candidate) return candidate;
    }
    return nearest;
}

PlistValue convert(plist_t node, int depth, bool& wellFormed) {
    if (node == nullptr || depth > 512) return {};
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PlistValue(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return PlistValue(static_cast<std::int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return PlistValue(value);
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            return PlistValue(checkedText(text, wellFormed));
        }
        case PLIST_KEY: {
            char* text = nullptr;
            plist_get_key_val(node, &text);
            return PlistValue(checkedText(text, wellFormed));
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            PlistValue::Data data{std::string(bytes ? bytes : "", bytes ? length : 0)};
            std::free(bytes);
            return PlistValue(std::move(data));
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return PlistValue(dateFromReferenceSeconds(secondsFromLibplist(seconds, microseconds)));
        }
        case PLIST_ARRAY: {
            PlistValue::Array array;
            const std::uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                array.push_back(convert(plist_array_get_item(node, i), depth + 1, wellFormed));
            }
            return PlistValue(std::move(array));
        }
        case PLIST_DICT: {
            PlistValue::Dictionary dictionary;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            while (iterator != nullptr) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &key, &item);
                if (key == nullptr) break;
                std::string name = checkedText(key, wellFormed);
                dictionary.emplace(std::move(name), convert(item, depth + 1, wellFormed));
            }
            std::free(iterator);
            return PlistValue(std::move(dictionary));
        }
        case PLIST_UID: {
            std::uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return PlistValue(PlistValue::UID{value});
        }
        default:
            return {};
    }
}

plist_t build(const PlistValue& value) {
    if (const auto* b = value.boolean()) return plist_new_bool(*b ? 1 : 0);
    if (const auto* i = value.integer()) return plist_new_uint(static_cast<std::uint64_t>(*i));
    if (const auto* r = value.real()) return plist_new_real(*r);
    if (const auto* s = value.string()) return plist_new_string(s->c_str());
    if (const auto* d = value.data()) return plist_new_data(d->bytes.data(), d->bytes.size());
    if (const auto* date = value.date()) {
        // A date beyond the 32-bit seconds is held at the range's end (no undefined conversion).
        const LibplistDate parts = libplistDateParts(secondsSinceReferenceDate(*date));
        return plist_new_date(parts.seconds, parts.microseconds);
    }
    if (const auto* a = value.array()) {
        plist_t node = plist_new_array();
        for (const auto& item : *a) plist_array_append_item(node, build(item));
        return node;
    }
    if (const auto* uid = value.uid()) return plist_new_uid(uid->value);
    if (const auto* dict = value.dictionary()) {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : *dict) plist_dict_set_item(node, key.c_str(), build(item));
        return node;
    }
    return plist_new_string("");
}

}  // namespace

const PlistValue* PlistValue::find(const std::string& key) const {
    const auto* dict = dictionary();
    if (dict == nullptr) return nullptr;
    auto found = dict->find(key);
    return found == dict->end() ? nullptr : &found->second;
}

std::optional<std::string> PlistValue::stringForKey(const std::string& key) const {
    const PlistValue* member = find(key);
    if (member == nullptr || member->string() == nullptr) return std::nullopt;
    return *member->string();
}

std::optional<PlistValue> PropertyList::parse(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.size() > 0xFFFFFFFFu) return std::nullopt;
    // Deep nesting and binary reference cycles are refused before the parser builds a tree.
    if (!PropertyListLimits::acceptable(bytes)) return std::nullopt;
    plist_t root = nullptr;
    if (bytes.substr(0, 6) == "bplist") {
        if (binaryListHasTextWithNUL(bytes)) return std::nullopt;
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    } else {
        // The XML reader wants text without embedded NULs.
        if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
        std::string text(bytes);
        if (text.find("<plist") == std::string::npos) return std::nullopt;
        plist_from_xml(text.c_str(), static_cast<std::uint32_t>(text.size()), &root);
    }
    if (root == nullptr) return std::nullopt;
    PlistHandle handle(root);
    bool wellFormed = true;
    PlistValue value = convert(root, 0, wellFormed);
    if (!wellFormed) return std::nullopt;
    return value;
}

std::optional<PlistValue> PropertyList::readFile(const std::string& path, std::size_t maximumBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maximumBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return parse(bytes);
}

std::string PropertyList::toXML(const PlistValue& value) {
    PlistHandle root(build(value));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string out(xml ? xml : "", xml ? length : 0);
    std::free(xml);
    return out;
}

std::string PropertyList::toBinary(const PlistValue& value) {
    PlistHandle root(build(value));
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    std::string out(bin ? bin : "", bin ? length : 0);
    std::free(bin);
    return out;
}

bool PropertyList::writeFile(const std::string& path, const PlistValue& value, bool binary) {
    const std::string bytes = binary ? toBinary(value) : toXML(value);
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace corvane
