#include "TrashTestSupport.h"

#include <dirent.h>
#include <filesystem>
#include <sstream>

#include "Corvane/Platform/FileFlags.h"

namespace corvane::trashtest {

std::vector<std::string> TrashFolder::recoveryFolders() const {
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(TrashInventoryEngine::recoveryPrefix, 0) == 0) found.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    return found;
}

TrashFolder TrashScratch::makeTrash(const std::string& volumeName, const std::string& trashRelative,
                                    TrashSource::Kind kind) const {
    TrashFolder folder;
    folder.volume = scratch / volumeName;
    folder.path = folder.volume + "/" + trashRelative;
    shell("mkdir -p " + shellQuoted(folder.path));
    ::chmod(folder.volume.c_str(), 0755);
    ::chmod(folder.path.c_str(), 0700);
    folder.root.id = (kind == TrashSource::Kind::home ? "trash-home:" : "trash-volume:") + volumeName;
    folder.root.name = volumeName;
    folder.root.trashURL = folder.path;
    folder.root.volumeURL = folder.volume;
    folder.root.volumeID = "volume-" + volumeName;
    folder.root.kind = kind;
    return folder;
}

std::unique_ptr<TrashInventoryEngine> makeEngine(const std::vector<TrashFolder>& folders,
                                                 TrashInventoryEngine::BeforeStage beforeStage,
                                                 TrashInventoryEngine::BeforeDelete beforeDelete,
                                                 int maximumEntries) {
    std::vector<TrashRootSpecification> roots;
    for (const auto& folder : folders) roots.push_back(folder.root);
    return std::make_unique<TrashInventoryEngine>(roots, ::geteuid(), maximumEntries,
                                                  TrashInventoryEngine::defaultScanSeconds, std::move(beforeStage),
                                                  std::move(beforeDelete));
}

const TrashEntry* entryNamed(const TrashScanReport& report, const std::string& name, const std::string& sourceID) {
    for (const auto& entry : report.entries) {
        if (entry.name == name && (sourceID.empty() || entry.sourceID == sourceID)) return &entry;
    }
    return nullptr;
}

const TrashSource* sourceWithID(const TrashScanReport& report, const std::string& id) {
    for (const auto& source : report.sources) {
        if (source.id == id) return &source;
    }
    return nullptr;
}

std::string idOf(const TrashScanReport& report, const std::string& name) {
    const auto* entry = entryNamed(report, name);
    return entry != nullptr ? entry->id : std::string();
}

std::int64_t allocatedBytes(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string treeListing(const std::string& folder) {
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = std::filesystem::relative(it->path(), folder).string();
        const auto status = it->symlink_status();
        std::ostringstream line;
        line << relative << " " << static_cast<int>(status.type());
        if (status.type() == std::filesystem::file_type::regular) {
            line << " " << testing::readFile(it->path().string());
        } else if (status.type() == std::filesystem::file_type::symlink) {
            line << " -> " << std::filesystem::read_symlink(it->path()).string();
        }
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

FlagOverlay::FlagOverlay(std::function<std::uint32_t(std::uint64_t, std::uint64_t, const std::string&)> overlay) {
    FileFlags::setOverlay(std::move(overlay));
}

FlagOverlay::~FlagOverlay() { FileFlags::setOverlay(nullptr); }

}  // namespace corvane::trashtest
