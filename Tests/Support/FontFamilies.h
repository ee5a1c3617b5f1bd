#pragma once
// The font families a fit test holds under: every family of the application's list that Debian
// ships (scripts/setup installs them; the application itself draws in the first one installed).
// A test renders its screens once per family, either as a test parameter (ScopedFontFamily in
// SetUp) or by running its checks in forEachFontFamily; failures name the family.
//
// CORVANE_TEST_FONT_FAMILY=<family> limits a run to that family. A family that is not installed
// is skipped with a message, or fails the test when CORVANE_REQUIRE_FONT_FAMILIES=1 (scripts/test
// sets it, after scripts/setup has installed them). Header only: the UI is linked by the screens'
// test programs, not by the support library. Main thread only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QString>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/Fonts.h"

namespace corvane::testing {

// The families of Fonts' list packaged by Debian, with their packages, in the list's order.
struct TestFontFamily {
    const char* name;
    const char* package;
};

inline const std::vector<TestFontFamily>& allTestFontFamilies() {
    static const std::vector<TestFontFamily> families{
        {"Inter", "fonts-inter"},
        {"Cantarell", "fonts-cantarell"},
        {"Noto Sans", "fonts-noto-core"},
        {"Open Sans", "fonts-open-sans"},
        {"Roboto", "fonts-roboto-unhinted"},
        {"Liberation Sans", "fonts-liberation"},
        {"DejaVu Sans", "fonts-dejavu-core"},
    };
    return families;
}

// The families a run covers: all of them, or the one CORVANE_TEST_FONT_FAMILY names.
inline std::vector<std::string> testFontFamilies() {
    const char* only = std::getenv("CORVANE_TEST_FONT_FAMILY");
    std::vector<std::string> names;
    for (const TestFontFamily& family : allTestFontFamilies()) {
        if (only == nullptr || *only == '\0' || QString::fromUtf8(only).compare(QString::fromLatin1(family.name), Qt::CaseInsensitive) == 0) {
            names.emplace_back(family.name);
        }
    }
    return names;
}

// A test name's part for a family ("Noto Sans" gives "NotoSans").
inline std::string fontFamilyTestName(const std::string& family) {
    std::string name;
    for (const char c : family) {
        if (c != ' ') name += c;
    }
    return name;
}

inline bool fontFamiliesRequired() {
    const char* required = std::getenv("CORVANE_REQUIRE_FONT_FAMILIES");
    return required != nullptr && std::string(required) == "1";
}

inline std::string fontFamilyPackage(const std::string& family) {
    for (const TestFontFamily& known : allTestFontFamilies()) {
        if (family == known.name) return known.package;
    }
    return "?";
}

// Draws what is built while this lives in `family`; the family before comes back after.
// installed() is false when the family is missing (nothing changed then).
class ScopedFontFamily {
public:
    explicit ScopedFontFamily(const std::string& family)
        : previous_(ui::Fonts::family()), installed_(ui::Fonts::chooseFamily(QString::fromStdString(family))) {}
    ~ScopedFontFamily() {
        if (installed_) ui::Fonts::chooseFamily(previous_);
    }
    ScopedFontFamily(const ScopedFontFamily&) = delete;
    ScopedFontFamily& operator=(const ScopedFontFamily&) = delete;

    bool installed() const { return installed_; }

private:
    QString previous_;
    bool installed_;
};

// The message for a family that is not installed; a failure when the run requires every family.
inline std::string missingFontFamily(const std::string& family) {
    const std::string message = "the font family " + family + " is not installed (package " + fontFamilyPackage(family) +
                                ", installed by scripts/setup)";
    if (fontFamiliesRequired()) ADD_FAILURE() << message;
    return message;
}

// Runs `body` once per family of the run, that family chosen, the failures traced with its name.
inline void forEachFontFamily(const std::function<void(const std::string& family)>& body) {
    for (const std::string& family : testFontFamilies()) {
        SCOPED_TRACE("font family " + family);
        const ScopedFontFamily chosen(family);
        if (!chosen.installed()) {
            std::cout << "[  SKIPPED ] " << missingFontFamily(family) << std::endl;
            continue;
        }
        body(family);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// A test run once per language ("it", "en") and font family: SetUp pins both (and skips, or
// fails as above, for a family that is not installed); TearDown goes back to Italian and the
// family before. Instantiate with languagesAndFontFamilies() and languageAndFontFamilyName.
class LanguageAndFontFamilyTest : public ::testing::TestWithParam<std::tuple<const char*, std::string>> {
protected:
    void SetUp() override {
        L10n::setPreferredLanguagesOverride({language()});
        family_.emplace(family());
        if (!family_->installed()) GTEST_SKIP() << missingFontFamily(family());
    }
    void TearDown() override {
        family_.reset();
        L10n::setPreferredLanguagesOverride({"it"});
    }
    const char* language() const { return std::get<0>(GetParam()); }
    const std::string& family() const { return std::get<1>(GetParam()); }

private:
    std::optional<ScopedFontFamily> family_;
};

inline auto languagesAndFontFamilies() {
    return ::testing::Combine(::testing::Values("it", "en"), ::testing::ValuesIn(testFontFamilies()));
}

inline std::string languageAndFontFamilyName(const ::testing::TestParamInfo<LanguageAndFontFamilyTest::ParamType>& info) {
    return std::string(std::get<0>(info.param)) + "_" + fontFamilyTestName(std::get<1>(info.param));
}

}  // namespace corvane::testing
