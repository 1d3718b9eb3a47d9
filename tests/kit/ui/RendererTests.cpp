#include <cairo.h>

#include <filesystem>
#include <functional>

#include "UITestSupport.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/Animation.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/VisualEffectView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
struct RGBA {
    int r, g, b, a;
};
RGBA at(const Bitmap& b, double x, double y, double scale) {
    const uint8_t* p = b.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    return {p[0], p[1], p[2], p[3]};
}
void expectColor(const Bitmap& b, Point p, double scale, RGBA want, int tolerance = 3) {
    RGBA got = at(b, p.x, p.y, scale);
    EXPECT_NEAR(got.r, want.r, tolerance) << "at " << p.x << "," << p.y;
    EXPECT_NEAR(got.g, want.g, tolerance) << "at " << p.x << "," << p.y;
    EXPECT_NEAR(got.b, want.b, tolerance) << "at " << p.x << "," << p.y;
}
}  // namespace

class RendererTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window;
};

TEST_F(RendererTest, DrawsBackgroundsClippingCornersOpacityAndTransforms) {
    auto red = View::make(Rect(0, 0, 100, 100));
    red->setBackgroundColor(Color::rgba(1, 0, 0));
    red->layer()->setCornerRadius(20);
    red->setClipsToBounds(true);
    auto overflow = View::make(Rect(50, 50, 100, 100));  // clipped to red's rounded bounds
    overflow->setBackgroundColor(Color::rgba(0, 0, 1));
    red->addSubview(overflow);
    window->addSubview(red);

    auto half = View::make(Rect(200, 0, 50, 50));
    half->setBackgroundColor(Color::black());
    half->setAlpha(0.5);
    window->addSubview(half);

    auto moved = View::make(Rect(0, 200, 40, 40));
    moved->setBackgroundColor(Color::rgba(0, 1, 0));
    moved->setTransform(AffineTransform::translation(100, 0));
    window->addSubview(moved);

    auto bordered = View::make(Rect(200, 200, 60, 60));
    bordered->layer()->setBorderWidth(4);
    bordered->layer()->setBorderColor(Color::rgba(0, 0, 1));
    window->addSubview(bordered);

    for (double scale : {1.0, 3.0}) {
        Bitmap b = renderWindow(*window, scale);
        ASSERT_EQ(b.width, static_cast<int>(390 * scale));
        ASSERT_EQ(b.height, static_cast<int>(844 * scale));
        expectColor(b, {30, 30}, scale, {255, 0, 0, 255});
        expectColor(b, {2, 2}, scale, {255, 255, 255, 255});  // outside the rounded corner
        expectColor(b, {80, 80}, scale, {0, 0, 255, 255});
        expectColor(b, {120, 120}, scale, {255, 255, 255, 255});  // clipped away
        expectColor(b, {220, 20}, scale, {128, 128, 128, 255}, 4);
        expectColor(b, {120, 220}, scale, {0, 255, 0, 255});
        expectColor(b, {20, 220}, scale, {255, 255, 255, 255});
        expectColor(b, {201, 230}, scale, {0, 0, 255, 255});
        expectColor(b, {230, 230}, scale, {255, 255, 255, 255});
    }
}

// A background hidden under an opaque view is left out, also when that view lies inside a plain
// container (a screen's view holding a full-screen one); where the container lets the background
// through (translucent, clipped with round corners or inside the background's bounds), it is drawn.
TEST_F(RendererTest, ABackgroundShowsWhereANestedOpaqueViewDoesNotCoverIt) {
    struct Case {
        const char* name;
        std::function<void(View& container)> shape;
        Point probe;
        RGBA want;
    };
    const RGBA red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    const std::vector<Case> cases{
        {"plain", [](View&) {}, {1, 1}, blue},
        {"translucent", [](View& c) { c.setAlpha(0.5); }, {50, 50}, {128, 0, 128, 255}},
        {"round clip", [](View& c) { c.setClipsToBounds(true), c.layer()->setCornerRadius(20); }, {1, 1}, red},
        {"clipped inside", [](View& c) { c.setFrame(Rect(10, 10, 80, 80)), c.setClipsToBounds(true); }, {3, 3}, red},
        {"smaller, unclipped", [](View& c) { c.setFrame(Rect(10, 10, 80, 80)); }, {3, 3}, blue},
    };
    for (const auto& c : cases)
        for (double scale : {1.0, 3.0}) {
            auto background = View::make(Rect(0, 0, 100, 100));
            background->setBackgroundColor(Color::rgba(1, 0, 0));
            auto container = View::make(Rect(0, 0, 100, 100));
            auto opaque = View::make(Rect(0, 0, 100, 100));
            opaque->setBackgroundColor(Color::rgba(0, 0, 1));
            container->addSubview(opaque);
            background->addSubview(container);
            c.shape(*container);
            // The opaque view covers the background wherever the container puts it.
            opaque->setFrame(container->convertRectFrom(background->bounds(), background.get()));
            window->addSubview(background);
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            expectColor(renderWindow(*window, scale), c.probe, scale, c.want);
            background->removeFromSuperview();
        }
}

TEST_F(RendererTest, DrawsShapesGradientsImagesTextAndBitmapContents) {
    auto host = View::make(Rect(0, 0, 390, 844));
    window->addSubview(host);
    // A ring stroked along its first half only (from the top-left, clockwise).
    auto ring = ShapeLayer::make();
    ring->path = BezierPath::rect(Rect(10, 10, 100, 100));
    ring->fillColor.reset();
    ring->strokeColor = Color::rgba(1, 0, 0);
    ring->lineWidth = 6;
    ring->strokeEnd = 0.5;
    host->layer()->addSublayer(ring);

    auto gradient = GradientLayer::make();
    gradient->setFrame(Rect(200, 10, 100, 100));
    gradient->colors = {Color::black(), Color::whiteColor()};
    host->layer()->addSublayer(gradient);

    auto symbol = ImageView::make(Image::systemNamed("circle.fill"));
    symbol->setFrame(Rect(10, 200, 48, 48));
    symbol->setTintColor(Color::rgba(0, 0, 1));
    host->addSubview(symbol);

    auto label = Label::make(Rect(100, 200, 250, 60));
    label->setText("MMMM");
    label->setFont(Font::boldSystemFont(50));
    label->setTextColor(Color::black());
    host->addSubview(label);

    auto preview = View::make(Rect(10, 300, 100, 100));
    auto frame = std::make_shared<Bitmap>(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = frame->pixel(x, y);
            p[0] = 0; p[1] = 200; p[2] = 0; p[3] = 255;
        }
    preview->layer()->setContents(frame);
    host->addSubview(preview);

    // A provider's frame (B, G, R, A bytes, as a compute-device drawable holds them).
    auto drawable = View::make(Rect(200, 300, 100, 100));
    auto pixels = std::make_shared<std::vector<uint8_t>>(8 * 8 * 4);
    for (size_t i = 0; i < pixels->size(); i += 4) {
        (*pixels)[i] = 255;  // blue
        (*pixels)[i + 3] = 255;
    }
    drawable->layer()->setContentsProvider([pixels]() -> std::optional<ContentsFrame> {
        return ContentsFrame{pixels, pixels->data(), 8, 8, 32, ContentsFrame::Format::bgra8Premultiplied};
    });
    host->addSubview(drawable);

    Bitmap b = renderWindow(*window, 2);
    expectColor(b, {250, 350}, 2, {0, 0, 255, 255});
    expectColor(b, {60, 10}, 2, {255, 0, 0, 255});     // top edge: in the first half
    expectColor(b, {110, 60}, 2, {255, 0, 0, 255});    // right edge: in the first half
    expectColor(b, {60, 110}, 2, {255, 255, 255, 255});  // bottom edge: not stroked yet
    expectColor(b, {250, 12}, 2, {5, 5, 5, 255}, 8);
    expectColor(b, {250, 108}, 2, {250, 250, 250, 255}, 8);
    expectColor(b, {34, 224}, 2, {0, 0, 255, 255});
    expectColor(b, {11, 201}, 2, {255, 255, 255, 255});
    expectColor(b, {60, 350}, 2, {0, 200, 0, 255});
    // Some dark text pixels inside the label.
    int dark = 0;
    for (int y = 200 * 2; y < 260 * 2; ++y)
        for (int x = 100 * 2; x < 350 * 2; ++x)
            if (b.pixel(x, y)[0] < 60) ++dark;
    EXPECT_GT(dark, 2000);

    // A running animation renders at its on-screen value.
    auto fill = BasicAnimation::make("strokeEnd");
    fill->fromValue = 0.0;
    fill->toValue = 1.0;
    fill->duration = 2;
    ring->strokeEnd = 0;
    ring->addAnimation(fill, "fill");
    advance(1.5);  // 75 %: top, right and bottom edges
    Bitmap c = renderWindow(*window, 2);
    expectColor(c, {60, 110}, 2, {255, 0, 0, 255});
    expectColor(c, {10, 60}, 2, {255, 255, 255, 255});
}

TEST_F(RendererTest, WritesAScreenshotPNG) {
    auto v = View::make(Rect(0, 0, 390, 844));
    v->setBackgroundColor(Color::rgba(0, 0, 1));
    window->addSubview(v);
    auto path = std::filesystem::temp_directory_path() / ("velmora-ui-shot-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(writeScreenshotPNG(*window, path.string(), 3));
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 1170);
    EXPECT_EQ(cairo_image_surface_get_height(s), 2532);
    uint32_t px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s))[0];
    EXPECT_EQ(px & 0xFFFFFF, 0x0000FFu);
    cairo_surface_destroy(s);
    std::filesystem::remove(path);
    EXPECT_FALSE(writeScreenshotPNG(*window, "/nonexistent-dir/x.png", 1));
}

TEST_F(RendererTest, ScrollIndicatorsShowWhileScrollingOnly) {
    auto scroll = ScrollView::make(Rect(0, 0, 390, 400));
    scroll->setContentSize({390, 4000});
    scroll->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
    window->addSubview(scroll);
    auto barPixels = [&] {
        Bitmap b = renderWindow(*window, 1);
        int dark = 0;
        for (int y = 0; y < 400; ++y)
            if (b.pixel(385, y)[0] < 200) ++dark;
        return dark;
    };
    EXPECT_EQ(barPixels(), 0);
    scroll->setContentOffset({0, 1800});
    EXPECT_GT(barPixels(), 30);
    advance(1);
    EXPECT_EQ(barPixels(), 0);
    scroll->showsVerticalScrollIndicator = false;
    scroll->setContentOffset({0, 100});
    EXPECT_EQ(barPixels(), 0);
}

// A clear view casts the shadow of what it draws (here a round sublayer), not of its bounds; a
// view with a background casts its rounded rectangle's.
TEST_F(RendererTest, AShadowFollowsWhatAClearLayerDraws) {
    auto clear = View::make(Rect(100, 100, 80, 80));
    clear->layer()->setShadowColor(Color::black());
    clear->layer()->setShadowOpacity(1);
    clear->layer()->setShadowRadius(4);
    clear->layer()->setShadowOffset(Size(0, 6));
    auto dot = View::make(Rect(20, 20, 40, 40));
    dot->setBackgroundColor(Color::rgba(1, 0, 0));
    dot->layer()->setCornerRadius(20);
    clear->addSubview(dot);
    window->addSubview(clear);

    auto filled = View::make(Rect(100, 300, 80, 80));
    filled->setBackgroundColor(Color::rgba(1, 0, 0));
    filled->layer()->setShadowColor(Color::black());
    filled->layer()->setShadowOpacity(1);
    filled->layer()->setShadowRadius(4);
    filled->layer()->setShadowOffset(Size(0, 6));
    window->addSubview(filled);

    for (double scale : {1.0, 3.0}) {
        Bitmap b = renderWindow(*window, scale);
        expectColor(b, {140, 140}, scale, {255, 0, 0, 255});      // the dot itself
        expectColor(b, {104, 104}, scale, {255, 255, 255, 255});  // the clear corner casts nothing
        expectColor(b, {176, 176}, scale, {255, 255, 255, 255});
        EXPECT_LT(at(b, 140, 164, scale).r, 200) << "the dot's shadow falls below it";
        EXPECT_LT(at(b, 140, 384, scale).r, 200) << "the filled view's shadow falls below it";
    }
}

// Translucent groups painted by several threads give the frame of one thread: a full-window fade
// over a picture, one inside a clip with whole-pixel and one with fractional edges, one inside a
// rounded clip and one under a scaled parent (those two are left to one thread).
// A background is left out under the opaque pictures of its subviews, and only there: rendered
// into a frame that holds other pixels (the last frame's, kept by the host), nothing of them shows
// through, wherever the pictures lie within a pixel, whatever they are (opaque, with a clear
// corner, a template) and with a frost drawn before them that reads the background.
TEST_F(RendererTest, ABackgroundLeftOutUnderOpaquePicturesLeavesNoOldPixels) {
    auto picture = [](uint8_t cornerAlpha) {
        auto b = std::make_shared<Bitmap>(32, 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t* p = b->pixel(x, y);
                p[0] = static_cast<uint8_t>(x * 8), p[1] = static_cast<uint8_t>(y * 10), p[2] = 90;
                p[3] = x < 4 && y < 4 ? cornerAlpha : 255;
            }
        return Image::fromBitmap(b);
    };
    auto grid = View::make(Rect(0, 0, 390, 844));
    grid->setBackgroundColor(Color::black());
    // Drawn after the first two rows, over the next: it must see the background there.
    auto frost = VisualEffectView::make(BlurEffect{BlurEffectStyle::dark});
    frost->setFrame(Rect(0, 290, 390, 60));
    const double third = 1.0 / 3;
    for (int i = 0; i < 12; ++i) {
        if (i == 6) grid->addSubview(frost);
        auto cell = View::make(Rect((i % 3) * (129 + 2 * third), 40 + (i / 3) * (129 + 2 * third) + third, 129 + third, 129 + third));
        auto view = ImageView::make(i % 4 == 3 ? picture(0) : picture(255));
        if (i == 5) view->setImage(view->image()->withRenderingMode(ImageRenderingMode::alwaysTemplate));
        view->setFrame(cell->bounds());
        view->setContentMode(i % 2 ? ContentMode::scaleAspectFill : ContentMode::scaleToFill);
        view->setClipsToBounds(true);
        cell->addSubview(view);
        grid->addSubview(cell);
    }
    window->addSubview(grid);
    for (double scale : {1.0, 3.0}) {
        const int w = static_cast<int>(390 * scale), h = static_cast<int>(844 * scale), stride = w * 4;
        Renderer renderer;
        std::vector<uint8_t> frame(static_cast<size_t>(stride) * h);
        for (int n = 0; n < 2; ++n) {  // the second from the pictures' resampled copies
            // The old frame's pixels are translucent, which nothing of this one is.
            for (size_t i = 0; i < frame.size(); i += 4) frame[i] = 200, frame[i + 1] = 0, frame[i + 2] = 200, frame[i + 3] = 77;
            renderer.renderInto(*window, scale, frame.data(), w, h, stride);
            size_t old = 0;
            for (size_t i = 3; i < frame.size(); i += 4) old += frame[i] != 255;
            EXPECT_EQ(old, 0u) << "at scale " << scale << ", frame " << n;
            DispatchQueue::waitUntilIdle();
        }
        // Between the cells the background shows.
        if (scale == 3) {
            const uint8_t* gap = frame.data() + static_cast<size_t>(250 * scale) * stride + static_cast<size_t>(129.5 * scale) * 4;
            EXPECT_EQ(gap[0] + gap[1] + gap[2], 0);
        }
    }
}

// A mask that is a plain gradient masks with the gradient itself, as the same gradient drawn into
// a group of its own (the one it gets with a sublayer, even an empty one) does: over a view with
// subviews, and over a frost, which then paints through it without a group.
TEST_F(RendererTest, APlainGradientMaskMasksAsTheGradientDrawn) {
    struct Case {
        const char* name;
        Rect frame;
        Point start, end;
        std::vector<double> locations;
        bool frost;
    };
    const std::vector<Case> cases{
        {"top to bottom", Rect(0, 0, 390, 120), {0.5, 0}, {0.5, 1}, {0, 1}, false},
        {"diagonal, inset", Rect(20, 200, 200, 100), {0, 0}, {1, 1}, {0.2, 0.7}, false},
        {"frost, top to bottom", Rect(0, 0, 390, 120), {0.5, 0}, {0.5, 1}, {0, 1}, true},
        {"frost, diagonal, inset", Rect(20, 200, 200, 100), {0, 0}, {1, 1}, {0.2, 0.7}, true},
    };
    // Something to frost: stripes of colour.
    for (int i = 0; i < 8; ++i) {
        auto stripe = View::make(Rect(i * 50, 0, 25, 844));
        stripe->setBackgroundColor(Color::rgba(i / 7.0, 0.3, 1 - i / 7.0));
        window->addSubview(stripe);
    }
    for (const auto& c : cases) {
        auto render = [&](bool plain) {
            std::shared_ptr<View> masked;
            if (c.frost) {
                masked = VisualEffectView::make(BlurEffect{BlurEffectStyle::dark});
                masked->setFrame(c.frame);
            } else {
                masked = View::make(c.frame);
                masked->setBackgroundColor(Color::rgba(0.2, 0.6, 0.9));
                auto inner = View::make(Rect(10, 10, 50, 50));
                inner->setBackgroundColor(Color::rgba(1, 0.5, 0));
                masked->addSubview(inner);
            }
            auto mask = GradientLayer::make();
            mask->colors = {Color::black(), Color::black().withAlpha(0)};
            mask->locations = c.locations;
            mask->startPoint = c.start, mask->endPoint = c.end;
            mask->setFrame(masked->bounds());
            if (!plain) mask->addSublayer(Layer::make());
            masked->layer()->setMask(mask);
            window->addSubview(masked);
            Bitmap b = renderWindow(*window, 3);
            masked->removeFromSuperview();
            return b;
        };
        const Bitmap plain = render(true), drawn = render(false);
        int most = 0;
        for (size_t i = 0; i < plain.pixels.size(); ++i) most = std::max(most, std::abs(int(plain.pixels[i]) - int(drawn.pixels[i])));
        EXPECT_LE(most, 1) << c.name;
    }
}

TEST_F(RendererTest, GroupsPaintedInPartsGiveTheSamePixels) {
    auto stripes = [](View& into, int count) {
        for (int i = 0; i < count; ++i) {
            auto s = View::make(Rect(i * 17.5, i * 61.25, 200.5, 50.75));
            s->setBackgroundColor(Color::rgba(i / 8.0, 1 - i / 8.0, 0.3, 0.4 + i / 20.0));
            s->layer()->setCornerRadius(i * 2.0);
            into.addSubview(s);
        }
    };
    // A translucent view with stripes of its own, in `parent`.
    auto fadeIn = [&](View& parent, Rect frame, Color color, double alpha) {
        auto fade = View::make(frame);
        fade->setBackgroundColor(color);
        fade->setAlpha(alpha);
        stripes(*fade, 6);
        parent.addSubview(fade);
    };
    stripes(*window, 12);
    fadeIn(*window, Rect(0, 0, 390, 844), Color::rgba(0.1, 0.2, 0.3), 0.55);
    for (Rect clipFrame : {Rect(20, 100, 300, 300), Rect(20.4, 420.3, 300.2, 300.5)}) {
        auto clip = View::make(clipFrame);
        clip->setClipsToBounds(true);
        fadeIn(*clip, Rect(-10, -10, 400, 400), Color::rgba(0.9, 0.5, 0.1, 0.8), 0.7);
        window->addSubview(clip);
    }
    auto rounded = View::make(Rect(0, 300, 390, 400));
    rounded->layer()->setCornerRadius(40);
    rounded->setClipsToBounds(true);
    fadeIn(*rounded, Rect(0, 0, 390, 400), Color::rgba(0.5, 0.5, 1), 0.3);
    window->addSubview(rounded);
    auto scaled = View::make(Rect(0, 0, 390, 844));
    scaled->setTransform(AffineTransform::scale(0.8, 0.8));
    fadeIn(*scaled, Rect(0, 0, 390, 844), Color::rgba(0, 1, 0.5), 0.25);
    window->addSubview(scaled);

    const int w = 1170, h = 2532, stride = w * 4;
    std::vector<uint8_t> oneThread(static_cast<size_t>(stride) * h, 7), inParts(oneThread.size(), 9);
    Renderer plain, parallel;
    plain.setParallelCompositing(false);
    plain.renderInto(*window, 3, oneThread.data(), w, h, stride);
    parallel.renderInto(*window, 3, inParts.data(), w, h, stride);
    size_t differing = 0;
    for (size_t i = 0; i < oneThread.size(); ++i) differing += oneThread[i] != inParts[i];
    EXPECT_EQ(differing, 0u);
}
