#pragma once
#include <string>

#include "kit/imaging/CIImage.h"
#include "kit/vision/LumaPlane.h"

namespace kit {

// The luminance of an image's extent reduced by `factor` (rows top-down), as registration uses it.
// Images made directly of a camera buffer or a texture (possibly through identity transforms) are
// read in place: the luma plane of a 4:2:0 buffer, the colour of a BGRA, RGBA or float texture.
// Any other recipe is rendered first, on the compute device. Returns false with a reason when the
// image cannot be read (empty or unbounded extent, no compute device).
bool reducedLuma(const CIImage& image, int factor, LumaPlane& out, std::string* error = nullptr);

}  // namespace kit
