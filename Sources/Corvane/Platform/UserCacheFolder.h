#pragma once
// Corvane's own cache folder (brand images scaled to their drawn size, kept between launches).
// Inside a Mac root it is where a Mac keeps an application's caches, the Mac home's
// Library/Caches/io.corvane.app; on a Linux host it follows the XDG base directories:
// $XDG_CACHE_HOME/io.corvane.app, or $HOME/.cache/io.corvane.app when that variable is unset,
// empty or not an absolute path (as the XDG base-directory rules say to ignore it). The folder
// keeps the bundle identifier as its name, so the cleanup never offers it. It is one of
// Corvane's own folders (OwnFiles.h): reached with no link, kept only where nobody else can
// change it. Pure; any thread.

#include <optional>
#include <string>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/OwnFiles.h"

namespace corvane {

struct UserCacheFolder {
    static constexpr const char* kName = "io.corvane.app";

    // `xdgCacheHome`: the value of XDG_CACHE_HOME (none when unset); `hostHome`: the running
    // user's home on the host ($HOME).
    static std::string path(const MacRoot& root, const std::optional<std::string>& xdgCacheHome,
                            const std::string& hostHome);
    // The folder of the current Mac root, from this process's environment.
    static OwnPlace current();
};

}  // namespace corvane
