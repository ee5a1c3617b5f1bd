#pragma once
// The application's own bundle, laid out as on a Mac: Corvane.app/Contents/{MacOS,Resources,
// Info.plist}. Located from the running executable (/proc/self/exe lives in Contents/MacOS);
// tests and tools may point it elsewhere. The resource bundle "Corvane_Corvane.bundle" falls back
// to the source tree's copy when the executable is not inside a bundle (test programs).
// The Info.plist is read once per path (through PropertyList::readFile) and kept; a test sets a
// fixture dictionary with setInfoDictionaryOverride or points the contents elsewhere.
// Thread-safe.

#include <optional>
#include <string>

#include "Corvane/Shared/PropertyList.h"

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
    // ".../Contents/Library/LaunchDaemons" (the helper's launchd property list), or nullopt.
    static std::optional<std::string> launchDaemonsPath();

    // The Contents folder of a bundle holding `executable` in its Contents/MacOS folder, or
    // nullopt. Pure text: the caller passes a resolved path (as /proc/self/exe gives it).
    static std::optional<std::string> contentsPathForExecutable(const std::string& executable);

    // The Info.plist's top-level dictionary, or nullopt when there is no bundle, no readable
    // property list, or its top level is no dictionary.
    static std::optional<PlistValue> infoDictionary();
    // The value under `key`, of any type, or nullopt when the key (or the dictionary) is absent.
    static std::optional<PlistValue> infoValue(const std::string& key);
    // The value under `key` when it is a string; nullopt for any other type or when absent.
    static std::optional<std::string> infoString(const std::string& key);
    // Corvane's own bundle identifier: the Info.plist's, or "io.corvane.app" when it cannot be
    // read (test programs). Its caches and settings carry it as their name.
    static std::string bundleIdentifier();

    // Overrides for tests (empty string clears).
    static void setContentsPathOverride(const std::string& contents);
    static void setResourceBundlePathOverride(const std::string& resources);
    // A fixture Info.plist dictionary used instead of the file (nullopt clears).
    static void setInfoDictionaryOverride(std::optional<PlistValue> dictionary);
    // Forgets the Info.plists read so far (a test that rewrites one in place).
    static void clearInfoCache();
};

}  // namespace corvane
