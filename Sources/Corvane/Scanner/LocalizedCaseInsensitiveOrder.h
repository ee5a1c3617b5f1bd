#pragma once
// The platform's localized, case-insensitive order of texts (paths of cleanup seeds, simulator
// runtime bundles): the case-insensitive LocalizedCollator of the application's language, so the
// scanner sorts as the screens do. Letter case is ignored, accents are not. Texts that compare
// equal are neither before nor after each other, so a stable sort keeps their order.
//
// An instance uses the collator of the thread that made it: make one per sort and keep it on
// that thread. Construction cannot fail (without ICU the collator falls back to byte order).

#include <string_view>

namespace corvane {

class LocalizedCollator;

class LocalizedCaseInsensitiveOrder {
public:
    LocalizedCaseInsensitiveOrder();

    // True when `a` sorts strictly before `b`.
    bool operator()(std::string_view a, std::string_view b) const;

private:
    const LocalizedCollator* collator_;
};

}  // namespace corvane
