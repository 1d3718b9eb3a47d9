#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "kit/graphics/Bitmap.h"

namespace kit {

class Layer;
class View;
class Window;

// Draws a window's layer tree with Cairo: backgrounds, borders, corner radii, clipping and masks,
// opacity, shadows, shape and gradient layers, text, images, bitmap contents and transforms, with
// running animations at their current on-screen values. Runs the window's pending layout and
// display passes first. Main thread only. Keeps caches (converted bitmaps) between frames, so a
// host should keep one Renderer for its window.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Renders into caller memory: premultiplied 32-bit pixels, native-endian ARGB (B, G, R, A in
    // memory on little-endian machines), `width` × `height` pixels, `stride` bytes per row. The
    // window is scaled by `scale` pixels per point; the background is black.
    void renderInto(Window& window, double scale, uint8_t* pixels, int width, int height, int stride);
    // Renders into a new straight-alpha RGBA bitmap of the window's size × scale.
    Bitmap render(Window& window, double scale);
    // Renders one view and its subviews, as they are on screen now, into a new straight-alpha RGBA
    // bitmap of the view's bounds × scale on a transparent background. The view's own position and
    // transform are left out; its opacity is kept.
    Bitmap render(View& view, double scale);
    // Whether a large translucent group is painted onto the frame by a few threads at once, row
    // by row (on by default). The pixels are the same either way.
    void setParallelCompositing(bool on);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One-off helpers on a shared renderer.
Bitmap renderWindow(Window& window, double scale);
Bitmap renderView(View& view, double scale);
bool writeScreenshotPNG(Window& window, const std::string& path, double scale);

}  // namespace kit
