/*
 * Turns the state of a path and everything below it into comparable values. describePath labels
 * one path from lstat, and addTree recurses through namesIn to build a map from relative path to
 * label. The name helpers, exists and allocatedBytes read single entries. treeListing builds a
 * separate sorted text listing with std::filesystem.
 */
#include "Support/FolderTree.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/TempDir.h"

namespace corvane::testing {

std::string describePath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISDIR(st.st_mode)) return "dir";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink does not NUL-terminate, so only its returned length is used. On failure the
        // result is just "link:", and targets over 4096 bytes are cut.
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        return "link:" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (S_ISREG(st.st_mode)) return "file:" + readFile(path);
    return "other";
}

// Children are named relative to the root: "" then "a", then "a/b". emplace keeps the first
// description of a name. A child that vanished between listing and lstat adds nothing.
void addTree(const std::string& path, const std::string& relative, Tree& tree, std::vector<std::string>* duplicates) {
    const std::string kind = describePath(path);
    if (kind == "missing") return;
    if (!tree.emplace(relative, kind).second && duplicates != nullptr) duplicates->push_back("seen twice: " + relative);
    if (kind != "dir") return;
    for (const auto& name : namesIn(path)) {
        // Recursion happens only below a "dir" description, and lstat never reports a link as a
        // dir, so links are not descended.
        addTree(path + "/" + name, relative.empty() ? name : relative + "/" + name, tree, duplicates);
    }
}

Tree treeOf(const std::string& path) {
    Tree tree;
    addTree(path, "", tree);
    return tree;
}

// An unreadable or missing folder yields no names. Sorting makes the order independent of readdir.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> namesWithPrefix(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& name : namesIn(folder)) {
        // rfind at position 0 is a prefix test; an empty prefix matches every name.
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t allocatedBytes(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    // st_blocks is counted in 512-byte units, so a sparse file can report fewer bytes than its
    // length.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

std::string treeListing(const std::string& folder) {
    std::vector<std::string> lines;
    std::error_code error;
    // The first error ends the walk silently, so a missing folder gives "" and a partial walk
    // returns what it gathered. Directory links are listed but not entered.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = std::filesystem::relative(it->path(), folder).string();
        const auto status = it->symlink_status();
        std::ostringstream line;
        line << relative << " " << static_cast<int>(status.type());
        if (status.type() == std::filesystem::file_type::regular) {
            line << " " << readFile(it->path().string());
        } else if (status.type() == std::filesystem::file_type::symlink) {
            line << " -> " << std::filesystem::read_symlink(it->path()).string();
        }
        lines.push_back(line.str());
    }
    // Sorted because the iterator's order is unspecified.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

}  // namespace corvane::testing
