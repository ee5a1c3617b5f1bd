#pragma once
// Which directories the system presents as one document (a package), by extension: the
// stand-in for the system's package type table, and its one list. The cloud scan reads it here;
// the uniform types of the application (Platform/UniformType) take their package folders from
// it. Application, plug-in and extension bundles, media libraries, projects, installer packages
// and document packages (Pages, Numbers, Keynote, RTFD …); not frameworks, which the system
// shows as ordinary folders. Pure text; thread-safe.

#include <array>
#include <string_view>

namespace corvane::CloudPackageExtensions {

// Lower-case, sorted (binary search), without the dot.
inline constexpr std::array<std::string_view, 38> kPackageExtensions{
    "aplibrary",   "app",          "appex",        "band",          "bundle",      "component",
    "docset",      "download",     "fcpbundle",    "imovielibrary", "kext",        "key",
    "logicx",      "mdimporter",   "migratedphotolibrary",         "mpkg",        "musiclibrary",
    "numbers",     "pages",        "photolibrary", "photoslibrary", "pkg",        "playground",
    "plugin",      "prefpane",     "qlgenerator",  "rtfd",          "saver",       "scptd",
    "sparsebundle", "theater",     "tvlibrary",    "vst",           "vst3",        "xcarchive",
    "xcodeproj",   "xcworkspace",  "xpc",
};

// True when the lower-case extension (without the dot) is a package extension.
bool isPackageExtension(std::string_view lowercaseExtension) noexcept;

// True when the name's extension (after the last ".", not a leading one) names a package type,
// compared without regard to ASCII case: "Report.PAGES" yes, ".pages" and "pages" no.
bool isPackageName(std::string_view name) noexcept;

}  // namespace corvane::CloudPackageExtensions
