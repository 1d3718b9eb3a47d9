#pragma once
#include <cstdint>

namespace kit {

// An sRGB colour with components in 0…1.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Color&) const = default;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    // The plain colours: exact component values, the same in light and dark appearance.
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color greenColor() { return {0, 1, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color cyanColor() { return {0, 1, 1, 1}; }
    static Color yellowColor() { return {1, 1, 0, 1}; }
    static Color magentaColor() { return {1, 0, 1, 1}; }
    static Color orangeColor() { return {1, 0.5, 0, 1}; }
    static Color purpleColor() { return {0.5, 0, 0.5, 1}; }
    static Color brownColor() { return {0.6, 0.4, 0.2, 1}; }
    static Color darkGrayColor() { return {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}; }
    static Color grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGrayColor() { return {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}; }
    // The system colours.
    static Color systemGray() { return {142 / 255.0, 142 / 255.0, 147 / 255.0, 1}; }
    static Color systemRed() { return {1, 59 / 255.0, 48 / 255.0, 1}; }
    static Color systemBlue() { return {0, 122 / 255.0, 1, 1}; }
    static Color systemYellow() { return {1, 204 / 255.0, 0, 1}; }
    Color withAlpha(double a) const { return {red, green, blue, a}; }
    uint8_t r8() const { return to8(red); }
    uint8_t g8() const { return to8(green); }
    uint8_t b8() const { return to8(blue); }
    uint8_t a8() const { return to8(alpha); }

private:
    static uint8_t to8(double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5); }
};

}  // namespace kit
