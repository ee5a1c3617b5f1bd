/*
 * Keeps the process-wide SmcService behind one mutex, both created on first use. exchange swaps
 * under the lock and returns the old service. openSmcService copies the service under the lock and
 * calls it outside, so a slow open does not block setSmcService.
 */
#include "TemperatureSensors/SmcBackend.h"

#include <mutex>

namespace corvane {

namespace {

std::mutex& serviceMutex() {
    static std::mutex mutex;
    return mutex;
}

SmcService& currentService() {
    static SmcService service;
    return service;
}

SmcService exchange(SmcService service) {
    std::lock_guard lock(serviceMutex());
    std::swap(currentService(), service);
    return service;
}

}  // namespace

void setSmcService(SmcService service) { exchange(std::move(service)); }

std::unique_ptr<SmcBackend> openSmcService() {
    SmcService service;
    {
        std::lock_guard lock(serviceMutex());
        service = currentService();
    }
    return service ? service() : nullptr;
}

ScopedSmcService::ScopedSmcService(SmcService service) : previous_(exchange(std::move(service))) {}

// Puts back the service that was current at construction, replacing whatever was set in between.
ScopedSmcService::~ScopedSmcService() { exchange(std::move(previous_)); }

}  // namespace corvane
