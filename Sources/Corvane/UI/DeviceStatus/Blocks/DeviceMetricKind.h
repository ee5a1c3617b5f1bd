#pragma once
// The eight kinds of device reading that the dashboard's tiles show and the detail sheet is
// keyed by, with their raw values, default titles (Italian keys), sheet subtitles, brand images
// and accents. The cases' order is not the tiles' order (the dashboard places them).

#include <array>
#include <optional>
#include <string_view>

#include <QImage>

#include "Corvane/Shared/CorvaneTheme.h"

namespace corvane::ui {

enum class DeviceMetricKind { storage, memory, cpu, gpu, fan, battery, network, devices };

inline constexpr std::array<DeviceMetricKind, 8> kAllDeviceMetricKinds{
    DeviceMetricKind::storage, DeviceMetricKind::memory,  DeviceMetricKind::cpu,     DeviceMetricKind::gpu,
    DeviceMetricKind::fan,     DeviceMetricKind::battery, DeviceMetricKind::network, DeviceMetricKind::devices,
};

// The raw value, also the id ("storage", "cpu" …).
std::string_view toString(DeviceMetricKind kind) noexcept;
// Exactly the eight raw values (letter case counts); anything else gives none.
std::optional<DeviceMetricKind> deviceMetricKindFromString(std::string_view raw) noexcept;
// The default title ("Archiviazione" …), an Italian key.
std::string_view title(DeviceMetricKind kind) noexcept;
// The detail sheet's subtitle, an Italian key.
std::string_view subtitle(DeviceMetricKind kind) noexcept;
// mint: storage and fans; violet: memory and graphics; ice: processor and network; amber:
// battery; coral: devices.
RGBColor accent(DeviceMetricKind kind) noexcept;
// The kind's brand image (CorvaneBrandAssets). Main thread only.
const QImage& image(DeviceMetricKind kind);

}  // namespace corvane::ui
