/*
 * Puts a presence answer into words: the system's text for an unknown answer's errno, and a name
 * for each state.
 */
#include "Corvane/Shared/Presence.h"

#include <cstring>

namespace corvane {

std::string Presence::reason() const {
    if (state_ != State::unknown) return {};
    return std::strerror(errno_);
}

const char* toString(Presence::State state) noexcept {
    switch (state) {
        case Presence::State::present: return "present";
        case Presence::State::absent: return "absent";
        case Presence::State::unknown: return "unknown";
    }
    // Only a value outside the three cases gets here.
    return "unknown";
}

}  // namespace corvane
