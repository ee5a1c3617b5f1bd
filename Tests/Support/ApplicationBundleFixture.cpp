#include "Support/ApplicationBundleFixture.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::testing {

namespace {

void writeBytes(const std::string& path, const std::string& bytes, int mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << bytes;
    out.close();
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

}  // namespace

PlistValue::Dictionary infoDictionary(const ApplicationBundleSpec& spec) {
    PlistValue::Dictionary info{{"CFBundlePackageType", spec.packageType}, {"CFBundleExecutable", spec.executable},
                                {"CFBundleShortVersionString", "1.0"}};
    if (spec.bundleIdentifier) info["CFBundleIdentifier"] = *spec.bundleIdentifier;
    if (spec.name) info["CFBundleName"] = *spec.name;
    if (spec.developmentRegion) info["CFBundleDevelopmentRegion"] = *spec.developmentRegion;
    for (const auto& [key, value] : spec.extraInfo) info[key] = value;
    return info;
}

void writePlist(const std::string& path, const PlistValue::Dictionary& dictionary, bool binary) {
    const PlistValue value(dictionary);
    writeBytes(path, binary ? PropertyList::toBinary(value) : PropertyList::toXML(value));
}

PlistValue sealedFile(bool optional) {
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
        if (const auto* attributes = value.dictionary(); attributes && attributes->count("hash2")) {
            files[key] = PlistValue::Dictionary{{"hash", PlistValue::Data{std::string(20, '\x22')}}};
        }
    }
    writePlist(sealFolder + "/_CodeSignature/CodeResources",
               PlistValue::Dictionary{{"files", files}, {"files2", entries}, {"rules", PlistValue::Dictionary{}},
                                      {"rules2", PlistValue::Dictionary{}}},
               binary);
}

std::string makeApplicationBundle(const std::string& path, const ApplicationBundleSpec& spec) {
    writePlist(path + "/Contents/Info.plist", infoDictionary(spec), spec.binaryInfoPlist);
    if (!spec.executable.empty() && spec.executable.find('/') == std::string::npos && spec.executable != "." &&
        spec.executable != "..") {
        writeBytes(path + "/Contents/MacOS/" + spec.executable, std::string("\xcf\xfa\xed\xfe", 4) + "fixture",
                   spec.executableMode);
    }
    PlistValue::Dictionary entries;
    for (const auto& language : spec.languages) {
        const std::string relative = "Resources/" + language + ".lproj/Localizable.strings";
        writeBytes(path + "/Contents/" + relative, "\"Hello\" = \"" + language + "\";\n");
        entries[relative] = sealedFile(spec.optionalLanguages.count(language) != 0);
    }
    std::filesystem::create_directories(path + "/Contents/Resources");
    if (spec.sealed) {
        writeBytes(path + "/Contents/Resources/AppIcon.icns", "icns");
        entries["Resources/AppIcon.icns"] = sealedFile(false);
        writeSeal(path + "/Contents", entries, spec.binarySeal);
    }
    return path;
}

}  // namespace corvane::testing
