#include "RemovalTestSupport.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/TempDir.h"

namespace corvane::removaltest {

namespace {

std::string describe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISDIR(st.st_mode)) return "dir";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        return "link:" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (S_ISREG(st.st_mode)) return "file:" + testing::readFile(path);
    return "other";
}

void collect(const std::string& path, const std::string& relative, Tree& tree) {
    const std::string kind = describe(path);
    if (kind == "missing") return;
    tree[relative] = kind;
    if (kind != "dir") return;
    for (const auto& name : namesIn(path)) collect(path + "/" + name, relative.empty() ? name : relative + "/" + name, tree);
}

}  // namespace

Tree treeOf(const std::string& path) {
    Tree tree;
    collect(path, "", tree);
    return tree;
}

std::string write(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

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

std::shared_ptr<const Error> thrownBy(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.clone();
    }
    ADD_FAILURE() << "no error";
    return std::make_shared<Error>("none", 0, "");
}

}  // namespace corvane::removaltest
