/*
 * Builds a fake application bundle on disk from an ApplicationBundleLayout. makeApplicationBundle
 * writes Info.plist from infoDictionary, then a placeholder executable, then one strings file per
 * language, collecting each resource's seal entry as it goes. When the layout is sealed, it adds
 * an icon and hands every collected entry to writeSeal, so the seal is written last. writePlist
 * serialises a dictionary through PropertyList to XML or binary; writeSeal derives "files" from
 * "files2".
 */
#include "Support/ApplicationBundleFixture.h"

#include "Support/FatBinaryBuilder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::testing {

namespace {

void writeBytes(const std::string& path, const std::string& bytes, int mode = 0644) {
    writeBinaryFile(path, bytes, mode);
}

}  // namespace

PlistValue::Dictionary infoDictionary(const ApplicationBundleLayout& layout) {
    PlistValue::Dictionary info{{"CFBundlePackageType", layout.packageType}, {"CFBundleExecutable", layout.executable},
                                {"CFBundleShortVersionString", "1.0"}};
    // Optional keys are written only when set. extraInfo is applied last and overrides them, but
    // the file name used below still comes from layout.executable.
    if (layout.bundleIdentifier) info["CFBundleIdentifier"] = *layout.bundleIdentifier;
    if (layout.name) info["CFBundleName"] = *layout.name;
    if (layout.developmentRegion) info["CFBundleDevelopmentRegion"] = *layout.developmentRegion;
    for (const auto& [key, value] : layout.extraInfo) info[key] = value;
    return info;
}

void writePlist(const std::string& path, const PlistValue::Dictionary& dictionary, bool binary) {
    const PlistValue value(dictionary);
    writeBytes(path, binary ? PropertyList::toBinary(value) : PropertyList::toXML(value));
}

PlistValue sealedFile(bool optional) {
    // Every plain resource gets the same fixed 32-byte hash2, so no seal entry depends on a file's
    // real contents.
    PlistValue::Dictionary attributes{{"hash2", PlistValue::Data{std::string(32, '\x5a')}}};
    if (optional) attributes["optional"] = true;
    return attributes;
}

PlistValue sealedCode() {
    return PlistValue::Dictionary{{"cdhash", PlistValue::Data{std::string(20, '\x11')}},
                                  {"requirement", "cdhash H\"1111111111111111111111111111111111111111\""}};
}

void writeSeal(const std::string& sealFolder, const PlistValue::Dictionary& entries, bool binary) {
    PlistValue::Dictionary files;
    for (const auto& [key, value] : entries) {
        // Only entries carrying "hash2" (from sealedFile) get a "files" entry. An entry from
        // sealedCode, with a cdhash and a requirement, appears only in "files2". For example, {a:
        // sealedFile, b: sealedCode} gives files = {a}.
        if (const auto* attributes = value.dictionary(); attributes && attributes->count("hash2")) {
            files[key] = PlistValue::Dictionary{{"hash", PlistValue::Data{std::string(20, '\x22')}}};
        }
    }
    writePlist(sealFolder + "/_CodeSignature/CodeResources",
               PlistValue::Dictionary{{"files", files}, {"files2", entries}, {"rules", PlistValue::Dictionary{}},
                                      {"rules2", PlistValue::Dictionary{}}},
               binary);
}

std::string makeApplicationBundle(const std::string& path, const ApplicationBundleLayout& layout) {
    writePlist(path + "/Contents/Info.plist", infoDictionary(layout), layout.binaryInfoPlist);
    // The executable is written only when its name is a single plain path component. An empty
    // name, ".", ".." or a name containing "/" leaves Contents/MacOS without a file, while
    // Info.plist still names it.
    if (!layout.executable.empty() && layout.executable.find('/') == std::string::npos && layout.executable != "." &&
        layout.executable != "..") {
        writeBytes(path + "/Contents/MacOS/" + layout.executable, std::string("\xcf\xfa\xed\xfe", 4) + "fixture",
                   layout.executableMode);
    }
    PlistValue::Dictionary entries;
    for (const auto& language : layout.languages) {
        const std::string relative = "Resources/" + language + ".lproj/Localizable.strings";
        writeBytes(path + "/Contents/" + relative, "\"Hello\" = \"" + language + "\";\n");
        // A language is sealed as optional only if it is listed in optionalLanguages. A name in
        // that set that is missing from languages has no effect.
        entries[relative] = sealedFile(layout.optionalLanguages.count(language) != 0);
    }
    // Contents/Resources exists even when there are no languages and the bundle is unsealed.
    std::filesystem::create_directories(path + "/Contents/Resources");
    // The icon is added only when sealing. The seal follows the language loop, so "files2" lists
    // every strings file plus the icon. An unsealed bundle has no _CodeSignature folder.
    if (layout.sealed) {
        writeBytes(path + "/Contents/Resources/AppIcon.icns", "icns");
        entries["Resources/AppIcon.icns"] = sealedFile(false);
        writeSeal(path + "/Contents", entries, layout.binarySeal);
    }
    return path;
}

}  // namespace corvane::testing
