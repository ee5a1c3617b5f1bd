// The overview analysis against its parts, and the privacy report against sqlite3.
//
// Builds the full-size demo Mac (or opens the Mac root given with --tree=PATH, or DIR) and
// alternates, R rounds (default 7):
// - the model's analysis from a fresh model (so the home folder's space map is measured each
//   time), as the overview button runs it; and the same analysis with its `du -skx` readings
//   (one per application folder, the cleanup scan's and leftover searches' batches) taken by du
//   processes, as it did before it measured them in process (the host's du reached under
//   another path, so it is run); and the same analysis with the demo's codesign forwarder run
//   as a process for each signature check (a copy of it outside the Mac root, which is never
//   answered in process), as a real Mac's codesign always runs;
// - the scanner operations it is made of called in turn on one thread, each timed: the cleanup
//   scan, the application inventory and its partial flag, the startup items, the disk, the
//   AI-tool and browser caches, the space map of the home folder, the integrity check, and the
//   privacy report (its four readings); and once more with codesign as processes. The analysis
//   can be no quicker than its slowest part; target: at most 1.2x that part, on each road;
// - the privacy report's database readings (the permissions and the browsers) against `sqlite3`
//   running the same queries on the same files, one shell per database file as a user would
//   (the queries recorded from the readings' own runs; a database read from a private copy
//   because of its write-ahead log is left out of both counts' comparison and said so);
//   target: at most 1.2x;
// - `du -sx` of the home folder, as the tool a user would reach for to see what fills the disk.
// One round of each warms the page cache first. Prints medians with their spread (min–max),
// the ratios and the home folder's size, with the load.
// Usage: BenchmarkOverview [--tree=MACROOT] [rounds] [DIR]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "BenchmarkSupport.h"
#include "SideBySide.h"
#include "HomeTree.h"
#include "Corvane/Device/InProcessToolAnswers.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/AppModelScanner.h"
#include "Corvane/Model/ApplicationDiskScanner.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMac.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
using corvane::AppModel;
using corvane::DiskScanner;

void print(const char* name, const std::vector<double>& seconds) {
    const bench::Spread spread = bench::spreadOf(seconds);
    std::printf("%-40s %8.2f s  (%.2f–%.2f s, %zu runs)\n", name, spread.median, spread.low, spread.high, seconds.size());
}

// Where the parts of one analysis ran, on one clock from the button's press: when each engine
// call began and ended on its worker thread, and the first start and last end of the tool runs
// made on that thread (a part that holds the scanner's slot starts its first tool soon after
// taking it). Tool runs on other threads (the integrity check's signature window, the cleanup
// scan's workers) are counted under the tool's name.
struct OverviewTimeline {
    struct Span {
        double began = -1;
        double ended = -1;
        double firstTool = -1;
        double lastTool = -1;
        int tools = 0;
        std::map<std::string, int> toolNames;  // each tool run, by its name
    };
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::map<std::string, Span> spans;

    double now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count(); }
    void mark(const std::string& name, bool begin) {
        const double at = now();
        std::lock_guard lock(mutex);
        (begin ? spans[name].began : spans[name].ended) = at;
    }
    void tool(const std::string& name, const std::string& tool, double began, double ended) {
        std::lock_guard lock(mutex);
        Span& span = spans[name];
        ++span.toolNames[tool];
        if (span.firstTool < 0 || began < span.firstTool) span.firstTool = began;
        span.lastTool = std::max(span.lastTool, ended);
        ++span.tools;
    }
};

// The part the current worker thread runs for the timeline; null outside a timed part.
thread_local const char* overviewTimelinePart = nullptr;

// Runs `work` as the part `name` of `timeline` on this thread.
template <typename Work>
auto timedOverviewPart(OverviewTimeline& timeline, const char* name, Work&& work) {
    overviewTimelinePart = name;
    timeline.mark(name, true);
    auto result = work();
    timeline.mark(name, false);
    overviewTimelinePart = nullptr;
    return result;
}

// The scanner's runner (the product's: answers given in process first), recording each tool run
// under the part of its thread (or its tool's name).
corvane::CommandRunnerFunction timelineRunner(const std::shared_ptr<OverviewTimeline>& timeline) {
    return [timeline, run = corvane::InProcessToolAnswers::answering(corvane::defaultCommandRunner())](
               const std::string& executable, const std::vector<std::string>& arguments, double timeout,
               std::stop_token stop) {
        const double began = timeline->now();
        corvane::CommandResult result = run(executable, arguments, timeout, std::move(stop));
        const std::string tool = executable.substr(executable.find_last_of('/') + 1);
        timeline->tool(overviewTimelinePart ? std::string(overviewTimelinePart) : "  (other threads) " + tool, tool,
                       began, timeline->now());
        return result;
    };
}

// The model's direct scanner calls of the analysis, each timed as its part; the others as usual.
class TimelineScannerCalls final : public corvane::AppModelScanner {
public:
    TimelineScannerCalls(std::shared_ptr<DiskScanner> scanner, std::shared_ptr<OverviewTimeline> timeline)
        : scanner_(scanner), timeline_(std::move(timeline)), plain_(corvane::makeDiskScannerModelCalls(scanner)) {}

    QCoro::Task<corvane::DiskSnapshot> diskSnapshot() override {
        return run("D disk", [scanner = scanner_] { return scanner->diskSnapshot(); });
    }
    QCoro::Task<std::vector<corvane::StartupItem>> scanStartupItems() override {
        return run("C startup items", [scanner = scanner_] { return scanner->scanStartupItems(); });
    }
    QCoro::Task<corvane::StartupItemsReading> readStartupItems() override {
        return run("C startup items", [scanner = scanner_] { return scanner->readStartupItems(); });
    }
    QCoro::Task<corvane::SpaceMap> scanSpace(std::string folder, std::stop_token stop) override {
        return run("G space map", [scanner = scanner_, folder, stop] { return scanner->scanSpace(folder, stop); });
    }
    QCoro::Task<corvane::AppPermissionScanResult> appPermissionScan(std::stop_token stop) override {
        return run("I1 permissions", [scanner = scanner_, stop] { return scanner->appPermissionScan(stop); });
    }
    QCoro::Task<std::vector<corvane::BrowserPrivacySource>> browserPrivacySources(std::stop_token stop) override {
        return run("I2 browsers", [scanner = scanner_, stop] { return scanner->browserPrivacySources(stop); });
    }
    QCoro::Task<std::vector<corvane::RecentItemGroup>> recentItemGroups(std::stop_token stop) override {
        return run("I3 recent items", [scanner = scanner_, stop] { return scanner->recentItemGroups(stop); });
    }
    QCoro::Task<corvane::WiFiNetworksReading> preferredWiFiNetworks(std::stop_token stop) override {
        return run("I4 Wi-Fi networks", [scanner = scanner_, stop] { return scanner->preferredWiFiNetworks(stop); });
    }
    QCoro::Task<corvane::ProtectionReport> inspectProtection(std::vector<corvane::ApplicationItem> applications,
                                                             std::vector<corvane::StartupItem> startupItems,
                                                             std::stop_token stop) override {
        return run("H integrity", [scanner = scanner_, applications, startupItems, stop] {
            return scanner->inspectProtection(applications, startupItems, stop);
        });
    }
    QCoro::Task<corvane::LoginItemsReading> readLoginItems(bool requestingAuthorization) override {
        return plain_->readLoginItems(requestingAuthorization);
    }
    QCoro::Task<corvane::DeviceStatusSnapshot> deviceStatusSnapshot(std::stop_token stop) override {
        return plain_->deviceStatusSnapshot(std::move(stop));
    }
    QCoro::Task<std::vector<corvane::CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) override {
        return plain_->scanInstallers(std::move(folder), std::move(stop));
    }
    QCoro::Task<std::vector<corvane::CleanupItem>> measureProtectedCleanupCachesWithAuthorization(
        std::stop_token stop) override {
        return plain_->measureProtectedCleanupCachesWithAuthorization(std::move(stop));
    }
    QCoro::Task<corvane::SpaceTrashResult> trashSpaceItems(std::vector<corvane::SpaceMap::Removal> removals) override {
        return plain_->trashSpaceItems(std::move(removals));
    }

private:
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work&>> run(const char* name, Work work) {
        return corvane::blockingTask([timeline = timeline_, name, work] { return timedOverviewPart(*timeline, name, work); });
    }

    std::shared_ptr<DiskScanner> scanner_;
    std::shared_ptr<OverviewTimeline> timeline_;
    std::shared_ptr<corvane::AppModelScanner> plain_;
};

// The analysis as the overview button runs it, on a model that holds no space map yet; with
// `stages`, the time at which each progress value was set is added to it; with `timeline`, the
// model runs on a scanner whose parts are timed into it (the same engine calls).
double overviewSeconds(const std::string& scratch, int round,
                       std::vector<std::pair<double, double>>* stages = nullptr,
                       const std::shared_ptr<OverviewTimeline>& timeline = nullptr) {
    AppModel::Dependencies dependencies;
    if (timeline) {
        DiskScanner::Dependencies engines;
        engines.runCommand = timelineRunner(timeline);
        const std::shared_ptr<DiskScanner> scanner = corvane::makeApplicationDiskScanner(std::move(engines));
        dependencies.scanner = scanner;
        dependencies.scannerCalls = std::make_shared<TimelineScannerCalls>(scanner, timeline);
        auto& operations = dependencies.operations;
        operations.cleanupScanOperation = [scanner, timeline](std::stop_token stop) {
            return corvane::blockingTask([scanner, timeline, stop] {
                return timedOverviewPart(*timeline, "A cleanup", [&] { return scanner->scanCleanup(stop); });
            });
        };
        operations.applicationScanOperation = [scanner, timeline](std::stop_token stop) {
            return corvane::blockingTask([scanner, timeline, stop] {
                return timedOverviewPart(*timeline, "B applications", [&] {
                    DiskScanner::ApplicationInventoryScan scan = scanner->scanApplicationInventory(std::nullopt, std::nullopt, stop);
                    corvane::ApplicationInventoryReading reading;
                    reading.applications = std::move(scan.applications);
                    reading.isPartial = scan.isPartial;
                    return reading;
                });
            });
        };
        operations.aiClutterScanOperation = [scanner, timeline](std::stop_token stop) {
            return corvane::blockingTask([scanner, timeline, stop] {
                return timedOverviewPart(*timeline, "E AI caches", [&] { return scanner->scanAIClutter(stop); });
            });
        };
        operations.privacyItemScanOperation = [scanner, timeline](std::stop_token stop) {
            return corvane::blockingTask([scanner, timeline, stop] {
                return timedOverviewPart(*timeline, "F browser caches", [&] { return scanner->scanPrivacyItems(stop); });
            });
        };
    }
    dependencies.loadInitialState = false;
    dependencies.defaults =
        std::make_shared<corvane::UserDefaults>(scratch + "/defaults-" + std::to_string(round) + ".json");
    dependencies.privilegedHelperController = std::make_shared<corvane::PrivilegedHelperController>(
        std::make_shared<corvane::testing::FakePrivilegedServiceRegistration>(), std::string("bench"),
        dependencies.defaults);
    AppModel model(std::move(dependencies));
    QEventLoop loop;
    QObject::connect(&model, &AppModel::isWorkingChanged, &loop, [&] {
        if (!model.isWorking()) loop.quit();
    });
    const auto start = std::chrono::steady_clock::now();
    if (timeline) timeline->origin = start;
    if (stages) {
        QObject::connect(&model, &AppModel::workProgressChanged, &loop, [&] {
            if (!model.workProgress()) return;
            stages->emplace_back(*model.workProgress(),
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        });
    }
    const double seconds = bench::seconds([&] {
        model.runOverview();
        loop.exec();
    });
    if (model.activities().empty()) std::fprintf(stderr, "the analysis did not complete: %s\n",
                                                 model.statusMessage().value_or("").c_str());
    return seconds;
}

// The same engine calls, one after the other; with `parts`, each call's own time is added to it
// under its name (which calls bound the analysis: it can be no quicker than its longest stage).
double sequentialSeconds(std::map<std::string, double>* parts = nullptr,
                         std::map<std::string, double>* processor = nullptr) {
    return bench::seconds([parts, processor] {
        DiskScanner scanner;
        const auto timed = [parts, processor](const char* name, const std::function<void()>& call) {
            const bench::Round round = bench::measureRound(call);
            if (parts) (*parts)[name] += round.wall;
            if (processor) (*processor)[name] += round.processor;
        };
        std::vector<corvane::ApplicationItem> applications;
        std::vector<corvane::StartupItem> startupItems;
        timed("A scanCleanup", [&] { (void)scanner.scanCleanup(); });
        timed("B scanApplications", [&] {
            applications = scanner.scanApplications();
            (void)scanner.partialApplicationInventory();
        });
        timed("C scanStartupItems", [&] { startupItems = scanner.scanStartupItems(); });
        timed("D diskSnapshot", [&] { (void)scanner.diskSnapshot(); });
        timed("E scanAIClutter", [&] { (void)scanner.scanAIClutter(); });
        timed("F scanPrivacyItems", [&] { (void)scanner.scanPrivacyItems(); });
        timed("G scanSpace (home)", [&] { (void)scanner.scanSpace(scanner.home()); });
        timed("H inspectProtection", [&] { (void)scanner.inspectProtection(applications, startupItems); });
        timed("I privacy report", [&] {
            timed("I1 permissions", [&] { (void)scanner.appPermissionScan(); });
            timed("I2 browsers", [&] { (void)scanner.browserPrivacySources(); });
            timed("I3 recent items", [&] { (void)scanner.recentItemGroups(); });
            timed("I4 Wi-Fi networks", [&] { (void)scanner.preferredWiFiNetworks(); });
        });
    });
}

// One database file and the queries a privacy reading ran on it.
struct RecordedDatabase {
    std::string file;  // a path or a file: URI, as the reading named it
    std::vector<std::string> queries;
};

// The databases and queries of a browser reader's script: each ATTACH '<uri>' … DETACH block,
// its queries ended by `.print` lines. Blocks naming a private copy are counted in `copies`.
void parseReaderScript(const std::string& script, std::vector<RecordedDatabase>& databases, int& copies) {
    std::istringstream lines(script);
    std::string line;
    std::optional<RecordedDatabase> current;
    std::string query;
    const std::string attach = "ATTACH '";
    while (std::getline(lines, line)) {
        if (line.rfind(attach, 0) == 0) {
            const std::size_t end = line.rfind("' AS browser_database;");
            std::string uri;
            for (std::size_t i = attach.size(); i < end; ++i) {
                uri.push_back(line[i]);
                if (line[i] == '\'' && i + 1 < end && line[i + 1] == '\'') ++i;
            }
            current = RecordedDatabase{uri, {}};
            query.clear();
        } else if (line.rfind("DETACH ", 0) == 0) {
            if (current && current->file.find("immutable=1") != std::string::npos) {
                databases.push_back(std::move(*current));
            } else if (current) {
                ++copies;  // a private copy made for its log: gone once the reading ended
            }
            current.reset();
        } else if (line.rfind(".print ", 0) == 0) {
            if (current) current->queries.push_back(query);
            query.clear();
        } else {
            query += (query.empty() ? "" : "\n") + line;
        }
    }
}

// The sqlite3 runs of the privacy report's database readings, recorded through the scanner's
// runner: what each opened and asked.
struct SQLiteRecorder {
    std::mutex mutex;
    std::vector<RecordedDatabase> databases;
    int copies = 0;

    corvane::CommandRunnerFunction runner() {
        return [this](const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                      std::stop_token stop) {
            if (executable.ends_with("sqlite3")) record(arguments);
            return corvane::runCommand(executable, arguments, timeout, std::move(stop));
        };
    }

    void record(const std::vector<std::string>& arguments) {
        std::lock_guard lock(mutex);
        const std::string read = ".read '";
        if (!arguments.empty() && arguments.back().rfind(read, 0) == 0) {
            const std::string path = arguments.back().substr(read.size(), arguments.back().size() - read.size() - 1);
            std::ifstream file(path);
            std::stringstream script;
            script << file.rdbuf();
            parseReaderScript(script.str(), databases, copies);
            return;
        }
        // A direct query: the database follows the options, the queries follow it.
        RecordedDatabase database;
        std::size_t i = 0;
        while (i < arguments.size() && arguments[i].starts_with("-")) i += arguments[i] == "-readonly" ? 1 : 2;
        if (i >= arguments.size()) return;
        database.file = arguments[i];
        database.queries.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
        databases.push_back(std::move(database));
    }
};

// The privacy report's database readings (permissions, browsers) on a scanner with `runner`.
void readPrivacyDatabases(const corvane::CommandRunnerFunction& runner) {
    DiskScanner::Dependencies dependencies;
    dependencies.runCommand = runner;
    DiskScanner scanner(std::move(dependencies));
    (void)scanner.appPermissionScan();
    (void)scanner.browserPrivacySources();
}

// sqlite3 running the recorded queries, one shell per database file, output through a pipe.
std::size_t sqliteSameQueries(const std::vector<RecordedDatabase>& databases) {
    std::size_t bytes = 0;
    for (const auto& database : databases) {
        std::vector<std::string> arguments{"/usr/bin/sqlite3", "-init", "/dev/null", "-readonly", "-separator", "\t",
                                           database.file};
        arguments.insert(arguments.end(), database.queries.begin(), database.queries.end());
        bytes += bench::toolOutputBytes(arguments);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tree = bench::takeTreeOption(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    QCoreApplication application(argc, argv);
    // On every road (a demo made here, one given, any tree): the signature checks answered in
    // process as the application answers them, and the forwarder's processes reaching our verifier.
    corvane::testing::useBuildCodesignVerifier();

    corvane::testing::TempDir dir("corvane-bench-overview");
    std::string macFolder = !tree.empty() ? tree : argc > 2 ? std::string(argv[2]) : dir / "mac";
    if (tree.empty() && argc <= 2) {
        corvane::testing::DemoMacOptions options;
        options.scale = 1.0;
        if (corvane::testing::makeDemoMac(macFolder, options).status != 0) {
            std::fprintf(stderr, "skipped: scripts/make-demo-mac failed (python3 missing?)\n");
            return 0;
        }
    }
    corvane::MacRoot::setCurrent(corvane::MacRoot(macFolder));
    const std::string home = corvane::MacRoot::current().home();
    // Our stand-in tools and verifier, where the application finds them in its bundle.
    corvane::ToolPaths::setMacToolsFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    // The Mac root's codesign copied outside it: the same script, always run as a process.
    const std::string codesignCopy = dir / "codesign";
    {
        std::ifstream in(corvane::MacRoot::current().path("/usr/bin/codesign"), std::ios::binary);
        std::ofstream out(codesignCopy, std::ios::binary);
        out << in.rdbuf();
    }
    ::chmod(codesignCopy.c_str(), 0755);
    const std::map<std::string, std::string> codesignProcessTools{{"/usr/bin/codesign", codesignCopy}};

    std::vector<double> overview;
    std::vector<double> sequential;
    std::vector<double> slowest;
    std::map<std::string, std::vector<double>> partRounds;
    std::map<std::string, std::vector<double>> partProcessorRounds;
    std::vector<double> overviewProcessor;
    std::vector<double> overviewDuProcesses;
    std::vector<double> overviewDuProcessesProcessor;
    std::vector<double> overviewCodesignProcesses;
    std::vector<double> overviewCodesignProcessesProcessor;
    std::vector<double> sequentialCodesignProcesses;
    std::vector<double> slowestCodesignProcesses;
    std::map<std::string, std::vector<double>> codesignProcessPartRounds;
    std::map<std::string, std::vector<double>> codesignProcessPartProcessorRounds;
    std::vector<double> sequentialProcessor;
    std::vector<double> du;
    std::vector<double> privacy;
    std::vector<double> sqlite;
    const auto duSeconds = [&] {
        return bench::seconds([&] { (void)corvane::testing::runProgram("/usr/bin/du", {"-sx", home}); });
    };
    std::vector<std::pair<double, double>> stages;
    (void)overviewSeconds(dir.path(), -1, &stages);  // warm the page cache and the engines
    (void)sequentialSeconds();
    (void)duSeconds();
    SQLiteRecorder recorder;
    readPrivacyDatabases(recorder.runner());
    const corvane::CommandRunnerFunction plainRunner = corvane::defaultCommandRunner();
    std::size_t sqliteBytes = sqliteSameQueries(recorder.databases);
    std::size_t queries = 0;
    for (const auto& database : recorder.databases) queries += database.queries.size();

    const std::string loadBefore = bench::loadAverage();
    std::map<std::string, std::vector<OverviewTimeline::Span>> timelineRounds;
    std::map<std::string, std::vector<OverviewTimeline::Span>> codesignProcessTimelineRounds;
    // One round of the calls in turn: each part's times added to its rounds, the slowest of the
    // parts (A … I, not I1 … I4) to `slowestRounds`; returns the round's wall time.
    const auto callsInTurn = [](std::map<std::string, std::vector<double>>& wallRounds,
                                std::map<std::string, std::vector<double>>& processorRounds,
                                std::vector<double>& slowestRounds) {
        std::map<std::string, double> parts;
        std::map<std::string, double> partsProcessor;
        const double wall = sequentialSeconds(&parts, &partsProcessor);
        double longest = 0;
        for (const auto& [name, seconds] : parts) {
            wallRounds[name].push_back(seconds);
            processorRounds[name].push_back(partsProcessor[name]);
            if (name.size() > 1 && name[1] == ' ') longest = std::max(longest, seconds);
        }
        slowestRounds.push_back(longest);
        return wall;
    };
    for (int round = 0; round < rounds; ++round) {
        const auto timeline = std::make_shared<OverviewTimeline>();
        const bench::Round analysis =
            bench::measureRound([&] { (void)overviewSeconds(dir.path(), round, nullptr, timeline); });
        overview.push_back(analysis.wall);
        overviewProcessor.push_back(analysis.processor);
        for (const auto& [name, span] : timeline->spans) timelineRounds[name].push_back(span);
        {
            const corvane::ScopedToolOverrides duProcesses(std::map<std::string, std::string>{{"/usr/bin/du", "/bin/du"}});
            const bench::Round processes = bench::measureRound([&] { (void)overviewSeconds(dir.path(), rounds + round); });
            overviewDuProcesses.push_back(processes.wall);
            overviewDuProcessesProcessor.push_back(processes.processor);
        }
        {
            const corvane::ScopedToolOverrides codesignProcesses(codesignProcessTools);
            const auto processTimeline = std::make_shared<OverviewTimeline>();
            const bench::Round processes = bench::measureRound(
                [&] { (void)overviewSeconds(dir.path(), 2 * rounds + round, nullptr, processTimeline); });
            overviewCodesignProcesses.push_back(processes.wall);
            overviewCodesignProcessesProcessor.push_back(processes.processor);
            for (const auto& [name, span] : processTimeline->spans) codesignProcessTimelineRounds[name].push_back(span);
            sequentialCodesignProcesses.push_back(
                callsInTurn(codesignProcessPartRounds, codesignProcessPartProcessorRounds, slowestCodesignProcesses));
        }
        sequential.push_back(callsInTurn(partRounds, partProcessorRounds, slowest));
        double inTurnProcessor = 0;
        for (const auto& [name, seconds] : partProcessorRounds) {
            if (name.size() > 1 && name[1] == ' ') inTurnProcessor += seconds.back();
        }
        sequentialProcessor.push_back(inTurnProcessor);
        du.push_back(duSeconds());
        privacy.push_back(bench::seconds([&] { readPrivacyDatabases(plainRunner); }));
        sqlite.push_back(bench::seconds([&] { sqliteBytes = sqliteSameQueries(recorder.databases); }));
    }

    const corvane::testing::ProgramRun size = corvane::testing::runProgram("/usr/bin/du", {"-sx", home});
    std::printf("home folder, du -sx (KiB): %s", size.output.c_str());
    std::printf("load average before: %s, after: %s (a shared machine)\n", loadBefore.c_str(),
                bench::loadAverage().c_str());
    std::printf("%d rounds, interleaved\n", rounds);
    print("overview analysis (runOverview)", overview);
    print("  the same, du processes", overviewDuProcesses);
    print("  the same, codesign processes", overviewCodesignProcesses);
    print("the same engine calls, in turn", sequential);
    print("the slowest of them (each round)", slowest);
    print("  the same, codesign processes", sequentialCodesignProcesses);
    print("  its slowest, codesign processes", slowestCodesignProcesses);
    print("du -sx of the home folder", du);
    print("privacy report: database readings", privacy);
    print("sqlite3, the same queries and files", sqlite);
    std::printf("the analysis's progress over time (warm-up round):");
    for (const auto& stage : stages) std::printf("  %.2f at %.2f s", stage.first, stage.second);
    std::printf("\n");
    print("processor time: the analysis", overviewProcessor);
    print("  the same, du processes", overviewDuProcessesProcessor);
    print("  the same, codesign processes", overviewCodesignProcessesProcessor);
    print("processor time: the calls in turn", sequentialProcessor);
    const auto printParts = [](std::map<std::string, std::vector<double>>& wall,
                               std::map<std::string, std::vector<double>>& processor) {
        for (const auto& [name, seconds] : wall) {
            const bench::Spread spread = bench::spreadOf(seconds);
            std::printf("  %-30s %6.2f s  (%.2f–%.2f)  processor %6.2f s\n", name.c_str(), spread.median, spread.low,
                        spread.high, bench::median(processor[name]));
        }
    };
    std::printf("the calls one by one (medians; processor time: this process and its children):\n");
    printParts(partRounds, partProcessorRounds);
    std::printf("the same, codesign processes:\n");
    printParts(codesignProcessPartRounds, codesignProcessPartProcessorRounds);
    // Medians of each time over the rounds (a part missing from a round counts as -1 there).
    const auto printTimeline = [](const std::map<std::string, std::vector<OverviewTimeline::Span>>& timelineRounds) {
        std::printf("  %-34s %7s %7s %7s %7s %7s %6s\n", "part", "began", "1st tool", "last", "ended", "length",
                    "tools");
        for (const auto& entry : timelineRounds) {
            const std::string& name = entry.first;
            const std::vector<OverviewTimeline::Span>& spans = entry.second;
            const auto median = [&spans](double OverviewTimeline::Span::*field) {
                std::vector<double> values;
                for (const auto& span : spans) values.push_back(span.*field);
                return bench::median(values);
            };
            std::vector<double> lengths;
            std::vector<double> tools;
            for (const auto& span : spans) {
                lengths.push_back(span.began >= 0 ? span.ended - span.began : span.lastTool - span.firstTool);
                tools.push_back(span.tools);
            }
            std::printf("  %-34s %7.2f %7.2f %7.2f %7.2f %7.2f %6.0f\n", name.c_str(),
                        median(&OverviewTimeline::Span::began), median(&OverviewTimeline::Span::firstTool),
                        median(&OverviewTimeline::Span::lastTool), median(&OverviewTimeline::Span::ended),
                        bench::median(lengths), bench::median(tools));
            if (!spans.empty() && spans.front().toolNames.size() > 1) {
                std::printf("  %-34s", "");
                for (const auto& [tool, count] : spans.front().toolNames) std::printf(" %s×%d", tool.c_str(), count);
                std::printf("  (first round)\n");
            }
        }
    };
    std::printf("where the parts ran inside the analysis (medians, seconds from the press; tools: on the part's thread):\n");
    printTimeline(timelineRounds);
    std::printf("the same, codesign processes:\n");
    printTimeline(codesignProcessTimelineRounds);
    std::printf("privacy databases: %zu files, %zu queries, %zu bytes of sqlite3 output", recorder.databases.size(),
                queries, sqliteBytes);
    if (recorder.copies > 0) std::printf(", %d read from a private copy and left out", recorder.copies);
    std::printf("\n");
    std::printf("ratio, analysis / its slowest part:       %.2f  (target <= 1.2)\n",
                bench::median(overview) / bench::median(slowest));
    std::printf("  the same, du processes:                 %.2f\n",
                bench::median(overviewDuProcesses) / bench::median(slowest));
    std::printf("  codesign processes, against its slowest part with codesign processes: %.2f\n",
                bench::median(overviewCodesignProcesses) / bench::median(slowestCodesignProcesses));
    std::printf("ratio, analysis / the same with codesign processes: %.2f wall, %.2f processor\n",
                bench::median(overview) / bench::median(overviewCodesignProcesses),
                bench::median(overviewProcessor) / bench::median(overviewCodesignProcessesProcessor));
    std::printf("ratio, analysis / the same with du processes: %.2f wall, %.2f processor\n",
                bench::median(overview) / bench::median(overviewDuProcesses),
                bench::median(overviewProcessor) / bench::median(overviewDuProcessesProcessor));
    std::printf("ratio, analysis / calls in turn:          %.2f\n", bench::median(overview) / bench::median(sequential));
    std::printf("ratio, privacy readings / sqlite3:        %.2f  (target <= 1.2)\n",
                bench::median(privacy) / bench::median(sqlite));
    std::printf("ratio, analysis / du -sx of the home:     %.2f\n", bench::median(overview) / bench::median(du));
    return 0;
}
