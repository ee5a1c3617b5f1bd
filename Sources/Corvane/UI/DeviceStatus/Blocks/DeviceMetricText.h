#pragma once
// The value texts of the device status tiles and sheets: a whole number, the fan speed, the fan
// mode and a power in watts. Numbers follow the locale of the language given (digits, decimal
// comma, grouping) and round halves away from zero, the one rule of every figure these screens
// show. The words returned ("Non disponibile", "Nessuna ventola", "Velocità ventole", "Manuale",
// "Auto", "Fresco", "Max") are Italian keys the screen looks up; the numbers inside a result are
// already in the language. Pure; any thread.

#include <optional>
#include <string>

#include "Corvane/Shared/DeviceStatusSnapshot.h"

namespace corvane::ui {

struct DeviceMetricText {
    // The value with no fraction digits and the locale's grouping; "—" for a value that is not
    // a finite number.
    static std::string integer(double value, const std::string& language);
    // The largest speed followed by " RPM"; "Non disponibile" without a status, "Nessuna
    // ventola" without readings.
    static std::string fanSpeed(const std::optional<DeviceFanStatus>& status, const std::string& language);
    // "Fresco" and "Max" for those modes; for automatic: "Manuale" when a reading reports mode 1,
    // "Auto" when every reading reports 0 or 3, "Velocità ventole" otherwise (no readings, a
    // reading without mode, another mode).
    static std::string fanMode(const std::optional<DeviceFanStatus>& status, DeviceFanMode selected);
    // The magnitude with 0 to 1 fraction digits (0 to 2 when precise) followed by " W";
    // precise and below 0.01 (but not 0): "<", a no-break space, 0.01 and " W". "Non
    // disponibile" without a value or for one that is not a finite number.
    static std::string watts(std::optional<double> value, bool precise, const std::string& language);

    // A number with `minimumFraction` to `maximumFraction` digits in the language's locale,
    // halves away from zero, with grouping.
    static std::string number(double value, int minimumFraction, int maximumFraction, const std::string& language);
    // The nearest whole number, halves away from zero.
    static double rounded(double value);
};

}  // namespace corvane::ui
