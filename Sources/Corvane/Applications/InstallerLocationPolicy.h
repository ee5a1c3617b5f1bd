#pragma once
// Where installer-looking files must never be offered: inside the data of an Android virtual
// device (a "*.avd" folder, or ".android/avd"), whose disk images are live device state.
// Pure; callable from any thread.

#include <string>

namespace corvane {

struct InstallerLocationPolicy {
    // True when the folders above either path (its own name excluded) contain a component ending
    // in ".avd" or the pair ".android", "avd" (case-insensitive). Relative paths are skipped.
    static bool isMutableVirtualDeviceData(const std::string& url, const std::string& resolvedURL);
};

}  // namespace corvane
