#include "Corvane/Platform/UserCacheFolder.h"

#include <cstdlib>

namespace corvane {

std::string UserCacheFolder::path(const MacRoot& root, const std::optional<std::string>& xdgCacheHome,
                              const std::string& hostHome) {
    if (!root.isHost()) return root.homePath(std::string("Library/Caches/") + kName);
    std::string base = xdgCacheHome && xdgCacheHome->starts_with('/') ? *xdgCacheHome : hostHome + "/.cache";
    while (base.size() > 1 && base.ends_with('/')) base.pop_back();
    if (base == "/") base.clear();
    return base + "/" + kName;
}

std::string UserCacheFolder::current() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    return path(MacRoot::current(), xdg ? std::optional<std::string>(xdg) : std::nullopt, currentUserHome());
}

}  // namespace corvane
