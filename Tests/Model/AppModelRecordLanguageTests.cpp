// The activity log's records keep their keys and values, engines' descriptions among them, and
// are worded when shown: a record written while one language is current reads in the language it
// is shown in, whichever kind of step wrote it. An administrator step whose prompt program a
// signal ended is told as stopped by that signal, never by an exit code.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/CloudLocalCopyEviction.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/LoginItems.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Support/CloudItems.h"
#include "Support/FakeTool.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelRecordLanguageTests {

using testing::FakeTool;
using testing::ModelHarness;
using testing::TempDir;

// Long enough for a busy machine to start a script; only a hang reaches it.
constexpr double kIdleLimitSeconds = 120;

// The error's words in `language`, as the log tells an error it keeps as a value.
std::string words(const Error& error, const std::string& language) { return AppErrorText::message(error, language); }

// The stand-in folder set to `folder` for the lifetime of a scope.
class ScopedMacToolsFolder {
public:
    // The folder in force is read before the new one is set, so the destructor can put it back;
    // nested scopes restore in reverse order of construction.
    explicit ScopedMacToolsFolder(const std::string& folder) : previous_(ToolPaths::macToolsFolder()) {
        ToolPaths::setMacToolsFolder(folder);
    }
    ~ScopedMacToolsFolder() { ToolPaths::setMacToolsFolder(previous_); }
    // Copying is deleted so that only one object holds the saved folder and restores it once, at
    // the end of its own scope.
    ScopedMacToolsFolder(const ScopedMacToolsFolder&) = delete;
    ScopedMacToolsFolder& operator=(const ScopedMacToolsFolder&) = delete;

private:
    // The folder that was in force before this object set its own; the destructor writes it back.
    std::string previous_;
};

// Measures one evictable iCloud copy, then frees it with `eviction` answering.
void evictOneCloudCopy(ModelHarness& harness, const std::string& path, std::function<Error()> failure) {
    // The fake scan ignores its arguments and always returns one evictable item at `path`, marked
    // complete with its worker confirmed ended.
    harness.operations.cloudScanOperation = [path](std::string, std::stop_token) -> QCoro::Task<CloudScanResult> {
        CloudScanResult result;
        result.items = {testing::evictableCloudItem(path)};
        result.isComplete = true;
        result.workerTerminationConfirmed = true;
        co_return result;
    };
    // The fake eviction ignores the item and raises whatever `failure` builds. The error is built
    // at eviction time, so it is made while the language set by the caller is current.
    harness.operations.cloudEvictionOperation = [failure](CloudItem) -> QCoro::Task<> {
        failure().raise();
        // Never reached after the raise, but the lambda needs a co_ keyword to be a coroutine
        // returning the task at all.
        co_return;
    };
    // Order matters: the scan must settle before the selection is set, so the IDs, which are the
    // items' paths, name items the scan produced; eviction is then awaited, so the record exists
    // when the caller reads the log.
    AppModel& model = harness.make();
    model.scanCloud("/icloud");
    harness.waitIdle(kIdleLimitSeconds);
    model.setSelectedCloudIDs({path});
    model.evictSelectedCloudItems();
    harness.waitIdle(kIdleLimitSeconds);
}

// An osascript that a SIGTERM ends before it answers, in a folder that counts as root's own.
struct PromptEndedBySignal {
    // Members are built in declaration order, so the folder exists before `trusted` and
    // `osascript` use its path, and it is removed only after both are gone.
    TempDir folder{"corvane-record-prompt"};
    testing::TrustedToolFolders trusted{{folder.path()}};
    // `kill -TERM $$` sends SIGTERM to the script's own shell, so the prompt ends by signal 15 and
    // never writes an answer or an exit code.
    FakeTool osascript{folder.path(), "osascript", "kill -TERM $$"};
};

// The error an engine's step throws, caught.
Error thrownBy(const std::function<void()>& step) {
    // Only `Error` is caught; any other exception leaves this helper and fails the test where it
    // is thrown.
    try {
        step();
    } catch (const Error& error) {
        return error;
    }
    // A step that returns normally is a non-fatal failure; a placeholder error in the test's own
    // domain is still returned, so the caller has a value to pass on.
    ADD_FAILURE() << "the step threw nothing";
    return Error("Corvane.Test", 0, "");
}

// Each row's step runs once while Italian is current and once while English is current. The
// language is then set to Italian, and the record's detail is read in both languages, so a detail
// frozen in the language it was written in fails for one of the two runs.
TEST(NothingWhereNothingWasRead, EachKindOfRecordReadsInTheLanguageItIsShownIn) {
    // The embedded reasons are built with the same translation calls the code under test uses, so
    // the rows pin the wording around them rather than repeating each translation.
    const std::string noAccessIt = words(Error::posix(EACCES), "it");
    const std::string noAccessEn = words(Error::posix(EACCES), "en");
    const std::string changedIt = L10n::tr(RemovalAnchors::text(RemovalAnchors::Change::itemLinked), "it");
    const std::string changedEn = L10n::tr(RemovalAnchors::text(RemovalAnchors::Change::itemLinked), "en");
    const std::string loginRefusedIt = L10n::tr(LoginItems::kRemovalFailure, "it");
    const std::string loginRefusedEn = L10n::tr(LoginItems::kRemovalFailure, "en");
    const std::string wifiRefusedIt = L10n::tr(PreferredWifiNetworks::kRemovalFailure, "it");
    const std::string wifiRefusedEn = L10n::tr(PreferredWifiNetworks::kRemovalFailure, "en");

    // One kind of step that writes a record, with the detail expected in each language.
    struct Row {
        const char* name;
        // Sets the fakes up, makes the model and runs the step to its end, while the language
        // the record is written in is current.
        std::function<void(ModelHarness&)> run;
        // Expected detail when the record is shown in Italian; `english` is the same for English.
        std::string italian;
        std::string english;
        // Why the row cannot be shown on this computer ("" when it can).
        std::function<std::string()> unavailable = [] { return std::string(); };
    };
    // Each row builds its fakes inside its own lambda, so every override and temporary folder ends
    // when that run's step is done.
    const Row rows[] = {
        {"an iCloud copy the system would not free",
         [](ModelHarness& harness) {
             // The item's last path part, "b", is what the record names.
             evictOneCloudCopy(harness, "/icloud/b", [] { return Error::posix(EACCES); });
         },
         "Impossibile liberare b: " + noAccessIt, "Could not free b: " + noAccessEn},
        {"an iCloud copy refused with its reason",
         [](ModelHarness& harness) {
             evictOneCloudCopy(harness, "/icloud/a", [] {
                 // A refusal carrying its reason reads as "the local copy of a", followed by the
                 // reason's own sentence, rather than by a system error text.
                 return CloudLocalCopyEviction::refusal("/icloud/a", CloudLocalCopyEviction::modifiedReason);
             });
         },
         "Impossibile liberare la copia locale di a: Dopo l’analisi il file è stato modificato.",
         "Could not free the local copy of a: Since the scan, the file was changed."},
        {"a Time Machine snapshot tmutil did not remove",
         [](ModelHarness& harness) {
             // The fake tool, the override that points /usr/bin/tmutil at it, and the folder live
             // until the lambda returns, which is after `waitIdle`, so the whole removal runs
             // against the fake. Exit status 3 appears in the detail as "Error code: 3", after the
             // snapshot's name and " · ".
             const TempDir folder("corvane-record-tmutil");
             const FakeTool tmutil(folder.path(), "tmutil", "exit 3");
             const ScopedToolOverrides overrides({{"/usr/bin/tmutil", tmutil.path()}});
             AppModel& model = harness.make();
             model.deleteSnapshot({"com.apple.TimeMachine.2026-01-02-030405.local"});
             harness.waitIdle(kIdleLimitSeconds);
         },
         "com.apple.TimeMachine.2026-01-02-030405.local · Non è stato possibile rimuovere l’istantanea Time Machine. "
         "Codice di errore: 3.",
         "com.apple.TimeMachine.2026-01-02-030405.local · The Time Machine snapshot could not be removed. Error code: 3."},
        {"a snapshot removal a signal stopped",
         [](ModelHarness& harness) {
             const TempDir folder("corvane-record-tmutil");
             // Here the fake ends by SIGTERM, so the detail names signal 15 instead of an exit
             // code.
             const FakeTool tmutil(folder.path(), "tmutil", "kill -TERM $$");
             const ScopedToolOverrides overrides({{"/usr/bin/tmutil", tmutil.path()}});
             AppModel& model = harness.make();
             model.deleteSnapshot({"snap"});
             harness.waitIdle(kIdleLimitSeconds);
         },
         "snap · Non è stato possibile rimuovere l’istantanea Time Machine. Il comando è stato interrotto dal segnale "
         "15 (SIGTERM).",
         "snap · The Time Machine snapshot could not be removed. The command was stopped by signal 15 (SIGTERM)."},
        {"a Time Machine listing that failed",
         [](ModelHarness& harness) {
             const TempDir folder("corvane-record-tmutil");
             const FakeTool tmutil(folder.path(), "tmutil", "exit 4");
             const ScopedToolOverrides overrides({{"/usr/bin/tmutil", tmutil.path()}});
             AppModel& model = harness.make();
             // A listing rather than a removal: exit status 4 is reported, and with no snapshot
             // named, the detail has no name prefix.
             model.scanTool(ToolKind::timeMachine);
             harness.waitIdle(kIdleLimitSeconds);
         },
         "Non è stato possibile leggere le istantanee Time Machine. Codice di errore: 4.",
         "The Time Machine snapshots could not be read. Error code: 4."},
        {"a background item the check refused",
         [](ModelHarness& harness) {
             // The item is never looked at on disk. The fake scanner's result refuses its path
             // with a linked-item change, and the record names it by `presentationName`, "Sync",
             // followed by the change's translated text.
             StartupItem item;
             item.path = "/Users/demo/Library/LaunchAgents/io.demo.sync.plist";
             item.domain = "Utente";
             item.label = "io.demo.sync";
             item.presentationName = "Sync";
             ReviewedRemovalResult result;
             result.refused.push_back(
                 {item.path, std::make_shared<RemovalAnchors::ChangedError>(RemovalAnchors::Change::itemLinked)});
             harness.scanner->startupRemovalResult = result;
             AppModel& model = harness.make();
             model.removeStartupItems({item});
             harness.waitIdle(kIdleLimitSeconds);
         },
         "Impossibile spostare Sync nel Cestino: " + changedIt, "Could not move Sync to the Trash: " + changedEn},
        {"a maintenance task whose tool nobody may run for the Mac looked at",
         [](ModelHarness& harness) {
             // No stand-in, and no program of this computer at the tool's path that another
             // user than the Mac's owner could be trusted with.
             const TempDir folder("corvane-record-refused-tool");
             const ScopedMacToolsFolder noStandIns(folder.makeDirectory("tools"));
             const testing::ScopedMacRoot root(folder.makeDirectory("mac"));
             const ScopedProcessUser otherUser(static_cast<std::uint32_t>(::geteuid()) + 1);
             AppModel& model = harness.make();
             model.runMaintenance(MaintenanceTaskID::dnsCache);
             harness.waitIdle(kIdleLimitSeconds);
         },
         "Corvane non esegue /usr/bin/dscacheutil per il Mac analizzato: nessun programma sicuro di questo computer "
         "lo sostituisce.",
         "Corvane will not run /usr/bin/dscacheutil for the Mac being examined: no secure program of this computer "
         "stands in for it.",
         [] {
             // A real /usr/bin/dscacheutil on this computer would contradict the row's setup, so
             // the row is skipped with this reason instead of run.
             return std::filesystem::exists("/usr/bin/dscacheutil")
                        ? std::string("this computer has a program at /usr/bin/dscacheutil")
                        : std::string();
         }},
        {"a login item removal whose prompt SIGTERM ended",
         [](ModelHarness& harness) {
             const PromptEndedBySignal prompt;
             const ScopedToolOverrides overrides({{"/usr/bin/osascript", prompt.osascript.path()}});
             // The engine gets the real runner, which the override sends to the fake osascript,
             // and the language current for this run, so its error is worded in that language.
             LoginItems::Dependencies dependencies;
             dependencies.runner = defaultCommandRunner();
             dependencies.language = L10n::language();
             const LoginItems engine(std::move(dependencies));
             LoginItem item;
             item.identifier = "io.demo.helper";
             item.name = "Helper";
             item.path = "/Applications/Helper.app";
             // The engine's removal is run directly and must throw. The caught error is then
             // handed to the fake scanner, which the model's own removal reports, so the record
             // carries the engine's real error.
             harness.scanner->loginRemovalError = thrownBy([&] { (void)engine.remove({item}); });
             AppModel& model = harness.make();
             model.removeLoginItems({item});
             harness.waitIdle(kIdleLimitSeconds);
         },
         "Rimozione interrotta: " + loginRefusedIt + " Il comando è stato interrotto dal segnale 15 (SIGTERM).",
         "Removal interrupted: " + loginRefusedEn + " The command was stopped by signal 15 (SIGTERM)."},
        {"a Wi-Fi network removal whose prompt SIGTERM ended",
         [](ModelHarness& harness) {
             const PromptEndedBySignal prompt;
             // The fake networksetup exits 0, so the only failing step is the prompt, which
             // SIGTERM ends.
             const FakeTool networksetup(prompt.folder.path(), "networksetup", "exit 0");
             const ScopedToolOverrides overrides(
                 {{"/usr/bin/osascript", prompt.osascript.path()}, {"/usr/sbin/networksetup", networksetup.path()}});
             // The real runner is paired with the scanner's own Wi-Fi interface lookup; the
             // override routes both tools to the fakes.
             const PreferredWifiNetworks::Tools tools{defaultCommandRunner(), &DiskScanner::wifiInterface};
             // The caught error is stored by clone as the scanner's change failure, and the
             // model's forget call then reports it.
             harness.scanner->changeFailure =
                 thrownBy([&] { (void)PreferredWifiNetworks::forget(tools, {{"Casa", "en0"}}); }).clone();
             AppModel& model = harness.make();
             model.forgetWiFiNetworks({{"Casa", "en0"}});
             harness.waitIdle(kIdleLimitSeconds);
         },
         "Operazione interrotta: " + wifiRefusedIt + " Il comando è stato interrotto dal segnale 15 (SIGTERM).",
         "Operation interrupted: " + wifiRefusedEn + " The command was stopped by signal 15 (SIGTERM)."},
    };
    for (const Row& row : rows) {
        // A skipped row prints a line in gtest's own style and is not counted as a failure.
        if (const std::string reason = row.unavailable(); !reason.empty()) {
            std::cout << "[  SKIPPED ] " << row.name << ": " << reason << '\n';
            continue;
        }
        for (const char* written : {"it", "en"}) {
            SCOPED_TRACE(std::string(row.name) + ", written in " + written);
            // The override is set before the harness and model exist, so everything the step
            // builds sees the language of this pass.
            L10n::setPreferredLanguagesOverride({written});
            ModelHarness harness;
            row.run(harness);
            // Switching to Italian after the run means an English-written record must still read
            // in English when asked, and an Italian-written one must read in Italian.
            L10n::setPreferredLanguagesOverride({"it"});
            // ASSERT returns from the whole test, so a step that logged nothing ends every
            // remaining row and language.
            ASSERT_FALSE(harness.model->activities().empty());
            // Each pass uses a fresh harness, so the log holds only the records of this row's
            // step.
            const ActivityRecord& record = harness.model->activities().front();
            EXPECT_EQ(record.detailIn("it"), row.italian);
            EXPECT_EQ(record.detailIn("en"), row.english);
        }
    }
}

}  // namespace appModelRecordLanguageTests
}  // namespace
}  // namespace corvane
