// What starts by itself on this Linux host: Corvane's listing of the launch items (every systemd
// unit folder of the machine and of a home, with drop-ins, triggers and display names) against
// what a user runs to see the same, `systemctl list-unit-files` for the machine and for the
// user (`--root=/` and `SYSTEMCTL_INSTALL_CLIENT_SIDE=1`: systemctl reads the folders itself, as
// Corvane does, whether or not a manager runs). Rounds alternate; medians, spreads, the ratio and
// the machine's load are printed.
//
// Usage: BenchmarkSystemdUnits [rounds] [--home=DIR]   (rounds >= 5; the home defaults to the
// running user's)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "SideBySide.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/LaunchItems.h"

namespace bench = corvane::bench;

int main(int argc, char** argv) {
    std::string home = corvane::currentUserHome();
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--home=")) {
            home = argument.substr(7);
        } else {
            rounds = std::max(5, std::atoi(argv[i]));
        }
    }
    if (::access("/usr/bin/systemctl", X_OK) != 0) {
        std::printf("systemctl is not installed: nothing to compare with\n");
        return 0;
    }

    corvane::LaunchItems::Dependencies d;
    d.runner = corvane::defaultCommandRunner();
    d.home = home;
    d.root = corvane::MacRoot();
    d.layout = corvane::LaunchItemsLayout::systemdUnits(corvane::SystemdPlaces::fromEnvironment(home));
    d.language = "it";
    const corvane::LaunchItems engine(d);
    const std::vector<std::string> machine = {"/usr/bin/systemctl", "--root=/", "list-unit-files", "--no-pager"};
    const std::vector<std::string> user = {"/usr/bin/env", "HOME=" + home, "SYSTEMCTL_INSTALL_CLIENT_SIDE=1",
                                           "/usr/bin/systemctl", "--user", "list-unit-files", "--no-pager"};
    std::size_t listed = engine.scan().size();  // warm the page cache
    bench::toolOutputBytes(machine);
    bench::toolOutputBytes(user);
    std::printf("home %s; load before: %s\n", home.c_str(), bench::loadAverage().c_str());

    bench::Side ours{"LaunchItems::scan", {}};
    bench::Side theirs{"systemctl list-unit-files x2", {}};
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        ours.rounds.push_back(bench::measureRound([&] { listed = engine.scan().size(); }));
        theirs.rounds.push_back(bench::measureRound([&] { bytes = bench::toolOutputBytes(machine) + bench::toolOutputBytes(user); }));
    }
    std::printf("\nwhat starts by itself (%zu items listed; systemctl printed %zu bytes for every unit file):\n", listed,
                bytes);
    bench::printComparison(ours, theirs, 1.0);
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    return 0;
}
