/*
 * Builds trash folders on the scratch disk and engines over them, and reads scan reports for
 * tests. makeTrash creates the folder, sets the volume to 0755 and the trash to 0700, and fills a
 * TrashRootSpecification whose id prefix follows the kind. makeEngine collects those
 * specifications and hands them, with the process's effective uid, to a TrashInventoryEngine. The
 * report readers walk the report's vectors in order and return the first match, or null or empty
 * when none matches.
 */
#include "TrashTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::trashtest {

TrashFolder TrashScratch::makeTrash(const std::string& volumeName, const std::string& trashRelative,
                                    TrashSource::Kind kind) const {
    TrashFolder folder;
    folder.volume = scratch / volumeName;
    folder.path = folder.volume + "/" + trashRelative;
    // mkdir -p also creates the volume folder, so the chmod on the volume below finds it.
    shell("mkdir -p " + shellQuoted(folder.path));
    ::chmod(folder.volume.c_str(), 0755);
    ::chmod(folder.path.c_str(), 0700);
    // Example: makeTrash("data") with the home kind gives id "trash-home:data" and volumeID
    // "volume-data"; with the volume kind the id is "trash-volume:data".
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
    // The uid is that of the test process, which owns every folder makeTrash made.
    return std::make_unique<TrashInventoryEngine>(roots, ::geteuid(), maximumEntries,
                                                  TrashInventoryEngine::defaultScanSeconds, std::move(beforeStage),
                                                  std::move(beforeDelete));
}

const TrashEntry* entryNamed(const TrashScanReport& report, const std::string& name, const std::string& sourceID) {
    for (const auto& entry : report.entries) {
        // An empty sourceID matches any source, so when two folders hold the same name the first
        // entry in report order wins.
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
    // An empty string when no entry has the name.
    return entry != nullptr ? entry->id : std::string();
}

std::optional<TrashEmptyingError::Kind> trashErrorOf(const std::function<void()>& call) {
    try {
        // Exceptions of any other type pass through to the test.
        call();
    } catch (const TrashEmptyingError& error) {
        return error.kind();
    }
    return std::nullopt;
}

}  // namespace corvane::trashtest
