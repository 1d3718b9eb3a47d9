#include "Velmora/App/Colors.h"

namespace velmora {

const kit::Color& paletteWhite() {
    static const kit::Color c = kit::Color::whiteColor();
    return c;
}

const kit::Color& paletteWhiteDim() {
    static const kit::Color c = kit::Color::white(1, 0.6);
    return c;
}

const kit::Color& paletteAccent() {
    static const kit::Color c = kit::Color::rgba(74 / 255.0, 248 / 255.0, 189 / 255.0, 1);
    return c;
}

const kit::Color& paletteSage() {
    static const kit::Color c = kit::Color::rgba(130 / 255.0, 169 / 255.0, 165 / 255.0, 1);
    return c;
}

}  // namespace velmora
