#pragma once
// The keyed archives (NSKeyedArchiver property lists) behind the Mac's shared file lists: the
// recent-items lists (*.sfl2) and the legacy login list (backgrounditems.btm). Objects live in
// the "$objects" array and refer to each other by UID (a binary list's UID object, which the
// property-list reader keeps apart from numbers); "$top" names the root.
//
// The archive is read without assuming one exact class layout: from the root, every object
// reachable through UIDs is visited once (at most maximumObjects, no recursion), and a list
// item is an element of an array (an object with "NS.objects" and no "NS.keys") whose fields
// (an NSDictionary's keys and values, or the object's own keys) hold a bookmark: data, or an
// object whose "data" or "NS.data" is data. Its identity is its "uuid" text (or NSUUID bytes),
// its name the "name" text.
//
// Removing items drops their references from the arrays that hold them, then every object no
// longer reachable (so the removed bookmarks leave the file), and numbers the rest again in
// their order. Values; pure; any thread.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/PropertyList.h"

namespace corvane {

class SharedFileListArchive {
public:
    static constexpr std::size_t maximumObjects = 100000;

    struct Item {
        std::size_t object = 0;  // its index in "$objects"
        std::size_t list = 0;    // the array object holding it
        std::string identity;    // the uuid text; empty when it has none
        std::optional<std::string> name;
        std::string bookmark;    // the bookmark data as stored

        bool operator==(const Item&) const = default;
    };

    // nullopt for anything but a keyed archive whose root is reachable.
    static std::optional<SharedFileListArchive> parse(std::string_view bytes);

    // The list items in the order the arrays hold them (arrays in the order they were reached).
    const std::vector<Item>& items() const noexcept { return items_; }
    // The archive as a binary property list without the items whose object index is given.
    std::string withoutItems(const std::set<std::size_t>& objects) const;
    // The whole archive as read (tests compare what a removal kept).
    const PlistValue& value() const noexcept { return archive_; }

private:
    PlistValue archive_;
    std::vector<Item> items_;
};

}  // namespace corvane
