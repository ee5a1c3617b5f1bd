/*
 * Checks the helper's reply values against the requests that produced them, returning false at the
 * first rule broken and keeping no state. Two helpers carry the shared rules: coversSelections
 * matches cleanup and thinning outcome lists to their selections, and cleanableRecordIsSound
 * checks single scan records. Identifiers become strings, so cache, log and application replies
 * all go through the same set comparisons.
 */
#include "Corvane/HelperClient/PrivilegedReplyChecks.h"

#include <algorithm>
#include <set>

#include "Corvane/Shared/UUID.h"

namespace corvane::PrivilegedReplyChecks {

namespace {

// Both overloads give coversSelections one string key type, so cache identifiers (through
// toString) and log identifiers (raw values) share a single std::set<std::string>.
std::string key(PrivilegedCacheID id) { return std::string(toString(id)); }
std::string key(const PrivilegedLogID& id) { return id.rawValue(); }

// The outcome list of a cleanup or thinning reply, identified by `keyOf` on both sides:
// no more outcomes than selections, no key twice, every key selected, and either one outcome
// per selection or the selections' order up to and including a failed outcome.
template <class Selection, class Outcome, class SelectionKey, class OutcomeKey>
bool coversSelections(const std::vector<Selection>& selections, const std::vector<Outcome>& outcomes,
                      SelectionKey selectionKey, OutcomeKey outcomeKey) {
    if (outcomes.size() > selections.size()) return false;
    std::set<std::string> selected;
    for (const auto& selection : selections) selected.insert(selectionKey(selection));
    std::set<std::string> seen;
    for (const auto& outcome : outcomes) {
        const std::string k = outcomeKey(outcome);
        // A second outcome for the same key is rejected even when the total count would still fit.
        if (!seen.insert(k).second) return false;
        if (selected.count(k) == 0) return false;
        if (outcome.removedBytes < 0) return false;
    }
    if (outcomes.size() == selections.size()) return true;
    // A shorter list must end in a failed outcome. With selections A, B, C, the outcomes A
    // completed and B failed pass, A and B both completed fail, and an empty list fails.
    if (outcomes.empty() || outcomes.back().completed) return false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Outcome i must name selection i, so A failed followed by B is rejected because B would
        // have come after the stop.
        if (outcomeKey(outcomes[i]) != selectionKey(selections[i])) return false;
    }
    return true;
}

template <class Record>
bool cleanableRecordIsSound(const Record& record) {
    if (record.bytes < 0) return false;
    // A record that cannot be cleaned is not checked for a token; a cleanable one must be complete
    // and carry a token that isUUIDString accepts.
    if (record.canClean && (!record.complete || !isUUIDString(record.token.value_or("")))) return false;
    return true;
}

}  // namespace

bool status(const PrivilegedHelperStatus& status) {
    return status.version == PrivilegedHelperIdentity::protocolVersion && status.effectiveUID == 0 &&
           status.build == PrivilegedHelperIdentity::helperBuild;
}

bool cacheScan(const std::vector<PrivilegedCacheRecord>& records) {
    // The record count and the number of distinct ids must both equal the size of
    // kAllPrivilegedCacheIDs, so no cache id may appear twice.
    if (records.size() != kAllPrivilegedCacheIDs.size()) return false;
    std::set<PrivilegedCacheID> ids;
    for (const auto& record : records) ids.insert(record.id);
    if (ids.size() != kAllPrivilegedCacheIDs.size()) return false;
    return std::all_of(records.begin(), records.end(), cleanableRecordIsSound<PrivilegedCacheRecord>);
}

bool cacheCleanup(const std::vector<PrivilegedCacheSelection>& selections,
                  const std::vector<PrivilegedCacheOutcome>& outcomes) {
    return coversSelections(
        selections, outcomes, [](const PrivilegedCacheSelection& s) { return key(s.id); },
        [](const PrivilegedCacheOutcome& o) { return key(o.id); });
}

bool logScan(const std::vector<PrivilegedLogRecord>& records) {
    // Logs have no fixed list of identifiers, so the scan is bounded by maximumRecords and checked
    // only for repeated ids.
    if (records.size() > PrivilegedLogID::maximumRecords) return false;
    std::set<std::string> ids;
    for (const auto& record : records) {
        if (!ids.insert(record.id.rawValue()).second) return false;
    }
    return std::all_of(records.begin(), records.end(), cleanableRecordIsSound<PrivilegedLogRecord>);
}

bool logCleanup(const std::vector<PrivilegedLogSelection>& selections,
                const std::vector<PrivilegedLogOutcome>& outcomes) {
    return coversSelections(
        selections, outcomes, [](const PrivilegedLogSelection& s) { return key(s.id); },
        [](const PrivilegedLogOutcome& o) { return key(o.id); });
}

bool preparation(const std::vector<std::string>& paths, const std::vector<PrivilegedApplicationRecord>& records) {
    // The equal count and the equal path sets together mean that, for distinct requested paths,
    // each path comes back exactly once, in any order.
    if (records.size() != paths.size()) return false;
    std::set<std::string> requested(paths.begin(), paths.end());
    std::set<std::string> returned;
    for (const auto& record : records) returned.insert(record.applicationPath);
    if (requested != returned) return false;
    for (const auto& record : records) {
        if (record.bytes < 0) return false;
        if (record.fileCount < 0 || record.fileCount > maximumFileCount) return false;
        if (record.canThin) {
            // A thinnable record must report some bytes and some files; for example, bytes 0 with
            // canThin true is rejected.
            if (record.bytes == 0 || record.fileCount == 0) return false;
            const std::string architecture = record.architecture.value_or("");
            if (std::find(std::begin(allowedArchitectures), std::end(allowedArchitectures), architecture) ==
                std::end(allowedArchitectures)) {
                return false;
            }
            if (!isUUIDString(record.token.value_or(""))) return false;
        }
    }
    return true;
}

bool thinning(const std::vector<PrivilegedApplicationSelection>& selections,
              const std::vector<PrivilegedApplicationOutcome>& outcomes) {
    const bool covered = coversSelections(
        selections, outcomes, [](const PrivilegedApplicationSelection& s) { return s.applicationPath; },
        [](const PrivilegedApplicationOutcome& o) { return o.applicationPath; });
    if (!covered) return false;
    for (const auto& outcome : outcomes) {
        // A completed outcome may not carry an error, and bytes may be reported removed only when
        // the application was changed.
        if (outcome.completed && outcome.error) return false;
        if (outcome.removedBytes > 0 && !outcome.changed) return false;
    }
    return true;
}

bool recovery(const std::vector<PrivilegedApplicationOutcome>& outcomes) {
    // Recovery has no selections to compare against, so the limit on applications and validPath
    // bound the reply instead.
    if (outcomes.size() > PrivilegedApplicationLimits::maximumApplications) return false;
    std::set<std::string> paths;
    for (const auto& outcome : outcomes) {
        if (!paths.insert(outcome.applicationPath).second) return false;
        if (!PrivilegedApplicationLimits::validPath(outcome.applicationPath)) return false;
        if (outcome.removedBytes < 0) return false;
    }
    return true;
}

}  // namespace corvane::PrivilegedReplyChecks
