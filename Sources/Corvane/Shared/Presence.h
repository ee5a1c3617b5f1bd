#pragma once
// The answer to "is it there?". Three answers, never two: an object that is there; one that is
// not (the lookup said ENOENT or ENOTDIR); and one nobody could tell, with the errno that stopped
// the lookup (EACCES, EIO, ELOOP, EXDEV …). A reader that gets `unknown` reports the place as not
// read, with the reason; it never takes it for absent.

#include <cerrno>
#include <string>

namespace corvane {

class Presence {
public:
    enum class State { present, absent, unknown };

    static Presence there() noexcept { return Presence(State::present, 0); }
    static Presence notThere() noexcept { return Presence(State::absent, 0); }
    // Not known: `errnoValue` is what stopped the lookup (0 is kept as EIO, never as "no error").
    static Presence notKnown(int errnoValue) noexcept { return Presence(State::unknown, errnoValue != 0 ? errnoValue : EIO); }
    // The answer a failed lookup's errno gives: ENOENT and ENOTDIR say "not there", any other
    // error says "not known".
    static Presence ofFailure(int errnoValue) noexcept {
        return errnoValue == ENOENT || errnoValue == ENOTDIR ? notThere() : notKnown(errnoValue);
    }

    State state() const noexcept { return state_; }
    bool isThere() const noexcept { return state_ == State::present; }
    bool isNotThere() const noexcept { return state_ == State::absent; }
    bool isUnknown() const noexcept { return state_ == State::unknown; }
    // The errno of an unknown answer; 0 otherwise.
    int errnoValue() const noexcept { return errno_; }
    // The system's words for an unknown answer's errno ("Permission denied"); empty otherwise.
    std::string reason() const;

    friend bool operator==(const Presence&, const Presence&) = default;

private:
    Presence(State state, int errnoValue) noexcept : state_(state), errno_(state == State::unknown ? errnoValue : 0) {}
    State state_;
    int errno_;
};

const char* toString(Presence::State state) noexcept;

}  // namespace corvane
