/*
 * Builds an OwnPlaces environment from the given values and lets OwnPlaces::caches resolve
 * Corvane's cache folder from it.
 */
#include "Corvane/Platform/UserCacheFolder.h"

namespace corvane {

std::string UserCacheFolder::path(const MacRoot& root, const std::optional<std::string>& xdgCacheHome,
                                  const std::string& hostHome) {
    OwnPlaces::Environment environment;
    environment.home = hostHome;
    // A relative or empty XDG_CACHE_HOME is left out, exactly as if it were unset.
    if (xdgCacheHome && xdgCacheHome->starts_with('/')) environment.cacheHome = *xdgCacheHome;
    return OwnPlaces::caches(root, environment).path();
}

OwnPlace UserCacheFolder::current() { return OwnPlaces::caches(MacRoot::current(), OwnPlaces::environment()); }

}  // namespace corvane
