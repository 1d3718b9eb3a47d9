// Rendering a screen shaped like the camera screen (390 × 844 points) at scale 3: a live-preview
// bitmap under a bordered, rounded, clipped view, the ruler's 30 tick layers, labels, image
// buttons, the thumbnail and a half-filled progress ring. Frames are positioned in code: the
// layout pass measured here is the view system's own walk, not the constraint solver.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/GoogleBenchmarkMain.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/VisualEffectView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

struct Screen {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> preview;
    std::shared_ptr<Bitmap> frame;
};

Screen makeScreen() {
    Screen s;
    s.window = Window::make();
    s.window->makeKeyAndVisible();
    auto root = View::make(s.window->bounds());
    root->setBackgroundColor(Color::black());
    s.window->addSubview(root);

    s.preview = View::make(Rect(0, 47, 390, 520));
    s.preview->layer()->setBorderWidth(1);
    s.preview->layer()->setCornerRadius(10);
    s.preview->setClipsToBounds(true);
    s.preview->layer()->setContentsGravity(ContentsGravity::resizeAspectFill);
    s.frame = std::make_shared<Bitmap>(1080, 1440);
    for (int y = 0; y < 1440; ++y)
        for (int x = 0; x < 1080; ++x) {
            uint8_t* p = s.frame->pixel(x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 90;
            p[3] = 255;
        }
    s.preview->layer()->setContents(s.frame);
    root->addSubview(s.preview);

    auto ruler = View::make(Rect(100, 617, 190, 40));
    ruler->setClipsToBounds(true);
    for (int i = 0; i <= 29; ++i) {
        auto tick = ShapeLayer::make();
        double x = 95 + 12 * i;
        BezierPath p;
        p.moveTo({x, 40});
        p.addLineTo({x, i % 4 == 0 ? 15.0 : 25.0});
        tick->path = p;
        tick->lineWidth = 2;
        tick->lineCap = LineCap::round;
        tick->strokeColor = i % 4 == 0 ? Color::whiteColor() : Color::white(1, 0.6);
        ruler->layer()->addSublayer(tick);
    }
    root->addSubview(ruler);

    auto time = Label::make(Rect(170, 580, 50, 32));
    time->setFont(Font::systemFont(25));
    time->setTextColor(Color::rgba(74 / 255.0, 248 / 255.0, 189 / 255.0));
    time->setText("12s");
    root->addSubview(time);

    auto shutter = Button::make();
    shutter->setFrame(Rect(155, 697, 80, 80));
    shutter->setImage(Image::systemNamed("circle.fill")->withTintColor(Color::whiteColor()));
    root->addSubview(shutter);

    auto ring = ShapeLayer::make();
    ring->path = BezierPath::roundedRect(Rect(0, 0, 78, 78), 19);
    ring->fillColor.reset();
    ring->strokeColor = Color::rgba(74 / 255.0, 248 / 255.0, 189 / 255.0);
    ring->lineWidth = 5;
    ring->lineCap = LineCap::round;
    ring->strokeStart = 0.04;
    ring->strokeEnd = 0.5;
    ring->setFrame(Rect(155, 697, 80, 80));
    root->layer()->addSublayer(ring);

    auto thumbnail = ImageView::make(Image::systemNamed("photo"));
    thumbnail->setFrame(Rect(30, 697, 80, 80));
    thumbnail->layer()->setCornerRadius(10);
    thumbnail->layer()->setBorderWidth(1.5);
    thumbnail->layer()->setBorderColor(Color::systemGray());
    thumbnail->setClipsToBounds(true);
    thumbnail->setContentMode(ContentMode::scaleAspectFill);
    root->addSubview(thumbnail);

    for (auto [name, rect] : {std::pair{"camera.rotate", Rect(320, 717, 40, 40)}, {"gearshape", Rect(37, 624, 33, 33)},
                              {"timer", Rect(320, 624, 33, 33)}}) {
        auto b = Button::make();
        b->setFrame(rect);
        b->setImage(Image::systemNamed(name)->withTintColor(Color::systemGray()));
        root->addSubview(b);
    }
    s.window->layoutAndDisplayIfNeeded();
    return s;
}

void BM_RenderCameraScreenScale3(benchmark::State& state) {
    auto s = makeScreen();
    Renderer renderer;
    int w = 1170, h = 2532, stride = w * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * h);
    int n = 0;
    for (auto _ : state) {
        // A new preview frame arrives every time, as during an exposure.
        auto frame = std::make_shared<Bitmap>(*s.frame);
        frame->pixel(n % 1080, 0)[0] = static_cast<uint8_t>(n);
        ++n;
        s.preview->layer()->setContents(frame);
        renderer.renderInto(*s.window, 3, pixels.data(), w, h, stride);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_RenderCameraScreenScale3)->Unit(benchmark::kMillisecond);

// Renders the unchanged window at scale 3, once an iteration.
void renderUnchanged(benchmark::State& state, Window& window) {
    Renderer renderer;
    int w = 1170, h = 2532, stride = w * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * h);
    for (auto _ : state) {
        renderer.renderInto(window, 3, pixels.data(), w, h, stride);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_RenderStaticScreenScale3(benchmark::State& state) {
    auto s = makeScreen();
    renderUnchanged(state, *s.window);
}
BENCHMARK(BM_RenderStaticScreenScale3)->Unit(benchmark::kMillisecond);

// The same screen under a frosted bar across its top (390 x 120 points) and a frosted round
// button: the backdrop blurred, tinted and drawn back every frame.
void BM_RenderFrostedBarsScale3(benchmark::State& state) {
    auto s = makeScreen();
    auto bar = VisualEffectView::make(BlurEffect{BlurEffectStyle::dark});
    bar->setFrame(Rect(0, 0, 390, 120));
    s.window->addSubview(bar);
    auto button = VisualEffectView::make(BlurEffect{BlurEffectStyle::systemThinMaterialDark});
    button->setFrame(Rect(320, 600, 44, 44));
    button->layer()->setCornerRadius(22);
    button->setClipsToBounds(true);
    s.window->addSubview(button);
    renderUnchanged(state, *s.window);
}
BENCHMARK(BM_RenderFrostedBarsScale3)->Unit(benchmark::kMillisecond);

void BM_LayoutPassAllViews(benchmark::State& state) {
    auto s = makeScreen();
    for (auto _ : state) {
        // Every view asks for layout, as after a rotation or a size change.
        std::function<void(View&)> mark = [&](View& v) {
            v.setNeedsLayout();
            for (auto& c : v.subviews()) mark(*c);
        };
        mark(*s.window);
        s.window->layoutAndDisplayIfNeeded();
    }
    RunLoop::main().reset();
}
BENCHMARK(BM_LayoutPassAllViews)->Unit(benchmark::kMicrosecond);

}  // namespace

VELMORA_BENCHMARK_MAIN()
