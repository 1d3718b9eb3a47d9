// The tests' oracle for the compute-device renderer: a plain C++ evaluation of a recipe. It lives
// with the tests, not in kit, so the app does not carry it.
#pragma once

#include <vector>

#include "kit/graphics/Geometry.h"
#include "kit/imaging/CIImage.h"

namespace kit {

// A plain C++ renderer that evaluates a recipe point by point, step by step, in double precision:
// the reference that the device renderer is checked against. Output: bounds' width × height
// pixels, top row first, four floats (premultiplied RGBA) each, with the same sampling rules.
std::vector<float> referenceRender(const CIImage& image, const Rect& bounds, bool highQualityDownsample = false);

// The value of `image` at point p, sampled bilinearly (no supersampling).
void referenceSample(const CIImage& image, Point p, float rgba[4]);

}  // namespace kit
