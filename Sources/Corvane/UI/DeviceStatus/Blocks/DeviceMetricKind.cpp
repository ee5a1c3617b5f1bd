/*
 * Maps each of the eight metric kinds to its raw id, default title, sheet subtitle, accent colour
 * and brand image, one switch per property. Every switch names all eight cases, and the return
 * after it answers for a value outside the enum: storage's id, accent and image, or an empty title
 * and subtitle. Parsing goes the other way by running toString over kAllDeviceMetricKinds, so a
 * new kind needs both the enum's array and the switches.
 */
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricKind.h"

#include "Corvane/UI/Kit/CorvaneBrandAssets.h"

namespace corvane::ui {

// The raw ids are what deviceMetricKindFromString compares against, so changing one here changes
// which strings parse.
std::string_view toString(DeviceMetricKind kind) noexcept {
    switch (kind) {
        case DeviceMetricKind::storage: return "storage";
        case DeviceMetricKind::memory: return "memory";
        case DeviceMetricKind::cpu: return "cpu";
        case DeviceMetricKind::gpu: return "gpu";
        case DeviceMetricKind::fan: return "fan";
        case DeviceMetricKind::battery: return "battery";
        case DeviceMetricKind::network: return "network";
        case DeviceMetricKind::devices: return "devices";
    }
    // A value outside the enum reads as "storage", which deviceMetricKindFromString then turns
    // back into storage.
    return "storage";
}

// A linear scan of the eight kinds with an exact byte comparison: "cpu" gives cpu, "CPU" or "cpu "
// give none, and an empty string gives none because no id is empty.
std::optional<DeviceMetricKind> deviceMetricKindFromString(std::string_view raw) noexcept {
    for (const DeviceMetricKind kind : kAllDeviceMetricKinds) {
        if (toString(kind) == raw) return kind;
    }
    return std::nullopt;
}

// The returned views point at string literals, so they stay valid for the whole run of the
// program.
std::string_view title(DeviceMetricKind kind) noexcept {
    switch (kind) {
        case DeviceMetricKind::storage: return "Archiviazione";
        case DeviceMetricKind::memory: return "Memoria";
        case DeviceMetricKind::cpu: return "CPU";
        case DeviceMetricKind::gpu: return "GPU";
        case DeviceMetricKind::fan: return "Ventole";
        case DeviceMetricKind::battery: return "Batteria";
        case DeviceMetricKind::network: return "Rete";
        case DeviceMetricKind::devices: return "Dispositivi connessi";
    }
    return "";
}

std::string_view subtitle(DeviceMetricKind kind) noexcept {
    switch (kind) {
        case DeviceMetricKind::storage: return "Spazio disponibile, occupato e volumi collegati";
        case DeviceMetricKind::memory: return "Disponibilità, pressione e app che usano più memoria";
        case DeviceMetricKind::cpu: return "Carico, temperatura, tempo di attività e processi";
        case DeviceMetricKind::gpu: return "Utilizzo e temperatura della GPU";
        case DeviceMetricKind::fan: return "Velocità e modalità delle ventole";
        case DeviceMetricKind::battery: return "Carica, potenza e consumo delle app";
        case DeviceMetricKind::network: return "Connessione, sicurezza e traffico del Mac";
        case DeviceMetricKind::devices: return "Accessori Bluetooth e unità esterne rilevati";
    }
    return "";
}

// The accents come in pairs except battery and devices, so an accent alone does not tell kinds
// apart.
RGBColor accent(DeviceMetricKind kind) noexcept {
    switch (kind) {
        case DeviceMetricKind::storage:
        case DeviceMetricKind::fan: return corvane::CorvaneTheme::mint;
        case DeviceMetricKind::memory:
        case DeviceMetricKind::gpu: return corvane::CorvaneTheme::violet;
        case DeviceMetricKind::cpu:
        case DeviceMetricKind::network: return corvane::CorvaneTheme::ice;
        case DeviceMetricKind::battery: return corvane::CorvaneTheme::amber;
        case DeviceMetricKind::devices: return corvane::CorvaneTheme::coral;
    }
    return corvane::CorvaneTheme::mint;
}

// The reference returned is whatever CorvaneBrandAssets hands back; this switch only picks the
// accessor.
const QImage& image(DeviceMetricKind kind) {
    switch (kind) {
        case DeviceMetricKind::storage: return CorvaneBrandAssets::metricStorage();
        case DeviceMetricKind::memory: return CorvaneBrandAssets::metricMemory();
        case DeviceMetricKind::cpu: return CorvaneBrandAssets::metricCPU();
        case DeviceMetricKind::gpu: return CorvaneBrandAssets::metricGPU();
        case DeviceMetricKind::fan: return CorvaneBrandAssets::metricFan();
        case DeviceMetricKind::battery: return CorvaneBrandAssets::metricBattery();
        case DeviceMetricKind::network: return CorvaneBrandAssets::metricNetwork();
        case DeviceMetricKind::devices: return CorvaneBrandAssets::metricDevices();
    }
    return CorvaneBrandAssets::metricStorage();
}

}  // namespace corvane::ui
