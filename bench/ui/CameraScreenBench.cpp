// The camera screen as the app builds it, on a 390 × 844 simulated screen with a manual clock and
// queues that run only when drained (so no camera frames arrive): a full layout pass after every
// view asks for one, a re-solve for a new screen size, and rendering at scale 3 with a live
// preview frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "bench/GoogleBenchmarkMain.h"
#include "bench/CameraScreenFixture.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace {

struct CameraScreen : bench::CameraScreenFixture {
    CameraScreen() : CameraScreenFixture("velmora-bench") {
        loop.advance(0);
        window->layoutAndDisplayIfNeeded();
    }
};

void markAll(kit::View& v) {
    v.setNeedsLayout();
    for (auto& s : v.subviews()) markAll(*s);
}

void BM_CameraScreenLayoutPass(benchmark::State& state) {
    CameraScreen s;
    for (auto _ : state) {
        markAll(*s.window);
        s.window->layoutAndDisplayIfNeeded();
    }
}
BENCHMARK(BM_CameraScreenLayoutPass)->Unit(benchmark::kMicrosecond);

void BM_CameraScreenNewScreenSize(benchmark::State& state) {
    CameraScreen s;
    bool small = false;
    for (auto _ : state) {
        small = !small;
        s.window->setFrame(small ? kit::Rect(0, 0, 375, 812) : kit::Rect(0, 0, 390, 844));
        s.window->layoutAndDisplayIfNeeded();
    }
}
BENCHMARK(BM_CameraScreenNewScreenSize)->Unit(benchmark::kMicrosecond);

void BM_CameraScreenRenderScale3(benchmark::State& state) {
    CameraScreen s;
    auto frame = std::make_shared<kit::Bitmap>(1080, 1440);
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            uint8_t* p = frame->pixel(x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 80;
            p[3] = 255;
        }
    kit::Renderer renderer;
    int w = 1170, h = 2532, stride = w * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * h);
    auto preview = s.camera->metalView;
    for (auto _ : state) {
        // A new preview frame every time, as while the camera runs.
        if (preview) preview->layer()->setContents(std::make_shared<kit::Bitmap>(*frame));
        renderer.renderInto(*s.window, 3, pixels.data(), w, h, stride);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_CameraScreenRenderScale3)->Unit(benchmark::kMillisecond);

}  // namespace

VELMORA_BENCHMARK_MAIN()
