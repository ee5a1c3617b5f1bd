#pragma once
// The application's own bundle, laid out as on a Mac: Corvane.app/Contents/{MacOS,Resources,
// Info.plist}. Located from the running executable (/proc/self/exe lives in Contents/MacOS);
// tests and tools may point it elsewhere. The resource bundle "Corvane_Corvane.bundle" falls back
// to the source tree's copy when the executable is not inside a bundle (test programs).
// Thread-safe.

#include <optional>
#include <string>

namespace corvane {

class AppBundle {
public:
    // ".../Corvane.app/Contents", or nullopt when the running program is not inside a bundle.
    static std::optional<std::string> contentsPath();
    // ".../Contents/MacOS" (or the running executable's folder when not in a bundle).
    static std::string executablesPath();
    // The folder holding it.lproj, en.lproj, LocalizationPatterns.json, images and sounds.
    static std::string resourceBundlePath();
    // ".../Contents/Info.plist", or nullopt.
    static std::optional<std::string> infoPlistPath();

    // Overrides for tests (empty string clears).
    static void setContentsPathOverride(const std::string& contents);
    static void setResourceBundlePathOverride(const std::string& resources);
};

}  // namespace corvane
