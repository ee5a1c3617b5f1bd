#pragma once
// A recent-items list kept as the Mac keeps it: a shared file list (a keyed archive of items
// with bookmark data, SharedFileListArchive) in the user's Library. Items are numbered from
// their uuid (RecentItems::itemNumbers); an item resolves when its bookmark names a file that
// exists inside the Mac root (the address is then the Mac's file URL) or a server (its URL);
// nothing is ever mounted. A removal rewrites the file from the snapshot it was numbered from,
// atomically (SharedFileListFile), so the other items stay exactly as they were.
// One instance serves one reading or one removal, on one thread.

#include <optional>
#include <string>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/RecentItems.h"
#include "Corvane/Privacy/SharedFileListArchive.h"
#include "Corvane/Privacy/SharedFileListBookmark.h"
#include "Corvane/Privacy/SharedFileListFile.h"

namespace corvane {

class RecentItemsSharedFileList final : public RecentItemList {
public:
    // `path`: the list's file (host path) under `root`.
    RecentItemsSharedFileList(std::string path, MacRoot root);

    RecentItemListSnapshot snapshot() override;
    int remove(const std::set<std::uint32_t>& itemIDs) override;

    // Where a bookmark points, as the list resolves it without mounting anything: the Mac's file
    // URL of an existing file inside `root`, else a server's URL; nullopt when it resolves to
    // nothing.
    static std::optional<std::string> resolvedURL(const SharedFileListBookmark& bookmark, const MacRoot& root);

private:
    struct Read {
        SharedFileListFile::Contents contents;
        SharedFileListArchive archive;
        std::vector<std::uint32_t> numbers;  // one per archive item
    };
    // The list as read; nullopt with `unread` unset when its file does not exist.
    std::optional<Read> read(std::optional<PrivacyReadGap>& unread) const;

    std::string path_;
    MacRoot root_;
    std::optional<Read> last_;
};

}  // namespace corvane
