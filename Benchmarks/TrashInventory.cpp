// The trash inventory of a 100,000-file trash against `find -printf '%i %b\n'`, which reads the
// same numbers (inode and blocks of every object) without the inventory's checks: identity
// texts, ACL and access questions, descriptor re-checks and the SHA-256 fingerprints.
//
// Usage: BenchmarkTrashInventory [files] (default 100000, in folders of 1,000).

#include <iostream>
#include <unistd.h>

#include "Corvane/Scanner/TrashInventoryEngine.h"
#include "Support/ScratchFileSystem.h"
#include "TrashBenchmarkSupport.h"

using namespace corvane;

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    testing::ScratchFileSystem scratch("corvane-bench-trash");
    if (bench::skipWithout(scratch)) return 0;
    const bench::BenchTrash made = bench::makeBenchTrash(scratch);
    const std::string& trash = made.trash;
    const TrashRootSpecification& root = made.root;
    // Ten items of files/10 files each, in folders of 1,000.
    const int perItem = files / 10;
    for (int item = 0; item < 10; ++item) {
        bench::makeTree(trash + "/item" + std::to_string(item), std::max(1, perItem / 1000), std::min(1000, perItem));
    }

    // Limits raised so the whole trash fits into one scan; the shipped limits are 100,000 steps
    // and 20 seconds.
    TrashInventoryEngine engine(std::vector<TrashRootSpecification>{root}, ::geteuid(), 10000000, 600.0);

    std::vector<double> inventoryTimes;
    std::vector<double> findTimes;
    TrashScanReport report;
    for (int run = 0; run < 5; ++run) {
        inventoryTimes.push_back(bench::seconds([&] { report = engine.scan(); }));
        findTimes.push_back(bench::seconds([&] {
            if (!bench::runTool({"/usr/bin/find", trash, "-printf", "%i %b\n"})) std::cerr << "find failed\n";
        }));
    }
    std::int64_t bytes = 0;
    int deletable = 0;
    for (const auto& entry : report.entries) {
        bytes += entry.size;
        deletable += entry.canEmpty ? 1 : 0;
    }
    const double inventory = bench::median(inventoryTimes);
    const double find = bench::median(findTimes);
    std::cout << "trash inventory of " << files << " files in " << report.entries.size() << " items ("
              << deletable << " deletable, " << bytes << " bytes, partial: " << (report.isPartial ? "yes" : "no")
              << ")\n"
              << "  inventory (median of 5): " << inventory << " s\n"
              << "  find -printf '%i %b' (median of 5): " << find << " s\n"
              << "  ratio inventory/find: " << inventory / find << "\n"
              << "  per object: " << inventory / files * 1e6 << " us\n";
    return 0;
}
