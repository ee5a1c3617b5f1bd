/*
 * Decides whether either spelling of a path lies inside Android virtual device data. It looks only
 * at the lowercased names of the folders above the item.
 */
#include "Corvane/Applications/InstallerLocationPolicy.h"

#include <algorithm>
#include <cctype>

#include "Corvane/Applications/ApplicationPaths.h"

namespace corvane {

bool InstallerLocationPolicy::isMutableVirtualDeviceData(const std::string& url, const std::string& resolvedURL) {
    for (const std::string* candidate : {&url, &resolvedURL}) {
        if (!ApplicationPaths::isFileURL(*candidate)) continue;
        auto parts = ApplicationPaths::components(ApplicationPaths::standardized(*candidate));
        // The item's own name is dropped, so a folder named "x.avd" is matched only when it is one
        // of the containing folders. For example, "/h/.android/avd/p.ini" matches on the
        // ".android", "avd" pair.
        if (!parts.empty()) parts.pop_back();
        for (auto& part : parts) {
            std::transform(part.begin(), part.end(), part.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].ends_with(".avd")) return true;
            if (parts[i] == ".android" && i + 1 < parts.size() && parts[i + 1] == "avd") return true;
        }
    }
    return false;
}

}  // namespace corvane
