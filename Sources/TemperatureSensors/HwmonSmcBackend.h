#pragma once
// The Linux hwmon fans spoken as SMC keys, so the fan presets run unchanged on a PC:
//   "FNum"   the fans that have pwmN and pwmN_enable (at most 10, hwmon folders in order);
//   "F"i"md" ui8: 1 when pwmN_enable is 1 (manual), else 0; writing 1 sets manual, writing 0
//            gives the fan back to the chip's automatic control (pwmN_enable 2);
//   "F"i"Mn" / "F"i"Mx" / "F"i"Ac" flt: fanN_min (0 when absent), fanN_max (no key when
//            absent, so such a fan is never driven), fanN_input;
//   "F"i"Tg" flt: fanN_target when the chip has one, else the duty cycle pwmN (0-255) as a
//            share of fanN_max; writing sets the one or the other.
// The sysfs folder is injectable for tests (a plain folder tree with the same files).

#include <memory>
#include <string>

#include "TemperatureSensors/SmcBackend.h"

namespace corvane {

class HwmonSmcBackend {
public:
    // A connection over the fans under `hwmonFolder` (/sys/class/hwmon).
    static std::unique_ptr<SmcBackend> connect(const std::string& hwmonFolder = "/sys/class/hwmon");
    static SmcService service(const std::string& hwmonFolder = "/sys/class/hwmon");
    // Whether the folder has at least one fan that can be driven (pwmN with pwmN_enable).
    static bool hasControllableFans(const std::string& hwmonFolder = "/sys/class/hwmon");
};

}  // namespace corvane
