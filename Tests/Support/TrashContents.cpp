/*
 * Looks in the Trash's items folder for what a move left there. trashHolds accepts the exact name
 * or a renamed copy; trashItemNames lists every name, giving an empty set when the folder cannot
 * be listed.
 */
#include "Support/TrashContents.h"

#include <filesystem>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane::testing {

bool trashHolds(const TrashFolder& trash, const std::string& path) {
    namespace fs = std::filesystem;
    const std::string name = PathUtilities::lastPathComponent(path);
    const std::string extension = fs::path(name).extension().string();
    // Only the last extension splits off: "report.tar.gz" gives stem "report.tar", so "report.tar
    // – x.gz" matches. With no extension, every candidate ends with the empty string.
    const std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size());
    // Without an error_code this iterator throws std::filesystem::error when the items folder
    // cannot be listed, where trashItemNames returns an empty set instead.
    for (const auto& entry : fs::directory_iterator(trash.itemsFolder())) {
        const std::string candidate = entry.path().filename().string();
        if (candidate == name) return true;
        if (candidate.starts_with(stem + " \u2013 ") && candidate.ends_with(extension)) return true;
    }
    return false;
}

std::set<std::string> trashItemNames(const TrashFolder& trash) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(trash.itemsFolder(), error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace corvane::testing
