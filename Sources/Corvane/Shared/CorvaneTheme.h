/*
 * Holds the palette as compile-time RGBColor constants grouped under CorvaneTheme, so they can be
 * read without any instance or runtime setup.
 */
#pragma once
// The application's one dark palette, as plain sRGB values (the UI turns them into QColors).

namespace corvane {

// Every component used here lies between 0 and 1, and alpha defaults to fully opaque.
struct RGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Returns a copy with only alpha replaced: ink.withAlpha(0.5) keeps 0.02, 0.047 and 0.057 and
    // sets alpha to 0.5. Being constexpr, it can build further constants at compile time.
    constexpr RGBColor withAlpha(double a) const { return {red, green, blue, a}; }
    constexpr bool operator==(const RGBColor&) const = default;
};

// Every entry gives three components, so all of them keep the default alpha of 1.
struct CorvaneTheme {
    static constexpr RGBColor ink{0.02, 0.047, 0.057};
    static constexpr RGBColor deep{0.031, 0.078, 0.09};
    static constexpr RGBColor surface{0.052, 0.116, 0.132};
    static constexpr RGBColor raised{0.078, 0.162, 0.181};
    static constexpr RGBColor text{0.933, 0.957, 0.945};
    static constexpr RGBColor muted{0.515, 0.608, 0.616};
    static constexpr RGBColor ice{0.388, 0.843, 0.902};
    static constexpr RGBColor mint{0.667, 0.875, 0.847};
    static constexpr RGBColor amber{0.957, 0.659, 0.353};
    static constexpr RGBColor coral{1.0, 0.42, 0.388};
    static constexpr RGBColor violet{0.71, 0.541, 0.796};
    static constexpr RGBColor danger{1.0, 0.353, 0.388};
};

}  // namespace corvane
