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

namespace {

namespace P = PathUtilities;

bool existsInRoot(const MacRoot& root, const std::string& hostPath) {
    try {
        (void)inroot::statPath(root, hostPath);
        return true;
    } catch (const fsx::SystemError&) {
        return false;
    }
}

}  // namespace

// ---- backgrounditems.btm ----

BackgroundItemsLoginList::BackgroundItemsLoginList(std::string path, MacRoot root)
    : path_(std::move(path)), root_(std::move(root)) {}

std::string BackgroundItemsLoginList::defaultPath(const std::string& home) {
    return P::appendingPathComponent(
        home, "Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm");
}

std::optional<std::vector<SharedLoginList::Entry>> BackgroundItemsLoginList::snapshot() {
    contents_ = SharedFileListFile::read(path_, root_);
    archive_.reset();
    if (!contents_) return std::nullopt;
    archive_ = SharedFileListArchive::parse(contents_->bytes);
    if (!archive_) return std::nullopt;
    std::vector<Entry> entries;
    for (const auto& item : archive_->items()) {
        const auto bookmark = SharedFileListBookmark::read(item.bookmark);
        const auto macPath = bookmark ? bookmark->path() : std::nullopt;
        if (!macPath) continue;
        const std::string hostPath = root_.path(*macPath);
        if (!existsInRoot(root_, hostPath)) continue;  // does not resolve
        entries.push_back({item.object, hostPath, bookmark->displayName.value_or(item.name.value_or(""))});
    }
    return entries;
}

std::set<std::size_t> BackgroundItemsLoginList::remove(const std::set<std::size_t>& tokens) {
    if (!contents_ || !archive_ || tokens.empty()) return {};
    try {
        SharedFileListFile::replace(path_, *contents_, archive_->withoutItems(tokens), root_);
    } catch (const fsx::SystemError&) {
        return {};
    }
    contents_.reset();
    archive_.reset();
    return tokens;
}

// ---- XDG autostart ----

AutostartLoginList::AutostartLoginList(std::string folder, std::string home, MacRoot root)
    : folder_(std::move(folder)), home_(std::move(home)), root_(std::move(root)) {}

std::string AutostartLoginList::defaultFolder(const std::string& home) {
    return P::appendingPathComponent(home, ".config/autostart");
}

std::optional<std::vector<SharedLoginList::Entry>> AutostartLoginList::snapshot() {
    const auto names = DesktopEntryReader::entryNames(folder_, root_);
    if (!names) return std::nullopt;
    last_.clear();
    for (const auto& name : *names) {
        const std::string path = P::appendingPathComponent(folder_, name);
        const auto contents = SharedFileListFile::read(path, root_);
        const auto entry = contents ? DesktopEntryReader::read(contents->bytes) : std::nullopt;
        if (!entry || DesktopEntryReader::isSwitchedOff(*entry)) continue;
        const auto found = entry->find("Name");
        last_.push_back({last_.size(), path, found == entry->end() ? std::string() : found->second});
    }
    return last_;
}

std::set<std::size_t> AutostartLoginList::remove(const std::set<std::size_t>& tokens) {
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

// ---- Desktop entries ----

std::optional<std::map<std::string, std::string>> DesktopEntryReader::read(std::string_view bytes) {
    if (bytes.size() > maximumBytes || !isValidUTF8(bytes)) return std::nullopt;
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string line = startupText::trimmed(bytes.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        const std::string key = startupText::trimmed(std::string_view(line).substr(0, equals));
        if (key.empty() || key.find('[') != std::string::npos) continue;  // a localised variant
        keys.emplace(key, startupText::trimmed(std::string_view(line).substr(equals + 1)));
    }
    return keys;
}

std::optional<std::vector<std::string>> DesktopEntryReader::entryNames(const std::string& folder, const MacRoot& root) {
    std::vector<std::string> names;
    try {
        const fsx::FD listing = inroot::open(root, folder, O_RDONLY | O_DIRECTORY);
        fsx::listDirectory(listing.get(), {}, [&](std::string_view name) {
            if (!name.empty() && name.front() != '.' && P::pathExtension(name) == "desktop") names.emplace_back(name);
        });
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool DesktopEntryReader::isSwitchedOff(const std::map<std::string, std::string>& entry) {
    const auto hidden = entry.find("Hidden");
    const auto enabled = entry.find("X-GNOME-Autostart-enabled");
    return (hidden != entry.end() && hidden->second == "true") || (enabled != entry.end() && enabled->second == "false");
}

}  // namespace corvane
