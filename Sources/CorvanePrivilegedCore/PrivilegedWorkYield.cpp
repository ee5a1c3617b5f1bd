#include "CorvanePrivilegedCore/PrivilegedWorkYield.h"

namespace corvane::privilegedwork {

namespace {

thread_local const std::function<double()>* currentHandler = nullptr;

}  // namespace

double yieldPoint() {
    const auto* handler = currentHandler;
    if (handler == nullptr || !*handler) return 0;
    // Work run from here must not find this handler again (it installs its own if it yields).
    currentHandler = nullptr;
    double spent = 0;
    try {
        spent = (*handler)();
    } catch (...) {
        currentHandler = handler;
        throw;
    }
    currentHandler = handler;
    return spent;
}

YieldScope::YieldScope(std::function<double()> handler) : handler_(std::move(handler)), previous_(currentHandler) {
    currentHandler = &handler_;
}

YieldScope::~YieldScope() { currentHandler = previous_; }

}  // namespace corvane::privilegedwork
