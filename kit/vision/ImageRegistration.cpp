#include "kit/vision/ImageRegistration.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>

#include "kit/foundation/Parallel.h"
#include "kit/vision/FeatureRegistration.h"

namespace kit {

namespace {

constexpr int kParams = 8;
// The eight values a pixel contributes to the update (its steepest-descent vector), as one vector
// the compiler maps onto the widest registers it may use.
using Vec8 = float __attribute__((vector_size(32)));
using Vec4 = float __attribute__((vector_size(16)));
constexpr int kHessianSize = kParams * kParams;
// The coarsest level is the first one whose longer side is at most this.
constexpr int kCoarsestSide = 320;
// The finest level is the largest reduction of the frame whose longer side is at most this.
constexpr int kFinestSide = 1100;
// Pixels used per level, a subset spread over the frame on every level: the strongest gradients
// alone would gather on the busiest region, and when that region moves on its own (a bus, a
// passer-by close to the camera) it would decide the coarse start.
constexpr int kCoarsePixels = 4000;
constexpr int kFinePixels = 6000;
constexpr int kCellSize = 12;
// Gradient magnitude (grey levels per level pixel) below which a pixel carries no information.
constexpr float kMinGradient = 1.5f;
constexpr int kHistogramBins = 1024;
constexpr float kHistogramScale = 4.0f;  // bins per grey level
constexpr float kResidualFloor = 3.0f;
// Frame pixels along each edge that registration never relies on (see selectPixels).
constexpr double kEdgeMargin = 16.0;

// Maps full-resolution top-down coordinates to a normalised frame centred on the image, in which
// the homography parameters are well conditioned: x_n = (u - cx) / n.
struct Normalization {
    double cx = 0, cy = 0, n = 1;
    Homography toNormalized() const {
        Homography d;
        d(0, 0) = d(1, 1) = 1 / n;
        d(0, 2) = -cx / n;
        d(1, 2) = -cy / n;
        return d;
    }
    Homography fromNormalized() const {
        Homography d;
        d(0, 0) = d(1, 1) = n;
        d(0, 2) = cx;
        d(1, 2) = cy;
        return d;
    }
};

struct ReferenceLevel {
    double scale = 1;  // level pixels per frame pixel
    LumaPlane image;
    // The selected pixels: normalised coordinates, intensity, steepest-descent vectors.
    std::vector<float> xn, yn, value;
    std::vector<Vec8> steepest;
    std::array<double, kHessianSize> hessian{};
};

bool solve8(const std::array<double, kHessianSize>& h, const std::array<double, kParams>& b,
            std::array<double, kParams>& x) {
    // Cholesky decomposition of the symmetric positive-definite system.
    double l[kParams][kParams] = {};
    for (int i = 0; i < kParams; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = h[i * kParams + j];
            for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
            if (i == j) {
                if (!(s > 1e-12)) return false;
                l[i][i] = std::sqrt(s);
            } else {
                l[i][j] = s / l[j][j];
            }
        }
    }
    double y[kParams];
    for (int i = 0; i < kParams; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= l[i][k] * y[k];
        y[i] = s / l[i][i];
    }
    for (int i = kParams - 1; i >= 0; --i) {
        double s = y[i];
        for (int k = i + 1; k < kParams; ++k) s -= l[k][i] * x[k];
        x[i] = s / l[i][i];
    }
    return true;
}

Homography warpOf(const std::array<double, kParams>& p) {
    Homography w;
    w.m = {1 + p[0], p[2], p[4], p[1], 1 + p[3], p[5], p[6], p[7], 1};
    return w;
}

void addOuter(std::array<double, kHessianSize>& h, const Vec8& v, double weight) {
    for (int i = 0; i < kParams; ++i) {
        double vi = v[i] * weight;
        for (int j = 0; j <= i; ++j) h[i * kParams + j] += vi * v[j];
    }
}

void symmetrize(std::array<double, kHessianSize>& h) {
    for (int i = 0; i < kParams; ++i)
        for (int j = i + 1; j < kParams; ++j) h[i * kParams + j] = h[j * kParams + i];
}

// Gradient by central differences; zero on the two-pixel border.
void gradients(const LumaPlane& img, std::vector<float>& gx, std::vector<float>& gy) {
    const size_t n = static_cast<size_t>(img.width) * img.height;
    gx.assign(n, 0.0f);
    gy.assign(n, 0.0f);
    parallelChunks(img.height, img.height > 64 ? 8 : 1, [&](int y0, int y1) {
        for (int y = std::max(y0, 2); y < std::min(y1, img.height - 2); ++y) {
            const float* r = img.row(y);
            const float* up = img.row(y - 1);
            const float* dn = img.row(y + 1);
            for (int x = 2; x < img.width - 2; ++x) {
                gx[static_cast<size_t>(y) * img.width + x] = 0.5f * (r[x + 1] - r[x - 1]);
                gy[static_cast<size_t>(y) * img.width + x] = 0.5f * (dn[x] - up[x]);
            }
        }
    });
}

}  // namespace

class RegistrationReference {
public:
    int frameWidth = 0, frameHeight = 0;
    Normalization norm;
    std::vector<ReferenceLevel> levels;  // finest first
    PlaneStats coarseStats;
    double noise = 0;  // noiseOf the finest level
    bool featureless = false;

    // The fallback's features, on the level `featureLevel`.
    int featureLevel = 0;
    ReferenceFeatures features;
};

namespace {

// Chooses the pixels a level registers with. A margin along the frame's edges is left out: edge
// pixels leave the view first as the hand moves, and the last columns and rows of a texture that
// the averaging kernels filled (whole 16 × 16 groups only) may hold no picture at all.
void selectPixels(ReferenceLevel& level, const Normalization& norm, int target) {
    const LumaPlane& img = level.image;
    std::vector<float> gx, gy;
    gradients(img, gx, gy);
    const double marginPixels = std::max(kEdgeMargin, 0.02 * 2 * std::min(norm.cx, norm.cy));
    const int margin = std::max(2, static_cast<int>(std::ceil(marginPixels * level.scale)) + 2);
    // Gradients are zero within 2 pixels of the border; blank a wider band as well.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (x < margin || y < margin || x >= img.width - margin || y >= img.height - margin) {
                gx[static_cast<size_t>(y) * img.width + x] = 0;
                gy[static_cast<size_t>(y) * img.width + x] = 0;
            }
    const int w = img.width, h = img.height;
    const float minMag2 = kMinGradient * kMinGradient;

    const int cellsX = std::max(1, (w - 4) / kCellSize), cellsY = std::max(1, (h - 4) / kCellSize);
    const int perCell = std::max(1, (target + cellsX * cellsY - 1) / (cellsX * cellsY));
    std::vector<std::vector<int>> perRow(cellsY);
    parallelChunks(cellsY, 8, [&](int c0, int c1) {
        // The cell's strongest pixels, kept sorted (strongest first) while scanning it.
        std::vector<std::pair<float, int>> best(static_cast<size_t>(perCell));
        for (int cy = c0; cy < c1; ++cy) {
            for (int cx = 0; cx < cellsX; ++cx) {
                int count = 0;
                int ys = 2 + cy * kCellSize, xs = 2 + cx * kCellSize;
                int ye = cy == cellsY - 1 ? h - 2 : ys + kCellSize;
                int xe = cx == cellsX - 1 ? w - 2 : xs + kCellSize;
                for (int y = ys; y < ye; ++y)
                    for (int x = xs; x < xe; ++x) {
                        int i = y * w + x;
                        float m2 = gx[i] * gx[i] + gy[i] * gy[i];
                        if (!(m2 > minMag2) || (count == perCell && m2 <= best[count - 1].first)) continue;
                        int k = count < perCell ? count++ : perCell - 1;
                        for (; k > 0 && best[k - 1].first < m2; --k) best[k] = best[k - 1];
                        best[k] = {m2, i};
                    }
                for (int k = 0; k < count; ++k) perRow[cy].push_back(best[k].second);
            }
        }
    });
    std::vector<int> chosen;
    for (auto& r : perRow) chosen.insert(chosen.end(), r.begin(), r.end());
    // In memory order: every pass samples the floating image at (nearly) these places, and visiting
    // them row by row lets the processor's prefetching stream the rows instead of missing the
    // cache on almost every pixel.
    std::sort(chosen.begin(), chosen.end());

    const size_t n = chosen.size();
    level.xn.resize(n);
    level.yn.resize(n);
    level.value.resize(n);
    level.steepest.resize(n);
    const double s = level.scale;
    const double gscale = norm.n * s;
    for (size_t k = 0; k < n; ++k) {
        int i = chosen[k];
        int x = i % w, y = i / w;
        double u = (x + 0.5) / s, v = (y + 0.5) / s;
        double xn = (u - norm.cx) / norm.n, yn = (v - norm.cy) / norm.n;
        double gxn = gx[i] * gscale, gyn = gy[i] * gscale;
        double r = gxn * xn + gyn * yn;
        level.xn[k] = static_cast<float>(xn);
        level.yn[k] = static_cast<float>(yn);
        level.value[k] = img.pixels[i];
        level.steepest[k] = Vec8{static_cast<float>(gxn * xn), static_cast<float>(gyn * xn), static_cast<float>(gxn * yn),
                             static_cast<float>(gyn * yn), static_cast<float>(gxn),      static_cast<float>(gyn),
                             static_cast<float>(-xn * r),  static_cast<float>(-yn * r)};
    }
    level.hessian.fill(0);
    for (size_t k = 0; k < n; ++k) addOuter(level.hessian, level.steepest[k], 1.0);
    symmetrize(level.hessian);
}

// Result of one pass over a level's pixels with a fixed warp.
struct PassSums {
    std::array<double, kParams> b{};
    std::array<double, kHessianSize> excluded{};
    std::array<int, kHistogramBins> histogram{};
    int valid = 0, inliers = 0;
    // Intensities of the inliers: reference (T) and photometrically corrected floating (I).
    double sumT = 0, sumI = 0, sumTT = 0, sumII = 0, sumTI = 0, sumE2 = 0;
    void add(const PassSums& o) {
        for (int i = 0; i < kParams; ++i) b[i] += o.b[i];
        for (int i = 0; i < kHessianSize; ++i) excluded[i] += o.excluded[i];
        for (int i = 0; i < kHistogramBins; ++i) histogram[i] += o.histogram[i];
        valid += o.valid;
        inliers += o.inliers;
        sumT += o.sumT;
        sumI += o.sumI;
        sumTT += o.sumTT;
        sumII += o.sumII;
        sumTI += o.sumTI;
        sumE2 += o.sumE2;
    }
    // The absolute residual below which the share `q` of the valid pixels lies.
    float absResidualQuantile(double q) const {
        const int wanted = static_cast<int>(q * valid);
        int acc = 0;
        for (int i = 0; i < kHistogramBins; ++i) {
            acc += histogram[i];
            if (acc > wanted) return (static_cast<float>(i) + 0.5f) / kHistogramScale;
        }
        return static_cast<float>(kHistogramBins) / kHistogramScale;
    }
    // Between reference and corrected floating intensities, on the inliers.
    double correlation() const {
        if (inliers < 2) return 0;
        double n = inliers;
        double cov = sumTI / n - (sumT / n) * (sumI / n);
        double vt = sumTT / n - (sumT / n) * (sumT / n);
        double vi = sumII / n - (sumI / n) * (sumI / n);
        if (vt <= 0 || vi <= 0) return 0;
        return cov / std::sqrt(vt * vi);
    }
};

struct Photometric {
    float gain = 1, bias = 0;
};

// One pass: warps the level's pixels by `m` (normalised reference → normalised floating), samples
// the floating level and accumulates the update, the Hessian of excluded pixels and statistics.
PassSums pass(const ReferenceLevel& level, const LumaPlane& floating, const Normalization& norm, const Homography& m,
              const Photometric& photo, float threshold, bool accumulate) {
    const int n = static_cast<int>(level.xn.size());
    const float ns = static_cast<float>(norm.n * level.scale);
    const float offX = static_cast<float>(norm.cx * level.scale - 0.5);
    const float offY = static_cast<float>(norm.cy * level.scale - 0.5);
    float mm[9];
    for (int i = 0; i < 9; ++i) mm[i] = static_cast<float>(m.m[i]);
    const float maxA = static_cast<float>(floating.width - 1), maxB = static_cast<float>(floating.height - 1);
    const int stride = floating.width;
    const float* plane = floating.pixels.data();
    // Only the finest levels have enough pixels to be worth splitting over threads.
    constexpr int kMaxChunks = 4;
    const int chunks = n > 6000 ? kMaxChunks : 1;
    std::array<PassSums, kMaxChunks> partial;
    std::atomic<int> next{0};
    parallelChunks(n, chunks, [&](int begin, int end) {
        PassSums& s = partial[next.fetch_add(1)];
        // Runs of pixels go through phases that the compiler can vectorise (coordinates, residuals,
        // sums), with only the bilinear reads and the histogram done pixel by pixel.
        constexpr int kRun = 256;
        alignas(32) float ca[kRun], cb[kRun], res[kRun], used[kRun];
        alignas(32) int inside[kRun];
        int outliers[kRun];
        for (int runStart = begin; runStart < end; runStart += kRun) {
            const int len = std::min(end, runStart + kRun) - runStart;
            const float* xs = level.xn.data() + runStart;
            const float* ys = level.yn.data() + runStart;
            const float* ts = level.value.data() + runStart;
            const Vec8* sds = level.steepest.data() + runStart;
            for (int k = 0; k < len; ++k) {
                const float x = xs[k], y = ys[k];
                const float Z = mm[6] * x + mm[7] * y + mm[8];
                const float iz = 1.0f / Z;
                const float u = (mm[0] * x + mm[1] * y + mm[2]) * iz * ns + offX;
                const float v = (mm[3] * x + mm[4] * y + mm[5]) * iz * ns + offY;
                // NaN and infinite coordinates fail these comparisons too.
                const bool in = (Z > 1e-6f) & (u >= 0.0f) & (v >= 0.0f) & (u < maxA) & (v < maxB);
                inside[k] = in ? -1 : 0;
                ca[k] = in ? u : 0.0f;
                cb[k] = in ? v : 0.0f;
            }
            for (int k = 0; k < len; ++k) {
                const int x0 = static_cast<int>(ca[k]), y0 = static_cast<int>(cb[k]);
                const float fx = ca[k] - static_cast<float>(x0), fy = cb[k] - static_cast<float>(y0);
                const float* r0 = plane + static_cast<ptrdiff_t>(y0) * stride + x0;
                const float* r1 = r0 + stride;
                const float top = r0[0] + fx * (r0[1] - r0[0]);
                const float bottom = r1[0] + fx * (r1[1] - r1[0]);
                res[k] = photo.gain * (top + fy * (bottom - top)) + photo.bias - ts[k];
            }
            float sT = 0, sI = 0, sTT = 0, sII = 0, sTI = 0, sE2 = 0;
            int valid = 0, inliers = 0;
            for (int k = 0; k < len; ++k) {
                const float in = inside[k] ? 1.0f : 0.0f;
                const float e = res[k], t = ts[k], iv = e + t;
                const float ok = (std::fabs(e) <= threshold) ? in : 0.0f;
                used[k] = ok;
                valid += inside[k] & 1;
                inliers += ok > 0.0f;
                sT += ok * t;
                sI += ok * iv;
                sTT += ok * t * t;
                sII += ok * iv * iv;
                sTI += ok * t * iv;
                sE2 += ok * e * e;
            }
            int excluded = 0;
            for (int k = 0; k < len; ++k) {
                if (inside[k]) ++s.histogram[std::min(kHistogramBins - 1, static_cast<int>(std::fabs(res[k]) * kHistogramScale))];
                if (used[k] == 0.0f) outliers[excluded++] = k;
            }
            if (accumulate) {
                Vec4 lo = {}, hi = {};
                const float* sdf = reinterpret_cast<const float*>(sds);
                for (int k = 0; k < len; ++k) {
                    const float w = used[k] * res[k];
                    Vec4 a, b;
                    std::memcpy(&a, sdf + 8 * k, sizeof a);
                    std::memcpy(&b, sdf + 8 * k + 4, sizeof b);
                    lo += a * w;
                    hi += b * w;
                }
                for (int i = 0; i < 4; ++i) {
                    s.b[i] += lo[i];
                    s.b[i + 4] += hi[i];
                }
                if (excluded) {
                    Vec8 ex[kParams] = {};
                    for (int o = 0; o < excluded; ++o) {
                        const Vec8 sd = sds[outliers[o]];
                        for (int i = 0; i < kParams; ++i) ex[i] += sd * sd[i];
                    }
                    for (int i = 0; i < kParams; ++i)
                        for (int j = 0; j < kParams; ++j) s.excluded[i * kParams + j] += ex[i][j];
                }
            }
            s.valid += valid;
            s.inliers += inliers;
            s.sumT += sT;
            s.sumI += sI;
            s.sumTT += sTT;
            s.sumII += sII;
            s.sumTI += sTI;
            s.sumE2 += sE2;
        }
    });
    PassSums total;
    for (int c = 0; c < chunks; ++c) total.add(partial[c]);
    return total;
}

// The residual above which a pixel is left out: 2.5 robust standard deviations of the residuals.
// The deviation is read from their lower part, the 20 % smallest (for normal residuals that share
// lies within 0.253 deviations): a median would already stand among the outliers when half of the
// pixels show things that move on their own (water, passing lights, a bus or a passer-by close to
// the camera) and let them all back in.
float thresholdFrom(const PassSums& s) {
    return std::max(kResidualFloor, 2.5f * s.absResidualQuantile(0.2) / 0.2533f);
}

// Largest displacement, in frame pixels, that the normalised warp `w` gives a frame corner.
double cornerShift(const Homography& w, const Normalization& norm) {
    double ex = norm.cx / norm.n, ey = norm.cy / norm.n;
    const double xs[4] = {-ex, ex, -ex, ex}, ys[4] = {-ey, -ey, ey, ey};
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
        double X, Y;
        w.apply(xs[i], ys[i], X, Y);
        double d = std::hypot(X - xs[i], Y - ys[i]) * norm.n;
        if (!std::isfinite(d)) return 1e30;
        worst = std::max(worst, d);
    }
    return worst;
}

// Refines the floating frame's gain and offset on the inliers of a pass: their corrected
// intensities get the reference's mean and spread. Statistics of the whole frames would be far
// off as soon as something large and bright moves through the view.
void refinePhotometric(const PassSums& s, Photometric& photo) {
    if (s.inliers < 200) return;
    const double n = s.inliers;
    const double meanT = s.sumT / n, meanI = s.sumI / n;
    const double varT = s.sumTT / n - meanT * meanT, varI = s.sumII / n - meanI * meanI;
    if (!(varT > 1) || !(varI > 1)) return;
    const double a = std::clamp(std::sqrt(varT / varI), 0.8, 1.25);
    photo.gain = static_cast<float>(a * photo.gain);
    photo.bias = static_cast<float>(a * photo.bias + meanT - a * meanI);
}

struct LevelOutcome {
    bool ok = true;
    PassSums last;
    int iterations = 0;
};

// Aligns on one level, starting from `m`. `threshold` is the residual above which a pixel is left
// out: none (<= 0) measures it first; it is updated as the residuals shrink. `last` describes the
// warp before the last step: once converged, that step moved no corner by more than `epsilon`, so
// its statistics stand for the final warp without another pass over the pixels.
LevelOutcome alignLevel(const ReferenceLevel& level, const LumaPlane& floating, const Normalization& norm,
                        Homography& m, const Photometric& photo, int maxIterations, double epsilon,
                        float& threshold) {
    LevelOutcome out;
    if (level.xn.size() < 64) {
        out.ok = false;
        return out;
    }
    if (threshold <= 0) threshold = thresholdFrom(pass(level, floating, norm, m, photo, 1e30f, false));
    for (int it = 0; it < maxIterations; ++it) {
        PassSums s = pass(level, floating, norm, m, photo, threshold, true);
        out.last = s;
        out.iterations = it + 1;
        if (s.inliers < 32) {
            out.ok = false;
            return out;
        }
        std::array<double, kHessianSize> h = level.hessian;
        for (int i = 0; i < kHessianSize; ++i) h[i] -= s.excluded[i];
        std::array<double, kParams> dp{};
        if (!solve8(h, s.b, dp)) {
            out.ok = false;
            return out;
        }
        Homography step = warpOf(dp);
        m = (m * step.inverse()).normalized();
        threshold = thresholdFrom(s);
        if (cornerShift(step, norm) < epsilon) break;
        if (cornerShift(m, norm) > std::min(norm.cx, norm.cy)) {  // wandered off by half the frame
            out.ok = false;
            return out;
        }
    }
    return out;
}

// Whether a floating → reference estimate (full frame, top-down) is a plausible hand-held motion.
std::string implausibility(const Homography& f, int width, int height) {
    for (double v : f.m)
        if (!std::isfinite(v)) return "non-finite estimate";
    const double limit = 0.3 * std::min(width, height);
    const double xs[4] = {0, static_cast<double>(width), 0, static_cast<double>(width)};
    const double ys[4] = {0, 0, static_cast<double>(height), static_cast<double>(height)};
    for (int i = 0; i < 4; ++i) {
        double z = f(2, 0) * xs[i] + f(2, 1) * ys[i] + f(2, 2);
        if (!(z > 0)) return "corner behind the camera";
        double X, Y;
        f.apply(xs[i], ys[i], X, Y);
        if (std::hypot(X - xs[i], Y - ys[i]) > limit) return "implausible shift";
    }
    // Local linear part at the frame centre.
    double cx = width / 2.0, cy = height / 2.0, d = 1.0;
    double x0, y0, x1, y1, x2, y2;
    f.apply(cx, cy, x0, y0);
    f.apply(cx + d, cy, x1, y1);
    f.apply(cx, cy + d, x2, y2);
    double a = x1 - x0, b = x2 - x0, c = y1 - y0, e = y2 - y0;
    double det = a * e - b * c;
    if (!(det > 0)) return "mirrored estimate";
    double scale = std::sqrt(det);
    if (scale < 0.8 || scale > 1.25) return "implausible scale";
    double frob = a * a + b * b + c * c + e * e;
    double disc = std::sqrt(std::max(0.0, frob * frob - 4 * det * det));
    double s1 = std::sqrt((frob + disc) / 2), s2 = std::sqrt(std::max(1e-12, (frob - disc) / 2));
    if (s1 / s2 > 1.15) return "implausible shear";
    double zSpread = std::fabs(f(2, 0)) * width + std::fabs(f(2, 1)) * height;
    if (zSpread > 0.15 * std::fabs(f(2, 2))) return "implausible perspective";
    return {};
}

}  // namespace

int ImageRegistration::reductionFor(int frameWidth, int frameHeight) {
    int factor = 2;
    while (std::max(frameWidth, frameHeight) / factor > kFinestSide) factor *= 2;
    return factor;
}

std::shared_ptr<RegistrationReference> ImageRegistration::makeReference(LumaPlane finest, int reduction,
                                                                        int frameWidth, int frameHeight) {
    keepOpenCVSerialUnderThreadSanitizer();
    auto ref = std::make_shared<RegistrationReference>();
    ref->frameWidth = frameWidth;
    ref->frameHeight = frameHeight;
    ref->norm = {frameWidth / 2.0, frameHeight / 2.0, std::max(frameWidth, frameHeight) / 2.0};
    size_t count = 1;
    for (int w = finest.width, h = finest.height; std::max(w, h) > kCoarsestSide && std::min(w, h) >= 96; w /= 2, h /= 2)
        ++count;
    std::vector<LumaPlane> planes, scratch;
    buildPyramid(finest, planes, scratch, count);
    ref->levels.resize(count);
    ref->featureLevel = 0;
    for (size_t i = 0; i < count; ++i) {
        ref->levels[i].scale = 1.0 / (static_cast<double>(reduction) * static_cast<double>(1 << i));
        ref->levels[i].image = std::move(planes[i]);
        // Features are matched on the largest level no larger than kFinestSide.
        if (std::max(ref->levels[i].image.width, ref->levels[i].image.height) > kFinestSide)
            ref->featureLevel = std::min(static_cast<int>(i) + 1, static_cast<int>(count) - 1);
    }
    for (size_t i = 0; i < count; ++i) {
        bool coarsest = i + 1 == count;
        selectPixels(ref->levels[i], ref->norm, coarsest ? kCoarsePixels : kFinePixels);
    }
    ref->coarseStats = statsOf(ref->levels.back().image);
    ref->noise = noiseOf(ref->levels[0].image);
    ref->featureless = ref->coarseStats.meanAbsGradient < 0.5 || ref->levels.back().xn.size() < 200;
    return ref;
}

RegistrationResult ImageRegistration::registerFrame(const RegistrationReference& ref, const LumaPlane& floating,
                                                    const std::optional<Homography>& start) {
    keepOpenCVSerialUnderThreadSanitizer();
    RegistrationResult result;
    if (ref.levels.empty() || ref.featureless) {
        result.failure = "reference has no usable detail";
        return result;
    }
    if (floating.width != ref.levels[0].image.width || floating.height != ref.levels[0].image.height) {
        result.failure = "image sizes differ";
        return result;
    }
    // Per-thread pyramid storage, reused from frame to frame.
    thread_local std::vector<LumaPlane> pyr, scratch;
    const auto pyramidStart = std::chrono::steady_clock::now();
    buildPyramid(floating, pyr, scratch, ref.levels.size());
    result.pyramidSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pyramidStart).count();

    PlaneStats fs = statsOf(pyr.back());
    if (fs.meanAbsGradient < std::max(0.5, 0.12 * ref.coarseStats.meanAbsGradient) || fs.stdev < 2.0) {
        result.failure = "floating image has no usable detail";
        return result;
    }
    const Normalization& norm = ref.norm;
    auto attempt = [&](const Homography& floatingToReference, RegistrationResult& r) -> bool {
        // The direct method warps reference pixels into the floating frame: reference → floating.
        Homography m = (norm.toNormalized() * floatingToReference.inverse() * norm.fromNormalized()).normalized();
        // The floating frame's gain and offset against the reference start as none, and are
        // refined on the inliers of each level. Matching the two frames' mean and spread would
        // follow a change of exposure at once, but is far off as soon as something large and
        // bright moves through the view; the coarsest level is aligned again when the refinement
        // finds a clear change.
        Photometric photo;
        const int levels = static_cast<int>(ref.levels.size());
        LevelOutcome outcome;
        float threshold = 0;
        for (int l = levels - 1; l >= 0; --l) {
            bool coarsest = l == levels - 1;
            // Convergence: the last step moved no frame corner by more than this (frame pixels).
            double eps = l == 0 ? 0.02 : (coarsest ? 1.0 : 0.2);
            // Residuals grow towards finer levels (less averaging of noise): widen the carried threshold.
            if (threshold > 0) threshold *= 1.5f;
            outcome = alignLevel(ref.levels[l], pyr[l], norm, m, photo, coarsest ? 30 : 10, eps, threshold);
            r.iterations += outcome.iterations;
            if (!outcome.ok) {
                r.failure = "no convergence";
                return false;
            }
            if (l == 0) break;
            const Photometric before = photo;
            refinePhotometric(outcome.last, photo);
            if (coarsest && (std::fabs(photo.gain - before.gain) > 0.03f || std::fabs(photo.bias - before.bias) > 3.0f)) {
                threshold = 0;
                outcome = alignLevel(ref.levels[l], pyr[l], norm, m, photo, 30, eps, threshold);
                r.iterations += outcome.iterations;
                if (!outcome.ok) {
                    r.failure = "no convergence";
                    return false;
                }
                refinePhotometric(outcome.last, photo);
            }
        }
        const PassSums& s = outcome.last;
        r.correlation = s.correlation();
        r.inlierFraction = s.valid > 0 ? static_cast<double>(s.inliers) / s.valid : 0;
        r.residualSigma = s.inliers > 0 ? std::sqrt(s.sumE2 / s.inliers) : 0;
        const double validFraction = static_cast<double>(s.valid) / static_cast<double>(ref.levels[0].xn.size());
        Homography f = (norm.fromNormalized() * m * norm.toNormalized()).inverse();
        if (validFraction < 0.4) {
            r.failure = "too little overlap";
            return false;
        }
        // A quarter is enough: up to three quarters of the pixels may show things that move on
        // their own (water, passing lights, a bus close to the camera).
        if (r.inlierFraction < 0.25) {
            r.failure = "too few inliers";
            return false;
        }
        // The inliers of a sound estimate differ by little more than the noise of the two frames.
        // Residuals several times larger mean that the residual scale grew with a wrong estimate
        // until whatever moved on its own counted as inliers too.
        if (r.correlation < 0.6 || r.residualSigma > std::max(kResidualFloor - 0.5, 5.0 * ref.noise)) {
            r.failure = "residual too high";
            return false;
        }
        std::string why = implausibility(f, ref.frameWidth, ref.frameHeight);
        if (!why.empty()) {
            r.failure = why;
            return false;
        }
        r.floatingToReference = f;
        r.failure.clear();
        return true;
    };

    if (attempt(start.value_or(Homography::identity()), result)) return result;
    const ReferenceLevel& featureLevel = ref.levels[ref.featureLevel];
    std::optional<Homography> guess =
        ref.features.estimate(featureLevel.image, featureLevel.scale, pyr[ref.featureLevel]);
    if (!guess || !implausibility(*guess, ref.frameWidth, ref.frameHeight).empty()) {
        if (result.failure.empty()) result.failure = "no feature match";
        result.floatingToReference.reset();
        return result;
    }
    RegistrationResult second;
    second.usedFeatures = true;
    second.iterations = result.iterations;
    second.pyramidSeconds = result.pyramidSeconds;
    attempt(*guess, second);
    return second;
}

}  // namespace kit
