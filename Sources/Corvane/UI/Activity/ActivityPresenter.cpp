/*
 * Turns activity log records and the log's read state into the strings, symbol names and accent
 * colours of the activity screen. A record's outcome is consulted first: a missing or non-success
 * outcome picks its own symbol, accent and leading text. Only after that does the lowered title
 * select one by keyword. The log state drives the headline, subline, totals and empty-screen
 * texts: whether the log was read, how many records were skipped and whether it was stored.
 * stateNote collects the sentences that explain any gaps.
 */
#include "Corvane/UI/Activity/ActivityPresenter.h"

#include <QString>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane::ui {

namespace {

// One keyword-to-symbol pair; the first pair whose keyword occurs in the lowered title wins.
struct ActivityKeyword {
    const char* keyword;
    const char* symbol;
};

// In order; the accent follows the same order but has no row of its own for "panoramica". Keywords are
// matched inside the lowered title; "integrit" is the stem of the integrity titles.
constexpr ActivityKeyword kActivityKeywords[] = {
    {"protezione", "checkmark.shield.fill"}, {"integrit", "checkmark.shield.fill"},
    {"memoria", "memorychip.fill"},          {"manutenzione", "wrench.and.screwdriver.fill"},
    {"privacy", "hand.raised.fill"},         {"panoramica", "scope"},
};

// The title in lower case (every script, not only ASCII).
std::string loweredTitle(const std::string& title) { return QString::fromStdString(title).toLower().toStdString(); }

}  // namespace

// Substring match in table order. For example, "Manutenzione memoria" contains both "memoria" and
// "manutenzione" once lowered, and takes memorychip.fill because "memoria" comes first. A title
// with no keyword gives checkmark.circle.fill.
std::string ActivityPresenter::activitySymbol(const std::string& title) {
    const std::string lowered = loweredTitle(title);
    for (const auto& row : kActivityKeywords) {
        if (lowered.find(row.keyword) != std::string::npos) return row.symbol;
    }
    return "checkmark.circle.fill";
}

// Checks keywords in the same order as the symbol table, but "panoramica" and any title without a
// keyword share the activity section's accent.
RGBColor ActivityPresenter::activityAccent(const std::string& title) {
    const std::string lowered = loweredTitle(title);
    const auto has = [&lowered](const char* keyword) { return lowered.find(keyword) != std::string::npos; };
    if (has("protezione") || has("integrit")) return accent(AppSection::protection);
    if (has("memoria")) return corvane::CorvaneTheme::violet;
    if (has("manutenzione")) return corvane::CorvaneTheme::amber;
    if (has("privacy")) return corvane::CorvaneTheme::ice;
    return accent(AppSection::activity);
}

namespace {

// The outcomes a row tells apart from a plain success; a record that carries none (written before
// records kept their outcome, or with a name this version does not know) is one of them: its
// outcome is unknown, never taken for a success.
bool showsOutcome(const ActivityRecord& record) {
    if (!record.outcome) return true;
    // working, notice and done count as plain successes and return false; every other listed
    // outcome, like a missing one, is shown.
    switch (*record.outcome) {
        case StatusOutcome::partial:
        case StatusOutcome::refused:
        case StatusOutcome::failed:
        case StatusOutcome::stopped:
        case StatusOutcome::cancelled:
            return true;
        case StatusOutcome::working:
        case StatusOutcome::notice:
        case StatusOutcome::done:
            break;
    }
    return false;
}

}  // namespace

std::string ActivityPresenter::activitySymbol(const ActivityRecord& record) {
    // Checked before showsOutcome, which also returns true for a missing outcome, so an unknown
    // outcome gets the question mark rather than the title's symbol.
    if (!record.outcome) return "questionmark.circle";
    if (showsOutcome(record)) {
        switch (*record.outcome) {
            case StatusOutcome::partial: return "exclamationmark.circle.fill";
            case StatusOutcome::refused: return "hand.raised.fill";
            case StatusOutcome::failed: return "exclamationmark.triangle.fill";
            case StatusOutcome::stopped: return "stop.fill";
            case StatusOutcome::cancelled: return "xmark.circle.fill";
            default: break;
        }
    }
    return activitySymbol(record.title);
}

RGBColor ActivityPresenter::activityAccent(const ActivityRecord& record) {
    if (!record.outcome) return corvane::CorvaneTheme::muted;
    // needsAttention decides the coral accent; any other outcome falls back to the title's accent.
    if (needsAttention(*record.outcome)) return corvane::CorvaneTheme::coral;
    return activityAccent(record.title);
}

std::string ActivityPresenter::outcomeText(const ActivityRecord& record) {
    if (!showsOutcome(record)) return {};
    // Reached only for a missing outcome, since showsOutcome returned true and the success
    // outcomes were already filtered out.
    if (!record.outcome) return L10n::tr("Esito non registrato");
    switch (*record.outcome) {
        case StatusOutcome::partial: return L10n::tr("Conclusa in parte");
        case StatusOutcome::refused: return L10n::tr("Non eseguita");
        case StatusOutcome::failed: return L10n::tr("Non riuscita");
        case StatusOutcome::stopped: return L10n::tr("Interrotta");
        case StatusOutcome::cancelled: return L10n::tr("Annullata");
        default: break;
    }
    return {};
}

std::string ActivityPresenter::detailLine(const ActivityRecord& record) {
    const std::string outcome = outcomeText(record);
    const std::string detail = record.detailIn(L10n::language());
    // Example: a failed record with detail D reads "Non riuscita · D" once translated; a
    // successful record shows the detail alone.
    return outcome.empty() ? detail : outcome + " · " + detail;
}

std::string ActivityPresenter::title(const ActivityRecord& record) {
    // Records stay in the log for months: the ones written under a section's former name.
    static constexpr struct {
        const char* former;
        AppSection section;
    } kRenamed[] = {{"File e copie", AppSection::clutter}, {"Protezione", AppSection::protection}};
    // Exact match against each former name. A hit returns the section's current title, so an old
    // "Protezione" record shows the protection section's present name.
    for (const auto& renamed : kRenamed) {
        if (record.title == renamed.former) return L10n::tr(corvane::title(renamed.section));
    }
    return L10n::tr(record.title);
}

std::int64_t ActivityPresenter::reclaimedTotal(const std::vector<ActivityRecord>& records) {
    return saturatingSum(records, [](const ActivityRecord& record) { return record.reclaimedBytes; });
}

namespace {

// Earlier entries are missing from what is shown: the log was not read, or read in part.
bool missesEarlierEntries(const ActivityLogState& state) { return state.notRead || state.skippedRecords > 0; }

}  // namespace

std::string ActivityPresenter::headline(std::size_t count, const ActivityLogState& state) {
    if (count == 0) {
        // Order matters: an unread log is reported before skipped records, and a log with neither
        // problem is simply empty.
        if (state.notRead) return L10n::tr("Registro non letto");
        if (state.skippedRecords > 0) return L10n::tr("Nessuna voce leggibile");
        return L10n::tr("Nessuna attività");
    }
    return L10n::format("{0} attività", L10n::groupedInteger(static_cast<std::int64_t>(count)));
}

std::string ActivityPresenter::subline(std::size_t count, const ActivityLogState& state) {
    // Any note about unread, skipped or unsaved records replaces the usual hint line.
    if (std::string note = stateNote(state); !note.empty()) return note;
    return L10n::tr(count == 0 ? "Le prossime operazioni compariranno qui" : "registrate solo su questo Mac");
}

std::string ActivityPresenter::unreadReasonText(ActivityLogUnreadReason reason) {
    switch (reason) {
        case ActivityLogUnreadReason::notText: return L10n::tr("il valore salvato non è un testo");
        case ActivityLogUnreadReason::notJSON: return L10n::tr("il testo salvato non è JSON leggibile");
        case ActivityLogUnreadReason::notList: return L10n::tr("il testo salvato non è un elenco di voci");
        case ActivityLogUnreadReason::settingsNotRead: return L10n::tr("il file delle impostazioni non era leggibile");
        case ActivityLogUnreadReason::settingsUnreachable:
            return L10n::tr("la cartella delle impostazioni non è raggiungibile");
    }
    return {};
}

std::string ActivityPresenter::stateNote(const ActivityLogState& state) {
    std::vector<std::string> sentences;
    if (state.notRead) {
        sentences.push_back(L10n::format("Il registro precedente non è stato letto: {0}.", unreadReasonText(*state.notRead)));
    }
    if (state.skippedRecords > 0) {
        sentences.push_back(L10n::format("{0} voci precedenti del registro non sono state lette.",
                                         L10n::groupedCount(state.skippedRecords)));
    }
    // An unsaved log takes precedence: the "recorded from now" sentence appears only when the log
    // was unread but is being stored. Example: unread, three records skipped and not stored give
    // the unread sentence, the skipped count and the unsaved warning, joined by spaces.
    if (state.notStored) {
        sentences.push_back(L10n::tr("Il registro non è stato salvato: le voci mostrate valgono fino alla chiusura di Corvane."));
    } else if (state.notRead) {
        sentences.push_back(L10n::tr("Le nuove attività vengono registrate da ora."));
    }
    std::string note;
    for (const auto& sentence : sentences) note += (note.empty() ? "" : " ") + sentence;
    return note;
}

std::string ActivityPresenter::reclaimedText(const std::vector<ActivityRecord>& records, const ActivityLogState& state) {
    const std::string total = L10n::tr(ByteText::format(reclaimedTotal(records)));
    // With earlier entries missing the total is only a lower bound, so it is prefixed with ≥. With
    // no records at all there is no figure, only —.
    if (!missesEarlierEntries(state)) return total;
    return records.empty() ? "—" : "≥ " + total;
}

std::string ActivityPresenter::lastActivityText(const std::vector<ActivityRecord>& records, const ActivityLogState& state) {
    if (records.empty()) return missesEarlierEntries(state) ? L10n::tr("non letta") : "—";
    // Takes the date of the record at the front of the list.
    return L10n::date(records.front().date, L10n::language());
}

std::string ActivityPresenter::emptyTitle(const ActivityLogState& state) {
    if (state.notRead) return L10n::tr("Il registro precedente non è stato letto");
    if (state.skippedRecords > 0) return L10n::tr("Nessuna voce del registro è stata letta");
    return L10n::tr("Il registro è vuoto");
}

std::string ActivityPresenter::emptyText(const ActivityLogState& state) {
    // Uses the same test as reclaimedText and lastActivityText, so all three agree on whether
    // earlier entries are missing.
    if (missesEarlierEntries(state)) {
        return L10n::tr("Le voci precedenti non compaiono qui; le nuove attività verranno annotate da ora.");
    }
    return L10n::tr("Una scansione o una rimozione completata verrà annotata qui.");
}

// Date and time both come from the record's single date, formatted for the current language.
std::string ActivityPresenter::dateText(const ActivityRecord& record) { return L10n::date(record.date, L10n::language()); }

std::string ActivityPresenter::timeText(const ActivityRecord& record) { return L10n::time(record.date, L10n::language()); }

}  // namespace corvane::ui
