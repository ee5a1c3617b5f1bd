// The integrity check's code-signature assessments of 40 signed application bundles (an arm64
// executable of 0.5 to 4 MB and 20 to 120 sealed resources of every size from a few bytes to
// 1 MB each, nested two folders deep; a few altered, one unsigned), run as the application runs
// them: `codesign --verify` (our stand-in over the verifier) per bundle, at most four at once,
// against what one would run by hand to read every file of the bundles once,
// `find <folder> -type f -exec sha256sum {} +`. Warm caches; runs are interleaved; medians and
// ranges are printed, with the highest number of assessments seen running at once.
//
// Usage: BenchmarkIntegrityCheck [runs]   (default 7; TMPDIR picks the disk)
// Needs python3 (the test signer).

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/CodeSignatureAssessment.h"
#include "Corvane/Privacy/IntegrityChecks.h"
#include "Support/CodeSigner.h"
#include "Support/FixtureFiles.h"
#include "Support/SignedTestApplication.h"
#include "Support/TempDir.h"

using namespace corvane;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    testing::TempDir folder("corvane-integrity-bench");
    const std::string applications = folder / "Applications";
    std::vector<ApplicationItem> items;
    std::uintmax_t bytes = 0;
    std::size_t files = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "App" + std::to_string(i);
        const auto signature = i == 39 ? testing::TestSignature::none
                                       : (i % 3 == 0 ? testing::TestSignature::team : testing::TestSignature::adhoc);
        testing::TestApplicationContents contents;
        contents.executableBytes = 500000 + static_cast<std::size_t>(i % 8) * 500000;
        contents.extraResources = 20 + (i * 37) % 100;
        contents.largestResourceBytes = 1000000;
        const std::string path = testing::makeTestApplication(applications + "/" + name + ".app", "com.bench." + name,
                                                              signature, contents);
        if (i % 10 == 5) testing::writeFileChecked(path + "/Contents/Resources/AppIcon.icns", "altered");
        ApplicationItem item;
        item.path = path;
        item.name = name;
        items.push_back(item);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(applications)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
            ++files;
        }
    }

    ScopedToolOverrides overrides({{"/usr/bin/codesign", testing::codesignStandIn()}});
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    IntegrityChecks::Dependencies dependencies;
    dependencies.runner = defaultCommandRunner();
    dependencies.language = "it";
    dependencies.assess = [&](const ApplicationItem& application, std::stop_token stop) {
        const int now = ++running;
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        auto assessment = CodeSignatureAssessment::assess(application, dependencies.runner, "it", MacRoot::current(), stop);
        --running;
        return assessment;
    };

    std::size_t problems = 0;
    const auto engine = [&] { problems = IntegrityChecks::signatures(dependencies, items).items.size(); };
    const auto reference = [&] {
        if (!bench::runTool({"/usr/bin/find", applications, "-type", "f", "-exec", "sha256sum", "{}", "+"})) std::abort();
    };
    engine();  // warm the caches
    reference();
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(bench::seconds(engine));
        theirs.push_back(bench::seconds(reference));
    }
    const auto a = bench::spreadOf(ours);
    const auto b = bench::spreadOf(theirs);
    std::cout << "Integrity check of 40 bundles (" << files << " files, " << bytes / 1000000 << " MB), " << runs
              << " interleaved warm runs; load " << bench::loadAverage() << "\n";
    std::cout << "  assessments (codesign stand-in, 4 at once): median " << a.median << " s (" << a.low << " – " << a.high
              << "), " << problems << " signature problems, peak " << peak.load() << " at once\n";
    std::cout << "  find -type f -exec sha256sum {} +: median " << b.median << " s (" << b.low << " – " << b.high << ")\n";
    std::cout << "  ratio assessments / find+sha256sum: " << a.median / b.median << "\n";
    return 0;
}
