#pragma once
// One reading of the installed applications, as the model's application scan operation returns it.

#include <vector>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Shared/ApplicationItem.h"

namespace corvane {

struct ApplicationInventoryReading {
    std::vector<ApplicationItem> applications;
    bool isPartial = false;  // some location could not be examined completely
    // Bundles there but left out because their reading failed, each with its errno; any of them
    // makes the reading partial.
    std::vector<ApplicationInventory::UnreadBundle> unreadBundles;

    bool operator==(const ApplicationInventoryReading&) const = default;
};

}  // namespace corvane
