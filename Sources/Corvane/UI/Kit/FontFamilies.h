#pragma once
// The sans-serif families the application's text is set in, in order of preference, each with
// the factor its sizes are multiplied by (faces drawn wider than the platform's font are set a
// little smaller). Header only and free of dependencies: the start-up benchmark's bare Qt program
// picks its family from the same list without linking any of the application's code.

#include <array>

namespace corvane::ui {

struct FontFamily {
    const char* name;
    double sizeFactor;
};

inline constexpr std::array<FontFamily, 11> kPreferredFontFamilies{{
    {"SF Pro Text", 1.0},
    {"SF Pro", 1.0},
    {"Inter", 0.98},
    {"Helvetica Neue", 1.0},
    {"Cantarell", 0.97},
    {"Noto Sans", 0.96},
    {"Open Sans", 0.96},
    {"Roboto", 1.0},
    {"Ubuntu", 1.0},
    {"Liberation Sans", 1.0},
    {"DejaVu Sans", 0.92},
}};

}  // namespace corvane::ui
