#pragma once
#include <string>

namespace kit {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// A font: the system face (proportional) or its monospaced design, at a size in points.
struct Font {
    double pointSize = 17;
    FontWeight weight = FontWeight::regular;
    bool monospaced = false;
    bool italic = false;

    static Font systemFont(double size, FontWeight weight = FontWeight::regular) { return {size, weight, false, false}; }
    static Font boldSystemFont(double size) { return {size, FontWeight::bold, false, false}; }
    static Font italicSystemFont(double size) { return {size, FontWeight::regular, false, true}; }
    static Font monospacedSystemFont(double size, FontWeight weight) { return {size, weight, true, false}; }
    Font withSize(double size) const { return {size, weight, monospaced, italic}; }

    // Vertical metrics in points.
    double ascender() const;
    double descender() const;  // negative, as the platform reports it
    double lineHeight() const;

    bool operator==(const Font&) const = default;
};

}  // namespace kit
