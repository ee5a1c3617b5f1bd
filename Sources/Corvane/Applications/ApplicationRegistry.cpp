/*
 * Looks up installed bundles by identifier. standard() builds a fresh folder-tree registry over
 * three folders of the Mac root; the fixture answers from its fixed map. The folder-tree registry
 * walks its folders breadth-first once, on the first lookup, and answers that lookup and every
 * later one from the map the walk filled. index_ is written only inside buildIndex under
 * call_once, so readers that return from call_once see a finished map.
 */
#include "Corvane/Applications/ApplicationRegistry.h"

#include <algorithm>
#include <deque>
#include <dirent.h>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

ApplicationRegistry::~ApplicationRegistry() = default;

std::shared_ptr<const ApplicationRegistry> ApplicationRegistry::standard() {
    const MacRoot root = MacRoot::current();
    return std::make_shared<FolderTreeApplicationRegistry>(std::vector<std::string>{
        root.path("/Applications"), root.path("/System/Applications"), root.homePath("Applications")});
}

FixtureApplicationRegistry::FixtureApplicationRegistry(std::map<std::string, std::vector<std::string>> table)
    : table_(std::move(table)) {}

std::optional<std::vector<std::string>> FixtureApplicationRegistry::applicationURLs(
    const std::string& bundleIdentifier) const {
    const auto found = table_.find(bundleIdentifier);
    if (found == table_.end()) return std::nullopt;
    return found->second;
}

FolderTreeApplicationRegistry::FolderTreeApplicationRegistry(std::vector<std::string> folders)
    : folders_(std::move(folders)) {}

std::optional<std::vector<std::string>> FolderTreeApplicationRegistry::applicationURLs(
    const std::string& bundleIdentifier) const {
    std::call_once(once_, [this] { buildIndex(); });
    const auto found = index_.find(bundleIdentifier);
    if (found == index_.end()) return std::nullopt;
    return found->second;
}

void FolderTreeApplicationRegistry::buildIndex() const {
    for (const auto& folder : folders_) {
        // Each folder gets its own queue and entry budget; the folder itself is depth 0.
        std::deque<std::pair<std::string, int>> queue{{folder, 0}};
        int entries = 0;
        // The budget is checked before each directory, so the last one is read whole: 19990
        // entries plus a directory of 50 still processes all 50.
        while (!queue.empty() && entries < maximumEntriesPerFolder) {
            auto [directory, depth] = queue.front();
            queue.pop_front();
            DIR* stream = ::opendir(directory.c_str());
            // A directory that cannot be opened is skipped without any report.
            if (stream == nullptr) continue;
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(stream)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(stream);
            entries += static_cast<int>(names.size());
            // Sorting makes the walk and the queue order independent of readdir order.
            std::sort(names.begin(), names.end());
            for (const auto& name : names) {
                const std::string child = ApplicationPaths::appending(directory, name);
                struct stat st {};
                // lstat does not follow links, so a link to a folder or bundle is neither indexed
                // nor entered.
                if (::lstat(child.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
                const std::string extension = lowercasePathExtension(name);
                if (extension == "app") {
                    // The Info.plist read is capped at 4u << 20 = 4194304 bytes; a bundle without
                    // a readable plist is skipped, and an .app is never queued, so bundles inside
                    // it are not indexed.
                    const auto info = PropertyList::readFile(child + "/Contents/Info.plist", 4u << 20);
                    if (!info) continue;
                    if (const auto identifier = info->stringForKey("CFBundleIdentifier"); identifier && !identifier->empty()) {
                        index_[*identifier].push_back(child);
                    }
                } else if (extension != "framework" && extension != "appex" && extension != "plugin" &&
                           depth + 1 < maximumDepth) {
                    queue.emplace_back(child, depth + 1);
                }
            }
        }
    }
    // Bundles found under different folders end up in path order, not in folder order.
    for (auto& [identifier, paths] : index_) std::sort(paths.begin(), paths.end());
}

}  // namespace corvane
