// transition_bench: frames of the gallery's transitions rendered at scale 3 (1170 × 2532 pixels),
// as the window host draws them, on the app's camera screen over a library of photographs. The
// clock is the manual one and moves 1/60 s per frame, so each iteration is one frame of the move:
//
//   BM_ZoomOpenFrame      the photograph flying from the thumbnail into the pager
//   BM_ZoomCloseFrame     the pager's camera button: the photograph flying back into the thumbnail
//   BM_PanDismissFrame    a pan on the pager: the photograph following the finger, shrinking
//   BM_CameraStillFrame, BM_PagerStillFrame   still frames of the two screens, for comparison
//
// The camera screen's feed keeps rendering its synthetic scene on worker threads meanwhile, as it
// does in the app while the gallery opens and closes.
//
// Target: ≤ 16 ms per frame (≥ 60 frames/s). The load average is printed with the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/GoogleBenchmarkMain.h"
#include "bench/CameraScreenFixture.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "kit/capture/CaptureSession.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/ChangeRequest.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Renderer.h"

namespace {

constexpr double frameTime = 1.0 / 60;
constexpr double scale = 3;

kit::Bitmap gradient(int w, int h, int seed) {
    kit::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>(seed * 60);
            p[3] = 255;
        }
    return b;
}

// The camera screen over four photographs (the newest 12 MP), past its first launch.
struct Gallery : bench::CameraScreenFixture {
    kit::Renderer renderer;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, stride = 0;

    Gallery() : CameraScreenFixture("velmora-transition-bench") {
        kit::UserDefaults::standard().setBool("promoPopupShown", true);
        auto library = kit::PhotoLibrary::shared();
        for (int i = 0; i < 4; ++i) {
            auto jpeg = kit::encodeJPEG(i == 3 ? gradient(3024, 4032, i) : gradient(600, 800, i), 0.85).data;
            library->performChangesAndWait([&] {
                auto r = kit::AssetCreationRequest::creationRequestForAsset();
                r->addResource(kit::AssetResourceType::photo, jpeg);
                r->creationDate = kit::Date{1.7e9 + i};
            });
        }
        settle(1);
        if (camera->presentedViewController()) camera->presentedViewController()->dismiss(false);
        settle(1);
        // The camera stops delivering frames (its feed renders the synthetic scene on worker
        // threads): the figures are the transitions' alone.
        if (camera->captureSession) camera->captureSession->stopRunning();
        settle(0.5);

        width = static_cast<int>(window->bounds().width() * scale);
        height = static_cast<int>(window->bounds().height() * scale);
        stride = width * 4;
        pixels.resize(static_cast<size_t>(stride) * height);
    }
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) {
            kit::DispatchQueue::drainAll();
            loop.advance(0.05);
        }
        kit::DispatchQueue::drainAll();
    }
    // One frame: the clock moves on by a sixtieth of a second (the run loop's due work: animation
    // steps, completions), then the window is drawn. The two parts are timed apart as well.
    void frame() {
        auto t0 = std::chrono::steady_clock::now();
        loop.advance(frameTime);
        auto t1 = std::chrono::steady_clock::now();
        renderer.renderInto(*window, scale, pixels.data(), width, height, stride);
        auto t2 = std::chrono::steady_clock::now();
        advanceSeconds += std::chrono::duration<double>(t1 - t0).count();
        renderSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    double advanceSeconds = 0, renderSeconds = 0;
    std::shared_ptr<velmora::PagerViewController> pager() {
        auto nav = std::dynamic_pointer_cast<kit::NavigationController>(camera->presentedViewController());
        return nav ? std::dynamic_pointer_cast<velmora::PagerViewController>(nav->topViewController()) : nullptr;
    }
};

void report(benchmark::State& state, const Gallery& g) {
    state.counters["load"] = bench::loadAverage();
    double n = std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["render_ms"] = g.renderSeconds * 1000 / n;
    state.counters["advance_ms"] = g.advanceSeconds * 1000 / n;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// For scale: a still frame of the camera screen and of the pager, drawn the same way.
void BM_CameraStillFrame(benchmark::State& state) {
    Gallery g;
    for (auto _ : state) g.frame();
    report(state, g);
}
BENCHMARK(BM_CameraStillFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PagerStillFrame(benchmark::State& state) {
    Gallery g;
    g.camera->presentGallery();
    g.settle(1);
    for (auto _ : state) g.frame();
    report(state, g);
}
BENCHMARK(BM_PagerStillFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every frame of the opening, from the tap to the pager in place; with range(0) = 1 only the
// frames in flight (the first, which lays the new screens out, and the last, which first draws
// the full-size photograph, are left out).
void BM_ZoomOpenFrame(benchmark::State& state) {
    Gallery g;
    bool inFlightOnly = state.range(0) == 1;
    int frames = 0;
    for (auto _ : state) {
        if (frames == 0) {
            state.PauseTiming();
            if (g.camera->presentedViewController()) g.camera->presentedViewController()->dismiss(false);
            g.settle(0.1);
            g.camera->presentGallery();
            if (inFlightOnly) g.frame();
            state.ResumeTiming();
        }
        g.frame();
        frames = (frames + 1) % (inFlightOnly ? 19 : 21);  // 0.35 s at 60 frames/s
    }
    report(state, g);
}
BENCHMARK(BM_ZoomOpenFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoomCloseFrame(benchmark::State& state) {
    Gallery g;
    int frames = 0;
    for (auto _ : state) {
        if (frames == 0) {
            state.PauseTiming();
            g.settle(0.5);
            if (!g.camera->presentedViewController()) g.camera->presentGallery();
            g.settle(1);
            if (auto p = g.pager()) p->popCamera();
            state.ResumeTiming();
        }
        g.frame();
        frames = (frames + 1) % 21;
    }
    report(state, g);
}
BENCHMARK(BM_ZoomCloseFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PanDismissFrame(benchmark::State& state) {
    Gallery g;
    g.camera->presentGallery();
    g.settle(1);
    double y = 0;
    for (auto _ : state) {
        if (y == 0 || y > 250) {
            // A new pan: the last one is released short of nothing (slowly), then springs back.
            state.PauseTiming();
            if (y > 0) {
                g.window->touchUp({195, 300 + y});
                g.settle(1);
                if (!g.camera->presentedViewController()) {
                    g.camera->presentGallery();
                    g.settle(1);
                }
            }
            g.window->touchDown({195, 300});
            g.loop.advance(frameTime);
            g.window->touchMove({195, 315});
            y = 15;
            state.ResumeTiming();
        }
        y += 4;
        g.window->touchMove({195, 300 + y});
        g.frame();
    }
    g.window->touchCancel();
    report(state, g);
}
BENCHMARK(BM_PanDismissFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VELMORA_BENCHMARK_MAIN()
