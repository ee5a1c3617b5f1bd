/*
 * Answers SMC structure calls from the Linux hwmon sysfs files instead of a controller. When a
 * backend is built, it scans hwmonN folders in numeric order for pwmN channels whose pwmN_enable
 * can be stat'ed, and keeps at most ten. A fan's place in that list is the digit in keys such as
 * "F0Ac". Every call passes through answerSmcStructCall into handle, which turns reads into file
 * reads and writes into file writes. Values are therefore read fresh from sysfs each time, and
 * only the fan list stays fixed for a connection's life.
 */
#include "TemperatureSensors/HwmonSmcBackend.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Shared/Presence.h"
#include "TemperatureSensors/SmcKeyData.h"

namespace corvane {

namespace {

// fanOf reads the fan index as one decimal digit, so a fan past the tenth could never be named by
// a key.
constexpr int kMaximumHwmonFans = 10;
// The pwmN_enable value written to give a fan back to automatic control. Reads treat only 1 as
// manual, so this 2 reads back as mode 0.
constexpr long kAutomaticEnable = 2;

struct Fan {
    std::string folder;
    int channel = 0;
    // For example, folder ".../hwmon2", channel 3 and attribute("fan", "_max") give
    // ".../hwmon2/fan3_max".
    std::string attribute(const char* kind, const char* suffix = "") const {
        return folder + "/" + kind + std::to_string(channel) + suffix;
    }
};

// stat is enough here because only the file's existence matters. On failure errno goes to
// Presence, which lets callers tell a file that is there from one that could not be checked.
Presence presence(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return Presence::there();
    return Presence::ofFailure(errno);
}

// Does a single read of at most 63 bytes, retried on EINTR. The whole text must be one decimal
// integer, optionally ending in a newline: "1200\n" gives 1200.0, while "1200 rpm", an empty file
// or a missing file give nullopt.
std::optional<double> readNumber(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[64];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    buffer[n] = '\0';
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(buffer, &end, 10);
    // errno catches an out-of-range value, end == buffer catches text with no digits, and the last
    // test rejects trailing text.
    if (errno != 0 || end == buffer || (*end != '\0' && *end != '\n')) return std::nullopt;
    return static_cast<double>(value);
}

// Succeeds only when the whole text goes out in one write. A short write counts as failure. For
// example, 2 is written as "2\n", two bytes.
bool writeNumber(const std::string& path, long value) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_TRUNC);
    if (fd < 0) return false;
    const std::string text = std::to_string(value) + "\n";
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

// Returns -1 when nothing follows the prefix or when any character after it is not a digit. So
// "pwm1_enable" is rejected and only a bare "pwm1" counts.
int trailingNumber(const std::string& name, std::size_t prefix) {
    if (name.size() <= prefix) return -1;
    int value = 0;
    for (std::size_t i = prefix; i < name.size(); ++i) {
        // Stops before the value can overflow int: "hwmon1234567" gives -1.
        if (name[i] < '0' || name[i] > '9' || value > 100000) return -1;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

// Sorting numerically puts hwmon10 after hwmon2, which fixes the fan order. A folder that cannot
// be opened yields an empty list.
std::vector<int> numberedEntries(const std::string& folder, const std::string& prefix) {
    std::vector<int> numbers;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return numbers;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        const int number = trailingNumber(name, prefix.size());
        if (number >= 0) numbers.push_back(number);
    }
    ::closedir(directory);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::vector<Fan> discoverFans(const std::string& hwmonFolder) {
    std::vector<Fan> fans;
    for (const int device : numberedEntries(hwmonFolder, "hwmon")) {
        const std::string folder = hwmonFolder + "/hwmon" + std::to_string(device);
        for (const int channel : numberedEntries(folder, "pwm")) {
            Fan fan{folder, channel};
            // A switch we cannot reach is no fan we could control: absent or not known alike.
            if (!presence(fan.attribute("pwm", "_enable")).isThere()) continue;
            fans.push_back(fan);
            // Stops at the tenth fan even if more hwmon devices remain unscanned.
            if (fans.size() == kMaximumHwmonFans) return fans;
        }
    }
    return fans;
}

class Backend final : public SmcBackend {
public:
    // Discovery happens only here, so a fan that appears later is seen only by a new connection.
    explicit Backend(std::string folder) : fans_(discoverFans(folder)) {}

    // answerSmcStructCall returns false for a wrong selector or wrong structure sizes. Otherwise
    // the result code from handle travels back in the answer.
    bool callStructMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                          std::size_t* outputSize) override {
        return answerSmcStructCall(selector, input, inputSize, output, outputSize,
                                   [this](const SMCKeyData& request, SMCKeyData& answer) {
                                       return handle(request, answer);
                                   });
    }

private:
    struct Reading {
        const char* type;
        double value;
    };

    // The fan a key names and the key's kind ("md", "Mn" ...), or nullptr.
    const Fan* fanOf(const std::string& key, std::string& kind) const {
        // Only the fan must exist here. The caller checks the kind, so "F1Zz" still yields fan 1
        // with kind "Zz".
        if (key.size() != 4 || key[0] != 'F' || key[1] < '0' || key[1] > '9') return nullptr;
        const auto index = static_cast<std::size_t>(key[1] - '0');
        if (index >= fans_.size()) return nullptr;
        kind = key.substr(2);
        return &fans_[index];
    }

    std::optional<Reading> read(const std::string& key) const {
        // The count is reported as ui8 and can never exceed 10 because of discovery.
        if (key == "FNum") return Reading{"ui8 ", static_cast<double>(fans_.size())};
        std::string kind;
        const Fan* fan = fanOf(key, kind);
        if (fan == nullptr) return std::nullopt;
        if (kind == "md") {
            const auto enable = readNumber(fan->attribute("pwm", "_enable"));
            if (!enable) return std::nullopt;
            // Only enable 1 reads as manual. Any other value, such as 2, reads as 0.
            return Reading{"ui8 ", *enable == 1 ? 1.0 : 0.0};
        }
        // A missing fanN_min is not an error: it reads as 0.
        if (kind == "Mn") return Reading{"flt ", readNumber(fan->attribute("fan", "_min")).value_or(0)};
        if (kind == "Mx") {
            const auto maximum = readNumber(fan->attribute("fan", "_max"));
            // A missing fanN_max means the key does not exist, unlike the minimum.
            if (!maximum) return std::nullopt;
            return Reading{"flt ", *maximum};
        }
        if (kind == "Ac") {
            const auto actual = readNumber(fan->attribute("fan", "_input"));
            if (!actual) return std::nullopt;
            return Reading{"flt ", *actual};
        }
        if (kind == "Tg") {
            // A chip's own fanN_target wins. Without it, the duty cycle is scaled by the maximum:
            // pwm 128 with fanN_max 2000 gives 128 / 255 x 2000, about 1003.9.
            if (const auto target = readNumber(fan->attribute("fan", "_target"))) return Reading{"flt ", *target};
            const auto duty = readNumber(fan->attribute("pwm"));
            const auto maximum = readNumber(fan->attribute("fan", "_max"));
            if (!duty || !maximum) return std::nullopt;
            return Reading{"flt ", *duty / 255.0 * *maximum};
        }
        return std::nullopt;
    }

    // Only the "md" and "Tg" kinds can be written. Every other key, "FNum" included, answers
    // key-not-found.
    std::uint8_t write(const std::string& key, const SMCKeyData& request) const {
        std::string kind;
        const Fan* fan = fanOf(key, kind);
        if (fan == nullptr) return kSMCResultKeyNotFound;
        if (kind == "md") {
            if (request.dataSize != 1) return kSMCResultBadArgument;
            // Any byte other than 1, including 0 and 3, sets enable 2.
            const long enable = request.bytes[0] == 1 ? 1 : kAutomaticEnable;
            return writeNumber(fan->attribute("pwm", "_enable"), enable) ? 0 : kSMCResultBadArgument;
        }
        if (kind == "Tg") {
            // Takes a 4-byte float in machine order, the same form the "flt " reads hand out.
            if (request.dataSize != 4) return kSMCResultBadArgument;
            float target = 0;
            std::memcpy(&target, request.bytes, sizeof target);
            if (!std::isfinite(target) || target < 0) return kSMCResultBadArgument;
            const Presence targetFile = presence(fan->attribute("fan", "_target"));
            if (targetFile.isThere()) {
                // The target is rounded to the nearest integer, so 1499.6 is written as 1500.
                return writeNumber(fan->attribute("fan", "_target"), std::lround(target)) ? 0 : kSMCResultBadArgument;
            }
            // Only a fan known to lack a target takes a duty cycle instead.
            if (targetFile.isUnknown()) return kSMCResultBadArgument;
            const auto maximum = readNumber(fan->attribute("fan", "_max"));
            // The maximum is the divisor below, so it must be present and positive.
            if (!maximum || *maximum <= 0) return kSMCResultBadArgument;
            // Target 1500 with maximum 2000 gives 255 x 0.75 = 191.25, written as 191. Targets
            // above the maximum are clamped to 255.
            const long duty = std::clamp(std::lround(255.0 * target / *maximum), 0L, 255L);
            return writeNumber(fan->attribute("pwm"), duty) ? 0 : kSMCResultBadArgument;
        }
        return kSMCResultKeyNotFound;
    }

    std::uint8_t handle(const SMCKeyData& request, SMCKeyData& answer) const {
        const std::string key = smcFourCharacterText(request.key);
        // A write is dispatched before the command check, so writes never go through read.
        if (request.command == kSMCWriteBytes) return write(key, request);
        if (request.command != kSMCReadKeyInfo && request.command != kSMCReadBytes) return kSMCResultBadArgument;
        // Key information and byte reads both compute the reading. Only a byte read copies the
        // value into the answer.
        const auto reading = read(key);
        if (!reading) return kSMCResultKeyNotFound;
        const bool isByte = std::strcmp(reading->type, "ui8 ") == 0;
        answer.dataType = smcFourCharacterCode(reading->type);
        answer.dataSize = isByte ? 1 : 4;
        if (request.command == kSMCReadBytes) {
            if (isByte) {
                // The value is clamped, then truncated: 1.0 becomes 1.
                answer.bytes[0] = static_cast<std::uint8_t>(std::clamp(reading->value, 0.0, 255.0));
            } else {
                const float value = static_cast<float>(reading->value);
                std::memcpy(answer.bytes, &value, sizeof value);
            }
        }
        return 0;
    }

    // Fixed at construction, and a fan's position is its key digit.
    std::vector<Fan> fans_;
};

}  // namespace

std::unique_ptr<SmcBackend> HwmonSmcBackend::connect(const std::string& hwmonFolder) {
    return std::make_unique<Backend>(hwmonFolder);
}

SmcService HwmonSmcBackend::service(const std::string& hwmonFolder) {
    // The folder is captured by value, so the service can be stored with setSmcService and opened
    // later. Each open runs a fresh discovery.
    return [hwmonFolder]() -> std::unique_ptr<SmcBackend> { return connect(hwmonFolder); };
}

bool HwmonSmcBackend::hasControllableFans(const std::string& hwmonFolder) {
    // Runs discovery alone. A fan counted here may still lack fanN_max, and then it has no "Mx"
    // key.
    return !discoverFans(hwmonFolder).empty();
}

}  // namespace corvane
