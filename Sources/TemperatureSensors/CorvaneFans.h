#ifndef CORVANE_FANS_H
#define CORVANE_FANS_H
/*
 * Fan writes through the System Management Controller, as the helper daemon drives them.
 * Plain C functions over the process-wide controller (SmcBackend.h); each opens its own
 * connection and closes it before returning. `ownedFans` is a bit mask: bit i set means fan i
 * was switched to manual mode by this process and not yet given back. Writing needs root:
 * the two functions that write refuse (false) for any other effective user.
 *
 * Keys, with i the fan's index as one decimal digit:
 *   "FNum" number of fans; "F"i"md" (else "F"i"Md") mode, 1 manual, 0 and 3 automatic;
 *   "Ftst" present as a number: a fan without "F"i"md" is not directly controllable;
 *   "F"i"Mn" / "F"i"Mx" / "F"i"Ac" minimum, maximum, actual speed; "F"i"Tg" target speed.
 * Not re-entrant for one mask: the caller serialises (the daemon's fan queue does).
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Switches every fan to manual mode at max(minimum, fraction x maximum) (for a fan not owned
 * yet, at least its actual and current target speed), never above its maximum. The fraction
 * must lie in [0.65, 1.0]. On any failure gives back the fans it owns and returns false. */
bool CorvaneApplyFanPreset(uint32_t* ownedFans, double fraction);
/* Gives every owned fan back to automatic mode; true when no owned fan is left. */
bool CorvaneRestoreAutomaticFans(uint32_t* ownedFans);
/* True when at least one fan is owned and every owned fan still reports manual mode. */
bool CorvaneFansStillManual(uint32_t ownedFans);
/* The fans that could be driven directly and report manual mode now, as a mask (0 when none or
 * when the controller cannot be read): what a process that starts holding nothing finds left
 * over from one that ended without giving its fans back. */
uint32_t CorvaneManualFans(void);
/* The same mask in `manualFans`, telling a controller that could not be read apart from one
 * with no manual fan: true when every call to the controller was answered (no controller, or
 * no "FNum", counts as no fan: 0), false when a call itself failed (a key store someone holds
 * locked), `manualFans` then untouched: a fan left manual may be there all the same. */
bool CorvaneFindManualFans(uint32_t* manualFans);

#ifdef __cplusplus
}

#include <memory>
#include <sys/types.h>

#include "TemperatureSensors/SmcBackend.h"
#include "TemperatureSensors/SmcKeyData.h"

namespace corvane::smc {

using Connection = std::unique_ptr<SmcBackend>;

// The steps under the three functions, exposed for tests.
Connection open();
// Selector 2 with 80 bytes each way; true when the call succeeds, 80 bytes come back and the
// result is 0.
bool call(SmcBackend& connection, const SMCKeyData& input, SMCKeyData& output);
// Key information (command 9, size 1-32), then the bytes (command 5); `output` gets size,
// type, attributes and bytes.
bool readKey(SmcBackend& connection, const char* key, SMCKeyData& output);
bool write(SmcBackend& connection, const char* key, const std::uint8_t* data, std::size_t length);
// "flt " (>= 4 bytes, machine order), "fpe2" (>= 2, big-endian / 4), "sp78" (>= 2, big-endian
// signed / 256), "ui8 " (exactly 1); not-a-number otherwise.
double decodeValue(const SMCKeyData& data);
double number(SmcBackend& connection, const char* key);
// "F"i"md", else "F"i"Md"; `key` (5 bytes) keeps the key tried last.
double fanMode(SmcBackend& connection, int fan, char* key);
bool directFanKeys(SmcBackend& connection, int fan, char* key, SMCKeyData& target);
bool restoreFans(SmcBackend& connection, std::uint32_t* ownedFans);

// The effective user the functions check (tests that run as root may pretend otherwise).
void setEffectiveUserSource(uid_t (*source)());

}  // namespace corvane::smc
#endif

#endif
