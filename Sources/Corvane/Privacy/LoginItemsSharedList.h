#pragma once
// The shared login list (the session's legacy login items) that any process of the user may
// read and change, and the readers of where it lives:
//   - inside a Mac root: the legacy list ~/Library/Application Support/
//     com.apple.backgroundtaskmanagementagent/backgrounditems.btm, a keyed archive of items with
//     bookmark data (SharedFileListArchive); a removal rewrites it atomically;
//   - on a Linux host: the user's XDG autostart entries that start in this session
//     (~/.config/autostart, read by XdgAutostart); a removal moves an entry to the Trash. The
//     machine's entries (/etc/xdg/autostart) are background records instead (LoginItems),
//     never removed.
// One instance serves one reading or one removal, on one thread.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/SharedFileListArchive.h"
#include "Corvane/Privacy/SharedFileListFile.h"
#include "Corvane/Privacy/XdgAutostart.h"

namespace corvane {

class SharedLoginList {
public:
    struct Entry {
        std::size_t token = 0;    // names the entry in remove()
        std::string path;         // the resolved item's path (host path)
        std::string displayName;  // may be empty
        bool isEnabled = true;    // false: listed, but switched off where it lies
        std::optional<std::string> note = std::nullopt;  // shown in place of a developer (Italian, a localisation key)
    };

    virtual ~SharedLoginList() = default;
    // The resolvable entries in list order; nullopt when the list cannot be read.
    virtual std::optional<std::vector<Entry>> snapshot() = 0;
    // Removes entries of the last snapshot; returns the tokens of those removed.
    virtual std::set<std::size_t> remove(const std::set<std::size_t>& tokens) = 0;
    // The folders the last snapshot could not list (its entries lack what they hold).
    virtual std::vector<UnreadStartupFolder> unreadFolders() const { return {}; }
};

// The legacy login list of a Mac root.
class BackgroundItemsLoginList final : public SharedLoginList {
public:
    BackgroundItemsLoginList(std::string path, MacRoot root);
    static std::string defaultPath(const std::string& home);

    std::optional<std::vector<Entry>> snapshot() override;
    std::set<std::size_t> remove(const std::set<std::size_t>& tokens) override;
    // The entries of the last snapshot whose item could not be looked at (their own path and
    // the errno): neither listed nor taken for gone.
    std::vector<UnreadStartupFolder> unreadFolders() const override { return unread_; }

private:
    std::string path_;
    MacRoot root_;
    std::vector<UnreadStartupFolder> unread_;
    std::optional<SharedFileListFile::Contents> contents_;
    std::optional<SharedFileListArchive> archive_;
};

// The user's XDG autostart entries that start in this session (XdgAutostart).
class AutostartLoginList final : public SharedLoginList {
public:
    // `home`: whose Trash takes removed entries.
    AutostartLoginList(XdgAutostartContext context, std::string home, MacRoot root);

    std::optional<std::vector<Entry>> snapshot() override;
    std::set<std::size_t> remove(const std::set<std::size_t>& tokens) override;
    // The user's folder when it exists but could not be listed.
    std::vector<UnreadStartupFolder> unreadFolders() const override { return unread_; }

private:
    XdgAutostartContext context_;
    std::string home_;
    MacRoot root_;
    std::vector<Entry> last_;
    std::vector<UnreadStartupFolder> unread_;
};

}  // namespace corvane
