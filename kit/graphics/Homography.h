#pragma once
#include <algorithm>
#include <array>
#include <cmath>

#include "kit/graphics/SimdTypes.h"

namespace kit {

// A planar homography in double precision, row-major: (X, Y, Z) = H * (x, y, 1), point (X/Z, Y/Z).
struct Homography {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    double& operator()(int r, int c) { return m[r * 3 + c]; }
    double operator()(int r, int c) const { return m[r * 3 + c]; }

    static Homography identity() { return {}; }
    static Homography translation(double tx, double ty);
    static Homography scaling(double sx, double sy);

    Homography operator*(const Homography& o) const;
    // The inverse; the identity when the matrix is singular.
    Homography inverse() const;
    // Scaled so that element (2, 2) is 1 (left alone when it is 0).
    Homography normalized() const;
    void apply(double x, double y, double& outX, double& outY) const;

    // Conversion to and from the column layout of simd_float3x3.
    simd_float3x3 toSimd() const;
    static Homography fromSimd(const simd_float3x3& h);

    // The same mapping expressed in top-down image coordinates (origin top-left, y down) of an image
    // `height` pixels high, from bottom-up coordinates (origin bottom-left, y up), or back: the flip
    // is its own inverse, so one function serves both directions.
    Homography flippedVertically(double height) const;
};

// Largest distance between the images of the four corners of a width × height rectangle (origin 0)
// under `a` and under `b`; and the mean of the four distances.
double maxCornerDistance(const Homography& a, const Homography& b, double width, double height,
                         double* mean = nullptr);


inline Homography Homography::translation(double tx, double ty) {
    Homography h;
    h(0, 2) = tx;
    h(1, 2) = ty;
    return h;
}

inline Homography Homography::scaling(double sx, double sy) {
    Homography h;
    h(0, 0) = sx;
    h(1, 1) = sy;
    return h;
}

inline Homography Homography::operator*(const Homography& o) const {
    Homography r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += (*this)(i, k) * o(k, j);
            r(i, j) = s;
        }
    return r;
}

inline Homography Homography::inverse() const {
    const auto& a = m;
    double c00 = a[4] * a[8] - a[5] * a[7];
    double c01 = a[5] * a[6] - a[3] * a[8];
    double c02 = a[3] * a[7] - a[4] * a[6];
    double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    if (det == 0 || !std::isfinite(det)) return identity();
    Homography r;
    r.m = {c00, a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
           c01, a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
           c02, a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    for (double& v : r.m) v /= det;
    return r.normalized();
}

inline Homography Homography::normalized() const {
    Homography r = *this;
    double s = m[8];
    if (s != 0)
        for (double& v : r.m) v /= s;
    return r;
}

inline void Homography::apply(double x, double y, double& outX, double& outY) const {
    double X = m[0] * x + m[1] * y + m[2];
    double Y = m[3] * x + m[4] * y + m[5];
    double Z = m[6] * x + m[7] * y + m[8];
    outX = X / Z;
    outY = Y / Z;
}

inline simd_float3x3 Homography::toSimd() const {
    simd_float3x3 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r(row, col) = static_cast<float>((*this)(row, col));
    return r;
}

inline Homography Homography::fromSimd(const simd_float3x3& h) {
    Homography r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r(row, col) = h(row, col);
    return r;
}

inline Homography Homography::flippedVertically(double height) const {
    Homography f;
    f(1, 1) = -1;
    f(1, 2) = height;
    return (f * *this * f).normalized();
}

inline double maxCornerDistance(const Homography& a, const Homography& b, double width, double height, double* mean) {
    const double xs[4] = {0, width, 0, width};
    const double ys[4] = {0, 0, height, height};
    double worst = 0, sum = 0;
    for (int i = 0; i < 4; ++i) {
        double ax, ay, bx, by;
        a.apply(xs[i], ys[i], ax, ay);
        b.apply(xs[i], ys[i], bx, by);
        double d = std::hypot(ax - bx, ay - by);
        if (!std::isfinite(d)) d = 1e30;
        worst = std::max(worst, d);
        sum += d;
    }
    if (mean) *mean = sum / 4;
    return worst;
}

}  // namespace kit
