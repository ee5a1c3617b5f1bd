/*
 * Turns an overlay's inputs, two clock readings and a language into the strings, flags and numbers
 * the scan overlay draws. present() first classifies the operation as reading or modifying with
 * isReading, and that one flag picks the kind line, the progress fallback, the reassurance symbol
 * and text, and whether a stop button can appear. Only the headline looks at the operation kind
 * directly. The numeric helpers check their inputs before any integer conversion, so a non-finite
 * progress or clock value becomes the fallback text, the minimum bar or zero seconds. Every member
 * is static and keeps no state between calls.
 */
#include "Corvane/UI/Shell/ScanOverlayPresenter.h"

#include <algorithm>
#include <cmath>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/MotionSettings.h"

namespace corvane::ui {

// Maintenance counts as reading only for the disk verification. Any other maintenance task is
// classed as modifying, so it never offers a stop button.
bool ScanOverlayPresenter::isReading(const WorkOperation& operation) {
    switch (operation.kind()) {
        case WorkOperation::Kind::maintenance:
            return operation.maintenanceTask() == MaintenanceTaskID::verifyDisk;
        case WorkOperation::Kind::readingDisk:
        case WorkOperation::Kind::readingApplications:
        case WorkOperation::Kind::checkingSystem:
        case WorkOperation::Kind::measuringStorage:
            return true;
        case WorkOperation::Kind::modifying:
            return false;
    }
    // Reached only for a kind value outside the enumerators listed above, and it then takes the
    // modifying branch.
    return false;
}

const char* ScanOverlayPresenter::headlineKey(const WorkOperation& operation) {
    switch (operation.kind()) {
        case WorkOperation::Kind::maintenance:
            return operation.maintenanceTask() == MaintenanceTaskID::verifyDisk ? "Controllo il disco"
                                                                               : "Completo l’operazione";
        case WorkOperation::Kind::readingDisk:
            return "Leggo il disco";
        case WorkOperation::Kind::readingApplications:
            return "Leggo le applicazioni";
        case WorkOperation::Kind::checkingSystem:
            return "Controllo il sistema";
        case WorkOperation::Kind::measuringStorage:
            return "Misuro lo spazio";
        case WorkOperation::Kind::modifying:
            return "Completo l’operazione";
    }
    return "Completo l’operazione";
}

const char* ScanOverlayPresenter::kindLineKey(bool reading) { return reading ? "Analisi locale" : "Modifica in corso"; }
const char* ScanOverlayPresenter::progressKey(bool reading) { return reading ? "Lettura in corso" : "Operazione in corso"; }
const char* ScanOverlayPresenter::reassuranceSymbol(bool reading) { return reading ? "lock" : "checkmark.circle"; }
const char* ScanOverlayPresenter::reassuranceKey(bool reading) {
    return reading ? "Nessun file viene rimosso durante la lettura." : "Corvane completa una sola operazione per volta.";
}

std::optional<std::string> ScanOverlayPresenter::percentText(double progress) {
    if (!std::isfinite(progress)) return std::nullopt;
    const double clamped = std::clamp(progress, 0.0, 1.0);
    // Truncation, not rounding: 0.999 gives 99%, so 100% appears only once progress reaches 1. A
    // value of 1.7 clamps to 1 and gives 100%, and -0.3 clamps to 0 and gives 0%.
    const int percent = static_cast<int>(std::trunc(clamped * 100.0));
    return std::to_string(percent) + "%";
}

double ScanOverlayPresenter::barFraction(double progress) {
    // std::clamp hands back NaN unchanged because every comparison with it is false, hence this
    // explicit check. Infinities clamp normally: +inf gives 1 and -inf gives the minimum.
    if (std::isnan(progress)) return minimumBarFraction;
    return std::clamp(progress, minimumBarFraction, 1.0);
}

std::int64_t ScanOverlayPresenter::elapsedSeconds(double now, double startedAt) {
    const double elapsed = now - startedAt;
    if (!(elapsed > 0)) return 0;  // negative (a clock set back) or not a number
    constexpr double kLongest = 1e12;  // far beyond any run; keeps the conversion defined
    // Example: now 100.9 and startedAt 90 give an elapsed 10.9, which truncates to 10 seconds.
    return static_cast<std::int64_t>(std::trunc(std::min(elapsed, kLongest)));
}

double ScanOverlayPresenter::phase(double secondsSinceReferenceDate, bool reduceMotion) {
    if (reduceMotion) return reducedPhase;
    return PhaseClock::phaseAt(secondsSinceReferenceDate, sweepPeriod);
}

double ScanOverlayPresenter::sweepOffset(double phase, double width) {
    // At phase 0 the leading x is -132, one sweep width before the track. At phase 1 it equals the
    // track width, just past the far edge. Example: width 400 at phase 0.5 gives 0.5 × 532 − 132 =
    // 134.
    return phase * (width + sweepWidth) - sweepWidth;
}

ScanOverlayPresentation ScanOverlayPresenter::present(const OverlayInputs& inputs, double now, double startedAt,
                                                      const std::string& language, bool stopRequested) {
    ScanOverlayPresentation p;
    p.isReading = isReading(inputs.operation);
    p.kindLine = L10n::tr(kindLineKey(p.isReading), language);
    p.headline = L10n::tr(headlineKey(inputs.operation), language);
    p.message = inputs.operation.message(inputs.message, language);

    std::optional<std::string> percent;
    // With no progress value barFraction stays empty, which the presentation uses to mean the
    // sweep runs. A progress that is present but NaN still sets the bar, to 0.02, while its
    // percent comes back empty and the text falls back.
    if (inputs.progress) {
        percent = percentText(*inputs.progress);
        p.barFraction = barFraction(*inputs.progress);
    }
    // When there is no percent, either because progress is missing or because it is not finite,
    // the text falls back to the reading or modifying progress key.
    p.progressText = percent ? L10n::tr(*percent, language) : L10n::tr(progressKey(p.isReading), language);

    p.elapsedSeconds = elapsedSeconds(now, startedAt);
    p.elapsedText = L10n::trFormat("{0} s", language, p.elapsedSeconds);
    p.reassuranceSymbol = reassuranceSymbol(p.isReading);
    p.reassuranceText = L10n::tr(reassuranceKey(p.isReading), language);

    // Stop is shown only for reading operations that the inputs say can stop. Once a stop is
    // pending, reported by the inputs or already requested by the overlay, the button stays
    // visible but is disabled and takes the stopping title.
    p.showsStop = p.isReading && inputs.canStop;
    const bool stopping = inputs.isStopping || stopRequested;
    p.stopTitle = L10n::tr(stopping ? "Interruzione…" : "Stop", language);
    p.stopEnabled = p.showsStop && !stopping;
    // The spoken label joins kind line, headline and message through a translated pattern, so each
    // language can set its own order and punctuation.
    p.accessibilityLabel = L10n::interpolate(L10n::tr("{0}. {1}. {2}", language), {p.kindLine, p.headline, p.message});
    return p;
}

}  // namespace corvane::ui
