#include "Corvane/UI/Activity/ActivityPresenter.h"

#include <QString>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane::ui {

namespace {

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

std::string ActivityPresenter::activitySymbol(const std::string& title) {
    const std::string lowered = loweredTitle(title);
    for (const auto& row : kActivityKeywords) {
        if (lowered.find(row.keyword) != std::string::npos) return row.symbol;
    }
    return "checkmark.circle.fill";
}

RGBColor ActivityPresenter::activityAccent(const std::string& title) {
    const std::string lowered = loweredTitle(title);
    const auto has = [&lowered](const char* keyword) { return lowered.find(keyword) != std::string::npos; };
    if (has("protezione") || has("integrit")) return accent(AppSection::protection);
    if (has("memoria")) return corvane::CorvaneTheme::violet;
    if (has("manutenzione")) return corvane::CorvaneTheme::amber;
    if (has("privacy")) return corvane::CorvaneTheme::ice;
    return accent(AppSection::activity);
}

std::string ActivityPresenter::title(const ActivityRecord& record) {
    // Records stay in the log for months: the ones written under a section's former name.
    static constexpr struct {
        const char* former;
        AppSection section;
    } kRenamed[] = {{"File e copie", AppSection::clutter}, {"Protezione", AppSection::protection}};
    for (const auto& renamed : kRenamed) {
        if (record.title == renamed.former) return L10n::tr(corvane::title(renamed.section));
    }
    return L10n::tr(record.title);
}

std::int64_t ActivityPresenter::reclaimedTotal(const std::vector<ActivityRecord>& records) {
    return saturatingSum(records, [](const ActivityRecord& record) { return record.reclaimedBytes; });
}

std::string ActivityPresenter::headline(std::size_t count) {
    if (count == 0) return L10n::tr("Nessuna attività");
    return L10n::format("{0} attività", L10n::groupedInteger(static_cast<std::int64_t>(count)));
}

std::string ActivityPresenter::subline(std::size_t count) {
    return L10n::tr(count == 0 ? "Le prossime operazioni compariranno qui" : "registrate solo su questo Mac");
}

std::string ActivityPresenter::reclaimedText(const std::vector<ActivityRecord>& records) {
    return L10n::tr(ByteText::format(reclaimedTotal(records)));
}

std::string ActivityPresenter::lastActivityText(const std::vector<ActivityRecord>& records) {
    if (records.empty()) return "—";
    return L10n::date(records.front().date, L10n::language());
}

std::string ActivityPresenter::dateText(const ActivityRecord& record) { return L10n::date(record.date, L10n::language()); }

std::string ActivityPresenter::timeText(const ActivityRecord& record) { return L10n::time(record.date, L10n::language()); }

}  // namespace corvane::ui
