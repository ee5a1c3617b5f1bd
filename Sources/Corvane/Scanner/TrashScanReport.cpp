#include "Corvane/Scanner/TrashScanReport.h"

namespace corvane {

std::string_view toString(TrashSource::Kind kind) noexcept {
    switch (kind) {
    case TrashSource::Kind::home: return "home";
    case TrashSource::Kind::volume: return "volume";
    case TrashSource::Kind::mail: return "mail";
    }
    // Reached only for a value outside the three enumerators; such a value falls back to "home".
    return "home";
}

// Inverse of toString for the three kinds, case-sensitive; any other text yields nullopt.
std::optional<TrashSource::Kind> trashSourceKindFromString(std::string_view raw) noexcept {
    if (raw == "home") return TrashSource::Kind::home;
    if (raw == "volume") return TrashSource::Kind::volume;
    if (raw == "mail") return TrashSource::Kind::mail;
    return std::nullopt;
}

}  // namespace corvane
