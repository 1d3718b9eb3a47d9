#include "kit/capture/SyntheticScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>

#include "kit/foundation/Parallel.h"
#include "kit/imaging/YCbCr.h"

namespace kit {

namespace {

// Row loops run in this many chunks, handed out one at a time: enough that a worker slowed by
// other work holds up only a small part of the frame.
constexpr int kRowChunks = 32;

constexpr double kPi = 3.14159265358979323846;

inline uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Zero-mean noise from two random bytes (a triangular distribution), in 1/256 levels for a
// standard deviation of sigmaQ8 / 256 levels.
inline int noiseQ8(uint64_t bits, int shift, int scale) {
    int a = static_cast<int>((bits >> shift) & 0xFF), b = static_cast<int>((bits >> (shift + 8)) & 0xFF);
    return ((a + b - 255) * scale) >> 8;
}

// A picture kept as a camera keeps one: 8-bit luma per texel, and one Cb, Cr pair (full range,
// BT.601) per 2 x 2 texels, half the memory of 8-bit BGR and three eighths of BGRA.
struct Planes420 {
    cv::Mat y;     // CV_8UC1
    cv::Mat cbcr;  // CV_8UC2, half the size rounded up
};

Planes420 toPlanes420(const cv::Mat& bgr) {
    Planes420 out;
    const int W = bgr.cols, H = bgr.rows, ch = bgr.channels();
    out.y.create(H, W, CV_8UC1);
    out.cbcr.create((H + 1) / 2, (W + 1) / 2, CV_8UC2);
    parallelChunks(out.cbcr.rows, kRowChunks, [&](int from, int to) {
        for (int by = from; by < to; ++by) {
            uint8_t* c = out.cbcr.ptr<uint8_t>(by);
            for (int bx = 0; bx < out.cbcr.cols; ++bx) {
                float sum[3] = {0, 0, 0};
                int n = 0;
                for (int row = 2 * by; row < std::min(H, 2 * by + 2); ++row)
                    for (int col = 2 * bx; col < std::min(W, 2 * bx + 2); ++col) {
                        const uint8_t* p = bgr.ptr<uint8_t>(row) + ch * col;
                        const float luma = YCbCr::kr * p[2] + (1 - YCbCr::kr - YCbCr::kb) * p[1] + YCbCr::kb * p[0];
                        out.y.ptr<uint8_t>(row)[col] = static_cast<uint8_t>(std::clamp(luma + 0.5f, 0.0f, 255.0f));
                        for (int k = 0; k < 3; ++k) sum[k] += p[k];
                        ++n;
                    }
                const float b = sum[0] / n, g = sum[1] / n, rd = sum[2] / n;
                const float luma = YCbCr::kr * rd + (1 - YCbCr::kr - YCbCr::kb) * g + YCbCr::kb * b;
                c[2 * bx] = static_cast<uint8_t>(std::clamp((b - luma) / 1.772f + 128.5f, 0.0f, 255.0f));
                c[2 * bx + 1] = static_cast<uint8_t>(std::clamp((rd - luma) / 1.402f + 128.5f, 0.0f, 255.0f));
            }
        }
    });
    return out;
}

// Bilinear sample of `channels` interleaved 8-bit channels at texel-index coordinates (a, b),
// clamped to the edge or, with wrapX, repeating horizontally; each channel times 256.
template <int channels, bool wrapX>
inline void sample(const cv::Mat& t, float a, float b, int out[channels]) {
    int x0, x1;
    if (wrapX) {
        const float w = static_cast<float>(t.cols);
        a = a - w * std::floor(a / w);
        x0 = std::min(static_cast<int>(a), t.cols - 1);
        x1 = x0 + 1 == t.cols ? 0 : x0 + 1;
    } else {
        a = std::clamp(a, 0.0f, static_cast<float>(t.cols) - 1.001f);
        x0 = static_cast<int>(a);
        x1 = x0 + 1;
    }
    b = std::clamp(b, 0.0f, static_cast<float>(t.rows) - 1.001f);
    const int y0 = static_cast<int>(b);
    const int fx = std::clamp(static_cast<int>((a - static_cast<float>(x0)) * 256.0f), 0, 255);
    const int fy = static_cast<int>((b - static_cast<float>(y0)) * 256.0f);
    const uint8_t* r0 = t.ptr<uint8_t>(y0);
    const uint8_t* r1 = t.ptr<uint8_t>(y0 + 1);
    for (int c = 0; c < channels; ++c) {
        const int top = r0[channels * x0 + c] * 256 + (r0[channels * x1 + c] - r0[channels * x0 + c]) * fx;
        const int bottom = r1[channels * x0 + c] * 256 + (r1[channels * x1 + c] - r1[channels * x0 + c]) * fx;
        out[c] = (top * 256 + (bottom - top) * fy) >> 8;
    }
}

// Smooth random field in [0, 1] with features of about `cell` pixels: random values on a coarse
// grid, interpolated bicubically. The grid is interpolated along its rows once; a row of the field
// is then made on demand from four of those rows, so a large field never has to exist whole.
class NoiseField {
public:
    NoiseField(std::mt19937_64& rng, cv::Size size, int cell) : cell_(cell), size_(size) {
        cv::Mat small(std::max(2, size.height / cell + 2), std::max(2, size.width / cell + 2), CV_32F);
        std::uniform_real_distribution<float> u(0, 1);
        for (int y = 0; y < small.rows; ++y)
            for (int x = 0; x < small.cols; ++x) small.at<float>(y, x) = u(rng);
        cv::resize(small, wide_, cv::Size(small.cols * cell, small.rows), 0, 0, cv::INTER_CUBIC);
    }
    // Row y of the field, size.width values.
    void row(int y, float* out) const {
        const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(cell_) - 0.5f;
        const int y0 = static_cast<int>(std::floor(fy));
        const float t = fy - static_cast<float>(y0);
        // Cubic convolution weights (a = -0.75) of the rows y0 - 1 ... y0 + 2.
        constexpr float a = -0.75f;
        float w[4] = {((a * (t + 1) - 5 * a) * (t + 1) + 8 * a) * (t + 1) - 4 * a,
                      ((a + 2) * t - (a + 3)) * t * t + 1,
                      ((a + 2) * (1 - t) - (a + 3)) * (1 - t) * (1 - t) + 1, 0};
        w[3] = 1 - w[0] - w[1] - w[2];
        const float* r[4];
        for (int k = 0; k < 4; ++k) r[k] = wide_.ptr<float>(std::clamp(y0 - 1 + k, 0, wide_.rows - 1));
        for (int x = 0; x < size_.width; ++x) out[x] = w[0] * r[0][x] + w[1] * r[1][x] + w[2] * r[2][x] + w[3] * r[3][x];
    }

private:
    int cell_;
    cv::Size size_;
    cv::Mat wide_;
};

cv::Mat valueNoise(std::mt19937_64& rng, cv::Size size, int cell) {
    const NoiseField field(rng, size, cell);
    cv::Mat out(size, CV_32F);
    for (int y = 0; y < size.height; ++y) field.row(y, out.ptr<float>(y));
    return out;
}

struct Oscillation {
    double amplitude = 0, frequency = 0, phase = 0;
};

}  // namespace

struct SyntheticScene::Impl {
    int size = 0;  // the scene is size × size texels
    double layoutSide = 0;  // the options' longer frame side, in texels at zoom 1
    // The scene at full resolution, only its middle `texture.y` texels wide: as much as views of
    // magnification 0.75 or more can show; wider views use the half-size copy of all of it.
    Planes420 texture, textureHalf;
    int textureOffset = 0;  // scene texel of the full-resolution texture's first texel (x and y)
    Planes420 water, waterFine;  // repeating horizontally
    Planes420 road;              // repeating horizontally, two lanes
    float waterTop = 0, waterBottom = 0, roadTop = 0, roadBottom = 0;
    // The passing object (see SyntheticSceneOptions): its picture, its size and rows in scene
    // texels, where its left edge is at time 0 and how fast it moves (texels per second).
    Planes420 object;
    bool hasObject = false;
    float objectWidth = 0, objectTop = 0, objectBottom = 0;
    double objectLeftAtZero = 0, objectSpeed = 0;
    double objectLeft(double t) const { return objectLeftAtZero + objectSpeed * t; }
    bool inObject(float sx, float sy, double left) const {
        return hasObject && sy >= objectTop && sy < objectBottom && sx >= left && sx < left + objectWidth;
    }
    // Hand motion: x shift, y shift, rotation, tilt x, tilt y; each a sum of slow oscillations and
    // a faster tremor, bounded by the sum of the amplitudes.
    std::array<std::array<Oscillation, 4>, 5> motion;
    uint64_t seed = 1;

    void build(const SyntheticSceneOptions& o);
    void buildObject(const SyntheticSceneOptions& o);
    double channel(int c, double t) const {
        double v = 0;
        for (const auto& osc : motion[c]) v += osc.amplitude * std::sin(2 * kPi * osc.frequency * t + osc.phase);
        return v;
    }
};

void SyntheticScene::Impl::build(const SyntheticSceneOptions& o) {
    seed = o.seed;
    std::mt19937_64 rng(o.seed * 7919 + 17);
    std::uniform_real_distribution<double> u01(0, 1);

    layoutSide = std::max(o.width, o.height);
    const double zoom = std::clamp(o.minimumZoom, 0.1, 1.0);
    size = static_cast<int>(std::ceil(layoutSide / zoom * 1.08 + 2.5 * o.maxShift / zoom + 64));
    size += size % 2;
    const int S = size;
    const double c = S / 2.0, L = layoutSide / zoom;

    // Background: layered smooth noise, tinted differently above and below the horizon.
    const NoiseField n1(rng, {S, S}, std::max(8, S / 24));
    const NoiseField n2(rng, {S, S}, 24);
    const NoiseField n3(rng, {S, S}, 5);
    cv::Mat img(S, S, CV_8UC3);
    const double horizon = c - 0.30 * L;
    parallelChunks(S, kRowChunks, [&](int from, int to) {
        std::vector<float> rows(3 * static_cast<size_t>(S));
        float* a = rows.data();
        float* b = a + S;
        float* d = b + S;
        for (int y = from; y < to; ++y) {
            auto* row = img.ptr<uint8_t>(y);
            n1.row(y, a);
            n2.row(y, b);
            n3.row(y, d);
            for (int x = 0; x < S; ++x) {
                double v = 0.5 * a[x] + 0.3 * b[x] + 0.2 * d[x];
                double bl, gr, rd;
                if (y < horizon) {  // sky with clouds
                    double s = static_cast<double>(y) / std::max(1.0, horizon);
                    bl = 200 + 40 * v - 30 * s;
                    gr = 140 + 60 * v + 20 * s;
                    rd = 90 + 80 * v + 40 * s;
                } else {  // ground and vegetation
                    bl = 40 + 70 * v;
                    gr = 70 + 120 * v * v + 30 * d[x];
                    rd = 50 + 90 * v;
                }
                row[3 * x] = cv::saturate_cast<uint8_t>(bl);
                row[3 * x + 1] = cv::saturate_cast<uint8_t>(gr);
                row[3 * x + 2] = cv::saturate_cast<uint8_t>(rd);
            }
        }
    });

    // Facades with windows and lettering between the horizon and the road.
    std::uniform_int_distribution<int> byte(0, 255);
    const int streetTop = static_cast<int>(horizon - 0.12 * L), streetBottom = static_cast<int>(c + 0.06 * L);
    int x = 0;
    while (x < S) {
        int w = static_cast<int>(L * (0.05 + 0.12 * u01(rng)));
        int top = streetTop + static_cast<int>(u01(rng) * 0.25 * L);
        cv::Scalar facade(60 + byte(rng) % 140, 60 + byte(rng) % 140, 60 + byte(rng) % 140);
        cv::rectangle(img, cv::Rect(x, top, w, streetBottom - top), facade, cv::FILLED);
        cv::rectangle(img, cv::Rect(x, top, w, streetBottom - top), facade * 0.5, std::max(1, w / 60));
        int ww = std::max(3, w / 9), wh = std::max(4, ww * 3 / 2);
        for (int wy = top + wh; wy + wh < streetBottom - wh; wy += wh * 2)
            for (int wx = x + ww; wx + ww < x + w; wx += ww * 2) {
                bool lit = byte(rng) < 90;
                cv::Scalar glass = lit ? cv::Scalar(80, 200, 250) : cv::Scalar(40 + byte(rng) % 40, 30, 20);
                cv::rectangle(img, cv::Rect(wx, wy, ww, wh), glass, cv::FILLED);
                cv::line(img, {wx + ww / 2, wy}, {wx + ww / 2, wy + wh}, facade * 0.6, 1);
            }
        if (byte(rng) < 160) {
            std::string text;
            for (int i = 0, n = 3 + byte(rng) % 6; i < n; ++i) text.push_back(static_cast<char>('A' + byte(rng) % 26));
            double scale = L / 900.0 * (0.6 + u01(rng));
            cv::putText(img, text, {x + 4, top + static_cast<int>(L * 0.03)}, cv::FONT_HERSHEY_SIMPLEX, scale,
                        cv::Scalar(240, 240, 240) - facade * 0.3, std::max(1, static_cast<int>(scale * 2)), cv::LINE_AA);
        }
        x += w + static_cast<int>(L * 0.01 * u01(rng));
    }
    // Scattered sharp objects everywhere: signs, discs and checker plates.
    for (int i = 0; i < 260; ++i) {
        cv::Point p(byte(rng) * S / 256 + byte(rng) * S / 65536, byte(rng) * S / 256 + byte(rng) * S / 65536);
        int r = static_cast<int>(L * (0.004 + 0.02 * u01(rng)));
        cv::Scalar col(byte(rng), byte(rng), byte(rng));
        switch (i % 4) {
            case 0: cv::circle(img, p, r, col, cv::FILLED, cv::LINE_AA); break;
            case 1: cv::rectangle(img, cv::Rect(p.x, p.y, r * 2, r), col, cv::FILLED); break;
            case 2: {
                int cell = std::max(2, r / 3);
                for (int cy = 0; cy < 4; ++cy)
                    for (int cx = 0; cx < 4; ++cx)
                        cv::rectangle(img, cv::Rect(p.x + cx * cell, p.y + cy * cell, cell, cell),
                                      (cx + cy) % 2 ? col : cv::Scalar(255, 255, 255) - col, cv::FILLED);
                break;
            }
            default: cv::line(img, p, p + cv::Point(r * 3, r), col, std::max(1, r / 6), cv::LINE_AA); break;
        }
    }

    // Moving parts: the bands are drawn over at render time.
    roadTop = static_cast<float>(c + 0.06 * L);
    roadBottom = static_cast<float>(c + 0.12 * L);
    waterTop = static_cast<float>(c + 0.18 * L);
    waterBottom = static_cast<float>(c + 0.34 * L);
    const int waterRows = static_cast<int>(waterBottom - waterTop) + 2;
    const int roadRows = static_cast<int>(roadBottom - roadTop) + 2;
    const int period = 2048;
    auto makeWater = [&](int cell, double contrast) {
        cv::Mat n = valueNoise(rng, {period + cell * 2, waterRows}, cell);
        cv::Mat w(waterRows, period, CV_8UC4);
        for (int y = 0; y < waterRows; ++y)
            for (int xx = 0; xx < period; ++xx) {
                // Blend the tail into the head so the texture repeats without a seam.
                float v = n.at<float>(y, xx);
                if (xx < cell * 2) {
                    float k = static_cast<float>(xx) / (cell * 2);
                    v = k * v + (1 - k) * n.at<float>(y, xx + period);
                }
                double s = 0.5 + contrast * (v - 0.5);
                auto* p = w.ptr<uint8_t>(y) + 4 * xx;
                p[0] = cv::saturate_cast<uint8_t>(120 + 120 * s);
                p[1] = cv::saturate_cast<uint8_t>(90 + 100 * s);
                p[2] = cv::saturate_cast<uint8_t>(40 + 90 * s);
                p[3] = 255;
            }
        return w;
    };
    water = toPlanes420(makeWater(std::max(8, static_cast<int>(L / 60)), 1.4));
    waterFine = toPlanes420(makeWater(6, 1.0));
    cv::Mat lanes(roadRows, period, CV_8UC4, cv::Scalar(45, 45, 50, 255));
    for (int lane = 0; lane < 2; ++lane) {
        int y0 = lane * roadRows / 2, y1 = (lane + 1) * roadRows / 2;
        int cy = (y0 + y1) / 2;
        for (int car = 0; car < 9; ++car) {
            int cx = byte(rng) * period / 256;
            int len = static_cast<int>(L * (0.01 + 0.01 * u01(rng)));
            cv::Scalar light = lane == 0 ? cv::Scalar(200, 230, 255, 255) : cv::Scalar(40, 40, 255, 255);
            for (int dx : {-period, 0, period}) {
                cv::ellipse(lanes, {cx + dx, cy - (y1 - y0) / 6}, {len, std::max(1, (y1 - y0) / 10)}, 0, 0, 360, light,
                            cv::FILLED, cv::LINE_AA);
                cv::ellipse(lanes, {cx + dx, cy + (y1 - y0) / 6}, {len, std::max(1, (y1 - y0) / 10)}, 0, 0, 360, light,
                            cv::FILLED, cv::LINE_AA);
            }
        }
        cv::line(lanes, {0, y1 - 1}, {period, y1 - 1}, cv::Scalar(200, 200, 200, 255), 1);
    }
    road = toPlanes420(lanes);

    // The lens: a slight blur, so that no detail is finer than the sensor can resolve.
    cv::GaussianBlur(img, img, cv::Size(5, 5), 0.8, 0.8, cv::BORDER_REPLICATE);
    {
        cv::Mat half;
        cv::resize(img, half, cv::Size(S / 2, S / 2), 0, 0, cv::INTER_AREA);
        textureHalf = toPlanes420(half);
    }
    // Full resolution only where a view of magnification 0.75 or more can look (the same margins
    // as the whole scene has for the widest view).
    const double fullZoom = std::max(zoom, 0.75);
    int fullSide = static_cast<int>(std::ceil(layoutSide / fullZoom * 1.08 + 2.5 * o.maxShift / fullZoom + 64));
    fullSide = std::min(S, fullSide + fullSide % 2);
    textureOffset = (S - fullSide) / 2;
    texture = toPlanes420(img(cv::Rect(textureOffset, textureOffset, fullSide, fullSide)));

    // Hand motion: three slow oscillations and one tremor per channel, their amplitudes summing
    // to the limit.
    const double maxRotation = o.maxRotationDegrees * kPi / 180;
    const double limits[5] = {o.maxShift, o.maxShift, maxRotation, o.maxTilt, o.maxTilt};
    for (int ch = 0; ch < 5; ++ch) {
        double weights[4] = {0.2 + u01(rng), 0.2 + u01(rng), 0.2 + u01(rng), 0.08};
        double sum = weights[0] + weights[1] + weights[2] + weights[3];
        const double freqs[4][2] = {{0.15, 0.5}, {0.4, 1.2}, {1.0, 2.5}, {7.0, 11.0}};
        for (int k = 0; k < 4; ++k) {
            motion[ch][k].amplitude = limits[ch] * weights[k] / sum;
            motion[ch][k].frequency = freqs[k][0] + (freqs[k][1] - freqs[k][0]) * u01(rng);
            motion[ch][k].phase = 2 * kPi * u01(rng);
        }
    }
    buildObject(o);
}

void SyntheticScene::Impl::buildObject(const SyntheticSceneOptions& o) {
    if (!(o.movingObjectArea > 0) || !(o.movingObjectCrossing > 0)) return;
    // Its own random stream: switching the object on changes nothing else in the scene.
    std::mt19937_64 rng(o.seed * 104729 + 3);
    std::uniform_real_distribution<double> u01(0, 1);
    std::uniform_int_distribution<int> byte(0, 255);
    // Half the view high (the upper half, less a small margin at the top), as wide as its area
    // asks; in texels of the resting view, whose size is the options' frame size. From an area of
    // 1 on it is higher and wider than the view and fills all of it, hand shake included, while
    // its middle passes.
    const double viewW = o.width, viewH = o.height;
    const bool filling = o.movingObjectArea >= 1;
    const double h = filling ? 1.3 * viewH : 0.5 * viewH;
    const double w = filling ? 1.3 * viewW * o.movingObjectArea : o.movingObjectArea * viewW * viewH / h;
    const int W = std::max(8, static_cast<int>(std::lround(w))), H = std::max(8, static_cast<int>(std::lround(h)));
    const double c = size / 2.0;
    objectWidth = static_cast<float>(W);
    objectTop = static_cast<float>(filling ? c - 0.65 * viewH : c - 0.48 * viewH);
    objectBottom = objectTop + static_cast<float>(H);
    objectSpeed = (viewW + W) / o.movingObjectCrossing;
    objectLeftAtZero = c - viewW / 2 - W - objectSpeed * o.movingObjectStart;

    // A bus side seen close: panels in strong colours, a row of windows with figures behind them,
    // lettering, rivets and dirt; sharp edges everywhere, brighter and busier than the street.
    cv::Mat img(H, W, CV_8UC3);
    cv::Mat noise = valueNoise(rng, {W, H}, std::max(4, H / 60));
    const cv::Scalar paint(40 + byte(rng) % 80, 60 + byte(rng) % 120, 150 + byte(rng) % 100);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = 0.75f + 0.5f * noise.at<float>(y, x);
            auto* p = img.ptr<uint8_t>(y) + 3 * x;
            for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uint8_t>(paint[k] * v);
        }
    const int band = std::max(4, H / 14);
    cv::rectangle(img, cv::Rect(0, H - 2 * band, W, band), cv::Scalar(230, 230, 230), cv::FILLED);
    cv::rectangle(img, cv::Rect(0, 0, W, band / 2), cv::Scalar(20, 20, 20), cv::FILLED);
    const int winH = H * 2 / 5, winTop = band, winW = std::max(6, H / 4);
    for (int x = band / 2; x + winW < W; x += winW + band / 2) {
        cv::rectangle(img, cv::Rect(x, winTop, winW, winH), cv::Scalar(70 + byte(rng) % 60, 50, 30), cv::FILLED);
        // Someone behind the glass: a head and shoulders in a light coat.
        const cv::Scalar coat(100 + byte(rng) % 150, 100 + byte(rng) % 150, 100 + byte(rng) % 150);
        const cv::Point head(x + winW / 2 + static_cast<int>((u01(rng) - 0.5) * winW * 0.4), winTop + winH / 3);
        cv::ellipse(img, head + cv::Point(0, winH / 2), {winW / 3, winH / 4}, 0, 180, 360, coat, cv::FILLED, cv::LINE_AA);
        cv::circle(img, head, std::max(2, winW / 7), cv::Scalar(120, 150, 200), cv::FILLED, cv::LINE_AA);
        cv::rectangle(img, cv::Rect(x, winTop, winW, winH), cv::Scalar(25, 25, 25), std::max(1, band / 5));
    }
    for (int i = 0, n = std::max(1, W / std::max(1, H / 2)); i < n; ++i) {
        std::string text;
        for (int k = 0; k < 4 + byte(rng) % 5; ++k) text.push_back(static_cast<char>('A' + byte(rng) % 26));
        const double scale = H / 160.0;
        cv::putText(img, text, {i * W / n + band / 2, winTop + winH + band * 2}, cv::FONT_HERSHEY_DUPLEX, scale,
                    cv::Scalar(250, 250, 250) - paint * 0.5, std::max(1, static_cast<int>(scale * 2)), cv::LINE_AA);
    }
    for (int x = band / 3; x < W; x += band / 2 + 1)
        cv::circle(img, {x, H - band - band / 2}, std::max(1, band / 8), cv::Scalar(60, 60, 60), cv::FILLED);
    cv::GaussianBlur(img, img, cv::Size(5, 5), 0.8, 0.8, cv::BORDER_REPLICATE);
    object = toPlanes420(img);
    hasObject = true;
}

SyntheticScene::SyntheticScene(SyntheticSceneOptions options) : options_(options), impl_(std::make_unique<Impl>()) {
    keepOpenCVSerialUnderThreadSanitizer();
    impl_->build(options_);
}

SyntheticScene::~SyntheticScene() = default;

Homography SyntheticScene::frameToScene(double time, int width, int height, double zoom) const {
    const Impl& s = *impl_;
    const double k = s.layoutSide / std::max(width, height);  // texels per frame pixel at zoom 1
    const double tilt = 1.0 / (s.layoutSide / 2);
    // Frame (Core Image) → centred, top-down, layout pixels.
    Homography centre;
    centre.m = {k, 0, -k * width / 2.0, 0, -k, k * height / 2.0, 0, 0, 1};
    Homography perspective;
    perspective.m = {1, 0, 0, 0, 1, 0, s.channel(3, time) * tilt, s.channel(4, time) * tilt, 1};
    const double a = s.channel(2, time);
    Homography rotation;
    rotation.m = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
    const double z = zoom > 0 ? zoom : 1.0;
    Homography place;
    place.m = {1 / z, 0, s.size / 2.0 + s.channel(0, time) / z, 0, 1 / z, s.size / 2.0 + s.channel(1, time) / z, 0, 0, 1};
    return (place * rotation * perspective * centre).normalized();
}

bool SyntheticScene::showsMovingObject(double x, double y, double time, int width, int height) const {
    if (!impl_->hasObject) return false;
    double sx, sy;
    frameToScene(time, width, height).apply(x, y, sx, sy);
    return impl_->inObject(static_cast<float>(sx), static_cast<float>(sy), impl_->objectLeft(time));
}

double SyntheticScene::movingObjectCoverage(double time, int width, int height) const {
    if (!impl_->hasObject || width <= 0 || height <= 0) return 0;
    // Every fourth pixel in each direction: exact enough for a block hundreds of pixels wide.
    int inside = 0, all = 0;
    for (int y = 2; y < height; y += 4)
        for (int x = 2; x < width; x += 4, ++all) inside += showsMovingObject(x, y, time, width, height) ? 1 : 0;
    return all ? static_cast<double>(inside) / all : 0;
}

Homography SyntheticScene::homography(double floatingTime, double referenceTime, int width, int height,
                                      double zoom) const {
    return (frameToScene(referenceTime, width, height, zoom).inverse() * frameToScene(floatingTime, width, height, zoom))
        .normalized();
}

simd_float3x3 SyntheticScene::trueHomography(int64_t floating, int64_t reference, double zoom) const {
    return homography(timeOfFrame(floating), timeOfFrame(reference), options_.width, options_.height, zoom).toSimd();
}

std::shared_ptr<PixelBuffer> SyntheticScene::renderFrame(int64_t index, PixelFormat format, double zoom,
                                                         SyntheticFrameKind kind) const {
    auto buffer = PixelBuffer::create(options_.width, options_.height, format);
    render(*buffer, timeOfFrame(index), zoom, kind);
    return buffer;
}

void SyntheticScene::render(PixelBuffer& buffer, double time, double zoom, SyntheticFrameKind kind) const {
    keepOpenCVSerialUnderThreadSanitizer();
    const Impl& s = *impl_;
    const int W = buffer.width(), H = buffer.height();
    if (W <= 0 || H <= 0) return;
    const Homography g = frameToScene(time, W, H, zoom);
    const bool half = zoom < 0.75;
    const Planes420& tex = half ? s.textureHalf : s.texture;
    const float texScale = half ? 0.5f : 1.0f;
    const float texOffset = half ? 0.0f : static_cast<float>(s.textureOffset);
    const bool moving = options_.movingParts;
    const float waterShift = static_cast<float>(time * 38.0), waterFineShift = static_cast<float>(time * 61.0);
    const float roadShift = static_cast<float>(time * 640.0);
    const float roadMid = (s.roadTop + s.roadBottom) / 2;
    const int noiseScale = static_cast<int>(options_.noiseSigma * 256.0 / 104.5);
    const uint64_t frameKey = splitmix(s.seed ^ static_cast<uint64_t>(std::llround(time * 100000.0)) * 0x51ED27ull);

    // The colour (b, g, r times 256) of a frame that shows no scene.
    auto plain = [&](double x, double y, int out[3]) {
        if (kind == SyntheticFrameKind::dark) {
            out[0] = out[1] = out[2] = 2 * 256;
            return;
        }
        double dx = x / W - 0.5, dy = y / H - 0.45;
        double v = 1.0 - 1.2 * (dx * dx + dy * dy);
        out[0] = static_cast<int>(40 * v * 256);
        out[1] = static_cast<int>(55 * v * 256);
        out[2] = static_cast<int>(150 * v * 256);
    };
    // Luma (and with `chroma`, Cb and Cr), full range times 256, of the scene at the frame point
    // (x, y): the flowing water, the road or the still scene. Chroma planes have half the texels,
    // so their texel index is (coordinate / 2 - 0.5).
    const double objectLeft = s.objectLeft(time);
    auto shadeScene = [&](float sx, float sy, int* luma, int* chroma) {
        if (s.inObject(sx, sy, objectLeft)) {
            const float ox = sx - static_cast<float>(objectLeft), oy = sy - s.objectTop;
            if (luma) sample<1, false>(s.object.y, ox - 0.5f, oy - 0.5f, luma);
            if (chroma) sample<2, false>(s.object.cbcr, ox / 2 - 0.5f, oy / 2 - 0.5f, chroma);
        } else if (moving && sy >= s.waterTop && sy < s.waterBottom) {
            const float ax = sx + waterShift, bx = sx - waterFineShift, row = sy - s.waterTop;
            int a[2], b[2];
            if (luma) {
                sample<1, true>(s.water.y, ax - 0.5f, row, a);
                sample<1, true>(s.waterFine.y, bx - 0.5f, row, b);
                *luma = (a[0] * 5 + b[0] * 3) >> 3;
            }
            if (chroma) {
                sample<2, true>(s.water.cbcr, ax / 2 - 0.5f, (row + 0.5f) / 2 - 0.5f, a);
                sample<2, true>(s.waterFine.cbcr, bx / 2 - 0.5f, (row + 0.5f) / 2 - 0.5f, b);
                for (int c = 0; c < 2; ++c) chroma[c] = (a[c] * 5 + b[c] * 3) >> 3;
            }
        } else if (moving && sy >= s.roadTop && sy < s.roadBottom) {
            const float ax = sx + (sy < roadMid ? roadShift : -roadShift), row = sy - s.roadTop;
            if (luma) sample<1, true>(s.road.y, ax - 0.5f, row, luma);
            if (chroma) sample<2, true>(s.road.cbcr, ax / 2 - 0.5f, (row + 0.5f) / 2 - 0.5f, chroma);
        } else {
            const float ax = sx * texScale - texOffset, ay = sy * texScale - texOffset;
            if (luma) sample<1, false>(tex.y, ax - 0.5f, ay - 0.5f, luma);
            if (chroma) sample<2, false>(tex.cbcr, ax / 2 - 0.5f, ay / 2 - 0.5f, chroma);
        }
    };
    auto shade = [&](double x, double y, int* luma, int* chroma) {
        const double X = g.m[0] * x + g.m[1] * y + g.m[2];
        const double Y = g.m[3] * x + g.m[4] * y + g.m[5];
        const double Z = g.m[6] * x + g.m[7] * y + g.m[8];
        shadeScene(static_cast<float>(X / Z), static_cast<float>(Y / Z), luma, chroma);
    };

    if (buffer.format() == PixelFormat::BGRA8) {
        parallelChunks(H, std::max(1, H / 16), [&](int from, int to) {
            for (int row = from; row < to; ++row) {
                uint8_t* p = buffer.baseAddress(0) + static_cast<size_t>(row) * buffer.bytesPerRow(0);
                const double y = H - row - 0.5;
                for (int col = 0; col < W; ++col) {
                    int v[3];
                    if (kind == SyntheticFrameKind::normal) {
                        int luma, chroma[2];
                        shade(col + 0.5, y, &luma, chroma);
                        const int cb = chroma[0] - 128 * 256, cr = chroma[1] - 128 * 256;
                        v[0] = luma + ((cb * 1815) >> 10);               // 1.772
                        v[1] = luma - ((cb * 352 + cr * 731) >> 10);     // 0.344, 0.714
                        v[2] = luma + ((cr * 1436) >> 10);               // 1.402
                    } else {
                        plain(col + 0.5, y, v);
                    }
                    uint64_t bits = splitmix(frameKey ^ (static_cast<uint64_t>(row) * 0x10000ull + col));
                    for (int c = 0; c < 3; ++c) {
                        int q = (v[c] + noiseQ8(bits, 16 * c, noiseScale) + 128) >> 8;
                        p[4 * col + c] = static_cast<uint8_t>(std::clamp(q, 0, 255));
                    }
                    p[4 * col + 3] = 255;
                }
            }
        });
        return;
    }

    // Bi-planar 4:2:0: luma per pixel, chroma once per 2 x 2 block at the block's centre.
    const bool full = buffer.format() == PixelFormat::YUV420BiPlanarFullRange;
    const int blocksY = (H + 1) / 2, blocksX = (W + 1) / 2;
    const int ys = full ? 256 : 219, cs = full ? 256 : 224;  // range scale, /256 (full) or /255 (video)
    const int yo = full ? 0 : 16;
    auto toLuma = [&](int luma) {  // luma times 256, full range, to the buffer's range
        const int v = full ? (luma + 128) >> 8 : (luma * ys / 255 + 128) / 256 + yo;
        return static_cast<uint8_t>(std::clamp(v, 0, 255));
    };
    auto toChroma = [&](int c) {  // chroma times 256 around 128 * 256, to the buffer's range
        const int v = full ? (c + 128) >> 8 : ((c - 128 * 256) * cs / 255 + 128 * 256 + 128) >> 8;
        return static_cast<uint8_t>(std::clamp(v, 0, 255));
    };
    parallelChunks(blocksY, std::max(1, blocksY / 16), [&](int from, int to) {
        for (int by = from; by < to; ++by) {
            uint8_t* cbcr = buffer.baseAddress(1) + static_cast<size_t>(by) * buffer.bytesPerRow(1);
            for (int row = 2 * by; row < std::min(H, 2 * by + 2); ++row) {
                uint8_t* yrow = buffer.baseAddress(0) + static_cast<size_t>(row) * buffer.bytesPerRow(0);
                const double y = H - row - 0.5;
                // The scene point of the row's first pixel centre, then a step per pixel.
                double X = g.m[0] * 0.5 + g.m[1] * y + g.m[2];
                double Y = g.m[3] * 0.5 + g.m[4] * y + g.m[5];
                double Z = g.m[6] * 0.5 + g.m[7] * y + g.m[8];
                uint64_t bits = 0;
                for (int col = 0; col < W; ++col, X += g.m[0], Y += g.m[3], Z += g.m[6]) {
                    int luma;
                    if (kind == SyntheticFrameKind::normal) {
                        shadeScene(static_cast<float>(X / Z), static_cast<float>(Y / Z), &luma, nullptr);
                    } else {
                        int v[3];
                        plain(col + 0.5, y, v);
                        luma = static_cast<int>(YCbCr::kr * v[2] + (1 - YCbCr::kr - YCbCr::kb) * v[1] + YCbCr::kb * v[0]);
                    }
                    // Sixteen random bits per pixel: one draw serves four pixels.
                    if (col % 4 == 0) bits = splitmix(frameKey ^ (static_cast<uint64_t>(row) * 0x10000ull + col));
                    yrow[col] = toLuma(luma + noiseQ8(bits, 16 * (col % 4), noiseScale));
                }
            }
            for (int bx = 0; bx < blocksX; ++bx) {
                const double cx = std::min(2.0 * bx + 1, static_cast<double>(W) - 0.5);
                const double cy = H - std::min(2.0 * by + 1, static_cast<double>(H) - 0.5);
                int chroma[2];
                if (kind == SyntheticFrameKind::normal) {
                    shade(cx, cy, nullptr, chroma);
                } else {
                    int v[3];
                    plain(cx, cy, v);
                    const float luma = YCbCr::kr * v[2] + (1 - YCbCr::kr - YCbCr::kb) * v[1] + YCbCr::kb * v[0];
                    chroma[0] = static_cast<int>((v[0] - luma) / 1.772f) + 128 * 256;
                    chroma[1] = static_cast<int>((v[2] - luma) / 1.402f) + 128 * 256;
                }
                cbcr[2 * bx] = toChroma(chroma[0]);
                cbcr[2 * bx + 1] = toChroma(chroma[1]);
            }
        }
    });
}

}  // namespace kit
