#include "Corvane/UI/Kit/FontConfigurationWarmUp.h"

#include <system_error>

#include <fontconfig/fontconfig.h>

namespace corvane::ui {

// FcInit loads the current configuration once per process; the call Qt makes later returns at
// once. Without a thread (none could be started), Qt loads it when it first needs it.
FontConfigurationWarmUp::FontConfigurationWarmUp() {
    try {
        thread_ = std::thread([] { (void)FcInit(); });
    } catch (const std::system_error&) {
    }
}

FontConfigurationWarmUp::~FontConfigurationWarmUp() { wait(); }

void FontConfigurationWarmUp::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace corvane::ui
