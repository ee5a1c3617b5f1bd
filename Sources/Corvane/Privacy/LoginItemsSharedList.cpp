/*
 * Reads and changes the two shared login lists: a Mac root's backgrounditems.btm archive,
 * rewritten without chosen items, and the user's XDG autostart entries, moved to the Trash. Each
 * snapshot() replaces the state that the next remove() works from, so a removal acts only on the
 * last snapshot. For the archive that state is the file contents and the parsed archive, and
 * tokens are the archive's item objects. For autostart it is the entry list, and tokens are
 * positions in it.
 */
#include "Corvane/Privacy/LoginItemsSharedList.h"

#include <algorithm>
#include <fcntl.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Privacy/SharedFileListBookmark.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace P = PathUtilities;

// ---- backgrounditems.btm ----

BackgroundItemsLoginList::BackgroundItemsLoginList(std::string path, MacRoot root)
    : path_(std::move(path)), root_(std::move(root)) {}

std::string BackgroundItemsLoginList::defaultPath(const std::string& home) {
    return P::appendingPathComponent(
        home, "Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm");
}

std::optional<std::vector<SharedLoginList::Entry>> BackgroundItemsLoginList::snapshot() {
    // Resetting the archive matters when the bytes read but fail to parse: no stale archive is
    // left, so remove() then does nothing.
    contents_ = SharedFileListFile::read(path_, root_);
    archive_.reset();
    if (!contents_) return std::nullopt;
    archive_ = SharedFileListArchive::parse(contents_->bytes);
    if (!archive_) return std::nullopt;
    std::vector<Entry> entries;
    for (const auto& item : archive_->items()) {
        const auto bookmark = SharedFileListBookmark::read(item.bookmark);
        const auto macPath = bookmark ? bookmark->path() : std::nullopt;
        // An item whose bookmark cannot be read, or names no path, is skipped.
        if (!macPath) continue;
        const std::string hostPath = root_.path(*macPath);
        // Left out only when it leads nowhere: one whose way could not be walked (a folder that
        // cannot be searched, a link loop) is still a login item, never taken for none.
        if (inroot::presence(root_, hostPath).isNotThere()) continue;
        // The name is the bookmark's, else the item's, else empty.
        entries.push_back({item.object, hostPath, bookmark->displayName.value_or(item.name.value_or(""))});
    }
    return entries;
}

std::set<std::size_t> BackgroundItemsLoginList::remove(const std::set<std::size_t>& tokens) {
    // Without a parsed snapshot there is nothing to rewrite from. A failed rewrite reports nothing
    // removed.
    if (!contents_ || !archive_ || tokens.empty()) return {};
    try {
        SharedFileListFile::replace(path_, *contents_, archive_->withoutItems(tokens), root_);
    } catch (const fsx::SystemError&) {
        return {};
    }
    // The state is cleared after a rewrite, so a second remove() without a new snapshot returns
    // nothing.
    contents_.reset();
    archive_.reset();
    return tokens;
}

// ---- XDG autostart ----

AutostartLoginList::AutostartLoginList(XdgAutostartContext context, std::string home, MacRoot root)
    : context_(std::move(context)), home_(std::move(home)), root_(std::move(root)) {}

std::optional<std::vector<SharedLoginList::Entry>> AutostartLoginList::snapshot() {
    last_.clear();
    unread_.clear();
    XdgAutostartReading reading = XdgAutostart::read(context_);
    for (const auto& entry : reading.entries) {
        if (!entry.usersOwn) continue;
        // Tokens are positions among the user's own entries. With three such entries the tokens
        // are 0, 1 and 2, and the machine's entries get none.
        last_.push_back({last_.size(), entry.path, entry.name, entry.switchedOn, entry.note()});
    }
    // The machine's folders belong to the background records.
    for (auto& folder : reading.unreadFolders) {
        if (folder.path == context_.userFolder) unread_.push_back(std::move(folder));
    }
    return last_;
}

std::set<std::size_t> AutostartLoginList::remove(const std::set<std::size_t>& tokens) {
    // Each entry is moved on its own, so one failure does not stop the rest. Tokens not in the
    // last snapshot are ignored.
    const TrashFolder trash = TrashFolder::forHome(home_, root_);
    std::set<std::size_t> removed;
    for (const auto& entry : last_) {
        if (!tokens.contains(entry.token)) continue;
        try {
            trash.moveToTrash(entry.path);
            removed.insert(entry.token);
        } catch (const Error&) {
            // left for the next step, which reports it as still registered
        }
    }
    return removed;
}

}  // namespace corvane
