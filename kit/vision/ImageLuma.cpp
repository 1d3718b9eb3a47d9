#include "kit/vision/ImageLuma.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "kit/gpu/MTLDevice.h"
#include "kit/gpu/MTLTexture.h"
#include "kit/imaging/CIContext.h"
#include "kit/graphics/PixelBuffer.h"

namespace kit {

namespace {

bool isIdentity(const Matrix3& m) {
    const Matrix3 id;
    for (size_t i = 0; i < 9; ++i)
        if (std::fabs(m.m[i] - id.m[i]) > 1e-12) return false;
    return true;
}

// A view of the memory an image is made of, when it can be read without rendering.
bool directSource(const CIImage& image, LumaSourceView& view) {
    const CIImageNode* node = image.node().get();
    while (node && node->kind == CIImageNode::Kind::Transform && isIdentity(node->forward)) node = node->input.get();
    if (!node) return false;
    if (node->kind == CIImageNode::Kind::PixelBuffer && node->buffer) {
        const PixelBuffer& b = *node->buffer;
        view.layout = b.isPlanar() ? LumaLayout::Gray8 : LumaLayout::BGRA8;
        view.data = b.baseAddress(0);
        view.bytesPerRow = b.bytesPerRow(0);
        view.width = b.width();
        view.height = b.height();
        return true;
    }
    if (node->kind == CIImageNode::Kind::Texture && node->texture) {
        const MTLTexture& t = *node->texture;
        switch (t.pixelFormat()) {
            case MTLPixelFormat::BGRA8Unorm: view.layout = LumaLayout::BGRA8; break;
            case MTLPixelFormat::RGBA8Unorm: view.layout = LumaLayout::RGBA8; break;
            case MTLPixelFormat::RGBA32Float: view.layout = LumaLayout::RGBAFloat; break;
            default: return false;
        }
        view.data = t.contents();
        view.bytesPerRow = t.bytesPerRow();
        view.width = static_cast<int>(t.width());
        view.height = static_cast<int>(t.height());
        return true;
    }
    return false;
}

// The context that renders recipes that cannot be read in place; shared by all callers.
std::shared_ptr<CIContext> lumaContext() {
    static std::once_flag once;
    static std::shared_ptr<CIContext> context;
    std::call_once(once, [] {
        auto device = MTLCreateSystemDefaultDevice();
        if (!device) return;
        CIContextOptions options;
        options.workingFormat = CIFormat::RGBA8;
        options.workingColorSpace = std::nullopt;
        options.cacheIntermediates = false;
        context = CIContext::contextWithMTLDevice(device, options);
    });
    return context;
}

}  // namespace

bool reducedLuma(const CIImage& image, int factor, LumaPlane& out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        out.resize(0, 0);
        return false;
    };
    if (image.isEmpty()) return fail("The image is empty.");
    if (image.isInfinite()) return fail("The image has no finite extent.");
    LumaSourceView view;
    if (directSource(image, view)) {
        makeReducedLuma(view, factor, out);
        return true;
    }
    const Rect extent = image.extent();
    const int w = static_cast<int>(std::lround(extent.width())), h = static_cast<int>(std::lround(extent.height()));
    if (w < 2 || h < 2) return fail("The image is too small.");
    auto context = lumaContext();
    if (!context) return fail("No compute device is available to read the image.");
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
    if (!context->render(image, gray.data(), static_cast<size_t>(w), extent, CIFormat::L8, std::nullopt))
        return fail("The image could not be rendered.");
    view.layout = LumaLayout::Gray8;
    view.data = gray.data();
    view.bytesPerRow = static_cast<size_t>(w);
    view.width = w;
    view.height = h;
    makeReducedLuma(view, factor, out);
    return true;
}

}  // namespace kit
