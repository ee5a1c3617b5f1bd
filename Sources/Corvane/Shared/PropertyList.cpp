#include "Corvane/Shared/PropertyList.h"

#include "Corvane/Shared/UTF8.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/PropertyListLimits.h"
#include "Corvane/Shared/PropertyListXML.h"
#include "Corvane/Shared/RegularFile.h"

namespace corvane {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const noexcept {
        if (node) plist_free(node);
    }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// Binary lists libplist would misread are refused before it reads them, every object looked at
// through the offset table:
//   - a key or string holding a NUL character (ASCII, UTF-16 or UTF-8): libplist aborts the
//     process on it (an assertion kept in release builds);
//   - an integer beyond the format's range, -2^63 to 2^64 - 1: a 16-byte one whose upper half is
//     not zero, or a wider one; libplist would keep only its lower eight bytes.
// Any inconsistency (offsets outside the bytes, a count running past the end) is left for
// libplist to refuse.
std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool binaryListIsMisread(std::string_view bytes) {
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
        if (type == 0x1) {
            const unsigned widthPower = marker & 0x0F;
            if (widthPower > 4) return true;
            if (widthPower == 4 && (at + 1 + 16 > trailer || bigEndian(bytes, static_cast<std::size_t>(at + 1), 8) != 0)) {
                return true;
            }
            continue;
        }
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

// libplist 2.2 keeps a date as a double of seconds since 2001-01-01 but hands it over only as
// 32-bit whole seconds (so anything outside 1932–2069 would come back as 1932-12-13), and it
// tells a signed integer from an unsigned one of 2^63 and more only in what it writes. Both are
// read from the node written as a one-object binary list: the date's eight-byte double, the
// integer's width (16 bytes for an unsigned one). A date is likewise made from such a list.
constexpr std::size_t kTrailerBytes = 32;
constexpr std::string_view kBinaryMagic = "bplist00";

std::string nodeAsBinary(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::string out(bytes ? bytes : "", bytes ? length : 0);
    std::free(bytes);
    return out;
}

// The marker byte and what follows of the one object of a list written by nodeAsBinary.
std::optional<std::string_view> soleObject(const std::string& list) {
    if (list.size() < kBinaryMagic.size() + 1 + kTrailerBytes) return std::nullopt;
    return std::string_view(list).substr(kBinaryMagic.size(), list.size() - kBinaryMagic.size() - kTrailerBytes);
}

std::optional<double> dateSeconds(plist_t node) {
    const std::string list = nodeAsBinary(node);
    const auto object = soleObject(list);
    if (!object || object->size() < 9 || static_cast<unsigned char>((*object)[0]) != 0x33) return std::nullopt;
    const std::uint64_t bits = bigEndian(*object, 1, 8);
    double seconds = 0;
    static_assert(sizeof seconds == sizeof bits);
    std::memcpy(&seconds, &bits, sizeof seconds);
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

bool writtenAsUnsigned(plist_t node) {
    const std::string list = nodeAsBinary(node);
    const auto object = soleObject(list);
    return object && !object->empty() && static_cast<unsigned char>((*object)[0]) == 0x14;
}

// The node of a one-object binary list holding `object` (its marker and bytes).
plist_t soleObjectNode(const std::string& object) {
    std::string list(kBinaryMagic);
    list += object;
    const std::uint64_t tableAt = list.size();
    list.push_back(static_cast<char>(kBinaryMagic.size()));  // offset table: the one object at 8
    std::string trailer(kTrailerBytes, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // reference size
    trailer[15] = 1;  // one object; the top object is object 0
    for (int i = 0; i < 8; ++i) trailer[24 + i] = static_cast<char>((tableAt >> (56 - 8 * i)) & 0xFF);
    list += trailer;
    plist_t node = nullptr;
    plist_from_bin(list.data(), static_cast<std::uint32_t>(list.size()), &node);
    return node;
}

void putBigEndian(std::string& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

plist_t dateNode(double seconds) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string object("\x33");
    putBigEndian(object, bits);
    plist_t node = soleObjectNode(object);
    return node != nullptr ? node : plist_new_date(0, 0);
}

// An integer of 2^63 or more is written in 16 bytes, as the format marks an unsigned one.
plist_t unsignedNode(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) return plist_new_uint(value);
    std::string object("\x14");
    putBigEndian(object, 0);
    putBigEndian(object, value);
    plist_t node = soleObjectNode(object);
    return node != nullptr ? node : plist_new_uint(value);
}

// XML text as the UTF-8 the reader takes: a byte-order mark decides UTF-16 (either order) or
// UTF-8; without one, a declaration naming ISO-8859-1 (or Latin-1) decides that. The
// declaration is then made to say UTF-8. nullopt when the bytes cannot be decoded.
std::optional<std::string> xmlAsUTF8(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::optional<std::string> text;
    bool declaredLatin1 = false;
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        text = std::string(bytes.substr(3));
    } else if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
        text = utf8FromUTF16(bytes.substr(2), at(0) == 0xFE);
    } else {
        text = std::string(bytes);
        const std::string_view head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 256));
        if (head.starts_with("<?xml")) {
            std::string declaration(head.substr(0, head.find("?>")));
            for (char& c : declaration) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const char* name : {"iso-8859-1", "iso_8859-1", "latin1", "latin-1", "iso-latin-1"}) {
                for (const char quote : {'"', '\''}) {
                    if (declaration.find(std::string("encoding=") + quote + name + quote) != std::string::npos) {
                        declaredLatin1 = true;
                    }
                }
            }
        }
        if (declaredLatin1) text = utf8FromLatin1(bytes);
    }
    if (!text) return std::nullopt;
    // Whatever the declaration named, the text is UTF-8 now.
    if (text->starts_with("<?xml")) {
        const auto end = text->find("?>");
        const auto encoding = text->find("encoding", 0);
        if (end != std::string::npos && encoding != std::string::npos && encoding < end) {
            const auto open = text->find_first_of("\"'", encoding);
            const auto close = open == std::string::npos ? std::string::npos : text->find((*text)[open], open + 1);
            if (close != std::string::npos && close < end) text->replace(open + 1, close - open - 1, "UTF-8");
        }
    }
    return text;
}

// Whether the text of one <integer> is within the format's range, -2^63 to 2^64 - 1. libplist
// reads the digits after the sign with strtoull (base 0, as here) and negates them for a minus,
// so "-9223372036854775809" came back as 2^63 - 1 and anything above 2^64 - 1 as 2^64 - 1.
bool xmlIntegerInRange(std::string_view content) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!content.empty() && isSpace(content.front())) content.remove_prefix(1);
    while (!content.empty() && isSpace(content.back())) content.remove_suffix(1);
    bool negative = false;
    if (!content.empty() && (content.front() == '-' || content.front() == '+')) {
        negative = content.front() == '-';
        content.remove_prefix(1);
    }
    if (content.empty()) return true;  // not a number at all: libplist's to refuse
    const std::string digits(content);
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, 0);
    if (errno == ERANGE) return false;
    return !negative || magnitude <= static_cast<unsigned long long>(INT64_MAX) + 1;
}

// Whether every <integer> element of an XML list is within range (comments and CDATA sections
// are passed over: what they hold is no element).
bool xmlIntegersInRange(std::string_view text) {
    constexpr std::string_view kOpen = "<integer";
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
            const std::size_t end = text.find(rest[2] == '-' ? "-->" : "]]>", at);
            if (end == std::string_view::npos) return true;  // unterminated: libplist's to refuse
            at = end;
            continue;
        }
        if (!rest.starts_with(kOpen)) continue;
        const std::size_t close = text.find('>', at + kOpen.size());
        if (close == std::string_view::npos) return true;
        const std::string_view attributes = text.substr(at + kOpen.size(), close - at - kOpen.size());
        if (!attributes.empty() && attributes.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            continue;  // "<integers…>", or "<integer/>" with nothing to read
        }
        const std::size_t end = text.find('<', close + 1);
        if (end == std::string_view::npos) return true;
        if (!xmlIntegerInRange(text.substr(close + 1, end - close - 1))) return false;
        at = end - 1;
    }
    return true;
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
            // Above the signed range the bits are a negative number or an unsigned one.
            if (value > static_cast<std::uint64_t>(INT64_MAX) && writtenAsUnsigned(node)) {
                return PlistValue(PlistValue::Unsigned{value});
            }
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
            const auto seconds = dateSeconds(node);
            if (!seconds) {
                wellFormed = false;
                return {};
            }
            return PlistValue(PlistValue::DateSeconds{*seconds});
        }
        case PLIST_ARRAY: {
            // By iterator: libplist finds an item by index by walking from the first one in the
            // arrays its binary reader builds, which made reading a long list quadratic.
            PlistValue::Array array;
            array.reserve(plist_array_get_size(node));
            plist_array_iter iterator = nullptr;
            plist_array_new_iter(node, &iterator);
            for (plist_t item = nullptr; iterator != nullptr;) {
                item = nullptr;
                plist_array_next_item(node, iterator, &item);
                if (item == nullptr) break;
                array.push_back(convert(item, depth + 1, wellFormed));
            }
            std::free(iterator);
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
    if (const auto* u = value.unsignedInteger()) return unsignedNode(u->value);
    if (const auto* r = value.real()) return plist_new_real(*r);
    if (const auto* s = value.string()) return plist_new_string(s->c_str());
    if (const auto* d = value.data()) return plist_new_data(d->bytes.data(), d->bytes.size());
    if (const auto* date = value.dateSeconds()) return dateNode(date->seconds);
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

// XML writes a date as YYYY-MM-DDTHH:MM:SSZ: four digits of year hold 0000-01-01 up to the end
// of 9999. libplist writes a later or earlier date with other digit counts, or as an empty
// element once the year is past what the C library converts, and reads either back as another
// date; so such a date has no XML form.
bool holdsDateXMLCannotWrite(const PlistValue& value) {
    constexpr double kFirstSecond = -63'145'526'400;   // 0000-01-01T00:00:00Z, since 2001-01-01
    constexpr double kPastLastSecond = 252'423'993'600;  // 10000-01-01T00:00:00Z
    if (const auto* date = value.dateSeconds()) return !(date->seconds >= kFirstSecond && date->seconds < kPastLastSecond);
    if (const auto* array = value.array()) {
        return std::any_of(array->begin(), array->end(),
                           [](const PlistValue& item) { return holdsDateXMLCannotWrite(item); });
    }
    if (const auto* dictionary = value.dictionary()) {
        return std::any_of(dictionary->begin(), dictionary->end(),
                           [](const auto& entry) { return holdsDateXMLCannotWrite(entry.second); });
    }
    return false;
}

// The XML text as UTF-8, when it passes the checks made before any reader sees it.
std::optional<std::string> checkedXML(std::string_view bytes) {
    auto decoded = xmlAsUTF8(bytes);
    if (!decoded || !PropertyListLimits::acceptable(*decoded)) return std::nullopt;
    // The XML reader wants text without embedded NULs.
    if (decoded->find('\0') != std::string::npos) return std::nullopt;
    if (decoded->find("<plist") == std::string::npos) return std::nullopt;
    if (!xmlIntegersInRange(*decoded)) return std::nullopt;
    return decoded;
}

// libplist's tree as a value; nullopt for no tree or one that is not well formed. Owns `root`.
std::optional<PlistValue> converted(plist_t root) {
    if (root == nullptr) return std::nullopt;
    PlistHandle handle(root);
    bool wellFormed = true;
    PlistValue value = convert(root, 0, wellFormed);
    if (!wellFormed) return std::nullopt;
    return value;
}

// libplist reads 20,000 keys in about a quarter of a second on a quiet machine, 100,000 in
// several seconds.
constexpr std::size_t kMostKeysLibraryReads = 20'000;

}  // namespace

std::optional<Date> PlistValue::date() const noexcept {
    const DateSeconds* stored = dateSeconds();
    if (stored == nullptr) return std::nullopt;
    return dateFromReferenceSeconds(stored->seconds);
}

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
    plist_t root = nullptr;
    if (bytes.substr(0, 6) == "bplist") {
        // Deep nesting and binary reference cycles are refused before the parser builds a tree.
        if (!PropertyListLimits::acceptable(bytes)) return std::nullopt;
        if (binaryListIsMisread(bytes)) return std::nullopt;
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    } else {
        const auto text = checkedXML(bytes);
        if (!text) return std::nullopt;
        // Our reader is linear in the keys; libplist's time grows with their square, so it reads
        // only what ours leaves to it, and only while the keys are few.
        if (auto value = PropertyListXML::read(*text)) return value;
        if (PropertyListXML::keyElementCount(*text) > kMostKeysLibraryReads) return std::nullopt;
        plist_from_xml(text->c_str(), static_cast<std::uint32_t>(text->size()), &root);
    }
    return converted(root);
}

std::optional<PlistValue> PropertyList::parseXMLWithLibrary(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.size() > 0xFFFFFFFFu || bytes.substr(0, 6) == "bplist") return std::nullopt;
    const auto text = checkedXML(bytes);
    if (!text) return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(text->c_str(), static_cast<std::uint32_t>(text->size()), &root);
    return converted(root);
}

std::optional<PlistValue> PropertyList::readFile(const std::string& path, std::size_t maximumBytes) {
    const int fd = openRegularFile(path.c_str(), O_RDONLY);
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
    if (holdsDateXMLCannotWrite(value)) return {};
    PlistHandle root(build(value));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string out(xml ? xml : "", xml ? length : 0);
    std::free(xml);
    // libplist writes years before 1000 with fewer digits ("1-01-01T…"); the format has four.
    constexpr std::string_view kDate = "<date>";
    for (std::size_t at = out.find(kDate); at != std::string::npos; at = out.find(kDate, at + 1)) {
        const std::size_t year = at + kDate.size();
        std::size_t digits = 0;
        while (year + digits < out.size() && out[year + digits] >= '0' && out[year + digits] <= '9') ++digits;
        if (digits > 0 && digits < 4 && year + digits < out.size() && out[year + digits] == '-') {
            out.insert(year, 4 - digits, '0');
        }
    }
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
    if (bytes.empty()) return false;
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
