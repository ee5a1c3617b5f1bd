// Deleting an item of the user's Trash the guarded way (descriptor by descriptor, no link
// followed, no other file system entered) against `rm -rf` of an identical tree, and a move to
// the Trash (one rename, plus the freedesktop record) against `mv`.
//
// Usage: BenchmarkTrashItemRemoval [files] (default 20000, in folders of 1,000).

#include <iostream>
#include <unistd.h>

#include "Corvane/Platform/TrashFolder.h"
#include "Support/ScratchFileSystem.h"
#include "BenchmarkSupport.h"

using namespace corvane;

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 20000;
    testing::ScratchFileSystem scratch("corvane-bench-trash-item");
    if (bench::skipWithout(scratch)) return 0;
    const int folders = std::max(1, files / 1000);
    const std::string home = scratch / "home";
    ::mkdir(home.c_str(), 0755);
    const TrashFolder trash(TrashFolder::Layout::freedesktop, home + "/.local/share/Trash");

    // Moving: both are one rename; the record is the difference.
    constexpr int kMoves = 500;
    for (int i = 0; i < kMoves; ++i) bench::makeTree(home + "/m" + std::to_string(i), 1, 1);
    const double moving = bench::seconds([&] {
        for (int i = 0; i < kMoves; ++i) trash.moveToTrash(home + "/m" + std::to_string(i));
    });
    ::mkdir((home + "/mv-target").c_str(), 0700);
    for (int i = 0; i < kMoves; ++i) bench::makeTree(home + "/n" + std::to_string(i), 1, 1);
    const double mv = bench::seconds([&] {
        for (int i = 0; i < kMoves; ++i) {
            bench::runTool({"/bin/mv", "-n", home + "/n" + std::to_string(i), home + "/mv-target/"});
        }
    });

    bench::makeTree(trash.itemsFolder() + "/item", folders, files / folders);
    bench::makeTree(home + "/copy", folders, files / folders);
    ::sync();
    const double guarded = bench::seconds([&] { TrashFolder::removeItem(trash.itemsFolder() + "/item"); });
    const double rm = bench::seconds([&] {
        if (!bench::runTool({"/bin/rm", "-rf", home + "/copy"})) std::cerr << "rm failed\n";
    });

    std::cout << "deleting one Trash item of " << files << " files\n"
              << "  guarded removal: " << guarded << " s (" << guarded / files * 1e6 << " us per file)\n"
              << "  rm -rf: " << rm << " s\n"
              << "  ratio guarded/rm: " << guarded / rm << "\n"
              << kMoves << " moves to the Trash\n"
              << "  TrashFolder::moveToTrash: " << moving / kMoves * 1e6 << " us each\n"
              << "  mv -n (a process each): " << mv / kMoves * 1e6 << " us each\n"
              << "  ratio move/mv: " << moving / mv << "\n";
    return 0;
}
