#pragma once
// The bookmark data ("book" format) that the Mac's shared file lists keep for every item: a
// header, then items (length, type, payload) found through one or more tables of contents.
// Read here only as far as the lists need: the path components of a file on a volume, the
// volume's URL (a server for the recent-servers list) and the stored display name.
//
// The bytes come from a file any process of the user may write, so the reader is bounded and
// never trusts an offset: at most maximumBytes, maximumTables chained tables (no table twice),
// maximumEntries entries per table, maximumComponents path components; every item must lie
// wholly inside the data; nothing recurses. Malformed data gives nullopt, never a partial read.
// Pure; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct SharedFileListBookmark {
    static constexpr std::size_t maximumBytes = 262144;
    static constexpr std::size_t maximumTables = 8;
    static constexpr std::size_t maximumEntries = 512;
    static constexpr std::size_t maximumComponents = 256;

    // Keys of the table of contents that the reader looks at.
    static constexpr unsigned kPathComponents = 0x1004;
    static constexpr unsigned kVolumePath = 0x2002;
    static constexpr unsigned kVolumeURL = 0x2005;
    static constexpr unsigned kDisplayName = 0xF017;

    std::vector<std::string> pathComponents;  // from the volume's root, in order
    std::optional<std::string> volumePath;
    std::optional<std::string> volumeURL;  // absolute URL text
    std::optional<std::string> displayName;

    // "/" + the components joined by "/"; nullopt without components.
    std::optional<std::string> path() const;

    static std::optional<SharedFileListBookmark> read(std::string_view bytes);

    bool operator==(const SharedFileListBookmark&) const = default;
};

}  // namespace corvane
