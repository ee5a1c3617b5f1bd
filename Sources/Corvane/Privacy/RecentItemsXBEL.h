#pragma once
// The desktop's list of recently used files (freedesktop "recently-used.xbel", an XBEL
// document written by GLib): the Linux host's recent documents (file addresses) and servers
// (any other address). Read with libexpat, streaming, without the document type declaration
// (a document that has one is refused, so no entity is ever expanded) and within limits.
//
// A removal cuts each removed <bookmark> element's exact bytes out of the document (with its
// line when the element stands alone on it) and writes the rest atomically: every byte that is
// not cut stays as it was, whatever the document's formatting.
// Pure reading functions; the list object is for one reading or one removal on one thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/RecentItems.h"
#include "Corvane/Privacy/SharedFileListFile.h"

namespace corvane {

struct RecentItemsXBEL {
    static constexpr std::size_t maximumBookmarks = 100000;
    static constexpr std::size_t maximumTextBytes = 65536;  // an address or a title

    struct Bookmark {
        std::string href;
        std::optional<std::string> title;
        std::size_t begin = 0;  // the element's bytes in the document: [begin, end)
        std::size_t end = 0;

        bool operator==(const Bookmark&) const = default;
    };

    // The bookmarks of a document in order; nullopt for a document that is not well-formed XML,
    // has a document type declaration, or passes a limit.
    static std::optional<std::vector<Bookmark>> read(std::string_view document);
    // The document without the given elements (each with its own line when nothing else is on it).
    static std::string without(std::string_view document, const std::vector<Bookmark>& removed);
};

// One category of the host's recently-used list: documents (file addresses) or servers.
class RecentItemsXBELList final : public RecentItemList {
public:
    RecentItemsXBELList(std::string path, RecentItemCategory category, MacRoot root);

    RecentItemListSnapshot snapshot() override;
    int remove(const std::set<std::uint32_t>& itemIDs) override;

private:
    struct Read {
        SharedFileListFile::Contents contents;
        std::vector<RecentItemsXBEL::Bookmark> bookmarks;  // of this category
        std::vector<std::uint32_t> numbers;
    };
    // The list as read; nullopt with `unread` unset when its file does not exist.
    std::optional<Read> read(std::optional<PrivacyReadGap>& unread) const;

    std::string path_;
    RecentItemCategory category_;
    MacRoot root_;
    std::optional<Read> last_;
};

}  // namespace corvane
