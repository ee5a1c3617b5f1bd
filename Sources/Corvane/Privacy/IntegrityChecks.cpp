// Persistence rules, for an enabled item, the first that holds:
//   1. its program is an absolute path at which no file exists: "Persistenza non valida" (warning);
//   2. its property list fetches and runs ("curl " or "wget " with /bin/sh, /bin/bash or
//      osascript) or decodes ("base64" with "-d" anywhere, so "-di", "--decode" and "-daemon"
//      count too: a decoder's options combine, and a false alarm costs a look while a miss
//      leaves `base64 -di | sh` running): "Comando persistente sospetto" (critical);
//   3. its program starts in a temporary folder or the Downloads folder: "Percorso di avvio
//      insolito" (critical).
#include "Corvane/Privacy/IntegrityChecks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>

#include "Corvane/Applications/ApplicationTaskWindow.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/ProtectionStatus.h"
#include "Corvane/Shared/Presence.h"
#include "Corvane/Privacy/SharedFileListFile.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

// Walks the parsed list with an explicit stack rather than recursion, so nesting depth never grows
// the call stack. Children are pushed in reverse so they pop in their stored order. A dictionary's
// keys are written the moment it is popped, in reverse order, ahead of its values. Only text
// values and keys are collected: numbers, booleans, dates and data add nothing. Each piece ends
// with a newline, so a rule phrase such as "curl " can never be formed by the end of one text
// joining the start of the next.
void collectTexts(const PlistValue& value, std::string& out) {
    std::vector<const PlistValue*> pending{&value};
    while (!pending.empty()) {
        const PlistValue* current = pending.back();
        pending.pop_back();
        if (const auto* text = current->string()) {
            out += *text;
            out += '\n';
        } else if (const auto* array = current->array()) {
            for (auto it = array->rbegin(); it != array->rend(); ++it) pending.push_back(&*it);
        } else if (const auto* dictionary = current->dictionary()) {
            for (auto it = dictionary->rbegin(); it != dictionary->rend(); ++it) {
                pending.push_back(&it->second);
                out += it->first;
                out += '\n';
            }
        }
    }
}

// Whether a file is at the program's Mac path (its links followed): there, not there, or not known
// (a folder on the way that cannot be searched, a link loop) with the errno.
Presence programPresence(const MacRoot& root, const std::string& program) {
    // O_PATH only resolves the path without reading it, so a program the user cannot read still
    // counts as there; any failure's errno decides between not there and not known.
    try {
        (void)inroot::open(root, root.path(program), O_PATH);
        return Presence::there();
    } catch (const fsx::SystemError& error) {
        return Presence::ofFailure(error.errnoValue());
    }
}

// Why the property list at `path` gave no bytes: the error of opening it as a regular file, else
// EFBIG (it opened, so it was over the limit); 0 when it is gone (nothing there to check).
int unreadReason(const MacRoot& root, const std::string& path) {
    // Called only after the bytes read gave nothing: a successful open here means the file is
    // regular and readable, so the size limit is the reason left.
    try {
        (void)inroot::openRegular(root, path, O_RDONLY);
        return EFBIG;
    } catch (const fsx::SystemError& error) {
        return error.errnoValue() == ENOENT ? 0 : error.errnoValue();
    }
}

// Keeps the callers' order of id, title, symbol, level and detail, and maps it onto
// ProtectionCheck's own field order, where detail comes before level and symbol.
ProtectionCheck check(const char* id, const char* title, const char* symbol, ProtectionLevel level, std::string detail) {
    return ProtectionCheck{id, title, std::move(detail), level, symbol};
}

}  // namespace

// The text the rules search. A list that parses gives its keys and text values. Otherwise the raw
// bytes are used when they are valid UTF-8, and an empty string when they are not. Empty text can
// only trigger rule 1 or rule 3, which read item.program. Lowercasing lets "CURL " or "Base64"
// match the lowercase phrases below.
std::string IntegrityChecks::ruleText(std::string_view bytes) {
    if (const auto list = PropertyList::parse(bytes)) {
        std::string text;
        collectTexts(*list, text);
        return startupText::lowercased(text);
    }
    if (!isValidUTF8(bytes)) return {};
    return startupText::lowercased(bytes);
}

std::optional<SecurityFinding> IntegrityChecks::persistenceFinding(
    const StartupItem& item, std::string_view text, std::string_view downloadsPrefix,
    const std::function<bool(const std::string&)>& programExists) {
    using startupText::contains;
    const std::string name = item.name();
    // Only an absolute program is checked for existence; a bare command name is resolved elsewhere
    // and is left alone. The callback from persistenceFindings answers true for a path it could
    // not walk, so rule 1 fires only on a proven absence.
    if (item.program && item.program->starts_with('/') && !programExists(*item.program)) {
        return SecurityFinding{item.path, "Persistenza non valida · " + name,
                               "L’agente è attivo ma l’eseguibile " + *item.program + " non esiste.",
                               ProtectionLevel::warning};
    }
    // Both halves are searched in the whole list's text, so "curl " in one argument and "/bin/sh"
    // in another still count together.
    const bool fetchesAndRuns = (contains(text, "curl ") || contains(text, "wget ")) &&
                                (contains(text, "/bin/sh") || contains(text, "/bin/bash") || contains(text, "osascript"));
    const bool decodes = contains(text, "base64") && contains(text, "-d");  // "--decode" holds "-d"
    // The rules are tried in order and the first match returns, so an item that both decodes and
    // starts in /tmp is reported only as a suspicious command, at critical level.
    if (fetchesAndRuns || decodes) {
        return SecurityFinding{item.path, "Comando persistente sospetto · " + name,
                               "Il plist combina download, decodifica o esecuzione tramite shell. Verificalo prima di "
                               "rimuoverlo.",
                               ProtectionLevel::critical};
    }
    // The comparison is case-insensitive because macOS paths usually are. The prefix ends in "/":
    // with a home of /Users/x it is "/users/x/downloads/", so "/Users/x/DownloadsOld/a" does not
    // match. An empty prefix turns the Downloads test off.
    if (item.program) {
        const std::string program = startupText::lowercased(*item.program);
        if (program.starts_with("/tmp/") || program.starts_with("/private/tmp/") ||
            (!downloadsPrefix.empty() && program.starts_with(downloadsPrefix))) {
            return SecurityFinding{item.path, "Percorso di avvio insolito · " + name,
                                   "L’elemento avvia codice da una cartella temporanea o da Download.",
                                   ProtectionLevel::critical};
        }
    }
    return std::nullopt;
}

// The Downloads prefix is built from the Mac's view of home, via root.shownPath, because programs
// in property lists name Mac paths and not host paths.
std::vector<SecurityFinding> IntegrityChecks::persistenceFindings(const std::vector<StartupItem>& items,
                                                                  const std::string& home, const MacRoot& root,
                                                                  std::stop_token stop,
                                                                  std::vector<UnreadStartupFolder>* unread) {
    // The rules read the Mac's paths: the Downloads folder as the Mac spells it.
    const std::string downloads =
        startupText::lowercased(PathUtilities::appendingPathComponent(root.shownPath(home), "Downloads")) + "/";
    // A program whose way could not be walked is not proven missing: no finding says it is not
    // there, and it is named as a place the check did not see.
    const auto exists = [&](const std::string& program) {
        // An unknown presence is recorded once for each lookup, so the same unreachable program
        // named by two items is listed twice.
        const Presence presence = programPresence(root, program);
        if (presence.isUnknown() && unread != nullptr) unread->push_back({root.path(program), presence.errnoValue()});
        // Unknown counts as existing: only a definite "not there" lets rule 1 fire.
        return !presence.isNotThere();
    };
    std::vector<SecurityFinding> findings;
    RemovalAnchors::Maker anchors(root);
    for (const auto& item : items) {
        // Disabled items are skipped before the stop check, so a cancellation is noticed at the
        // next enabled item; findings made so far are still returned.
        if (!item.isEnabled) continue;
        if (stop.stop_requested()) break;
        // The bytes are read following links, up to kMaximumPropertyListBytes. When nothing comes
        // back, the item is still judged on an empty text, so rules 1 and 3 can fire from
        // item.program alone.
        const auto bytes = SharedFileListFile::bytesFollowingLinks(item.path, kMaximumPropertyListBytes, root);
        if (!bytes && unread != nullptr) {
            // A list that vanished between listing and reading gives 0 and is not named as unread.
            if (const int error = unreadReason(root, item.path); error != 0) unread->push_back({item.path, error});
        }
        if (auto finding = persistenceFinding(item, bytes ? ruleText(*bytes) : std::string(), downloads, exists)) {
            // Each finding is anchored to its own item path, so a later removal acts on the file
            // that was judged.
            finding->anchor = anchors.make(finding->path);
            findings.push_back(std::move(*finding));
        }
    }
    return findings;
}

// Critical findings come first, then every other level as one group. Within a group, titles are
// ordered bytewise. The sort is stable, so equal titles keep the order in which they were
// collected: signature findings before persistence findings, as report merges them.
void IntegrityChecks::sortFindings(std::vector<SecurityFinding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const SecurityFinding& a, const SecurityFinding& b) {
        const int rankA = a.level == ProtectionLevel::critical ? 0 : 1;
        const int rankB = b.level == ProtectionLevel::critical ? 0 : 1;
        if (rankA != rankB) return rankA < rankB;
        return a.title < b.title;
    });
}

// Collation keys are computed once per item, and indices are sorted, so each comparison is a plain
// string compare. Order: high-confidence items first, then by the kind's string name, then by
// collated name. The items are moved into the new order at the end.
void IntegrityChecks::sortIntegrityItems(std::vector<ApplicationIntegrityItem>& items) {
    const LocalizedCollator& collator = LocalizedCollator::current(LocalizedCollator::Kind::caseInsensitive);
    std::vector<std::string> keys;
    for (const auto& item : items) keys.push_back(collator.sortKey(item.name));
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (items[a].isHighConfidence != items[b].isHighConfidence) return items[a].isHighConfidence;
        const std::string_view kindA = toString(items[a].kind);
        const std::string_view kindB = toString(items[b].kind);
        if (kindA != kindB) return kindA < kindB;
        return keys[a] < keys[b];
    });
    std::vector<ApplicationIntegrityItem> sorted;
    sorted.reserve(items.size());
    for (const std::size_t index : order) sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

// A host root has no Gatekeeper or XProtect to ask, so the tool is not run and report adds neither
// check.
IntegrityChecks::Readings IntegrityChecks::readings(const Dependencies& d, std::stop_token stop) {
    Readings readings;
    if (d.root.isHost()) {
        readings.hasMacProtections = false;
        return readings;
    }
    // Gatekeeper's status comes from a tool run bounded by kGatekeeperTimeLimit and cancelled by
    // stop; XProtect's version is read from the root's files.
    readings.gatekeeperEnabled =
        ProtectionStatus::gatekeeperEnabled(ProtectionStatus::gatekeeperStatus(d.runner, kGatekeeperTimeLimit, d.root, stop));
    readings.definitionsVersion = ProtectionStatus::definitionsVersion(d.root);
    return readings;
}

IntegrityChecks::Signatures IntegrityChecks::signatures(const Dependencies& d,
                                                        const std::vector<ApplicationItem>& applications,
                                                        std::stop_token stop) {
    // A supplied d.assess replaces the real codesign assessment; otherwise each call runs the tool
    // through d.runner in d.language under d.root.
    const Assessment assess = d.assess ? d.assess : [&d](const ApplicationItem& application, std::stop_token token) {
        return CodeSignatureAssessment::assess(application, d.runner, d.language, d.root, token);
    };
    Signatures signatures;
    // Runs at most kMaximumConcurrentAssessments assessments at once and stops starting new ones
    // when stop is requested. Only item and finding are kept from each result.
    runApplicationTaskWindow<ApplicationIntegrityAssessment>(
        applications.size(), kMaximumConcurrentAssessments, stop,
        [&](std::size_t index, std::stop_token token) { return assess(applications[index], token); },
        [&](std::size_t, ApplicationIntegrityAssessment&& assessment) {
            if (assessment.item) signatures.items.push_back(std::move(*assessment.item));
            if (assessment.finding) {
                // Anchored as soon as it is judged: the removal moves this very bundle or nothing.
                assessment.finding->anchor = RemovalAnchors::make(d.root, assessment.finding->path);
                signatures.findings.push_back(std::move(*assessment.finding));
            }
        });
    return signatures;
}

ProtectionReport IntegrityChecks::report(const Readings& readings, Signatures signatures,
                                         std::vector<SecurityFinding> persistence, std::size_t inspectedApplications,
                                         double elapsedSeconds, std::vector<UnreadStartupFolder> unreadPlaces) {
    ProtectionReport report;
    // Only on a Mac root; otherwise the report starts with the signatures check.
    if (readings.hasMacProtections) {
        report.checks.push_back(readings.gatekeeperEnabled
                                    ? check("gatekeeper", "Gatekeeper", "checkmark.shield.fill", ProtectionLevel::good,
                                            "La verifica delle applicazioni è attiva.")
                                    : check("gatekeeper", "Gatekeeper", "checkmark.shield.fill", ProtectionLevel::critical,
                                            "Gatekeeper non risulta attivo."));
        report.checks.push_back(readings.definitionsVersion
                                    ? check("xprotect", "XProtect", "shield.lefthalf.filled", ProtectionLevel::good,
                                            "Definizioni Apple installate, versione " + *readings.definitionsVersion + ".")
                                    : check("xprotect", "XProtect", "shield.lefthalf.filled", ProtectionLevel::warning,
                                            "Non è stato possibile leggere la versione installata."));
    }
    sortIntegrityItems(signatures.items);
    // The problem count is every integrity item, high-confidence or not; for example 3 items give
    // "3 app hanno una firma alterata".
    const std::size_t problems = signatures.items.size();
    report.checks.push_back(
        problems == 0
            ? check("signatures", "Integrità delle applicazioni", "signature", ProtectionLevel::good,
                    "Verificate " + std::to_string(inspectedApplications) + " applicazioni: nessuna firma non valida.")
            : check("signatures", "Integrità delle applicazioni", "signature", ProtectionLevel::warning,
                    std::to_string(problems) +
                        " app hanno una firma alterata; solo i casi ad alta confidenza sono segnalati come minacce."));
    // The count here covers every persistence finding of any rule, not only missing executables,
    // since each rule's finding ends up in persistence.
    report.checks.push_back(
        persistence.empty()
            ? check("persistence", "Elementi in background", "switch.2", ProtectionLevel::good,
                    "Nessun agente con eseguibile mancante.")
            : check("persistence", "Elementi in background", "switch.2", ProtectionLevel::warning,
                    "Trovati " + std::to_string(persistence.size()) + " agenti che puntano a file mancanti."));
    // Called after the persistence check exists, because it may downgrade that check to warning.
    noteUnreadPlaces(report, std::move(unreadPlaces));

    // Signature findings go first and persistence findings after, so the stable sort keeps that
    // order for equal levels and titles.
    report.findings = std::move(signatures.findings);
    report.findings.insert(report.findings.end(), std::make_move_iterator(persistence.begin()),
                           std::make_move_iterator(persistence.end()));
    sortFindings(report.findings);
    report.applicationIntegrityItems = std::move(signatures.items);
    report.inspectedApplications = static_cast<int>(inspectedApplications);
    report.elapsed = elapsedSeconds;
    return report;
}

void IntegrityChecks::noteUnreadPlaces(ProtectionReport& report, std::vector<UnreadStartupFolder> places) {
    // The places are added in front of any already in the report. Only a persistence check still
    // at good is changed; a warning keeps its own count text.
    if (places.empty()) return;
    report.unreadPersistencePlaces.insert(report.unreadPersistencePlaces.begin(), std::make_move_iterator(places.begin()),
                                          std::make_move_iterator(places.end()));
    // Nothing found in what was read is no all-clear for what was not.
    for (ProtectionCheck& entry : report.checks) {
        if (entry.id != "persistence" || entry.level != ProtectionLevel::good) continue;
        entry.level = ProtectionLevel::warning;
        entry.detail = kPartlyReadPersistence;
        entry.incomplete = true;
    }
}

// Readings, then signatures, then persistence run in turn on the caller's thread with one stop
// token, so a cancellation still yields a report built from whatever was gathered. The elapsed
// time covers all three.
ProtectionReport IntegrityChecks::inspect(const Dependencies& d, const std::vector<ApplicationItem>& applications,
                                          const std::vector<StartupItem>& startupItems, std::stop_token stop) {
    const auto start = std::chrono::steady_clock::now();
    const Readings found = readings(d, stop);
    Signatures assessed = signatures(d, applications, stop);
    std::vector<UnreadStartupFolder> unread;
    auto persistence = persistenceFindings(startupItems, d.home, d.root, stop, &unread);
    return report(found, std::move(assessed), std::move(persistence), applications.size(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), std::move(unread));
}

}  // namespace corvane
