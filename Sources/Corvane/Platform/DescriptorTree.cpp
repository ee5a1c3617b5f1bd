// Depth-first walk of one item by descriptor, one open folder at a time.
//
// Each level keeps the identity of its folder, its name in the folder above and the names still
// to visit; the names are read once when the folder is entered, so a wide folder is listed once
// and a deep one needs no descriptor per level. Going up opens ".." of the current folder and
// proves it is the folder recorded one level up before anything is done there.

#include "Corvane/Platform/DescriptorTree.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace corvane::fsx {

namespace {

struct TreeLevel {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string name;                // in the folder above
    std::vector<std::string> names;  // entries still to visit
    std::size_t next = 0;
};

bool sameObject(const Stat& st, std::uint64_t device, std::uint64_t inode) {
    return st.device == device && st.inode == inode;
}

std::vector<std::string> entriesOf(int folder) {
    std::vector<std::string> names;
    listDirectory(folder, {}, [&](std::string_view name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());  // a deterministic order: the same walk every time
    return names;
}

FD enteredFolder(int parent, const std::string& name, const Stat& expected) {
    FD folder = openDirectoryAt(parent, name, Access::read);
    if (!sameObject(statDescriptor(folder.get()), expected.device, expected.inode)) throw SystemError(ESTALE, "openat");
    return folder;
}

// Visits every object of the item: `leaf(folder, name)` for each non-folder, then
// `folderDone(parent, name)` for each folder once its entries were visited, the item last.
// Either callback returns false to stop the walk early.
template <typename Leaf, typename FolderDone>
void walkTree(int parentFD, const std::string& name, Leaf&& leaf, FolderDone&& folderDone) {
    const Stat top = statAt(parentFD, name);
    if (!top.isDirectory()) {
        leaf(parentFD, name);
        return;
    }
    if (top.device != statDescriptor(parentFD).device) throw SystemError(EXDEV, "openat");
    FD current = enteredFolder(parentFD, name, top);
    std::vector<TreeLevel> levels;
    levels.push_back(TreeLevel{top.device, top.inode, name, entriesOf(current.get()), 0});
    while (!levels.empty()) {
        TreeLevel& level = levels.back();
        if (level.next < level.names.size()) {
            const std::string child = level.names[level.next++];
            const Stat st = statAt(current.get(), child);
            if (!st.isDirectory()) {
                if (!leaf(current.get(), child)) return;
                continue;
            }
            if (st.device != top.device) throw SystemError(EXDEV, "openat");
            FD entered = enteredFolder(current.get(), child, st);
            std::vector<std::string> names = entriesOf(entered.get());
            current = std::move(entered);
            levels.push_back(TreeLevel{st.device, st.inode, child, std::move(names), 0});
            continue;
        }
        const TreeLevel done = std::move(levels.back());
        levels.pop_back();
        if (levels.empty()) {
            current.reset();
            folderDone(parentFD, done.name);
            return;
        }
        const int up = ::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (up < 0) throwErrno("openat");
        FD above(up);
        const TreeLevel& parentLevel = levels.back();
        if (!sameObject(statDescriptor(above.get()), parentLevel.device, parentLevel.inode) ||
            !sameObject(statAt(above.get(), done.name), done.device, done.inode)) {
            throw SystemError(ESTALE, "openat");
        }
        current = std::move(above);
        if (!folderDone(current.get(), done.name)) return;
    }
}

}  // namespace

void removeTree(int parentFD, const std::string& name, std::uint64_t* removed) {
    std::uint64_t count = 0;
    const auto counted = [&] {
        ++count;
        if (removed != nullptr) *removed = count;
        return true;
    };
    if (removed != nullptr) *removed = 0;
    walkTree(
        parentFD, name,
        [&](int folder, const std::string& leaf) {
            unlinkAt(folder, leaf, false);
            return counted();
        },
        [&](int folder, const std::string& emptied) {
            unlinkAt(folder, emptied, true);
            return counted();
        });
}

std::uint64_t countTree(int parentFD, const std::string& name, std::uint64_t limit) {
    std::uint64_t count = 0;
    const auto counted = [&](int, const std::string&) { return ++count < limit; };
    walkTree(parentFD, name, counted, counted);
    return count;
}

}  // namespace corvane::fsx
