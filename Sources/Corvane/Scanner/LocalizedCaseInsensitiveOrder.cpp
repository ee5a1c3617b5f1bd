/*
 * Orders texts with the case-insensitive LocalizedCollator, which the constructor looks up once
 * and keeps as a pointer.
 */
#include "Corvane/Scanner/LocalizedCaseInsensitiveOrder.h"

#include "Corvane/Shared/LocalizedCollator.h"

namespace corvane {

LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder()
    : collator_(&LocalizedCollator::current(LocalizedCollator::Kind::caseInsensitive)) {}

bool LocalizedCaseInsensitiveOrder::operator()(std::string_view a, std::string_view b) const {
    return collator_->less(a, b);
}

}  // namespace corvane
