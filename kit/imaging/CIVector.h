#pragma once
#include "kit/graphics/Geometry.h"

namespace kit {

// A small vector of up to four values, used as a filter parameter.
struct CIVector {
    double x = 0, y = 0, z = 0, w = 0;
    int count = 2;

    CIVector() = default;
    CIVector(double x_, double y_) : x(x_), y(y_) {}
    static CIVector vectorWithX(double x, double y) { return CIVector(x, y); }
    static CIVector vectorWithCGPoint(Point p) { return CIVector(p.x, p.y); }
    Point CGPointValue() const { return {x, y}; }
    bool operator==(const CIVector&) const = default;
};

}  // namespace kit
