#pragma once
// The platform's localized, case-insensitive order of texts (paths of cleanup seeds, simulator
// runtime bundles), through ICU collation in the process's default locale: letter case is
// ignored, accents are not. Texts that compare equal are neither before nor after each other,
// so a stable sort keeps their order.
//
// One instance owns one collator (copies share it) and must stay on one thread; make one per
// sort. Construction cannot fail: without a usable collator it falls back to byte order.

#include <memory>
#include <string_view>
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace corvane {

class LocalizedCaseInsensitiveOrder {
public:
    LocalizedCaseInsensitiveOrder();

    // True when `a` sorts strictly before `b`.
    bool operator()(std::string_view a, std::string_view b) const;

private:
    std::shared_ptr<icu::Collator> collator_;
};

}  // namespace corvane
