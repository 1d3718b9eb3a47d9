/*
 * Turns animation progress into values. TimingFunction::apply maps an elapsed fraction to eased
 * progress using cubic Bézier easing or a damped spring. interpolate blends two AnimatableValues
 * of the same alternative, and BasicAnimation::valueAt joins the two, taking any missing from or
 * to value from the start and model values.
 */
#include "kit/ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace kit {
namespace {

// x or y of a cubic Bézier with end points 0 and 1 and control values p1, p2.
double bezier(double s, double p1, double p2) {
    // Cubic Bernstein form with the first term dropped, because the start point is 0.
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double cubicEase(double t, double x1, double y1, double x2, double y2) {
    // Solve x(s) = t by bisection (monotonic for the standard curves), then return y(s).
    double lo = 0, hi = 1, s = t;
    // Forty halvings bring s within 2^-40 of the solution.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bezier(s, x1, x2) < t) lo = s;
        else hi = s;
    }
    return bezier(s, y1, y2);
}

double springCurve(double t, double damping, double velocity) {
    // A damped oscillator from 0 to 1 whose envelope has decayed to 0.1 % at t = 1.
    const double decay = 6.9;
    if (damping >= 1) {
        double w = 9.2;
        // Critically damped form. With velocity 0, at t = 0.5 it gives 1 - 5.6·e^-4.6 ≈ 0.94.
        return 1 - (1 + (w - velocity) * t) * std::exp(-w * t);
    }
    // Damping below 0.05 is clamped so that w0 stays finite. Example: damping 0.5 gives w0 = 13.8
    // and wd ≈ 11.95.
    double zeta = std::max(damping, 0.05);
    double w0 = decay / zeta;
    double wd = w0 * std::sqrt(1 - zeta * zeta);
    double env = std::exp(-zeta * w0 * t);
    // At t = 0 this is 1 - 1·(1 + 0) = 0; the curve can overshoot 1 before it settles.
    return 1 - env * (std::cos(wd * t) + ((zeta * w0 - velocity) / wd) * std::sin(wd * t));
}

template <class T>
T lerp(const T& a, const T& b, double t) { return a + (b - a) * t; }

double shortestAngle(double from, double to) {
    // remainder gives the signed difference in [-π, π], so a turn from 350° to 10° goes +20°, not
    // -340°.
    double d = std::remainder(to - from, 2 * M_PI);
    return d;
}

}  // namespace

double TimingFunction::apply(double t) const {
    // Clamping first makes every curve, the spring included, return exactly 0 and 1 at the ends.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (kind) {
        case Kind::linear: return t;
        case Kind::easeIn: return cubicEase(t, 0.42, 0, 1, 1);
        case Kind::easeOut: return cubicEase(t, 0, 0, 0.58, 1);
        case Kind::easeInEaseOut: return cubicEase(t, 0.42, 0, 0.58, 1);
        case Kind::spring: return springCurve(t, dampingRatio, initialVelocity);
    }
    return t;
}

AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double t) {
    // Different alternatives cannot be blended, so the value holds at from until progress reaches
    // 1.
    if (from.index() != to.index()) return t < 1 ? from : to;
    if (auto a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), t);
    if (auto a = std::get_if<Point>(&from)) {
        auto& b = std::get<Point>(to);
        return Point{lerp(a->x, b.x, t), lerp(a->y, b.y, t)};
    }
    if (auto a = std::get_if<Size>(&from)) {
        auto& b = std::get<Size>(to);
        return Size{lerp(a->width, b.width, t), lerp(a->height, b.height, t)};
    }
    if (auto a = std::get_if<Rect>(&from)) {
        auto& b = std::get<Rect>(to);
        return Rect(lerp(a->origin.x, b.origin.x, t), lerp(a->origin.y, b.origin.y, t),
                    lerp(a->size.width, b.size.width, t), lerp(a->size.height, b.size.height, t));
    }
    if (auto a = std::get_if<Color>(&from)) {
        auto& b = std::get<Color>(to);
        return Color{lerp(a->red, b.red, t), lerp(a->green, b.green, t), lerp(a->blue, b.blue, t),
                     lerp(a->alpha, b.alpha, t)};
    }
    // Transforms: decompose into translation, rotation and scale so that a turn animates as a turn
    // (component-wise interpolation would shrink the view half way). Shear is not preserved.
    auto& a = std::get<AffineTransform>(from);
    auto& b = std::get<AffineTransform>(to);
    auto decompose = [](const AffineTransform& m, double& sx, double& sy, double& angle) {
        sx = std::hypot(m.a, m.b);
        angle = std::atan2(m.b, m.a);
        // sy is the determinant divided by sx, so a mirror shows as a negative y scale; when sx is
        // 0 it falls back to the second column's length.
        sy = sx != 0 ? (m.a * m.d - m.b * m.c) / sx : std::hypot(m.c, m.d);
    };
    double sxa, sya, ra, sxb, syb, rb;
    decompose(a, sxa, sya, ra);
    decompose(b, sxb, syb, rb);
    // Example: from 170° to -170°, the turn is 20° through 180°.
    double angle = ra + shortestAngle(ra, rb) * t;
    double sx = lerp(sxa, sxb, t), sy = lerp(sya, syb, t);
    double c = std::cos(angle), s = std::sin(angle);
    // Rebuilds the matrix as rotation times scale, while the translation is interpolated directly.
    return AffineTransform{sx * c, sx * s, -sy * s, sy * c, lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
}

AnimatableValue BasicAnimation::valueAt(const std::string& key, double t, const AnimatableValue& start,
                                        const AnimatableValue& model) const {
    const AnimatableValue& from = fromValue ? *fromValue : start;
    const AnimatableValue& to = toValue ? *toValue : model;
    // A duration of zero or less jumps straight to the end value.
    double progress = duration > 0 ? timingFunction.apply(t / duration) : 1;
    return interpolate(from, to, progress);
}

}  // namespace kit
