// e2e_image_check: measured checks of the pictures the velmora executable writes.
//
//   e2e_image_check exposure FILE.JPG SECONDS
//       A saved exposure of the built-in synthetic camera: 3024 x 4032; the static parts of the
//       scene keep their fine detail (the frames were registered before averaging) while the
//       flowing water is smoothed by the exposure. The regions come from the scene itself: a pixel
//       is moving when the scene with and without its moving parts differ there, over a range of
//       hand-shake poses, and static when they never do.
//   e2e_image_check screenshot FILE.PNG
//       A screenshot of the camera screen at 3 pixels per point: 1170 x 2532, with the white
//       shutter at (195, 737) points.
//   e2e_image_check centred-card FILE.PNG ROW WIDTH
//       A screenshot of the product showcase: the card under the point row ROW is WIDTH points
//       wide and centred on the screen.
//   e2e_image_check dot-index FILE.PNG ROW
//       Page dots along the point row ROW, in the middle half of the screen: prints how many there
//       are and which one (from 0) is the bright one.
//   e2e_image_check lines FILE.PNG X R G B TOLERANCE
//       Lines across the pixel column at point X in the colour (R, G, B): prints each run of such
//       pixels down the column (its first pixel row and its height in pixels).
//   e2e_image_check has-color FILE.PNG X0 Y0 X1 Y1 R G B TOLERANCE
//       Some pixel of the rectangle (points) is within TOLERANCE of (R, G, B) in every channel.
//   e2e_image_check max-luma FILE.PNG X0 Y0 X1 Y1 LUMA
//       No pixel of the rectangle (points) is brighter than LUMA (0 to 255).
//   e2e_image_check min-luma FILE.PNG X0 Y0 X1 Y1 LUMA
//       Some pixel of the rectangle (points) is at least as bright as LUMA.
//
// Prints its measurements; exit status 0 when the checks hold, 1 when not, 2 on bad input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/capture/SyntheticScene.h"
#include "kit/foundation/Files.h"
#include "kit/graphics/Bitmap.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/graphics/PixelBuffer.h"

namespace {

// The part of a portrait 1080 x 1920 camera frame that an exposure saves (top-down rows).
constexpr int frameWidth = 1080, frameHeight = 1920;
constexpr int cropX = 120, cropY = 1920 - 1210, cropW = 840, cropH = 1120;

// Luma plane, row-major.
struct Gray {
    int width = 0, height = 0;
    std::vector<float> v;
    float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

Gray lumaOfBitmap(const kit::Bitmap& b) {
    Gray g{b.width, b.height, std::vector<float>(static_cast<size_t>(b.width) * b.height)};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const uint8_t* p = b.pixel(x, y);  // RGBA
            g.v[static_cast<size_t>(y) * b.width + x] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
    return g;
}

// The crop of a BGRA frame, as luma.
Gray lumaOfFrameCrop(const kit::PixelBuffer& frame) {
    Gray g{cropW, cropH, std::vector<float>(static_cast<size_t>(cropW) * cropH)};
    for (int y = 0; y < cropH; ++y) {
        const uint8_t* row = frame.baseAddress() + static_cast<size_t>(y + cropY) * frame.bytesPerRow();
        for (int x = 0; x < cropW; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x + cropX) * 4;  // BGRA
            g.v[static_cast<size_t>(y) * cropW + x] = 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2];
        }
    }
    return g;
}

// Mean absolute difference of neighbours over the masked pixels: the local contrast that blur
// takes away. Vertical neighbours count unless `horizontalOnly` (the water flows sideways, so its
// exposure blurs it only along x).
double localContrast(const Gray& g, const std::vector<uint8_t>& mask, bool horizontalOnly = false) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y + 1 < g.height; ++y)
        for (int x = 0; x + 1 < g.width; ++x) {
            if (!mask[static_cast<size_t>(y) * g.width + x]) continue;
            sum += std::fabs(g.at(x + 1, y) - g.at(x, y));
            if (!horizontalOnly) sum += std::fabs(g.at(x, y + 1) - g.at(x, y));
            ++n;
        }
    return n ? sum / n : 0;
}

// Shrinks a mask: a pixel stays set only when every pixel within `r` is set.
std::vector<uint8_t> eroded(const std::vector<uint8_t>& m, int w, int h, int r) {
    std::vector<uint8_t> rows(m.size()), out(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool all = true;
            for (int d = -r; d <= r && all; ++d) {
                int xx = x + d;
                all = xx >= 0 && xx < w && m[static_cast<size_t>(y) * w + xx];
            }
            rows[static_cast<size_t>(y) * w + x] = all;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool all = true;
            for (int d = -r; d <= r && all; ++d) {
                int yy = y + d;
                all = yy >= 0 && yy < h && rows[static_cast<size_t>(yy) * w + x];
            }
            out[static_cast<size_t>(y) * w + x] = all;
        }
    return out;
}

int checkExposure(const std::string& path, double seconds) {
    auto data = kit::readFile(path);
    if (!data) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    auto decoded = kit::decodeImage(kit::Bytes(data->begin(), data->end()));
    if (!decoded.ok()) {
        std::fprintf(stderr, "cannot decode %s: %s\n", path.c_str(), decoded.error.c_str());
        return 1;
    }
    std::printf("saved picture: %d x %d\n", decoded.bitmap.width, decoded.bitmap.height);
    if (decoded.bitmap.width != 3024 || decoded.bitmap.height != 4032) {
        std::printf("FAIL: expected 3024 x 4032\n");
        return 1;
    }
    // Back to the frame's pixel grid (the save only enlarged the crop).
    const Gray saved = lumaOfBitmap(kit::resizedBitmap(decoded.bitmap, cropW, cropH));

    // The scene the built-in camera shows, without sensor noise, with and without moving parts.
    kit::SyntheticSceneOptions options;
    options.minimumZoom = 0.5;
    options.noiseSigma = 0;
    kit::SyntheticScene scene(options);
    options.movingParts = false;
    kit::SyntheticScene still(options);

    // Where the moving parts are over the poses of the first seconds of the run: static where
    // the two scenes never differ, water where they differ at most sampled times.
    auto a = kit::PixelBuffer::create(frameWidth, frameHeight, kit::PixelFormat::BGRA8);
    auto b = kit::PixelBuffer::create(frameWidth, frameHeight, kit::PixelFormat::BGRA8);
    const size_t n = static_cast<size_t>(cropW) * cropH;
    std::vector<int> differs(n, 0);
    const int samples = 41;
    Gray reference;
    for (int i = 0; i < samples; ++i) {
        const double t = 0.25 * i;  // 0 .. 10 s
        scene.render(*a, t);
        still.render(*b, t);
        const Gray ga = lumaOfFrameCrop(*a), gb = lumaOfFrameCrop(*b);
        for (size_t k = 0; k < n; ++k)
            if (std::fabs(ga.v[k] - gb.v[k]) > 3) ++differs[k];
        if (i == 0) reference = ga;
    }
    std::vector<uint8_t> staticMask(n), movingMask(n);
    for (size_t k = 0; k < n; ++k) {
        staticMask[k] = differs[k] == 0;
        movingMask[k] = differs[k] >= samples * 9 / 10;
    }
    staticMask = eroded(staticMask, cropW, cropH, 12);
    movingMask = eroded(movingMask, cropW, cropH, 12);
    long staticCount = 0, movingCount = 0;
    for (size_t k = 0; k < n; ++k) {
        staticCount += staticMask[k];
        movingCount += movingMask[k];
    }
    if (staticCount < 10000 || movingCount < 2000) {
        std::printf("FAIL: the scene's regions are too small to measure (static %ld, moving %ld pixels)\n",
                    staticCount, movingCount);
        return 1;
    }

    // One sharp frame of the same scene is the measure of full detail.
    const double savedStatic = localContrast(saved, staticMask), frameStatic = localContrast(reference, staticMask);
    const double savedMoving = localContrast(saved, movingMask, true);
    const double frameMoving = localContrast(reference, movingMask, true);
    const double staticRatio = savedStatic / frameStatic, movingRatio = savedMoving / frameMoving;
    std::printf("static parts (%ld px): local contrast %.2f saved vs %.2f one frame, ratio %.2f\n", staticCount,
                savedStatic, frameStatic, staticRatio);
    std::printf("moving parts (%ld px): horizontal contrast %.2f saved vs %.2f one frame, ratio %.2f\n", movingCount,
                savedMoving, frameMoving, movingRatio);

    // The control: the same hand-held second averaged without registration.
    Gray naive{cropW, cropH, std::vector<float>(n, 0.f)};
    const int naiveFrames = 30;
    for (int i = 0; i < naiveFrames; ++i) {
        scene.render(*a, i / 30.0);
        const Gray g = lumaOfFrameCrop(*a);
        for (size_t k = 0; k < n; ++k) naive.v[k] += g.v[k] / naiveFrames;
    }
    const double naiveRatio = localContrast(naive, staticMask) / frameStatic;
    std::printf("static parts averaged without registration: ratio %.2f\n", naiveRatio);

    bool ok = true;
    if (staticRatio < 0.6 || staticRatio < naiveRatio + 0.25) {
        std::printf("FAIL: the static parts lost their detail (ratio %.2f; unregistered %.2f)\n", staticRatio,
                    naiveRatio);
        ok = false;
    }
    // The water moves tens of pixels a second: an exposure of a second or more smooths it.
    if (seconds >= 1 && movingRatio > 0.6 * staticRatio) {
        std::printf("FAIL: the moving parts are not smoothed (ratio %.2f against %.2f for the static parts)\n",
                    movingRatio, staticRatio);
        ok = false;
    }
    return ok ? 0 : 1;
}

int checkScreenshot(const std::string& path) {
    auto data = kit::readFile(path);
    if (!data) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    auto decoded = kit::decodeImage(kit::Bytes(data->begin(), data->end()));
    if (!decoded.ok()) {
        std::printf("FAIL: cannot decode %s: %s\n", path.c_str(), decoded.error.c_str());
        return 1;
    }
    const kit::Bitmap& bm = decoded.bitmap;
    std::printf("screenshot: %d x %d\n", bm.width, bm.height);
    if (bm.width != 1170 || bm.height != 2532) {
        std::printf("FAIL: expected 1170 x 2532\n");
        return 1;
    }
    // The shutter's middle (a disc of about 60 points) is light; the screen around the controls
    // is dark.
    auto meanLuma = [&](int cx, int cy, int r) {
        double sum = 0;
        long count = 0;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) {
                const uint8_t* p = bm.pixel(x, y);
                sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                ++count;
            }
        return sum / count;
    };
    const double shutter = meanLuma(195 * 3, 737 * 3, 30);
    const double beside = meanLuma(60 * 3, 737 * 3, 15);
    std::printf("shutter centre luma %.1f, left of it %.1f\n", shutter, beside);
    if (shutter < 180 || shutter - beside < 60) {
        std::printf("FAIL: no light shutter at (195, 737)\n");
        return 1;
    }
    return 0;
}

// Decodes a screenshot; prints the failure and returns false when it cannot.
bool loadScreenshot(const std::string& path, kit::Bitmap& out) {
    auto data = kit::readFile(path);
    if (!data) {
        std::printf("FAIL: cannot read %s\n", path.c_str());
        return false;
    }
    auto decoded = kit::decodeImage(kit::Bytes(data->begin(), data->end()));
    if (!decoded.ok()) {
        std::printf("FAIL: cannot decode %s: %s\n", path.c_str(), decoded.error.c_str());
        return false;
    }
    out = decoded.bitmap;
    return true;
}

// The brightness of an RGBA pixel (0 to 255).
double luma(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// The mean colour of the 8 x 8 point square centred on (x, y) points (3 pixels a point) is within
// `tolerance` of (r, g, b) in every channel.
int checkColor(const std::string& path, double x, double y, double r, double g, double b, double tolerance) {
    kit::Bitmap bm;
    if (!loadScreenshot(path, bm)) return 1;
    double sum[3] = {0, 0, 0};
    long count = 0;
    for (int py = static_cast<int>((y - 4) * 3); py < static_cast<int>((y + 4) * 3); ++py)
        for (int px = static_cast<int>((x - 4) * 3); px < static_cast<int>((x + 4) * 3); ++px) {
            if (px < 0 || py < 0 || px >= bm.width || py >= bm.height) continue;
            const uint8_t* p = bm.pixel(px, py);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++count;
        }
    if (count == 0) {
        std::printf("FAIL: (%.0f, %.0f) is off the screen\n", x, y);
        return 1;
    }
    const double mean[3] = {sum[0] / count, sum[1] / count, sum[2] / count};
    const double want[3] = {r, g, b};
    std::printf("%s at (%.0f, %.0f): %.0f %.0f %.0f\n", path.c_str(), x, y, mean[0], mean[1], mean[2]);
    for (int c = 0; c < 3; ++c)
        if (std::fabs(mean[c] - want[c]) > tolerance) {
            std::printf("FAIL: expected about %.0f %.0f %.0f\n", r, g, b);
            return 1;
        }
    return 0;
}

// Two screenshots of the same size show different screens: their mean absolute difference per
// channel is above 4 (of 255).
int checkDiffer(const std::string& first, const std::string& second) {
    kit::Bitmap a, b;
    if (!loadScreenshot(first, a) || !loadScreenshot(second, b)) return 1;
    if (a.width != b.width || a.height != b.height) return 0;
    double sum = 0;
    for (int y = 0; y < a.height; y += 2)
        for (int x = 0; x < a.width; x += 2)
            for (int c = 0; c < 3; ++c) sum += std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]);
    const double mean = sum / (3.0 * ((a.height + 1) / 2) * ((a.width + 1) / 2));
    std::printf("%s vs %s: mean difference %.1f\n", first.c_str(), second.c_str(), mean);
    if (mean <= 4) {
        std::printf("FAIL: the two screenshots show the same screen\n");
        return 1;
    }
    return 0;
}

// A screenshot of the product showcase: along the row `rowPoints`, the run of card colour
// (44, 44, 48) that covers the middle of the screen is `width` points wide and centred (within a
// third of a point, one pixel) on the screen's middle.
int checkCentredCard(const std::string& path, double rowPoints, double width) {
    kit::Bitmap bm;
    if (!loadScreenshot(path, bm)) return 1;
    const int y = static_cast<int>(rowPoints * 3);
    if (y < 0 || y >= bm.height) {
        std::printf("FAIL: row %.0f is off the screen\n", rowPoints);
        return 1;
    }
    const double screenMiddle = bm.width / 3.0 / 2;
    auto isCard = [&](int x) {
        const uint8_t* p = bm.pixel(x, y);
        return std::abs(p[0] - 44) <= 3 && std::abs(p[1] - 44) <= 3 && std::abs(p[2] - 48) <= 3;
    };
    // From the middle outwards, stepping over the card's content (text, pictures) until the card
    // colour gives way to the screen's black for 4 points.
    auto edge = [&](int step) {
        int last = bm.width / 2;
        for (int x = bm.width / 2; x >= 0 && x < bm.width; x += step) {
            if (isCard(x)) last = x;
            else if (std::abs(x - last) > 12) break;
        }
        return last;
    };
    const int left = edge(-1), right = edge(1);
    const double middle = (left + right + 1) / 2.0 / 3.0, measured = (right - left + 1) / 3.0;
    std::printf("card at row %.0f: %.1f to %.1f points, %.1f wide, middle %.1f\n", rowPoints, left / 3.0, (right + 1) / 3.0,
                measured, middle);
    if (std::abs(middle - screenMiddle) > 0.34 || std::abs(measured - width) > 0.7) {
        std::printf("FAIL: the card is not %.0f points wide and centred on %.0f\n", width, screenMiddle);
        return 1;
    }
    return 0;
}

// Page dots: runs of lit pixels (luma above 60) along a row; the brightest run is the current page.
int checkDotIndex(const std::string& path, double rowPoints) {
    kit::Bitmap bm;
    if (!loadScreenshot(path, bm)) return 1;
    const int y = static_cast<int>(rowPoints * 3);
    if (y < 0 || y >= bm.height) return 2;
    int count = 0, brightest = -1;
    double best = 0;
    // The middle half of the screen: a scroll indicator at the edge is no dot.
    const int from = bm.width / 4, to = bm.width - bm.width / 4;
    for (int x = from; x < to;) {
        if (luma(bm.pixel(x, y)) <= 60) {
            ++x;
            continue;
        }
        double peak = 0;
        for (; x < to && luma(bm.pixel(x, y)) > 60; ++x) peak = std::max(peak, luma(bm.pixel(x, y)));
        if (peak > best) best = peak, brightest = count;
        ++count;
    }
    std::printf("dots %d current %d\n", count, brightest);
    return 0;
}

// Runs of pixels of one colour down a column.
int checkLines(const std::string& path, double xPoints, double r, double g, double b, double tolerance) {
    kit::Bitmap bm;
    if (!loadScreenshot(path, bm)) return 1;
    const int x = static_cast<int>(xPoints * 3);
    if (x < 0 || x >= bm.width) return 2;
    auto matches = [&](int y) {
        const uint8_t* p = bm.pixel(x, y);
        return std::fabs(p[0] - r) <= tolerance && std::fabs(p[1] - g) <= tolerance && std::fabs(p[2] - b) <= tolerance;
    };
    for (int y = 0; y < bm.height;) {
        if (!matches(y)) {
            ++y;
            continue;
        }
        int start = y;
        while (y < bm.height && matches(y)) ++y;
        std::printf("line %d %d\n", start, y - start);
    }
    return 0;
}

// Visits the pixels of a rectangle given in points; false when it lies off the screen.
template <class Visit>
bool forEachPixel(const kit::Bitmap& bm, double x0, double y0, double x1, double y1, Visit visit) {
    const int px0 = std::max(0, static_cast<int>(x0 * 3)), py0 = std::max(0, static_cast<int>(y0 * 3));
    const int px1 = std::min(bm.width, static_cast<int>(x1 * 3)), py1 = std::min(bm.height, static_cast<int>(y1 * 3));
    if (px0 >= px1 || py0 >= py1) return false;
    for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x) visit(x, y, bm.pixel(x, y));
    return true;
}

int checkHasColor(const std::string& path, const double* rect, double r, double g, double b, double tolerance) {
    kit::Bitmap bm;
    if (!loadScreenshot(path, bm)) return 1;
    bool found = false;
    double nearest = 1e9;
    int nr = 0, ng = 0, nb = 0;
    if (!forEachPixel(bm, rect[0], rect[1], rect[2], rect[3], [&](int, int, const uint8_t* p) {
            double d = std::max({std::fabs(p[0] - r), std::fabs(p[1] - g), std::fabs(p[2] - b)});
            if (d < nearest) nearest = d, nr = p[0], ng = p[1], nb = p[2];
            found = found || d <= tolerance;
        }))
        return 2;
    std::printf("nearest to %.0f %.0f %.0f: %d %d %d\n", r, g, b, nr, ng, nb);
    if (!found) std::printf("FAIL: no such colour in the rectangle\n");
    return found ? 0 : 1;
}

// The brightest pixel of the rectangle is at most (`atMost`) or at least `limit`.
int checkLuma(const std::string& path, const double* rect, double limit, bool atMost) {
    kit::Bitmap bm;
    if (!loadScreenshot(path, bm)) return 1;
    double brightest = -1;
    int bx = 0, by = 0;
    if (!forEachPixel(bm, rect[0], rect[1], rect[2], rect[3], [&](int x, int y, const uint8_t* p) {
            if (luma(p) > brightest) brightest = luma(p), bx = x, by = y;
        }))
        return 2;
    std::printf("brightest %.0f at (%.1f, %.1f)\n", brightest, bx / 3.0, by / 3.0);
    bool ok = atMost ? brightest <= limit : brightest >= limit;
    if (!ok) std::printf("FAIL: expected the brightest %s %.0f\n", atMost ? "at most" : "at least", limit);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exposure" && argc == 4) return checkExposure(argv[2], std::atof(argv[3]));
    if (mode == "screenshot" && argc == 3) return checkScreenshot(argv[2]);
    if (mode == "color" && argc == 9)
        return checkColor(argv[2], std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]),
                          std::atof(argv[7]), std::atof(argv[8]));
    if (mode == "differ" && argc == 4) return checkDiffer(argv[2], argv[3]);
    if (mode == "centred-card" && argc == 5) return checkCentredCard(argv[2], std::atof(argv[3]), std::atof(argv[4]));
    if (mode == "dot-index" && argc == 4) return checkDotIndex(argv[2], std::atof(argv[3]));
    if (mode == "lines" && argc == 8)
        return checkLines(argv[2], std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[7]));
    double rect[4] = {};
    if (argc >= 7)
        for (int i = 0; i < 4; ++i) rect[i] = std::atof(argv[3 + i]);
    if (mode == "has-color" && argc == 11)
        return checkHasColor(argv[2], rect, std::atof(argv[7]), std::atof(argv[8]), std::atof(argv[9]), std::atof(argv[10]));
    if (mode == "max-luma" && argc == 8) return checkLuma(argv[2], rect, std::atof(argv[7]), true);
    if (mode == "min-luma" && argc == 8) return checkLuma(argv[2], rect, std::atof(argv[7]), false);
    std::fprintf(stderr,
                 "usage: e2e_image_check exposure FILE.JPG SECONDS | screenshot FILE.PNG |\n"
                 "       color FILE.PNG X Y R G B TOLERANCE | differ FILE1.PNG FILE2.PNG |\n"
                 "       centred-card FILE.PNG ROW WIDTH | dot-index FILE.PNG ROW |\n"
                 "       lines FILE.PNG X R G B TOLERANCE | has-color FILE.PNG X0 Y0 X1 Y1 R G B TOLERANCE |\n"
                 "       max-luma FILE.PNG X0 Y0 X1 Y1 LUMA | min-luma FILE.PNG X0 Y0 X1 Y1 LUMA\n");
    return 2;
}
