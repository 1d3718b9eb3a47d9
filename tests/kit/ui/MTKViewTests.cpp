// The view that shows a compute-device texture, on the machine's real OpenCL device.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/gpu/Metal.h"
#include "kit/ui/MTKView.h"

using namespace kit;

namespace {

class RecordingDelegate : public MTKViewDelegate {
public:
    void drawInMTKView(MTKView& view) override {
        ++draws;
        drawable = view.currentDrawable();
    }
    void mtkViewDrawableSizeWillChange(MTKView&, Size size) override { sizes.push_back(size); }
    int draws = 0;
    std::shared_ptr<MTLDrawable> drawable;
    std::vector<Size> sizes;
};

TEST(MTKView, DrawsThroughItsDelegateOnTheCallingThread) {
    auto device = MTLCreateSystemDefaultDevice();
    ASSERT_TRUE(device) << "no OpenCL device (is POCL_CACHE_DIR writable?)";
    auto queue = device->newCommandQueue();
    MTKView view;
    auto delegate = std::make_shared<RecordingDelegate>();
    view.setDelegate(delegate);
    EXPECT_FALSE(view.currentDrawable());  // no device yet
    view.setDevice(device);
    view.setDrawableSize({8, 6});
    ASSERT_EQ(delegate->sizes.size(), 1u);
    EXPECT_EQ(delegate->sizes[0], (Size{8, 6}));
    view.draw();
    EXPECT_EQ(delegate->draws, 1);
    ASSERT_TRUE(delegate->drawable);
    auto texture = delegate->drawable->texture();
    EXPECT_EQ(texture->width(), 8u);
    EXPECT_EQ(texture->height(), 6u);
    EXPECT_EQ(texture->pixelFormat(), MTLPixelFormat::BGRA8Unorm);
    // The drawable starts in the clear colour (opaque black) and is the same texture next time.
    EXPECT_EQ(texture->contents()[3], 255);
    EXPECT_EQ(texture->contents()[0], 0);
    EXPECT_EQ(view.currentDrawable()->texture(), texture);

    auto cb = queue->commandBuffer();
    cb->presentDrawable(delegate->drawable);
    cb->commit();
    delegate->drawable->waitUntilPresented();
    queue->waitUntilAllCompleted();
    EXPECT_EQ(view.presentedCount(), 1u);
    EXPECT_EQ(view.presentedTexture(), texture);
}

}  // namespace
