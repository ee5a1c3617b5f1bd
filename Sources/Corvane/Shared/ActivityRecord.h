#pragma once
// One entry of the activity log: what was done, when, and how much space it gave back. The only
// record of the shared model that is stored on disk, as a JSON object:
//   {"id": upper-case UUID text, "date": seconds since 2001-01-01 UTC with fraction,
//    "title": text, "detail": text, "reclaimedBytes": integer,
//    "logicalCodeRemovedBytes": integer, left out when absent,
//    "detailText": the detail as keys and values (LocalizedText), left out when absent,
//    "outcome": what happened (a StatusOutcome name), left out when absent}
// "detail" always holds the Italian text, so a reader that knows no "detailText" still shows it;
// records written before "detailText" existed are shown by looking their detail up. A record
// written before "outcome" existed (or with a name this version does not know) has none.
// The log itself (newest first, at most 500 entries, in the user defaults) belongs to the model;
// it reads it with decodeActivityLog, which skips and counts an unreadable entry instead of
// losing the log, and says why a value that is no log was not read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/LocalizedText.h"
#include "Corvane/Shared/RawValueTable.h"
#include "Corvane/Shared/StatusOutcome.h"
#include "Corvane/Shared/UUID.h"

namespace corvane {

struct ActivityRecord {
    // The JSON keys; the key text is the case name.
    enum class CodingKey { id, date, title, detail, reclaimedBytes, logicalCodeRemovedBytes };

    UUID id;
    Date date{};          // when the operation finished
    std::string title;    // short Italian text, stored untranslated; translated when shown
    std::string detail;   // longer text, also translated when shown
    std::int64_t reclaimedBytes = 0;
    std::optional<std::int64_t> logicalCodeRemovedBytes;  // code removed by thinning, if any
    std::optional<LocalizedText> detailText;  // the detail's keys and values, when recorded so
    std::optional<StatusOutcome> outcome;     // what happened, when recorded so

    // A new entry with a fresh id. The date is kept to the microsecond and within the years
    // 1747 to 2254, which the stored number carries exactly, so the entry reads back equal.
    static ActivityRecord make(std::string title, std::string detail, std::int64_t reclaimedBytes,
                               std::optional<std::int64_t> logicalCodeRemovedBytes = std::nullopt,
                               Date date = std::chrono::system_clock::now());
    // A new entry whose detail is kept as keys and values; `detail` is its Italian text.
    static ActivityRecord make(std::string title, LocalizedText detail, std::int64_t reclaimedBytes,
                               std::optional<std::int64_t> logicalCodeRemovedBytes = std::nullopt,
                               Date date = std::chrono::system_clock::now());

    // The detail as shown in `language`: rendered from its keys and values when it has them,
    // else the stored text looked up.
    std::string detailIn(const std::string& language) const;

    bool operator==(const ActivityRecord&) const = default;
};

inline constexpr auto kAllActivityRecordCodingKeys = rawValues::allCases<ActivityRecord::CodingKey, 6>();
std::string_view toString(ActivityRecord::CodingKey key) noexcept;
// The key whose name equals the text; nullopt for any other text.
std::optional<ActivityRecord::CodingKey> activityRecordCodingKeyFromString(std::string_view text) noexcept;

// Thrown when an object is not a readable activity record.
class ActivityRecordDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void to_json(nlohmann::json& json, const ActivityRecord& record);
// Requires id, date, title, detail and reclaimedBytes with their JSON types; an absent or null
// logicalCodeRemovedBytes reads as absent, and so does a detailText that cannot be read (the
// detail text stays); unknown keys are ignored. Throws
// ActivityRecordDecodingError. The date is read to the nearest microsecond, within the years
// that make() keeps.
void from_json(const nlohmann::json& json, ActivityRecord& record);

// Why a stored log was not read at all.
enum class ActivityLogUnreadReason {
    notText,  // the stored value is no text
    notJSON,  // its text is not JSON
    notList,  // its JSON is not a list
    settingsNotRead,      // the settings file that holds it could not be read (set aside or left as it was)
    settingsUnreachable,  // the folder of the settings file could not be reached
};

struct ActivityLogDecoding {
    std::vector<ActivityRecord> records;  // the readable entries, in stored order
    std::size_t skippedRecords = 0;       // entries of the list that could not be read
    // Set when the value was not read at all (no records then); none when it was a list.
    std::optional<ActivityLogUnreadReason> notRead;
};

// Decodes the log entry by entry: one entry that cannot be read is skipped and counted, the
// others are kept. A value that is no array gives no records and notRead notList.
ActivityLogDecoding decodeActivityLog(const nlohmann::json& log);
// The same from the stored bytes; bytes that are not JSON give no records and notRead notJSON.
ActivityLogDecoding decodeActivityLog(std::string_view bytes);

// How the stored log was kept this session, published with the records so that a log that was
// not read, or read in part, or could not be written, is never shown as a plain (or empty) one.
// It stays until the log is cleared: what was not read is replaced by the first recording.
struct ActivityLogState {
    std::optional<ActivityLogUnreadReason> notRead;  // the earlier log was not read, and why
    std::size_t skippedRecords = 0;                  // earlier entries that could not be read
    // The last recording or clearing could not be written to the user defaults: the log shown
    // holds for this session only.
    bool notStored = false;

    bool isComplete() const noexcept { return !notRead && skippedRecords == 0 && !notStored; }
    bool operator==(const ActivityLogState&) const = default;
};
// The log as a JSON array of records, in the given order.
nlohmann::json encodeActivityLog(const std::vector<ActivityRecord>& records);

}  // namespace corvane
