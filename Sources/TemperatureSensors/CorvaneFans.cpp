/*
 * Drives the SMC's fan keys. CorvaneApplyFanPreset first reads every fan's limits, mode and target
 * and plans a speed. It then switches each fan it does not own yet to manual, sets that fan's bit
 * in the caller's ownedFans mask, and writes the target. Any failure during a preset puts every
 * owned fan back to automatic. CorvaneRestoreAutomaticFans and CorvaneFansStillManual act on the
 * same mask. CorvaneFindManualFans scans the fans for ones already manual. All key access goes
 * through readKey and write, which are one or two struct-method calls on an SmcBackend.
 */
#include "TemperatureSensors/CorvaneFans.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace corvane::smc {

namespace {

// Fan indexes run from 0 to 9: fanKey writes one digit and the uint32 masks use one bit per fan.
constexpr int kMaximumFans = 10;
constexpr double kMaximumSpeed = 20000;
constexpr double kMinimumMaximumSpeed = 1000;
// The largest value a 16-bit count of quarters can hold: 65535 * 0.25.
constexpr double kLargestFpe2 = 16383.75;
constexpr double kMinimumFraction = 0.65;
constexpr double kMaximumFraction = 1.0;

// Replaceable through setEffectiveUserSource, where null restores geteuid; atomic, so a swap and a
// concurrent isRoot do not race.
std::atomic<uid_t (*)()> effectiveUserSource{&::geteuid};

bool isRoot() { return effectiveUserSource.load()() == 0; }

// "F" + one decimal digit + a two-character suffix; `fan` is 0 to 9.
void fanKey(char* key, int fan, const char* suffix) {
    key[0] = 'F';
    // For example, fan 2 with suffix "Tg" gives the key "F2Tg".
    key[1] = static_cast<char>('0' + fan % 10);
    key[2] = suffix[0];
    key[3] = suffix[1];
    key[4] = '\0';
}

std::uint16_t bigEndian16(const std::uint8_t* bytes) {
    // High byte first: the bytes 0x0F 0xA0 give 4000.
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Mode 1 is the manual mode that presets write; 0 and 3 both count as automatic.
bool isAutomatic(double mode) { return mode == 0 || mode == 3; }

// The planning pass's result for one fan: the mode key that answered, the target key's size (2 or
// 4 bytes) and the speed to write.
struct FanPlan {
    char modeKey[5] = {};
    std::uint32_t targetSize = 0;
    double target = 0;
};

}  // namespace

void setEffectiveUserSource(uid_t (*source)()) { effectiveUserSource = source != nullptr ? source : &::geteuid; }

Connection open() { return openSmcService(); }

bool call(SmcBackend& connection, const SMCKeyData& input, SMCKeyData& output) {
    std::size_t outputSize = sizeof output;
    // A call counts only if the backend delivered it, filled a whole SMCKeyData and got a zero
    // result; a missing key gives a non-zero result.
    if (!connection.callStructMethod(kSMCUserClientSelector, &input, sizeof input, &output, &outputSize)) return false;
    return outputSize >= sizeof output && output.result == 0;
}

bool readKey(SmcBackend& connection, const char* key, SMCKeyData& output) {
    SMCKeyData input;
    input.key = smcFourCharacterCode(key);
    input.command = kSMCReadKeyInfo;
    SMCKeyData information;
    // The first call fetches the key's size and type; the second reads exactly that many bytes.
    if (!call(connection, input, information)) return false;
    const std::uint32_t size = information.dataSize;
    // A size of 0, or one above the buffer, is refused, which keeps the memcpy below inside bytes.
    if (size < 1 || size > kSMCMaximumDataBytes) return false;

    input.command = kSMCReadBytes;
    input.dataSize = size;
    SMCKeyData bytes;
    if (!call(connection, input, bytes)) return false;
    // Built fresh from both answers: key, size and type come from the info call, and the bytes
    // from the read.
    output = SMCKeyData{};
    output.key = input.key;
    output.dataSize = size;
    output.dataType = information.dataType;
    output.dataAttributes = information.dataAttributes;
    std::memcpy(output.bytes, bytes.bytes, size);
    return true;
}

bool write(SmcBackend& connection, const char* key, const std::uint8_t* data, std::size_t length) {
    if (length > kSMCMaximumDataBytes) return false;
    SMCKeyData input;
    input.key = smcFourCharacterCode(key);
    input.command = kSMCWriteBytes;
    input.dataSize = static_cast<std::uint32_t>(length);
    if (length > 0) std::memcpy(input.bytes, data, length);
    SMCKeyData output;
    return call(connection, input, output);
}

double decodeValue(const SMCKeyData& data) {
    const std::string type = smcFourCharacterText(data.dataType);
    // The cap keeps a bad dataSize from reading past bytes.
    const std::uint32_t size = std::min<std::uint32_t>(data.dataSize, kSMCMaximumDataBytes);
    if (type == "flt " && size >= 4) {
        float value = 0;
        // Copied in host byte order, unlike fpe2 and sp78, which are read big-endian.
        std::memcpy(&value, data.bytes, sizeof value);
        return value;
    }
    // fpe2 counts quarters, so 0x0FA0 (4000) gives 1000.0; sp78 is signed with 8 fraction bits, so
    // 0x1980 gives 25.5.
    if (type == "fpe2" && size >= 2) return bigEndian16(data.bytes) * 0.25;
    if (type == "sp78" && size >= 2) return static_cast<std::int16_t>(bigEndian16(data.bytes)) / 256.0;
    if (type == "ui8 " && size == 1) return data.bytes[0];
    // An unknown type or too few bytes gives NaN, which every caller treats as unreadable.
    return std::numeric_limits<double>::quiet_NaN();
}

double number(SmcBackend& connection, const char* key) {
    SMCKeyData data;
    if (!readKey(connection, key, data)) return std::numeric_limits<double>::quiet_NaN();
    return decodeValue(data);
}

double fanMode(SmcBackend& connection, int fan, char* key) {
    fanKey(key, fan, "md");
    // key is left holding the last key tried, so callers read and write the same mode key that
    // answered.
    const double mode = number(connection, key);
    if (std::isfinite(mode)) return mode;
    fanKey(key, fan, "Md");
    return number(connection, key);
}

// A fan can be driven directly when its mode reads 0, 1 or 3 and its target key is a 4-byte flt or
// a 2-byte fpe2. On success, key names the mode key and target holds the target key's current
// value.
bool directFanKeys(SmcBackend& connection, int fan, char* key, SMCKeyData& target) {
    fanKey(key, fan, "md");
    double mode = number(connection, key);
    if (!std::isfinite(mode)) {
        // If "md" is unreadable but "Ftst" reads, the fan is refused rather than tried with "Md".
        if (std::isfinite(number(connection, "Ftst"))) return false;
        fanKey(key, fan, "Md");
        mode = number(connection, key);
    }
    if (mode != 0 && mode != 1 && mode != 3) return false;
    char targetKey[5];
    fanKey(targetKey, fan, "Tg");
    if (!readKey(connection, targetKey, target)) return false;
    const std::string type = smcFourCharacterText(target.dataType);
    return (type == "flt " && target.dataSize == 4) || (type == "fpe2" && target.dataSize == 2);
}

// Writes mode 0 to each owned fan still at 1, and clears the bit of every owned fan that then
// reads automatic. It returns true only when no owned fan is left.
bool restoreFans(SmcBackend& connection, std::uint32_t* ownedFans) {
    for (int fan = 0; fan < kMaximumFans; ++fan) {
        const std::uint32_t bit = 1u << fan;
        if ((*ownedFans & bit) == 0) continue;
        char key[5];
        double mode = fanMode(connection, fan, key);
        if (mode == 1) {
            const std::uint8_t automatic = 0;
            // A failed write keeps mode at 1, so the fan's bit stays set and the function returns
            // false.
            mode = write(connection, key, &automatic, 1) ? fanMode(connection, fan, key) : 1;
        }
        if (isAutomatic(mode)) *ownedFans &= ~bit;
    }
    return *ownedFans == 0;
}

}  // namespace corvane::smc

namespace smc = corvane::smc;
using corvane::SMCKeyData;
using corvane::SmcBackend;

extern "C" bool CorvaneApplyFanPreset(uint32_t* ownedFans, double fraction) {
    // Fan writes require an effective uid of 0, which is checked through the replaceable source.
    if (ownedFans == nullptr || !smc::isRoot()) return false;
    if (!std::isfinite(fraction) || fraction < smc::kMinimumFraction || fraction > smc::kMaximumFraction) return false;
    const smc::Connection connection = smc::open();
    if (!connection) return false;
    SmcBackend& smcConnection = *connection;

    // After the connection opens, every failure also restores the fans switched earlier in this
    // same call, because their bits are already set.
    const auto fail = [&] {
        smc::restoreFans(smcConnection, ownedFans);
        return false;
    };

    const double fanCount = smc::number(smcConnection, "FNum");
    // An unreadable count or one above 10 becomes -1; like 0, it fails.
    const int count = std::isfinite(fanCount) && fanCount >= 0 && fanCount <= smc::kMaximumFans
                          ? static_cast<int>(fanCount)
                          : -1;
    if (count < 1) return fail();

    // The first loop only reads and plans, so an unusable fan fails before any fan is switched.
    smc::FanPlan plans[smc::kMaximumFans];
    for (int fan = 0; fan < count; ++fan) {
        char key[5];
        smc::fanKey(key, fan, "Mn");
        const double minimum = smc::number(smcConnection, key);
        smc::fanKey(key, fan, "Mx");
        const double maximum = smc::number(smcConnection, key);
        smc::fanKey(key, fan, "Ac");
        const double actual = smc::number(smcConnection, key);
        if (!std::isfinite(minimum) || minimum < 0 || minimum > smc::kMaximumSpeed) return fail();
        if (!std::isfinite(maximum) || maximum < smc::kMinimumMaximumSpeed || maximum <= minimum ||
            maximum > smc::kMaximumSpeed) {
            return fail();
        }
        if (!std::isfinite(actual) || actual < 0 || actual > smc::kMaximumSpeed) return fail();

        smc::FanPlan& plan = plans[fan];
        SMCKeyData target;
        if (!smc::directFanKeys(smcConnection, fan, plan.modeKey, target)) return fail();
        const double mode = smc::number(smcConnection, plan.modeKey);
        const bool owned = (*ownedFans & (1u << fan)) != 0;
        // An owned fan must still read manual and an unowned one automatic; anything else, NaN
        // included, fails.
        if (owned ? mode != 1 : !smc::isAutomatic(mode)) return fail();

        // With minimum 1200, maximum 6000 and fraction 0.7 the speed is 4200. An unowned fan
        // already at 4500 keeps 4500, so taking it over never slows it down.
        double speed = std::max(minimum, fraction * maximum);
        if (!owned) {
            speed = std::max(speed, actual);
            const double current = smc::decodeValue(target);
            if (std::isfinite(current)) speed = std::max(speed, current);
        }
        speed = std::min(speed, maximum);
        if (target.dataSize == 2 && speed > smc::kLargestFpe2) return fail();
        plan.targetSize = target.dataSize;
        plan.target = speed;
    }

    for (int fan = 0; fan < count; ++fan) {
        const smc::FanPlan& plan = plans[fan];
        const std::uint32_t bit = 1u << fan;
        // A fan is switched only if it is still automatic at write time. Its bit is set right
        // after the write, so fail() restores it even when the check that follows fails.
        if ((*ownedFans & bit) == 0) {
            if (!smc::isAutomatic(smc::number(smcConnection, plan.modeKey))) return fail();
            const std::uint8_t manual = 1;
            if (!smc::write(smcConnection, plan.modeKey, &manual, 1)) return fail();
            *ownedFans |= bit;
            if (smc::number(smcConnection, plan.modeKey) != 1) return fail();
        }
        char key[5];
        smc::fanKey(key, fan, "Tg");
        std::uint8_t bytes[4] = {};
        if (plan.targetSize == 4) {
            const float value = static_cast<float>(plan.target);
            std::memcpy(bytes, &value, sizeof value);
        } else {
            // fpe2 is written as big-endian quarters: 4500 becomes 18000, the bytes 0x46 0x50.
            const long quarters = std::lround(plan.target * 4);
            bytes[0] = static_cast<std::uint8_t>((quarters >> 8) & 0xFF);
            bytes[1] = static_cast<std::uint8_t>(quarters & 0xFF);
        }
        if (!smc::write(smcConnection, key, bytes, plan.targetSize)) return fail();
    }
    return true;
}

extern "C" bool CorvaneRestoreAutomaticFans(uint32_t* ownedFans) {
    if (ownedFans == nullptr || !smc::isRoot()) return false;
    // With nothing owned there is nothing to restore, so no connection is opened.
    if (*ownedFans == 0) return true;
    const smc::Connection connection = smc::open();
    if (!connection) return false;
    return smc::restoreFans(*connection, ownedFans);
}

extern "C" bool CorvaneFansStillManual(uint32_t ownedFans) {
    // False when nothing is owned, the connection fails, or any owned fan reads other than 1 (NaN
    // included).
    if (ownedFans == 0) return false;
    const smc::Connection connection = smc::open();
    if (!connection) return false;
    for (int fan = 0; fan < smc::kMaximumFans; ++fan) {
        if ((ownedFans & (1u << fan)) == 0) continue;
        char key[5];
        if (smc::fanMode(*connection, fan, key) != 1) return false;
    }
    return true;
}

namespace corvane::smc {
namespace {

// A connection that remembers whether one of its calls itself failed (not merely answered with
// a non-zero result, such as a key that is not there).
class WatchedConnection final : public SmcBackend {
public:
    explicit WatchedConnection(SmcBackend& inner) : inner_(inner) {}
    bool callStructMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                          std::size_t* outputSize) override {
        // failed_ is only ever set, never cleared, so one undelivered call marks the whole scan.
        const bool answered = inner_.callStructMethod(selector, input, inputSize, output, outputSize);
        if (!answered) failed_ = true;
        return answered;
    }
    bool failed() const noexcept { return failed_; }

private:
    SmcBackend& inner_;
    bool failed_ = false;
};

}  // namespace
}  // namespace corvane::smc

extern "C" bool CorvaneFindManualFans(uint32_t* manualFans) {
    if (manualFans == nullptr) return false;
    const smc::Connection connection = smc::open();
    // Without a connection no fan can be manual, so the answer is an empty mask and success.
    if (!connection) {
        *manualFans = 0;
        return true;
    }
    smc::WatchedConnection watched(*connection);
    const double fanCount = smc::number(watched, "FNum");
    std::uint32_t manual = 0;
    if (std::isfinite(fanCount) && fanCount >= 1 && fanCount <= smc::kMaximumFans) {
        for (int fan = 0; fan < static_cast<int>(fanCount); ++fan) {
            char key[5];
            SMCKeyData target;
            // A fan counts as manual only when its keys can be driven directly and its mode key
            // reads 1.
            if (smc::directFanKeys(watched, fan, key, target) && smc::number(watched, key) == 1) manual |= 1u << fan;
        }
    }
    // An undelivered call makes the mask unreliable, so the caller's value is left untouched.
    if (watched.failed()) return false;
    *manualFans = manual;
    return true;
}

extern "C" uint32_t CorvaneManualFans(void) {
    std::uint32_t manual = 0;
    // Turns failure into 0, so a caller cannot tell an error from no manual fans.
    return CorvaneFindManualFans(&manual) ? manual : 0;
}
