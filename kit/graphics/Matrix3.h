#pragma once
#include <array>
#include <cmath>
#include <optional>

#include "kit/graphics/Geometry.h"

namespace kit {

// A 3 × 3 projective transform of the plane, row-major: (X, Y, Z) = M · (x, y, 1), the point being
// (X / Z, Y / Z).
struct Matrix3 {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    static Matrix3 identity() { return {}; }
    static Matrix3 fromAffine(const AffineTransform& t) { return {{t.a, t.c, t.tx, t.b, t.d, t.ty, 0, 0, 1}}; }
    double operator()(int row, int col) const { return m[static_cast<size_t>(row * 3 + col)]; }

    // this ∘ o: apply o first, then this.
    Matrix3 operator*(const Matrix3& o) const {
        Matrix3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int k = 0; k < 3; ++k) s += (*this)(i, k) * o(k, j);
                r.m[static_cast<size_t>(i * 3 + j)] = s;
            }
        return r;
    }
    // The point (x, y) maps to; Z = 0 gives infinite coordinates.
    Point apply(Point p) const {
        double X = m[0] * p.x + m[1] * p.y + m[2];
        double Y = m[3] * p.x + m[4] * p.y + m[5];
        double Z = m[6] * p.x + m[7] * p.y + m[8];
        return {X / Z, Y / Z};
    }
    double determinant() const {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    }
    std::optional<Matrix3> inverted() const {
        double det = determinant();
        if (!std::isfinite(det) || std::fabs(det) < 1e-300) return std::nullopt;
        Matrix3 r;
        r.m = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
               (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
               (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
        return r;
    }
    // The transform that maps the four corners of `rect` (bottom-left, bottom-right, top-right,
    // top-left) onto the four given points; none when the points are degenerate.
    static std::optional<Matrix3> rectToQuad(const Rect& rect, Point bottomLeft, Point bottomRight, Point topRight,
                                             Point topLeft);
};

}  // namespace kit
