// Layout: "book", the total length, a version and the header size (little-endian 32-bit words);
// the data area starts at the header size and opens with the offset of the first table of
// contents. A table: length, 0xFFFFFFFE, identifier, the next table's offset (0: none), the
// entry count, then (key, item offset, reserved) per entry. An item: payload length, type,
// payload. Offsets count from the start of the data area.
#include "Corvane/Privacy/SharedFileListBookmark.h"

#include <cstdint>
#include <set>

#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

// Item type tags are compared with the type word that precedes each item's payload, and the table
// magic must be the second word of every table of contents.
constexpr std::uint32_t kTypeString = 0x0101;
constexpr std::uint32_t kTypeArray = 0x0601;
constexpr std::uint32_t kTypeURL = 0x0901;
constexpr std::uint32_t kTableMagic = 0xFFFFFFFE;

// A bounds-checked view over one byte range: each read gives nullopt instead of reaching past the
// end, so offsets taken straight from the file can be passed in unchecked.
class BookmarkBytes {
public:
    explicit BookmarkBytes(std::string_view data) : data_(data) {}

    // The bound is written as `offset > size || size - offset < 4` so that a huge offset cannot
    // wrap `offset + 4`. Bytes are assembled from index 3 down to 0, so the little-endian bytes 01
    // 00 00 00 give 1.
    std::optional<std::uint32_t> word(std::size_t offset) const {
        if (offset > data_.size() || data_.size() - offset < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(data_[offset + static_cast<std::size_t>(i)]);
        return value;
    }

    struct Item {
        std::uint32_t type = 0;
        std::string_view payload;
    };
    // A successful read of the type word at offset+4 proves offset+8 ≤ size, so `data_.size() -
    // start` cannot underflow. Example: with 16 bytes of data, offset 0 and length 10 give start
    // 8; since 10 > 8, the result is nullopt.
    std::optional<Item> item(std::uint32_t offset) const {
        const auto length = word(offset);
        const auto type = word(static_cast<std::size_t>(offset) + 4);
        if (!length || !type) return std::nullopt;
        const std::size_t start = static_cast<std::size_t>(offset) + 8;
        if (*length > data_.size() - start) return std::nullopt;
        return Item{*type, data_.substr(start, *length)};
    }

    // Text must be an item of exactly the asked type, valid UTF-8, and free of NUL bytes; anything
    // else is nullopt rather than a truncated string.
    std::optional<std::string> text(std::uint32_t offset, std::uint32_t type) const {
        const auto found = item(offset);
        if (!found || found->type != type || !isValidUTF8(found->payload)) return std::nullopt;
        if (found->payload.find('\0') != std::string_view::npos) return std::nullopt;
        return std::string(found->payload);
    }

private:
    std::string_view data_;
};

}  // namespace

// Each component is prefixed with "/", so {"Users","a"} becomes "/Users/a".
std::optional<std::string> SharedFileListBookmark::path() const {
    if (pathComponents.empty()) return std::nullopt;
    std::string joined;
    for (const auto& component : pathComponents) joined += "/" + component;
    return joined;
}

std::optional<SharedFileListBookmark> SharedFileListBookmark::read(std::string_view bytes) {
    // The 16-byte minimum covers the four header words. Limiting headerSize to size−4 leaves room
    // for the first-table offset at the start of the data area.
    if (bytes.size() < 16 || bytes.size() > maximumBytes || bytes.substr(0, 4) != "book") return std::nullopt;
    const BookmarkBytes header(bytes);
    const auto headerSize = header.word(12);
    if (!headerSize || *headerSize < 16 || *headerSize > bytes.size() - 4) return std::nullopt;
    const BookmarkBytes data(bytes.substr(*headerSize));

    SharedFileListBookmark result;
    std::set<std::uint32_t> seenTables;
    auto table = data.word(0);
    // Follows the chain of next-table offsets until one is 0. seenTables rejects a table reached
    // twice (a cycle), and the counter caps the chain at maximumTables.
    for (std::size_t tables = 0; table && *table != 0; ++tables) {
        if (tables >= maximumTables || !seenTables.insert(*table).second) return std::nullopt;
        const auto magic = data.word(static_cast<std::size_t>(*table) + 4);
        const auto next = data.word(static_cast<std::size_t>(*table) + 12);
        const auto count = data.word(static_cast<std::size_t>(*table) + 16);
        if (!magic || *magic != kTableMagic || !next || !count || *count > maximumEntries) return std::nullopt;
        for (std::uint32_t entry = 0; entry < *count; ++entry) {
            // Entries begin after the table's five header words (20 bytes) and are 12 bytes each,
            // so entry 2 sits at table+44.
            const std::size_t at = static_cast<std::size_t>(*table) + 20 + static_cast<std::size_t>(entry) * 12;
            const auto key = data.word(at);
            const auto offset = data.word(at + 4);
            if (!key || !offset) return std::nullopt;
            switch (*key) {
                case kPathComponents: {
                    const auto array = data.item(*offset);
                    if (!array || array->type != kTypeArray || array->payload.size() % 4 != 0 ||
                        array->payload.size() / 4 > maximumComponents) {
                        return std::nullopt;
                    }
                    const BookmarkBytes elements(array->payload);
                    std::vector<std::string> components;
                    for (std::size_t i = 0; i < array->payload.size() / 4; ++i) {
                        // The dereference cannot fail, because the payload size is a multiple of 4
                        // and i < size/4. Each element is an offset into the data area of a string
                        // item.
                        auto component = data.text(*elements.word(i * 4), kTypeString);
                        // A component is one name: never empty, never a separator or a way up.
                        if (!component || component->empty() || component->find('/') != std::string::npos ||
                            *component == "." || *component == "..") {
                            return std::nullopt;
                        }
                        components.push_back(std::move(*component));
                    }
                    // A later kPathComponents entry, in this table or a chained one, replaces an
                    // earlier one; the same holds for the other keys below.
                    result.pathComponents = std::move(components);
                    break;
                }
                case kVolumePath:
                    result.volumePath = data.text(*offset, kTypeString);
                    if (!result.volumePath) return std::nullopt;
                    break;
                case kVolumeURL:
                    result.volumeURL = data.text(*offset, kTypeURL);
                    if (!result.volumeURL) return std::nullopt;
                    break;
                case kDisplayName:
                    result.displayName = data.text(*offset, kTypeString);
                    if (!result.displayName) return std::nullopt;
                    break;
                default:
                    break;  // other keys are not needed and not examined
            }
        }
        table = next;
    }
    // Only the first-table offset can still be missing here, since every `next` was checked at the
    // top of the loop; the chain must end with an explicit 0.
    if (!table) return std::nullopt;
    return result;
}

}  // namespace corvane
