#pragma once
// The machine's thermal state in the platform's four steps. Manual fan control is refused
// above `fair`. Linux stand-in: the key store's "thermalState" (tests, demo) or the kernel's
// thermal zones (a zone at or above a passive trip point is serious, at or above a hot or
// critical one is critical).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class ThermalState { nominal, fair, serious, critical };

std::string_view toString(ThermalState state) noexcept;
std::optional<ThermalState> thermalStateFromString(std::string_view text) noexcept;

using ThermalStateProvider = std::function<ThermalState()>;

// Reads /sys/class/thermal (or `thermalFolder`) now; nominal when there are no zones.
ThermalState linuxThermalState(const std::string& thermalFolder = "/sys/class/thermal");

}  // namespace corvane
