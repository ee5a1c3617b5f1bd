/*
 * Turns the model's scan state into the iCloud screen's texts, symbols and flags through static
 * functions that keep no state; only CloudItemIndex holds data. Every byte readout goes through
 * measureText, fed by folderMeasure and knownSubtotal, which pick one field of CloudScanByteTotals
 * by member pointer, so the readouts differ only in the field they read. CloudItemIndex keeps a
 * pointer to the vector it was built from, so it must not outlive that vector and needs rebuilding
 * when covers() reports that the list has changed or moved.
 */
#include "Corvane/UI/CloudCleanup/CloudCleanupPresenter.h"

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane::ui {

namespace {

// Shown when a measure has no known bytes at all.
constexpr const char* kNoValue = "—";  // not looked up
constexpr const char* kAtLeastSign = "≥ ";

// Empty without a scan result; otherwise the chosen field of the result's totals.
std::optional<CloudByteMeasure> folderMeasure(const std::optional<CloudScanResult>& result,
                                              CloudByteMeasure CloudScanByteTotals::*measure) {
    if (!result) return std::nullopt;
    return result->totals.*measure;
}

// Without a result this is 0, and measureText then formats that as its fallback, since
// folderMeasure also gives none.
std::int64_t knownSubtotal(const std::optional<CloudScanResult>& result, CloudByteMeasure CloudScanByteTotals::*measure) {
    return result ? (result->totals.*measure).knownSubtotal : 0;
}

}  // namespace

// The size is kept so covers() can detect a list that grew or shrank; for a path that appears
// twice, emplace keeps the first position.
CloudItemIndex::CloudItemIndex(const std::vector<CloudItem>& items) : items_(&items), size_(items.size()) {
    positions_.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) positions_.emplace(items[index].path, index);
}

const CloudItem* CloudItemIndex::find(const std::string& path) const {
    const auto found = positions_.find(path);
    // Gives null for an unknown path and for a default-constructed index, which points at no list.
    return found == positions_.end() || items_ == nullptr ? nullptr : &(*items_)[found->second];
}

// The order of checks decides what is shown: a measurement under way wins, then any list in hand,
// and only then the last outcome.
CloudContent CloudCleanupPresenter::content(bool working, bool hasItems, const ToolSearchState& measurement) {
    if (working) return CloudContent::working;
    if (hasItems) return CloudContent::results;
    if (!measurement.outcome) return CloudContent::intro;
    switch (*measurement.outcome) {
        case StatusOutcome::done:
        case StatusOutcome::partial: return CloudContent::nothingListed;
        case StatusOutcome::stopped:
        case StatusOutcome::cancelled:
        case StatusOutcome::failed:
        case StatusOutcome::refused: return CloudContent::notMeasured;
        // Any other outcome falls back to the introduction.
        default: return CloudContent::intro;  // none ended yet
    }
}

CloudNothingListed CloudCleanupPresenter::notMeasured(const ToolSearchState& measurement) {
    // Stopped and cancelled share one page; both are flagged for attention.
    const bool stopped = measurement.outcome == StatusOutcome::stopped || measurement.outcome == StatusOutcome::cancelled;
    if (stopped) {
        return {"exclamationmark.circle.fill", "Misurazione interrotta",
                "La misurazione si è fermata prima di finire: nessuna copia locale è stata elencata. Puoi avviarla di nuovo.",
                true};
    }
    // The reason comes as the user read it in the status line; the detail is made in the
    // current language (the card shows a text without an entry as it is).
    const std::string unlisted = L10n::tr("Nessuna copia locale è stata elencata. Puoi riprovare.");
    // Without a reason, the detail is only the unlisted text; with one, "Motivo: …" comes first,
    // then a space and the unlisted text.
    if (measurement.reason.empty()) return {"exclamationmark.triangle.fill", "Misurazione non riuscita", unlisted, true};
    return {"exclamationmark.triangle.fill", "Misurazione non riuscita",
            L10n::format("Motivo: {0}", measurement.reason) + " " + unlisted, true};
}

// The list always holds three promises: the first two are the same on every host, and the third
// depends on `onLinuxHost`.
std::vector<CloudIntroPromise> CloudCleanupPresenter::introPromises(bool onLinuxHost) {
    std::vector<CloudIntroPromise> promises{
        {"lock.shield.fill", L10n::tr("Nessun caricamento"), L10n::tr("L’analisi avviene su questo Mac")},
        {"icloud.fill", L10n::tr("Originali al sicuro"), L10n::tr("La copia online non viene eliminata")},
    };
    if (onLinuxHost) {
        // Not promised where it cannot happen: the measure stays, freeing a copy is not offered.
        promises.push_back({"info.circle", L10n::tr("Non disponibile su questo sistema"),
                            L10n::tr("iCloud Drive e la rimozione locale non fanno parte di questo sistema: una cartella "
                                     "sincronizzata si può solo misurare.")});
    } else {
        promises.push_back({"checkmark.circle.fill", L10n::tr("Supporto verificato"),
                            L10n::tr("La rimozione locale è disponibile per iCloud Drive")});
    }
    return promises;
}

CloudICloudDriveAction CloudCleanupPresenter::iCloudDriveAction(bool onLinuxHost) {
    // On a non-Linux host, the default is returned: enabled, with an empty reason.
    if (!onLinuxHost) return {};
    return {false, L10n::tr("Non disponibile su questo sistema: iCloud Drive non ne fa parte.")};
}

CloudNothingListed CloudCleanupPresenter::nothingListed(bool partial) {
    // A partial scan's page is flagged for attention, since unread locations may still hold
    // copies; a complete one is not.
    if (partial) {
        return {"exclamationmark.circle.fill", "Nessuna copia locale tra le posizioni lette",
                "Alcune posizioni non sono state esaminate completamente: possono contenere copie locali non elencate.",
                true};
    }
    return {"checkmark.circle.fill", "Nessuna copia locale da liberare",
            "Nessun file della cartella misurata ha una copia scaricata in locale.", false};
}

std::string CloudCleanupPresenter::measureText(const std::optional<CloudByteMeasure>& measure, std::int64_t fallback,
                                               bool partial) {
    // With no measure, the fallback's bytes are shown as they are, even when the scan is partial.
    if (!measure) return ByteText::format(fallback);
    // A partial scan turns even an exact sum into a lower bound; for example, a known subtotal of
    // 0 gives "—", while any positive subtotal gives "Almeno" with that subtotal formatted.
    if (!measure->bytes || partial) {
        if (measure->knownSubtotal < 1) return kNoValue;
        return L10n::format("Almeno {0}", ByteText::format(measure->knownSubtotal));
    }
    return ByteText::format(*measure->bytes);
}

std::int64_t CloudCleanupPresenter::selectedLocalTotal(const CloudItemIndex& index, const std::set<std::string>& selected,
                                                       bool partial) {
    // Paths not in the index, or items that cannot be evicted, add nothing; saturatingAdd keeps a
    // very large sum from overflowing the 64-bit total.
    std::int64_t total = 0;
    for (const std::string& path : selected) {
        const CloudItem* item = index.find(path);
        if (item != nullptr && AppModel::canEvictCloudItem(*item, partial)) total = saturatingAdd(total, item->localSize);
    }
    return total;
}

std::string CloudCleanupPresenter::footerText(std::size_t selectedCount, std::int64_t selectedLocalTotal) {
    // With nothing selected, a fixed text is shown whatever the total.
    if (selectedCount == 0) return L10n::tr("Nessuna copia locale selezionata");
    // The count takes its plural form and the language's grouping, as the other counts do.
    const std::string language = L10n::language();
    return L10n::trFormat("{0} selezionate · {1}", language,
                          L10n::groupedInteger(static_cast<std::int64_t>(selectedCount), language),
                          ByteText::format(selectedLocalTotal));
}

bool CloudCleanupPresenter::footerEnabled(std::int64_t selectedLocalTotal, bool partial, bool working) {
    // Freeing needs at least one freeable byte, a complete scan and no measurement under way.
    return selectedLocalTotal >= 1 && !partial && !working;
}

std::string CloudCleanupPresenter::itemCountText(std::size_t count) { return L10n::format("{0} elementi letti", L10n::groupedInteger(static_cast<std::int64_t>(count))); }

std::string CloudCleanupPresenter::localTotalText(const std::optional<CloudScanResult>& result, bool partial) {
    // The fallback is the same field's known subtotal, so no result reads as 0 bytes.
    return measureText(folderMeasure(result, &CloudScanByteTotals::localAllocatedBytes),
                       knownSubtotal(result, &CloudScanByteTotals::localAllocatedBytes), partial);
}

std::string CloudCleanupPresenter::localOnMacText(const std::optional<CloudScanResult>& result, bool partial) {
    return L10n::format("{0} presenti sul Mac", localTotalText(result, partial));
}

std::string CloudCleanupPresenter::bigFigure(const std::optional<CloudScanResult>& result, bool partial) {
    // For example, a partial scan with a known local subtotal above 0 shows "≥ " and that amount;
    // a partial scan with 0 goes through measureText and shows "—".
    const std::int64_t local = knownSubtotal(result, &CloudScanByteTotals::localAllocatedBytes);
    if (partial && local > 0) return kAtLeastSign + ByteText::format(local);
    return localTotalText(result, partial);
}

std::string CloudCleanupPresenter::sizeReadout(const std::optional<CloudScanResult>& result, bool partial) {
    return measureText(folderMeasure(result, &CloudScanByteTotals::logicalBytes),
                       knownSubtotal(result, &CloudScanByteTotals::logicalBytes), partial);
}

std::string CloudCleanupPresenter::largeFilesReadout(const std::optional<CloudScanResult>& result, bool partial) {
    return measureText(folderMeasure(result, &CloudScanByteTotals::largeLogicalBytes),
                       knownSubtotal(result, &CloudScanByteTotals::largeLogicalBytes), partial);
}

std::string CloudCleanupPresenter::rowStatus(const CloudItem& item, bool partial) {
    // The checks run in order: freeable copy first, then an online-only file in iCloud, then the
    // scan's note, and last the synced-folder text for anything else.
    if (AppModel::canEvictCloudItem(item, partial)) return L10n::tr("Copia online e copia sul Mac");
    if (item.isUbiquitous && item.availability == CloudAvailability::onlineOnly) return L10n::tr("Disponibile solo online");
    // Why a file in iCloud keeps its local copy, when the scan says so.
    if (item.evictionNoteKey) return L10n::tr(*item.evictionNoteKey);
    return L10n::tr("Cartella sincronizzata: rimozione locale non disponibile");
}

std::string CloudCleanupPresenter::rowSizeText(const CloudItem& item) {
    // Row texts never count as partial; without per-item measurements, the item's plain size is
    // shown.
    return measureText(item.measurements ? std::optional(item.measurements->logicalBytes) : std::nullopt, item.size, false);
}

std::string CloudCleanupPresenter::rowLocalText(const CloudItem& item) {
    return L10n::format("sul Mac {0}",
                        measureText(item.measurements ? std::optional(item.measurements->localAllocatedBytes) : std::nullopt,
                                    item.localSize, false));
}

std::string CloudCleanupPresenter::rowSelectionSymbol(const CloudItem& item, const std::set<std::string>& selected) {
    // Selection is matched by the item's path.
    return selected.contains(item.path) ? "checkmark.circle.fill" : "circle";
}

std::string CloudCleanupPresenter::rowAvailabilitySymbol(const CloudItem& item) {
    // Downloaded or current availability gets the downloaded symbol; every other availability gets
    // the plain cloud symbol.
    return item.availability == CloudAvailability::downloaded || item.availability == CloudAvailability::current
               ? "icloud.and.arrow.down.fill"
               : "icloud.fill";
}

}  // namespace corvane::ui
