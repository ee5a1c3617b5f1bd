#pragma once
// Shared by the trash benchmarks: a home trash folder on the scratch disk and its root.

#include <string>
#include <sys/stat.h>

#include "BenchmarkSupport.h"
#include "Corvane/Scanner/TrashScanReport.h"

namespace corvane::bench {

struct BenchTrash {
    std::string volume;  // <scratch>/volume
    std::string trash;   // <volume>/.Trash, mode 0700
    TrashRootSpecification root;
};

inline BenchTrash makeBenchTrash(const testing::ScratchFileSystem& scratch) {
    BenchTrash made;
    made.volume = scratch / "volume";
    made.trash = made.volume + "/.Trash";
    ::mkdir(made.volume.c_str(), 0755);
    ::mkdir(made.trash.c_str(), 0700);
    made.root = {"trash-home:bench", "Bench", made.trash, made.volume, "bench", TrashSource::Kind::home};
    return made;
}

}  // namespace corvane::bench
