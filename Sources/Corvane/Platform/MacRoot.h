#pragma once
// Every absolute macOS location is resolved through one MacRoot.
//
// By default the root is the host itself ("/"): paths map to themselves and the home folder is
// the running user's home from the password database. With `--mac-root DIR` (or a test fixture)
// the Mac's disk is the folder DIR: "/Library/Caches" maps to "DIR/Library/Caches" and the home
// folder is "DIR/Users/<name of the running user>". Engines keep computing with host paths
// (the mapped ones); `macPath()` gives the Mac-side spelling back where a rule compares literals.
//
// Thread-safe: `current()` returns a copy; `setCurrent()` is meant for start-up and test set-up.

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

    static MacRoot current();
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

    bool operator==(const MacRoot&) const = default;

private:
    std::string folder_;  // empty for the host; otherwise absolute, no trailing "/"
    std::string userName_;
    std::string hostHome_;
};

// The running user's login name and home folder from the password database.
std::string currentUserName();
std::string currentUserHome();

}  // namespace corvane
