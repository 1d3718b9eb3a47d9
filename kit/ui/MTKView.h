#pragma once
#include <memory>
#include <mutex>
#include <optional>

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/gpu/MTLTypes.h"
#include "kit/ui/View.h"

namespace kit {

class MTKView;
class MTLDevice;
class MTLDrawable;
class MTLTexture;

// What draws a view's content.
class MTKViewDelegate {
public:
    virtual ~MTKViewDelegate() = default;
    virtual void drawInMTKView(MTKView& view) = 0;
    virtual void mtkViewDrawableSizeWillChange(MTKView& view, Size size) = 0;
};

// A view whose content is a drawable texture on the compute device. With `paused` set and
// `enableSetNeedsDisplay` off it draws only when draw() is called, which runs the delegate's
// drawInMTKView synchronously on the calling thread.
//
// The drawable keeps its texels between draws: a draw that renders nothing leaves what was
// presented last. Its texture has the view's drawableSize in pixels and colorPixelFormat.
class MTKView : public View {
public:
    MTKView();
    ~MTKView() override;
    MTKView(const MTKView&) = delete;
    MTKView& operator=(const MTKView&) = delete;

    std::shared_ptr<MTLDevice> device() const;
    void setDevice(std::shared_ptr<MTLDevice> device);

    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    bool enableSetNeedsDisplay() const { return enableSetNeedsDisplay_; }
    void setEnableSetNeedsDisplay(bool enable) { enableSetNeedsDisplay_ = enable; }
    bool framebufferOnly() const { return framebufferOnly_; }
    void setFramebufferOnly(bool only) { framebufferOnly_ = only; }
    MTLClearColor clearColor() const { return clearColor_; }
    void setClearColor(MTLClearColor color) { clearColor_ = color; }
    MTLPixelFormat colorPixelFormat() const { return colorPixelFormat_; }
    void setColorPixelFormat(MTLPixelFormat format);

    // In pixels. Setting a new size tells the delegate first and replaces the drawable.
    Size drawableSize() const;
    void setDrawableSize(Size size);

    // The drawable to render into, or nullptr without a device or with an empty size.
    std::shared_ptr<MTLDrawable> currentDrawable();
    // The texture presented last (nullptr before the first present) and how many presents there
    // have been; what a window shows.
    std::shared_ptr<MTLTexture> presentedTexture() const;
    size_t presentedCount() const;

    std::shared_ptr<MTKViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MTKViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // Draws now: runs the delegate's drawInMTKView on the calling thread.
    void draw();

    // The drawable follows the view's size in pixels (bounds × the screen's scale) unless turned
    // off; on screen the view shows the texture presented last.
    bool autoResizeDrawable = true;
    void layoutSubviews() override;

private:
    // Shared with the drawables handed out, which may be presented on a device thread after the
    // view is gone.
    struct PresentState {
        std::mutex mutex;
        std::shared_ptr<MTLTexture> presented;
        size_t count = 0;
    };

    mutable std::mutex mutex_;
    std::shared_ptr<MTLDevice> device_;
    bool paused_ = false;
    bool enableSetNeedsDisplay_ = true;
    bool framebufferOnly_ = true;
    MTLClearColor clearColor_{0, 0, 0, 1};
    MTLPixelFormat colorPixelFormat_ = MTLPixelFormat::BGRA8Unorm;
    Size drawableSize_{};
    std::shared_ptr<MTLTexture> drawableTexture_;
    std::shared_ptr<PresentState> presentState_ = std::make_shared<PresentState>();
    std::weak_ptr<MTKViewDelegate> delegate_;
};

}  // namespace kit
