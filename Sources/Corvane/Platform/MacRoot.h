#pragma once
// Every absolute macOS location is resolved through one MacRoot.
//
// By default the root is the host itself ("/"): paths map to themselves and the home folder is
// the running user's home from the password database. With `--mac-root DIR` (or a test fixture)
// the Mac's disk is the folder DIR: "/Library/Caches" maps to "DIR/Library/Caches" and the home
// folder is "DIR/Users/<name of the running user>". Engines keep computing with host paths
// (the mapped ones); `macPath()` gives the Mac-side spelling back where a rule compares literals.
//
// A Mac root's folder is opened when the MacRoot is made, following any link on the way then and
// never again: the opening (an O_PATH descriptor), its resolved path and its identity (device,
// inode, owner) are kept and shared by every copy. Whatever later reaches the Mac root goes
// through that opening, or through a path proven to lead to the same folder, so a link or folder
// swapped after start leads nowhere new; a MacRoot made again for the current root's folder (by
// either spelling) shares the current one's opening. A folder missing when the root is made is
// opened the first time it is needed and from then on kept (test fixtures name a folder before
// making it; the application refuses to start on a folder it cannot open); until then it has no
// identity: nothing of it runs, and whose it is stays unknown.
//
// Thread-safe: `current()` returns a copy; `setCurrent()` is meant for start-up and test set-up.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class MacRoot {
public:
    // The host itself.
    MacRoot();
    // A folder laid out like a Mac's disk. An empty folder or "/" means the host.
    explicit MacRoot(std::string folder, std::string userName = {});
    // The same, with every path spelled from the folder's resolved path (no link left on it):
    // how the application takes a folder it is given at start.
    static MacRoot resolved(std::string folder, std::string userName = {});

    static MacRoot current();
    // Also sets whether the texts speak of the host's system or of macOS (L10n::setHostWording).
    static void setCurrent(const MacRoot& root);

    bool isHost() const noexcept { return folder_.empty(); }
    // The host folder of the Mac's "/" ("/" for the host).
    std::string folder() const { return folder_.empty() ? std::string("/") : folder_; }
    const std::string& userName() const noexcept { return userName_; }

    // "/Library/Caches" -> host path. Relative input is returned unchanged.
    std::string path(std::string_view macPath) const;
    // The user's home folder (host path).
    std::string home() const;
    // home() + "/" + relative.
    std::string homePath(std::string_view relative) const;
    // The Mac spelling of a host path under the root, or nullopt when it lies outside.
    std::optional<std::string> macPath(std::string_view hostPath) const;
    // A path as the user reads it on the Mac: its Mac spelling under the root, else unchanged.
    std::string shownPath(std::string_view hostPath) const { return macPath(hostPath).value_or(std::string(hostPath)); }

    // The folder as opened when this root was made.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t owner = 0;

        bool operator==(const Identity&) const = default;
    };
    // nullopt on the host and when the folder could not be opened.
    std::optional<Identity> identity() const;
    // The folder's path with every link resolved as it was opened ("" when not opened).
    std::string resolvedFolder() const;
    // The O_PATH descriptor of the opened folder, owned by the root (-1 when not opened). Valid for
    // as long as this root or a copy of it lives.
    int descriptor() const;
    // Whether resolvedFolder(), walked from "/" with no link on the way, still is the opened folder.
    bool stillReached() const;

    // Same folder spelling, user and opened folder (by identity, not by descriptor).
    bool operator==(const MacRoot& other) const;

    struct Opening;  // kept by MacRoot.cpp
    struct Slot;

private:
    // The opening, made now if the folder could not be opened before (see above).
    std::shared_ptr<const Opening> opening() const;

    std::string folder_;  // empty for the host; otherwise absolute, no trailing "/"
    std::string userName_;
    std::string hostHome_;
    std::shared_ptr<Slot> slot_;  // null on the host; shared by copies
};

// The running user's login name and home folder from the password database.
std::string currentUserName();
std::string currentUserHome();

}  // namespace corvane
