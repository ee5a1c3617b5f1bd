#pragma once
// What the activity screen shows, as pure functions of the log: the headline and its subline,
// the total freed (saturating: records altered outside the application cannot overflow it), the
// date of the newest record, and each record's symbol and accent: by the outcome the record
// carries when it did not simply succeed, else by a keyword of its stored (untranslated) title.
// A record without an outcome is drawn as of an unknown outcome, never as a success. The log's
// state (not read and why, entries not read, not stored) is told in the headline, the subline
// and the empty timeline; an unread log never reads as an empty one.
// Texts come back looked up in the current language.

#include <cstdint>
#include <string>
#include <vector>

#include "Corvane/Shared/ActivityRecord.h"
#include "Corvane/Shared/CorvaneTheme.h"

namespace corvane::ui {

struct ActivityPresenter {
    // The symbol and the accent of a record by its stored title: the first keyword of the table
    // found in the lower-cased title decides ("panoramica" changes the symbol only).
    static std::string activitySymbol(const std::string& title);
    static RGBColor activityAccent(const std::string& title);
    // A record's own symbol and accent: its outcome's when that is partial, refused, failed,
    // stopped or cancelled (coral for the first three); a question mark in the muted colour when
    // it carries none; else its title's.
    static std::string activitySymbol(const ActivityRecord& record);
    static RGBColor activityAccent(const ActivityRecord& record);
    // The word for a record's outcome ("Non riuscita" …, "Esito non registrato" when it carries
    // none), looked up; empty for a success.
    static std::string outcomeText(const ActivityRecord& record);
    // The row's second line: the outcome's word, then the detail, in the current language.
    static std::string detailLine(const ActivityRecord& record);

    // A record's title as shown, looked up: a record stored under a section's former name
    // ("File e copie", "Protezione") reads with the name the sidebar shows now.
    static std::string title(const ActivityRecord& record);

    static std::int64_t reclaimedTotal(const std::vector<ActivityRecord>& records);

    // ---- The log as a whole, with the state it was kept in (AppModel::activityLogState) ----
    // Never "Nessuna attività" for a log that was not read or whose entries could not be read.
    static std::string headline(std::size_t count, const ActivityLogState& state = {});
    // The state's note when there is one (what was not read and why, what was not stored), else
    // the plain subline.
    static std::string subline(std::size_t count, const ActivityLogState& state = {});
    // What the state adds to the records, sentence by sentence; empty for a complete log.
    static std::string stateNote(const ActivityLogState& state);
    // Why the stored log was not read, as a clause ("il testo salvato non è JSON leggibile").
    static std::string unreadReasonText(ActivityLogUnreadReason reason);
    // The total freed: "≥ total" when earlier entries were not read ("—" when none was read).
    static std::string reclaimedText(const std::vector<ActivityRecord>& records, const ActivityLogState& state = {});
    // The date of the first record (the newest); with none, "—", or "non letta" when earlier
    // entries were not read.
    static std::string lastActivityText(const std::vector<ActivityRecord>& records, const ActivityLogState& state = {});
    // The empty timeline's title and its line: why it is empty.
    static std::string emptyTitle(const ActivityLogState& state);
    static std::string emptyText(const ActivityLogState& state);

    // ---- A row ----
    static bool showsReclaimed(const ActivityRecord& record) { return record.reclaimedBytes >= 1; }
    static bool showsLogicalCode(const ActivityRecord& record) {
        return record.logicalCodeRemovedBytes && *record.logicalCodeRemovedBytes >= 1;
    }
    static std::string dateText(const ActivityRecord& record);
    static std::string timeText(const ActivityRecord& record);
};

}  // namespace corvane::ui
