#pragma once
// One reading of the installed applications, as the model's application scan operation returns it.

#include <vector>

#include "Corvane/Shared/ApplicationItem.h"

namespace corvane {

struct ApplicationInventoryReading {
    std::vector<ApplicationItem> applications;
    bool isPartial = false;  // some location could not be examined completely

    bool operator==(const ApplicationInventoryReading&) const = default;
};

}  // namespace corvane
