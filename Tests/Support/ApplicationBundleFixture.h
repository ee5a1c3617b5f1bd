#pragma once
// Application bundles laid out as on a Mac, for tests: Contents/Info.plist (XML or binary),
// Contents/MacOS/<executable>, Contents/Resources/<language>.lproj folders and a resource seal
// Contents/_CodeSignature/CodeResources whose "files2" lists every resource file.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Shared/PropertyList.h"

namespace corvane::testing {

struct ApplicationBundleLayout {
    std::string executable = "App";
    std::optional<std::string> bundleIdentifier = "com.example.app";
    std::optional<std::string> name;               // CFBundleName
    std::optional<std::string> developmentRegion;  // CFBundleDevelopmentRegion
    std::string packageType = "APPL";
    bool binaryInfoPlist = false;
    PlistValue::Dictionary extraInfo;  // merged over the keys above
    int executableMode = 0755;
    // Localisation folders in Contents/Resources, each holding "Localizable.strings".
    std::vector<std::string> languages;
    // Languages whose files are sealed as optional.
    std::set<std::string> optionalLanguages;
    bool sealed = true;
    bool binarySeal = false;
};

// Creates the bundle at `path` (parents included) and returns `path`.
std::string makeApplicationBundle(const std::string& path, const ApplicationBundleLayout& layout = {});

// The Info.plist dictionary a layout produces.
PlistValue::Dictionary infoDictionary(const ApplicationBundleLayout& layout);

// Writes `<sealFolder>/_CodeSignature/CodeResources` with "files2" = `entries` (relative paths
// → attribute dictionaries), XML or binary.
void writeSeal(const std::string& sealFolder, const PlistValue::Dictionary& entries, bool binary = false);

// A "files2" attribute dictionary for a plain resource (optional or not).
PlistValue sealedFile(bool optional);
// A "files2" attribute dictionary for nested code (has "cdhash" and "requirement").
PlistValue sealedCode();

// Writes a property list file (parents included).
void writePlist(const std::string& path, const PlistValue::Dictionary& dictionary, bool binary = false);

}  // namespace corvane::testing
