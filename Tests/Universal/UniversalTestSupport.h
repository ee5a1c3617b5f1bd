#pragma once
// Shared by the universal-binary tests: the Mach-O files built at build time (scripts/demo_mac/
// make-macho), the LLVM tools that cross-check them, and application bundles assembled from them.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "Corvane/Shared/PropertyList.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/FatBinaryBuilder.h"
#include "Support/TempDir.h"

namespace corvane::testing {

// The folder of built Mach-O fixtures, or nullopt when the build had no LLVM tools.
inline std::optional<std::string> machOFixtureFolder() {
#ifdef CORVANE_MACHO_FIXTURES
    struct stat st {};
    if (::stat(CORVANE_MACHO_FIXTURES "/built.stamp", &st) == 0) return std::string(CORVANE_MACHO_FIXTURES);
#endif
    return std::nullopt;
}

inline std::string llvmLipo() {
#ifdef CORVANE_LLVM_LIPO
    return CORVANE_LLVM_LIPO;
#else
    return {};
#endif
}

inline std::string llvmObjdump() {
#ifdef CORVANE_LLVM_OBJDUMP
    return CORVANE_LLVM_OBJDUMP;
#else
    return {};
#endif
}

// The bytes of a built fixture ("fat-arm64-x86_64", "thin-arm64" …); the test skips without them.
#define CORVANE_REQUIRE_MACHO_FIXTURES()                                                              \
    do {                                                                                              \
        if (!::corvane::testing::machOFixtureFolder()) GTEST_SKIP() << "no Mach-O fixtures (LLVM tools missing)"; \
    } while (false)

inline std::string machOFixture(const std::string& name) { return readFile(*machOFixtureFolder() + "/" + name); }

// An application bundle: Info.plist naming `executable`, that executable with `bytes`, and a
// resource seal over one icon unless `sealed` is false.
inline std::string makeUniversalApp(const std::string& path, const std::string& executableBytes,
                                    const ApplicationBundleLayout& layout = {}) {
    makeApplicationBundle(path, layout);
    writeBinaryFile(path + "/Contents/MacOS/" + layout.executable, executableBytes, layout.executableMode);
    return path;
}

// <sealFolder>/_CodeSignature/CodeResources sealing `resources` (relative path → optional) under
// both "files" and "files2", as the platform writes them.
inline void writeResourceSeal(const std::string& sealFolder, const std::map<std::string, bool>& resources) {
    PlistValue::Dictionary files;
    PlistValue::Dictionary files2;
    for (const auto& [path, optional] : resources) {
        PlistValue::Dictionary legacy{{"hash", PlistValue::Data{std::string(20, '\x22')}}};
        if (optional) legacy["optional"] = true;
        files[path] = legacy;
        files2[path] = sealedFile(optional);
    }
    writePlist(sealFolder + "/_CodeSignature/CodeResources", {{"files", files}, {"files2", files2}});
}

}  // namespace corvane::testing
