#pragma once
#include "kit/graphics/Color.h"

namespace velmora {

// The app's palette; each colour is made once, on first use, and never changes.
const kit::Color& paletteWhite();
const kit::Color& paletteWhiteDim();
const kit::Color& paletteAccent();
const kit::Color& paletteSage();

}  // namespace velmora
