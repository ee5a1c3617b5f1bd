#pragma once
// The integrity check: four status checks (Gatekeeper, XProtect, code signatures, background
// items), the applications whose signature has a problem, and the findings the user may move to
// the Trash: store applications altered with high confidence, and enabled launch agents and
// daemons whose persistence is broken or suspicious.
//
// Data flow: the Gatekeeper and definitions readings (ProtectionStatus); every application's
// code-signature assessment (CodeSignatureAssessment), at most four at once, started in list
// order and gathered as they finish (runApplicationTaskWindow); then one pass over the enabled
// startup items, whose property lists are decoded whatever their format (binary, XML) before
// the rules read them as text. Every finding is anchored where it was found (RemovalAnchors) as
// it is made, so that its removal reaches that very item or refuses. A stop request ends the
// signatures and the pass early; the checks are always complete. Never throws; stateless;
// blocking; any thread.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/CodeSignatureAssessment.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/ProtectionReport.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

struct IntegrityChecks {
    static constexpr std::size_t kMaximumConcurrentAssessments = 4;
    static constexpr double kGatekeeperTimeLimit = 120;
    static constexpr std::size_t kMaximumPropertyListBytes = 1048576;

    using Assessment = std::function<ApplicationIntegrityAssessment(const ApplicationItem&, std::stop_token)>;

    struct Dependencies {
        CommandRunnerFunction runner;  // must not be empty
        Assessment assess;             // empty: CodeSignatureAssessment::assess with the runner
        std::string home;              // host path
        MacRoot root = MacRoot::current();
        std::string language;
    };

    static ProtectionReport inspect(const Dependencies& dependencies, const std::vector<ApplicationItem>& applications,
                                    const std::vector<StartupItem>& startupItems, std::stop_token stop = {});

    // ---- The parts of inspect, in its order (the scanner runs them one by one) ----

    struct Readings {
        bool gatekeeperEnabled = false;
        std::optional<std::string> definitionsVersion;
        // False on a Linux host, which has neither Gatekeeper nor XProtect: the report then holds
        // no check of them (nothing there to turn on or update).
        bool hasMacProtections = true;
    };
    // `spctl --status` (120 s) and the definitions' version.
    static Readings readings(const Dependencies& dependencies, std::stop_token stop = {});
    struct Signatures {
        std::vector<ApplicationIntegrityItem> items;  // in the order the assessments finished
        std::vector<SecurityFinding> findings;
    };
    // Every application assessed, at most four at once; a stop request ends it early.
    static Signatures signatures(const Dependencies& dependencies, const std::vector<ApplicationItem>& applications,
                                 std::stop_token stop = {});
    // The report: the four checks, the sorted findings and integrity items, and the places of
    // persistence not read (the background items' check is then not good).
    static ProtectionReport report(const Readings& readings, Signatures signatures,
                                   std::vector<SecurityFinding> persistence, std::size_t inspectedApplications,
                                   double elapsedSeconds, std::vector<UnreadStartupFolder> unreadPlaces = {});

    // The persistence check's detail when places were left out and nothing was found elsewhere.
    static constexpr const char* kPartlyReadPersistence =
        "Elementi in background letti in parte: quelli non letti non sono stati controllati.";
    // Adds `places` ahead of the report's places not read; a persistence check that found
    // nothing becomes a warning, since what they hold was not checked.
    static void noteUnreadPlaces(ProtectionReport& report, std::vector<UnreadStartupFolder> places);

    // The findings of the enabled items, in order (see the rules in the .cpp). An item whose
    // property list is there but cannot be read (refused, too large, not a regular file) is
    // added to `unread` with the error number when given: the rules saw none of its text. So is a
    // program whose presence could not be told, which is never taken for a missing program.
    static std::vector<SecurityFinding> persistenceFindings(const std::vector<StartupItem>& items,
                                                            const std::string& home, const MacRoot& root,
                                                            std::stop_token stop = {},
                                                            std::vector<UnreadStartupFolder>* unread = nullptr);
    // The text the rules read: a property list's keys and texts (any format), one per line,
    // lower-cased; other bytes as UTF-8 text lower-cased; "" for anything else.
    static std::string ruleText(std::string_view bytes);
    // The rule for one enabled item whose property list reads `text` (ruleText), with
    // `downloadsPrefix` the Mac path of the home's Downloads folder lower-cased plus "/";
    // `programExists` says whether a file may be at the program's path (false only when it is
    // known not to be).
    static std::optional<SecurityFinding> persistenceFinding(const StartupItem& item, std::string_view text,
                                                             std::string_view downloadsPrefix,
                                                             const std::function<bool(const std::string&)>& programExists);

    // Critical first, then by title in code-point order (stable).
    static void sortFindings(std::vector<SecurityFinding>& findings);
    // High confidence first, then by kind's raw value, then by name (localised, case-insensitive; stable).
    static void sortIntegrityItems(std::vector<ApplicationIntegrityItem>& items);
};

}  // namespace corvane
