/*
 * Derives byte totals and completeness flags for an application's storage attribution, and
 * converts the association enum to and from its raw text. The three per-association sums share one
 * scan, knownBytesOf, which filters components by association. knownFootprintBytes adds the
 * clamped bundle size to the confirmed sum. The two predicates answer different questions: whether
 * any footprint figure exists, and whether any figure is missing, partial, refused or capped.
 */
#include "Corvane/Shared/ApplicationItem.h"

#include <algorithm>
#include <array>

#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

using Storage = ApplicationItem::Storage;

// Listed in the same order as the Association cases; both text conversions below read this table.
constexpr std::array<std::string_view, 3> kAssociationNames{"confirmed", "shared", "candidate"};

// Components of other associations, with no known size or with a negative size add nothing;
// confirmed sizes 100, none, -5 and 200 give 300.
std::int64_t knownBytesOf(const Storage& storage, Storage::Association association) noexcept {
    std::int64_t total = 0;
    for (const auto& component : storage.components) {
        if (component.association != association) continue;
        if (!component.knownBytes || *component.knownBytes < 0) continue;
        total = saturatingAdd(total, *component.knownBytes);
    }
    return total;
}

}  // namespace

std::string_view toString(Storage::Association association) noexcept {
    return rawValues::rawValue(kAssociationNames, association);
}

std::optional<Storage::Association> storageAssociationFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<Storage::Association>(kAssociationNames, raw);
}

std::int64_t Storage::confirmedDataBytes() const noexcept { return knownBytesOf(*this, Association::confirmed); }
std::int64_t Storage::sharedDataBytes() const noexcept { return knownBytesOf(*this, Association::shared); }
std::int64_t Storage::candidateDataBytes() const noexcept { return knownBytesOf(*this, Association::candidate); }

std::int64_t Storage::knownFootprintBytes() const noexcept {
    // A missing bundle counts as 0 and a negative one is clamped to 0: bundle -3 with 500
    // confirmed bytes gives 500.
    return saturatingAdd(std::max<std::int64_t>(0, bundleBytes.value_or(0)), confirmedDataBytes());
}

// Only the bundle and confirmed components can make this true, the same parts knownFootprintBytes
// sums. A confirmed component with a negative known size still counts here, though the sum skips
// it.
bool Storage::hasKnownFootprintMeasurement() const noexcept {
    if (bundleBytes) return true;
    return std::any_of(components.begin(), components.end(), [](const Component& component) {
        return component.association == Association::confirmed && component.knownBytes.has_value();
    });
}

bool Storage::hasIncompleteMeasurements() const noexcept {
    // Components of every association are checked here, shared and candidate included.
    if (!bundleBytes || bundleIsPartial || rejectedClaimCount > 0 || arithmeticOverflow) return true;
    return std::any_of(components.begin(), components.end(), [](const Component& component) {
        return component.isPartial || !component.knownBytes.has_value();
    });
}

}  // namespace corvane
