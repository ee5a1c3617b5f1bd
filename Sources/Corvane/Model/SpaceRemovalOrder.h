#pragma once
// The order in which chosen space-map items are listed for confirmation, and the text order it
// rests on (also the tie-break of the similar-image ranking): Unicode text compared by code
// points after canonical composition (NFC). Canonically equivalent texts are equal; no case
// folding and no locale rules, so "Z" comes before "a". Malformed UTF-8 compares as U+FFFD.
// Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Files/SpaceMap.h"

namespace corvane {

struct SpaceRemovalOrder {
    // A byte string whose plain order is the text order above; equal exactly for canonically
    // equivalent texts. Sorting by keys costs one normalisation per text.
    static std::string key(std::string_view text);
    // True when `a` sorts before `b`.
    static bool less(std::string_view a, std::string_view b);

    // The comparator: `a` is listed before `b` when its logical path sorts first.
    bool operator()(const SpaceMap::Removal& a, const SpaceMap::Removal& b) const { return less(a.path, b.path); }

    // Sorts by logical path, stable (equal paths keep their order).
    static void sort(std::vector<SpaceMap::Removal>& removals);
};

}  // namespace corvane
