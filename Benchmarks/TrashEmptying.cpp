// Emptying one 10,000-file trash item against `rm -rf` of an identical tree, with the share of
// time spent in fsync: every object's deletion syncs its journal, its folders and the recovery
// folder, so the emptying is bound by the disk's sync latency, not by the deletions.
//
// Usage: BenchmarkTrashEmptying [files] (default 10000, in folders of 1,000).

#include <iostream>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Scanner/TrashInventoryEngine.h"
#include "Support/ScratchFileSystem.h"
#include "TrashBenchmarkSupport.h"

using namespace corvane;

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 10000;
    testing::ScratchFileSystem scratch("corvane-bench-empty");
    if (bench::skipWithout(scratch)) return 0;
    const bench::BenchTrash made = bench::makeBenchTrash(scratch);
    const std::string& volume = made.volume;
    const std::string& trash = made.trash;
    const TrashRootSpecification& root = made.root;
    const int folders = std::max(1, files / 1000);
    bench::makeTree(trash + "/item", folders, files / folders);
    bench::makeTree(volume + "/copy", folders, files / folders);
    ::sync();

    TrashInventoryEngine engine(std::vector<TrashRootSpecification>{root}, ::geteuid());
    const auto report = engine.scan();
    if (report.entries.size() != 1 || !report.entries[0].canEmpty) {
        std::cerr << "the item cannot be emptied: " << report.entries.at(0).diagnostic.value_or("?") << "\n";
        return 1;
    }

    const auto syncsBefore = fsx::syncStatistics();
    TrashEmptyingResult result;
    const double emptying = bench::seconds([&] { result = engine.empty({report.entries[0].id}); });
    const auto syncsAfter = fsx::syncStatistics();
    const double rm = bench::seconds([&] {
        if (!bench::runTool({"/bin/rm", "-rf", volume + "/copy"})) std::cerr << "rm failed\n";
        ::sync();
    });

    const auto syncCalls = syncsAfter.calls - syncsBefore.calls;
    const double syncSeconds = syncsAfter.seconds - syncsBefore.seconds;
    std::cout << "emptying one item of " << files << " files (" << (result.outcomes.at(0).completed ? "completed" : "FAILED")
              << ", " << result.removedBytes() << " bytes)\n"
              << "  emptying: " << emptying << " s (" << emptying / files * 1e6 << " us per file)\n"
              << "  rm -rf + sync: " << rm << " s\n"
              << "  ratio emptying/rm: " << emptying / rm << "\n"
              << "  fsync: " << syncCalls << " calls, " << syncSeconds << " s (" << 100.0 * syncSeconds / emptying
              << " % of the emptying, " << static_cast<double>(syncCalls) / files << " per file)\n"
              << "  emptying without its fsync time: " << emptying - syncSeconds << " s (ratio "
              << (emptying - syncSeconds) / rm << ")\n";
    return 0;
}
