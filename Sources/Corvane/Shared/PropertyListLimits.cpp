/*
 * Decides whether raw property-list bytes may go to the parser, choosing between two scans by the
 * "bplist00" magic, and builds no tree. XML text gets one left-to-right pass that counts open
 * array and dict elements. Binary bytes have their 32-byte trailer read into a BinaryTable, then a
 * depth-first walk runs from the top object on an explicit stack, with objectReferences finding
 * each container's reference run and checking text objects. Each object is marked unseen, open or
 * done: reaching an open one is a cycle, and a done one adds its remembered expanded size instead
 * of being walked again.
 */
#include "Corvane/Shared/PropertyListLimits.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::PropertyListLimits {

namespace {

// True when `prefix` occurs at byte `at`; the size test comes first so compare never starts past
// the end.
bool startsWithText(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() >= at + prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// Array and dictionary elements counted as they open and close; comments, CDATA and processing
// instructions skipped.
bool xmlNestingAcceptable(std::string_view text) {
    // depth counts open container elements, and a closing tag at depth 0 is ignored rather than
    // wrapping the unsigned counter. Example: "<array><dict/></array>" reaches depth 1 only, since
    // "dict/" is self-closing.
    std::size_t depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        std::string_view terminator = ">";
        if (startsWithText(text, at, "<!--")) {
            terminator = "-->";
        } else if (startsWithText(text, at, "<![CDATA[")) {
            terminator = "]]>";
        } else if (startsWithText(text, at, "<?")) {
            terminator = "?>";
        }
        const std::size_t end = text.find(terminator, at + 1);
        if (end == std::string_view::npos) return true;  // malformed: the parser refuses it
        if (terminator == ">") {
            std::string_view tag = text.substr(at + 1, end - at - 1);
            const bool closing = !tag.empty() && tag.front() == '/';
            if (closing) tag.remove_prefix(1);
            const bool selfClosing = !tag.empty() && tag.back() == '/';
            // The element name ends at the first white space or '/', so "<dict id=\"x\">" and
            // "<array/>" both yield their bare names.
            std::size_t nameLength = 0;
            while (nameLength < tag.size() && tag[nameLength] != ' ' && tag[nameLength] != '/' &&
                   tag[nameLength] != '\t' && tag[nameLength] != '\n' && tag[nameLength] != '\r') {
                ++nameLength;
            }
            const std::string_view name = tag.substr(0, nameLength);
            if (name == "array" || name == "dict") {
                if (closing) {
                    if (depth > 0) --depth;
                } else if (!selfClosing && ++depth > maximumDepth) {
                    return false;
                }
            }
        }
        // Resuming after the terminator skips everything inside a comment, CDATA section or
        // processing instruction, so tags written there are not counted.
        at = end + terminator.size();
    }
    return true;
}

// Reads `width` bytes (1 to 8) at `offset` as a big-endian unsigned number; nullopt when they do
// not all lie inside `bytes`, tested by subtraction so the bound cannot overflow. Example: bytes
// 01 02 with width 2 give 258.
std::optional<std::uint64_t> bigEndianAt(std::string_view bytes, std::uint64_t offset, std::size_t width) {
    if (width == 0 || width > 8 || offset > bytes.size() || bytes.size() - offset < width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(offset) + i]);
    }
    return value;
}

// Trailer fields of a binary list: offsetSize bytes per offset-table entry, referenceSize bytes
// per object reference, and tableOffset, where the table listing objectCount object offsets
// begins.
struct BinaryTable {
    std::string_view bytes;
    std::size_t offsetSize = 0;
    std::size_t referenceSize = 0;
    std::uint64_t objectCount = 0;
    std::uint64_t topObject = 0;
    std::uint64_t tableOffset = 0;
};

struct ContainerReferences {
    std::uint64_t first = 0;  // offset of the first reference
    std::uint64_t count = 0;  // references that follow
};

// A text object (ASCII or UTF-16) holding a NUL character: the parser keeps its length but
// its readers stop at the NUL, and libplist aborts the process on the mismatch.
bool textHoldsNul(const BinaryTable& table, std::uint8_t type, std::uint64_t first, std::uint64_t count) {
    // UTF-16 text (type 0x6) takes two bytes per unit. The division checks that the text ends
    // before the offset table without computing count * unit; text running past it is reported as
    // holding a NUL, which the caller treats as malformed.
    const std::uint64_t unit = type == 0x6 ? 2 : 1;
    if (count > table.bytes.size() || first > table.tableOffset || (table.tableOffset - first) / unit < count) return true;
    const std::string_view text = table.bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count * unit));
    if (unit == 1) return text.find('\0') != std::string_view::npos;
    // Only aligned byte pairs are UTF-16 units, so a zero byte inside a nonzero unit does not
    // count.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        if (text[i] == '\0' && text[i + 1] == '\0') return true;
    }
    return false;
}

// The references of object `index`: none for a scalar, nullopt when the object is malformed.
std::optional<ContainerReferences> objectReferences(const BinaryTable& table, std::uint64_t index) {
    // Entry `index` of the offset table holds the object's offset, which must lie past the 8-byte
    // header and before the table.
    const auto offset = bigEndianAt(table.bytes, table.tableOffset + index * table.offsetSize, table.offsetSize);
    if (!offset || *offset < 8 || *offset >= table.tableOffset) return std::nullopt;
    const auto marker = static_cast<std::uint8_t>(table.bytes[static_cast<std::size_t>(*offset)]);
    const std::uint8_t type = marker >> 4;
    const bool container = type == 0xA || type == 0xB || type == 0xC || type == 0xD;
    const bool text = type == 0x5 || type == 0x6;
    if (!container && !text) return ContainerReferences{};
    // The marker's low four bits hold the element count. 0xF means the count follows as an integer
    // object (marker 0x1n) of 2^n bytes, n at most 3. Example: bytes AF 11 01 2C give 300 elements
    // starting 4 bytes past the marker.
    std::uint64_t count = marker & 0x0F;
    std::uint64_t first = *offset + 1;
    if (count == 0x0F) {
        const auto sizeMarker = bigEndianAt(table.bytes, first, 1);
        if (!sizeMarker || (*sizeMarker >> 4) != 0x1 || (*sizeMarker & 0x0F) > 3) return std::nullopt;
        const std::size_t width = std::size_t{1} << (*sizeMarker & 0x0F);
        const auto value = bigEndianAt(table.bytes, first + 1, width);
        if (!value) return std::nullopt;
        count = *value;
        first += 1 + width;
    }
    if (text) {
        if (textHoldsNul(table, type, first, count)) return std::nullopt;
        return ContainerReferences{};
    }
    // A dictionary lists its key references and then its value references, so the count doubles;
    // the size test before doubling keeps the product from overflowing.
    if (type == 0xD) {
        if (count > table.bytes.size()) return std::nullopt;
        count *= 2;
    }
    // The reference run must end before the offset table; dividing the room by referenceSize
    // avoids computing count * referenceSize.
    if (count > table.bytes.size() || first > table.tableOffset ||
        (table.tableOffset - first) / table.referenceSize < count) {
        return std::nullopt;
    }
    return ContainerReferences{first, count};
}

bool binaryGraphAcceptable(std::string_view bytes) {
    // Smallest acceptable size: the 8-byte header plus the 32-byte trailer.
    if (bytes.size() < 8 + 32) return false;
    const std::uint64_t trailer = bytes.size() - 32;
    BinaryTable table;
    table.bytes = bytes;
    table.offsetSize = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(trailer) + 6]);
    table.referenceSize = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(trailer) + 7]);
    table.objectCount = *bigEndianAt(bytes, trailer + 8, 8);
    table.topObject = *bigEndianAt(bytes, trailer + 16, 8);
    table.tableOffset = *bigEndianAt(bytes, trailer + 24, 8);
    if (table.offsetSize < 1 || table.offsetSize > 8 || table.referenceSize < 1 || table.referenceSize > 8) return false;
    // The offset table must fit between the header and the trailer, and the top object must be one
    // of the listed objects.
    if (table.objectCount == 0 || table.topObject >= table.objectCount || table.tableOffset < 8 ||
        table.tableOffset > trailer || (trailer - table.tableOffset) / table.offsetSize < table.objectCount) {
        return false;
    }
    // Expanded nodes count a shared container once per reference. Example: an array referring
    // twice to one array of three strings expands to 1 + 4 + 4 = 9 nodes.
    const std::uint64_t cap = bytes.size() + 1024;

    enum : std::uint8_t { unseen, open, done };
    std::vector<std::uint8_t> state(static_cast<std::size_t>(table.objectCount), unseen);
    // Below the cap, which fits 32 bits for any list the parser accepts (at most 4 GiB).
    std::vector<std::uint32_t> expanded(static_cast<std::size_t>(table.objectCount), 0);
    struct Frame {
        std::uint64_t index;
        ContainerReferences references;
        std::uint64_t next;
        std::uint64_t nodes;  // 1 + the expanded size of the children finished so far
    };
    std::vector<Frame> stack;
    // Marks the object open and pushes it. Returns false for a malformed object or when the stack
    // grows past the depth limit, with the top object at depth 0.
    const auto enter = [&](std::uint64_t index) -> bool {
        const auto references = objectReferences(table, index);
        if (!references) return false;
        state[static_cast<std::size_t>(index)] = open;
        stack.push_back({index, *references, 0, 1});
        return stack.size() <= maximumDepth + 1;
    };
    if (!enter(table.topObject)) return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // All references have been visited: the object is done, its expanded size is kept for
        // later references to it, and that size is added to its parent.
        if (frame.next == frame.references.count) {
            const Frame finished = frame;
            stack.pop_back();
            state[static_cast<std::size_t>(finished.index)] = done;
            expanded[static_cast<std::size_t>(finished.index)] = static_cast<std::uint32_t>(finished.nodes);
            if (!stack.empty()) {
                stack.back().nodes += finished.nodes;
                if (stack.back().nodes > cap) return false;
            }
            continue;
        }
        const auto child = bigEndianAt(bytes, frame.references.first + frame.next * table.referenceSize, table.referenceSize);
        // The cursor moves on before `enter`, whose push_back may reallocate the stack and leave
        // `frame` dangling.
        ++frame.next;
        if (!child || *child >= table.objectCount) return false;
        switch (state[static_cast<std::size_t>(*child)]) {
            case open: return false;  // a cycle
            case done:
                frame.nodes += expanded[static_cast<std::size_t>(*child)];
                if (frame.nodes > cap) return false;
                break;
            default:
                if (!enter(*child)) return false;
                break;
        }
    }
    return expanded[static_cast<std::size_t>(table.topObject)] <= cap;
}

}  // namespace

bool acceptable(std::string_view bytes) noexcept {
    try {
        if (bytes.substr(0, 8) == "bplist00") return binaryGraphAcceptable(bytes);
        return xmlNestingAcceptable(bytes);
    } catch (...) {
        return false;  // out of memory for the bookkeeping
    }
}

}  // namespace corvane::PropertyListLimits
