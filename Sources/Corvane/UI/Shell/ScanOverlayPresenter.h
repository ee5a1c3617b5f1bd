#pragma once
// Everything the scan overlay shows, computed from its inputs and one moment: the kind line,
// headline, message, progress text and bar, elapsed seconds, reassurance line, stop button and
// accessibility label, and the phase of the sweep. Pure (any thread); ScanOverlay draws it.
//
// Progress is a fraction 0...1 by contract. A value outside it never reaches an integer
// conversion: the percentage is taken of the value clamped to 0...1, and a value that is not a
// finite number shows the operation's "no progress" text; the bar is clamped to 0.02...1 (not a
// number gives 0.02).

#include <cstdint>
#include <optional>
#include <string>

#include "Corvane/Shared/WorkOperation.h"
#include "Corvane/UI/Shell/RootViewPresenter.h"

namespace corvane::ui {

struct ScanOverlayPresentation {
    bool isReading = true;
    std::string kindLine;
    std::string headline;
    std::string message;
    std::string progressText;            // "45%" or the kind's text while no progress is known
    std::optional<double> barFraction;   // 0.02...1; none: the sweep runs
    std::int64_t elapsedSeconds = 0;
    std::string elapsedText;             // "{0} s"
    std::string reassuranceSymbol;
    std::string reassuranceText;
    bool showsStop = false;
    std::string stopTitle;
    bool stopEnabled = false;
    std::string accessibilityLabel;
    bool operator==(const ScanOverlayPresentation&) const = default;
};

struct ScanOverlayPresenter {
    static constexpr double sweepPeriod = 3.6;     // seconds per sweep cycle
    static constexpr double reducedPhase = 0.42;   // the standing phase under reduced motion
    static constexpr double sweepWidth = 132;      // points
    static constexpr double minimumBarFraction = 0.02;

    // Reading operations: the disk check and every reading case.
    static bool isReading(const WorkOperation& operation);
    // Italian keys.
    static const char* headlineKey(const WorkOperation& operation);
    static const char* kindLineKey(bool reading);
    static const char* progressKey(bool reading);
    static const char* reassuranceSymbol(bool reading);
    static const char* reassuranceKey(bool reading);

    // progress × 100 truncated toward zero, of the value clamped to 0...1, then "%"; none for a
    // value that is not a finite number.
    static std::optional<std::string> percentText(double progress);
    // Clamped to 0.02...1; not a number gives 0.02.
    static double barFraction(double progress);
    // Whole seconds from `startedAt` to `now`, truncated; 0 when negative or not a number.
    static std::int64_t elapsedSeconds(double now, double startedAt);
    // 0.42 under reduced motion, else the sweep cycle's fraction at `secondsSinceReferenceDate`.
    static double phase(double secondsSinceReferenceDate, bool reduceMotion);
    // The sweep's leading x for a track of `width` points: phase × (width + 132) − 132.
    static double sweepOffset(double phase, double width);

    // `stopRequested`: the overlay already called stop (it then stays disabled like isStopping).
    static ScanOverlayPresentation present(const OverlayInputs& inputs, double now, double startedAt,
                                           const std::string& language, bool stopRequested = false);
};

}  // namespace corvane::ui
