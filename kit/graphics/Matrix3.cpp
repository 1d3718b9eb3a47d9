/*
 * Builds the projective transform that takes a rectangle onto an arbitrary quadrilateral. It first
 * applies an affine map from the rect to the unit square, then the closed-form square-to-quad
 * homography, composed so that the rect's map runs first.
 */
#include "kit/graphics/Matrix3.h"

namespace kit {

std::optional<Matrix3> Matrix3::rectToQuad(const Rect& rect, Point p0, Point p1, Point p2, Point p3) {
    if (rect.width() <= 0 || rect.height() <= 0) return std::nullopt;
    // Unit square (0,0), (1,0), (1,1), (0,1) onto p0…p3 (the classic closed form).
    double dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dx3 = p0.x - p1.x + p2.x - p3.x;
    double dy1 = p1.y - p2.y, dy2 = p3.y - p2.y, dy3 = p0.y - p1.y + p2.y - p3.y;
    Matrix3 sq;
    // When dx3 and dy3 vanish, the quad is a parallelogram and the map stays affine, with g = h =
    // 0.
    if (std::fabs(dx3) < 1e-12 && std::fabs(dy3) < 1e-12) {
        sq.m = {p1.x - p0.x, p2.x - p1.x, p0.x, p1.y - p0.y, p2.y - p1.y, p0.y, 0, 0, 1};
    } else {
        double det = dx1 * dy2 - dx2 * dy1;
        if (std::fabs(det) < 1e-12) return std::nullopt;
        double g = (dx3 * dy2 - dx2 * dy3) / det;
        double h = (dx1 * dy3 - dx3 * dy1) / det;
        sq.m = {p1.x - p0.x + g * p1.x, p3.x - p0.x + h * p3.x, p0.x,
                p1.y - p0.y + g * p1.y, p3.y - p0.y + h * p3.y, p0.y, g, h, 1};
    }
    Matrix3 toUnit;
    toUnit.m = {1 / rect.width(), 0, -rect.minX() / rect.width(), 0, 1 / rect.height(), -rect.minY() / rect.height(), 0, 0, 1};
    Matrix3 result = sq * toUnit;
    // A result without an inverse is treated as degenerate and rejected.
    if (!result.inverted()) return std::nullopt;
    return result;
}

}  // namespace kit
