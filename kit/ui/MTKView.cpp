/*
 * Gives a view GPU-texture content. currentDrawable hands out a drawable over one texture that the
 * view creates lazily and keeps, and presenting that drawable records the texture in a shared
 * present state and tells the layer. The layer's contents provider, set in the constructor, reads
 * the latest presented texture from that same state. Changes to size, device or pixel format drop
 * the texture, so the next currentDrawable builds a fresh one. The view's mutex guards those
 * fields, and the present state has its own mutex because presents may arrive from another thread.
 */
#include "kit/ui/MTKView.h"

#include "kit/ui/Layer.h"
#include "kit/ui/Screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/gpu/MTLDevice.h"
#include "kit/gpu/MTLDrawable.h"
#include "kit/gpu/MTLTexture.h"

namespace kit {

MTKView::MTKView() {
    // What the window shows: the last presented texture, read in place.
    layer()->setContentsProvider([state = presentState_]() -> std::optional<ContentsFrame> {
        std::shared_ptr<MTLTexture> texture;
        {
            std::lock_guard lock(state->mutex);
            texture = state->presented;
        }
        if (!texture || texture->pixelFormat() != MTLPixelFormat::BGRA8Unorm) return std::nullopt;
        ContentsFrame frame;
        frame.owner = texture;
        frame.pixels = texture->contents();
        frame.width = static_cast<int>(texture->width());
        frame.height = static_cast<int>(texture->height());
        frame.bytesPerRow = texture->bytesPerRow();
        frame.format = ContentsFrame::Format::bgra8Premultiplied;
        return frame;
    });
}

void MTKView::layoutSubviews() {
    View::layoutSubviews();
    if (!autoResizeDrawable) return;
    // For example, bounds of 320 × 480 on a scale-2 screen ask for a 640 × 960 drawable.
    double scale = Screen::main().scale();
    setDrawableSize(Size{bounds().width() * scale, bounds().height() * scale});
}
MTKView::~MTKView() = default;

std::shared_ptr<MTLDevice> MTKView::device() const {
    std::lock_guard lock(mutex_);
    return device_;
}

void MTKView::setDevice(std::shared_ptr<MTLDevice> device) {
    std::lock_guard lock(mutex_);
    if (device_ != device) drawableTexture_.reset();
    device_ = std::move(device);
}

void MTKView::setColorPixelFormat(MTLPixelFormat format) {
    std::lock_guard lock(mutex_);
    if (format != colorPixelFormat_) drawableTexture_.reset();
    colorPixelFormat_ = format;
}

Size MTKView::drawableSize() const {
    std::lock_guard lock(mutex_);
    return drawableSize_;
}

void MTKView::setDrawableSize(Size size) {
    // Floors to whole pixels and clamps at zero: 100.7 becomes 100 and -3 becomes 0.
    size = {std::max(0.0, std::floor(size.width)), std::max(0.0, std::floor(size.height))};
    {
        std::lock_guard lock(mutex_);
        if (size == drawableSize_) return;
    }
    if (auto d = delegate()) d->mtkViewDrawableSizeWillChange(*this, size);
    std::lock_guard lock(mutex_);
    drawableSize_ = size;
    drawableTexture_.reset();
}

std::shared_ptr<MTLDrawable> MTKView::currentDrawable() {
    std::lock_guard lock(mutex_);
    // A width or height under one pixel gives no drawable, so a view with zero-sized bounds has
    // none.
    if (!device_ || drawableSize_.width < 1 || drawableSize_.height < 1) return nullptr;
    if (!drawableTexture_) {
        auto d = MTLTextureDescriptor::texture2DDescriptor(colorPixelFormat_, static_cast<size_t>(drawableSize_.width),
                                                           static_cast<size_t>(drawableSize_.height));
        d.usage = MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite | MTLTextureUsageRenderTarget;
        drawableTexture_ = device_->newTextureWithDescriptor(d);
        if (!drawableTexture_) return nullptr;
        // A new drawable starts out in the clear colour.
        auto to8 = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
        uint8_t r = to8(clearColor_.red), g = to8(clearColor_.green), b = to8(clearColor_.blue),
                a = to8(clearColor_.alpha);
        size_t bpp = bytesPerPixel(colorPixelFormat_);
        for (size_t y = 0; y < drawableTexture_->height(); ++y) {
            uint8_t* row = drawableTexture_->contents() + y * drawableTexture_->bytesPerRow();
            for (size_t x = 0; x < drawableTexture_->width(); ++x) {
                uint8_t* px = row + x * bpp;
                if (colorPixelFormat_ == MTLPixelFormat::BGRA8Unorm) {
                    px[0] = b; px[1] = g; px[2] = r; px[3] = a;
                } else if (colorPixelFormat_ == MTLPixelFormat::RGBA32Float) {
                    float f[4] = {float(clearColor_.red), float(clearColor_.green), float(clearColor_.blue),
                                  float(clearColor_.alpha)};
                    std::memcpy(px, f, sizeof f);
                } else if (bpp == 4) {
                    px[0] = r; px[1] = g; px[2] = b; px[3] = a;
                }
            }
        }
    }
    auto texture = drawableTexture_;
    // Weak captures let a drawable outlive the view: presenting after the view is gone only skips
    // the state update and the layer notice.
    std::weak_ptr<PresentState> weak = presentState_;
    std::weak_ptr<Layer> shownBy = layer();
    return std::make_shared<MTLDrawable>(texture, [weak, shownBy](MTLDrawable& d) {
        if (auto s = weak.lock()) {
            std::lock_guard guard(s->mutex);
            s->presented = d.texture();
            ++s->count;
        }
        // The layer's provider now gives another frame.
        if (auto l = shownBy.lock()) l->noteContentsChanged();
    });
}

std::shared_ptr<MTLTexture> MTKView::presentedTexture() const {
    std::lock_guard lock(presentState_->mutex);
    return presentState_->presented;
}

size_t MTKView::presentedCount() const {
    std::lock_guard lock(presentState_->mutex);
    return presentState_->count;
}

void MTKView::draw() {
    if (auto d = delegate()) d->drawInMTKView(*this);
}

}  // namespace kit
