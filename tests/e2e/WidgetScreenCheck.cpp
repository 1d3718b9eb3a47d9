// e2e_widget_screen_check: measured checks of a velmora-widgets screenshot.
//
//   e2e_widget_screen_check FILE.PNG PICTURE.svg SX SY SW SH CX CY CW CH LABEL
//       S… is the widget slot and C… the control's button, in points, as velmora-widgets prints
//       them. Checks that the slot shows PICTURE scaled to it inside the circle, that the slot's
//       corners outside the circle show the wallpaper (a clear container background, no platter),
//       and that the text under the button is LABEL (white text compared, pixel by pixel, with
//       LABEL drawn in the control surface's font on its colour).
//
// Prints its measurements; exit status 0 when the checks hold, 1 when not, 2 on bad input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DrawnText.h"
#include "kit/foundation/Files.h"
#include "kit/graphics/Bitmap.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace {

using e2e::Box;
using e2e::brightBox;

int maxChannelDifference(const uint8_t* a, const uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 12) {
        std::fprintf(stderr, "usage: e2e_widget_screen_check FILE.PNG PICTURE.svg SX SY SW SH CX CY CW CH LABEL\n");
        return 2;
    }
    auto data = kit::readFile(argv[1]);
    if (!data) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    auto decoded = kit::decodeImage(kit::Bytes(data->begin(), data->end()));
    if (!decoded.ok()) {
        std::printf("FAIL: cannot decode %s: %s\n", argv[1], decoded.error.c_str());
        return 1;
    }
    const kit::Bitmap& shot = decoded.bitmap;
    double v[8];
    for (int i = 0; i < 8; ++i) v[i] = std::atof(argv[3 + i]);
    const std::string label = argv[11];
    const double scale = shot.width / 390.0;  // the default screen is 390 points wide
    std::printf("screenshot: %d x %d, %.2f pixels per point\n", shot.width, shot.height, scale);
    bool ok = true;

    // 1. The picture, scaled to the slot, inside the circle.
    const int sx = static_cast<int>(std::lround(v[0] * scale)), sy = static_cast<int>(std::lround(v[1] * scale));
    const int side = static_cast<int>(std::lround(v[2] * scale));
    auto picture = kit::Image::fromFile(argv[2]);
    if (!picture) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    kit::Bitmap expected = picture->rasterize(side / picture->size().width);
    double sum = 0;
    long count = 0;
    const double r = side / 2.0;
    for (int y = 0; y < std::min(side, expected.height); ++y)
        for (int x = 0; x < std::min(side, expected.width); ++x) {
            double dx = x + 0.5 - r, dy = y + 0.5 - r;
            if (dx * dx + dy * dy > (r - 3) * (r - 3)) continue;
            const uint8_t* e = expected.pixel(x, y);
            const uint8_t* s = shot.pixel(sx + x, sy + y);
            for (int c = 0; c < 3; ++c) sum += std::abs(int(e[c]) - int(s[c]));
            count += 3;
        }
    double meanDiff = count ? sum / count : 255;
    std::printf("picture in the slot: mean difference %.2f (of 255) over %ld pixels\n", meanDiff, count / 3);
    if (meanDiff > 8) {
        std::printf("FAIL: the slot does not show the widget's picture\n");
        ok = false;
    }

    // 2. The slot's corners, outside the circle, show the wallpaper of the same row.
    int worst = 0;
    for (auto [cx, cy] : {std::pair{3, 3}, {side - 4, 3}, {3, side - 4}, {side - 4, side - 4}}) {
        const uint8_t* corner = shot.pixel(sx + cx, sy + cy);
        int ref = cx < side / 2 ? sx - 8 : sx + side + 8;  // the wallpaper beside the slot
        worst = std::max(worst, maxChannelDifference(corner, shot.pixel(ref, sy + cy)));
    }
    std::printf("slot corners against the wallpaper: largest difference %d\n", worst);
    if (worst > 3) {
        std::printf("FAIL: the widget has a background of its own, not a clear one\n");
        ok = false;
    }

    // 3. The control's label under its button.
    const double bx = v[4], by = v[5], bw = v[6], bh = v[7];
    Box found = brightBox(shot, static_cast<int>((bx + bw / 2 - 160) * scale), static_cast<int>((by + bh) * scale),
                          static_cast<int>((bx + bw / 2 + 160) * scale), static_cast<int>((by + bh + 40) * scale));
    if (found.empty()) {
        std::printf("FAIL: no text under the control's button\n");
        return 1;
    }
    // Drawn on the surface's own colour, so that the edges of the letters blend alike.
    auto compared = e2e::compareDrawnText(shot, found, label, kit::Font::systemFont(13, kit::FontWeight::semibold), scale);
    const Box& want = compared.drawn;
    if (want.empty()) {
        std::printf("FAIL: no text under the control's button\n");
        return 1;
    }
    const double mismatch = compared.mismatch;
    std::printf("label: text %d x %d px, \"%s\" drawn %d x %d px, %.1f %% of text pixels differ\n", found.width(),
                found.height(), label.c_str(), want.width(), want.height(), 100 * mismatch);
    if (!compared.sameSize(found) || mismatch > 0.02) {
        std::printf("FAIL: the control's label is not \"%s\"\n", label.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
