/*
 * Serves one shared-file-list file as a RecentItemList. read() loads the file under the root
 * through SharedFileListFile, parses it as a SharedFileListArchive and numbers its items with
 * RecentItems::itemNumbers. snapshot() turns that reading into list items and keeps it in last_.
 * remove() maps chosen numbers back to archive objects and writes the archive without them,
 * passing along the contents it was read from. It then drops last_, so a removal works on the last
 * snapshot's reading and reads anew only when there is none.
 */
#include "Corvane/Privacy/RecentItemsSharedFileList.h"

#include <cerrno>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/ParsedURL.h"

namespace corvane {

RecentItemsSharedFileList::RecentItemsSharedFileList(std::string path, MacRoot root)
    : path_(std::move(path)), root_(std::move(root)) {}

std::optional<RecentItemsSharedFileList::Read> RecentItemsSharedFileList::read(std::optional<PrivacyReadGap>& unread) const {
    auto outcome = SharedFileListFile::readOutcome(path_, root_);
    // The gap is set from the failure first; nullopt contents with no gap means a missing file.
    unread = RecentItems::fileGap(outcome.failure, path_);
    if (!outcome.contents) return std::nullopt;
    auto& contents = outcome.contents;
    auto archive = SharedFileListArchive::parse(contents->bytes);
    if (!archive) {
        unread = PrivacyReadGap{PrivacyReadProblem::malformed, path_, {}};
        return std::nullopt;
    }
    std::vector<std::string> identities;
    for (const auto& item : archive->items()) {
        // Lower-casing makes identities differing only in case number alike; an item without an
        // identity is numbered by its bookmark.
        identities.push_back(item.identity.empty() ? item.bookmark : startupText::lowercased(item.identity));
    }
    auto numbers = RecentItems::itemNumbers(identities);
    return Read{std::move(*contents), std::move(*archive), std::move(numbers)};
}

RecentItemListSnapshot RecentItemsSharedFileList::snapshot() {
    std::optional<PrivacyReadGap> unread;
    last_ = read(unread);
    // A gap wins over anything read.
    if (unread) return {std::nullopt, std::move(*unread)};
    // Missing file: read, and empty.
    if (!last_) return {std::vector<RecentItemListItem>{}, {}};  // no list written yet: nothing listed
    std::vector<RecentItemListItem> items;
    const auto& archiveItems = last_->archive.items();
    for (std::size_t i = 0; i < archiveItems.size(); ++i) {
        RecentItemListItem item;
        item.itemID = last_->numbers[i];
        if (const auto bookmark = SharedFileListBookmark::read(archiveItems[i].bookmark)) {
            // The bookmark's display name first, then the archive's name, then "".
            item.displayName = bookmark->displayName.value_or(archiveItems[i].name.value_or(""));
            item.resolvedURL = resolvedURL(*bookmark, root_);
        } else {
            item.displayName = archiveItems[i].name.value_or("");
        }
        items.push_back(std::move(item));
    }
    return {std::move(items), {}};
}

int RecentItemsSharedFileList::remove(const std::set<std::uint32_t>& itemIDs) {
    std::optional<PrivacyReadGap> unread;
    // Without a snapshot, a fresh read is made; a missing or unreadable file returns ENOENT.
    if (!last_ && !(last_ = read(unread))) return ENOENT;
    std::set<std::size_t> objects;
    const auto& archiveItems = last_->archive.items();
    for (std::size_t i = 0; i < archiveItems.size(); ++i) {
        if (itemIDs.contains(last_->numbers[i])) objects.insert(archiveItems[i].object);
    }
    // No number matches: nothing is written and the result is success.
    if (objects.empty()) return 0;
    try {
        SharedFileListFile::replace(path_, last_->contents, last_->archive.withoutItems(objects), root_);
    } catch (const fsx::SystemError& error) {
        // The errno is returned and last_ is kept, so a retry uses the same reading.
        return error.errnoValue();
    }
    // The file has changed, so the next call reads it again.
    last_.reset();
    return 0;
}

std::optional<std::string> RecentItemsSharedFileList::resolvedURL(const SharedFileListBookmark& bookmark,
                                                                  const MacRoot& root) {
    if (const auto macPath = bookmark.path()) {
        try {
            // A path missing inside the root leaves the alias unresolved.
            const auto status = inroot::statPath(root, root.path(*macPath));
            return fileURLText(*macPath, status.isDirectory());
        } catch (const fsx::SystemError&) {
            return std::nullopt;
        }
    }
    if (bookmark.volumeURL) {
        const auto url = ParsedURL::parse(*bookmark.volumeURL);
        // Only a URL with a scheme other than file is kept as text.
        if (url && url->scheme && !url->isFileURL()) return url->text;
    }
    return std::nullopt;
}

}  // namespace corvane
