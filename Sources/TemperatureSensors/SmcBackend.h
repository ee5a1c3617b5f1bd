#pragma once
// The System Management Controller as the fan functions reach it: one open user client that
// answers structure calls. On a Mac that is the "AppleSMC" I/O Kit service; here it is one of
// two stand-ins behind this interface:
//   - SmcKeyStore: a JSON file of keys, types and bytes (tests, the demo Mac);
//   - HwmonSmcBackend: the Linux hwmon fans (pwmN, pwmN_enable, fanN_*) spoken as SMC keys.
// The process-wide service is chosen once at start-up (setSmcService); opening it when none is
// set yields no connection, so every fan preset is refused, as on a machine without fan keys.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

// One open connection to the controller. Used by one thread at a time.
class SmcBackend {
public:
    virtual ~SmcBackend() = default;
    // IOConnectCallStructMethod: `selector`, `input` of `inputSize` bytes; fills `output` and sets
    // `outputSize` to the bytes written (at most its incoming value). False when the call itself
    // fails (not when the controller answers with a non-zero result).
    virtual bool callStructMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                                  std::size_t* outputSize) = 0;
};

// Opens a connection, or returns nullptr when the controller cannot be reached.
using SmcService = std::function<std::unique_ptr<SmcBackend>()>;

// Sets (or, with an empty function, removes) the process-wide controller. Thread-safe.
void setSmcService(SmcService service);
// A new connection through the current service; nullptr when there is none.
std::unique_ptr<SmcBackend> openSmcService();

// Installs a service for the lifetime of a scope and restores the previous one (tests).
class ScopedSmcService {
public:
    explicit ScopedSmcService(SmcService service);
    ~ScopedSmcService();
    ScopedSmcService(const ScopedSmcService&) = delete;
    ScopedSmcService& operator=(const ScopedSmcService&) = delete;

private:
    SmcService previous_;
};

}  // namespace corvane
