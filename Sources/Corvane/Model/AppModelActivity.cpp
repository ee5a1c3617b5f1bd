// The activity log: the only model state that survives a restart.
//
// Stored in the user defaults under "Corvane.Activity.v1" as one text value holding the
// compact JSON array of records, newest first, at most 500. Loading keeps every readable entry
// (an unreadable entry is skipped and counted rather than losing the whole log; a value that is
// not an array text is not read, and is replaced at the next recording). What loading could not
// read, and a write that failed, are published as the log's state beside the records, so the
// screen never shows an unread log as an empty one. Every recording and every clearing rewrites
// the stored value synchronously, so it equals `activities` whenever the state says it was stored.
// A settings file that could not be read at all is told once at start (status and a record), and
// the log then says that the earlier log was not read.
#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/LocalizedText.h"

namespace corvane {

void AppModel::loadActivities() {
    // A settings file that could not be read holds the log as well: its absence here says
    // nothing about what was recorded.
    const UserDefaultsReading reading = defaults_->reading();
    if (reading.lostValues()) {
        ActivityLogState state;
        state.notRead = reading.outcome == UserDefaultsReading::Outcome::unreachable
                            ? ActivityLogUnreadReason::settingsUnreachable
                            : ActivityLogUnreadReason::settingsNotRead;
        setActivityLogState(state);
        return;
    }
    const std::optional<nlohmann::json> stored = defaults_->value(activityDefaultsKey);
    if (!stored) return;  // never stored, or cleared: a log that is truly empty
    ActivityLogState state;
    if (!stored->is_string()) {
        state.notRead = ActivityLogUnreadReason::notText;
        setActivityLogState(state);
        return;
    }
    const ActivityLogDecoding decoded = decodeActivityLog(std::string_view(stored->get_ref<const std::string&>()));
    state.notRead = decoded.notRead;
    state.skippedRecords = decoded.skippedRecords;
    if (!decoded.notRead) setActivities(decoded.records);  // as stored: no re-sorting, no trimming
    setActivityLogState(state);
}

namespace {

// Why the settings file was not read, as a value of the notice.
LocalizedValue settingsProblem(const UserDefaultsReading& reading) {
    using Problem = UserDefaultsReading::Problem;
    switch (reading.problem) {
        case Problem::notRegularFile:
            return LocalizedValue::key("al suo posto c’è un collegamento, una cartella o un file speciale");
        case Problem::notOwnFile: return LocalizedValue::key("il file è di un altro utente o ha più di un nome");
        case Problem::tooLarge: return LocalizedValue::key("il file è più grande di quanto Corvane legge");
        case Problem::notJSON: return LocalizedValue::key("il file non è JSON leggibile");
        case Problem::notObject: return LocalizedValue::key("il file non contiene impostazioni");
        case Problem::readFailed:
        case Problem::folderNotReachable:
            if (reading.error != 0) return AppErrorText::value(Error::posix(reading.error));
            return LocalizedValue::key(reading.problem == Problem::readFailed ? "il sistema non ne ha permesso la lettura"
                                                                                : "la cartella non è sicura");
        case Problem::none: break;
    }
    return LocalizedValue::key("motivo non noto");
}

}  // namespace

void AppModel::reportUnreadSettings() {
    const UserDefaultsReading reading = defaults_->reading();
    std::optional<LocalizedText> notice;
    switch (reading.outcome) {
        case UserDefaultsReading::Outcome::read:
        case UserDefaultsReading::Outcome::absent: return;
        case UserDefaultsReading::Outcome::setAside:
            notice = LocalizedText::of(
                "Le impostazioni salvate non sono state lette ({0}): valgono quelle iniziali. Il file precedente è "
                "conservato in {1}.",
                {settingsProblem(reading), LocalizedValue::verbatim(reading.keptPath)});
            break;
        case UserDefaultsReading::Outcome::leftInPlace:
            notice = LocalizedText::of(
                "Le impostazioni salvate non sono state lette ({0}): valgono quelle iniziali e le modifiche non vengono "
                "salvate, per non sovrascrivere {1}.",
                {settingsProblem(reading), LocalizedValue::verbatim(defaults_->filePath())});
            break;
        case UserDefaultsReading::Outcome::unreachable:
            notice = LocalizedText::of(
                "La cartella del file delle impostazioni {1} non è raggiungibile ({0}): valgono le impostazioni iniziali "
                "e le modifiche non vengono salvate.",
                {settingsProblem(reading), LocalizedValue::verbatim(defaults_->filePath())});
            break;
    }
    setStatusMessage(notice->render(), StatusOutcome::failed);
    recordActivity("Impostazioni", *notice, StatusOutcome::failed, 0, 0);
}

void AppModel::setActivityLogState(ActivityLogState value) {
    publish(activity_.state, std::move(value), &AppModel::activityLogStateChanged);
}

namespace {

std::optional<std::int64_t> logicalCode(std::int64_t bytes) {
    return bytes < 1 ? std::nullopt : std::optional<std::int64_t>(bytes);
}

}  // namespace

void AppModel::recordActivity(const std::string& title, const std::string& detail, StatusOutcome outcome,
                              std::int64_t reclaimedBytes, std::int64_t logicalCodeRemovedBytes) {
    ActivityRecord record = ActivityRecord::make(title, detail, reclaimedBytes, logicalCode(logicalCodeRemovedBytes));
    record.outcome = outcome;
    storeActivity(std::move(record));
}

void AppModel::recordActivity(const std::string& title, const LocalizedText& detail, StatusOutcome outcome,
                              std::int64_t reclaimedBytes, std::int64_t logicalCodeRemovedBytes) {
    ActivityRecord record = ActivityRecord::make(title, detail, reclaimedBytes, logicalCode(logicalCodeRemovedBytes));
    record.outcome = outcome;
    storeActivity(std::move(record));
}

void AppModel::storeActivity(ActivityRecord record) {
    std::vector<ActivityRecord> updated;
    updated.reserve(std::min(activity_.activities.size() + 1, maximumActivities));
    updated.push_back(std::move(record));
    for (const auto& record : activity_.activities) {
        if (updated.size() == maximumActivities) break;
        updated.push_back(record);
    }
    setActivities(std::move(updated));

    bool stored = false;
    try {
        // Invalid UTF-8 (a path in a detail) is written as U+FFFD instead of failing: one odd
        // entry must not keep every later entry from being stored.
        const std::string text = encodeActivityLog(activity_.activities)
                                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        stored = defaults_->set(activityDefaultsKey, text);
    } catch (const std::exception&) {
        // Not stored; the in-memory log keeps the new entry.
    }
    // Each write is the whole log, so one that succeeds makes up for those that failed before.
    ActivityLogState state = activity_.state;
    state.notStored = !stored;
    setActivityLogState(std::move(state));
}

void AppModel::clearActivityLog() {
    setActivities({});
    ActivityLogState state;
    state.notStored = !defaults_->remove(activityDefaultsKey);
    setActivityLogState(std::move(state));
}

}  // namespace corvane
