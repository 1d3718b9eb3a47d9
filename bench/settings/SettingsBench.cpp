// Times, on the camera screen of a 390 × 844 simulated phone rendered at scale 3 (manual clock,
// queues that run only when drained, so no camera frames arrive):
//   - opening the settings: from the tap on the settings button to the end of the first frame
//     drawn with the settings in it;
//   - the product showcase's lens carousel dragged by a finger, one frame per 1/60 s: the touch,
//     the run loop (scrolling, the bound position, re-evaluation when it changes) and the frame
//     drawn; once as the app does it and once with the whole declarative tree evaluated again in
//     every frame.
// Prints the figures with the load average; `--json` prints them as one JSON object; `--busy N`
// keeps N threads of other work running meanwhile.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/CameraScreenFixture.h"
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Settings/MainSettingsUIKit.h"
#include "kit/declarative/HostingController.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double mean = 0, median = 0, p95 = 0, p99 = 0, max = 0;
};

Stats stats(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    s.median = v[v.size() / 2];
    // Nearest rank: the value that the fraction of the frames do not exceed.
    auto rank = [&](double fraction) { return v[std::clamp<size_t>(size_t(std::ceil(fraction * double(v.size()))), 1, v.size()) - 1]; };
    s.p95 = rank(0.95);
    s.p99 = rank(0.99);
    s.max = v.back();
    return s;
}

struct Phone : bench::CameraScreenFixture {
    kit::Renderer renderer;
    std::vector<uint8_t> pixels;

    Phone() : CameraScreenFixture("velmora-settings-bench") {
        settle(1);
        pixels.resize(size_t(390 * 3) * 4 * (844 * 3));
    }
    void frame() { renderer.renderInto(*window, 3, pixels.data(), 390 * 3, 844 * 3, 390 * 3 * 4); }
    void step(double seconds) {
        loop.advance(seconds);
        loop.runUntilIdle();
    }
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) step(1.0 / 60);
        window->layoutAndDisplayIfNeeded();
    }
    kit::Point settingsButton() const {
        kit::Rect f = camera->settingsButton->convertRectTo(camera->settingsButton->bounds(), nullptr);
        return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int busy = bench::takeBusyOption(argc, argv);
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) json = true;
        else {
            std::fprintf(stderr, "usage: settings_bench [--busy N] [--json]\n");
            return 2;
        }
    }
    const bench::BusyLoad busyLoad(busy);
    Phone phone;

    // Opening the settings, 20 times.
    std::vector<double> opening;
    for (int i = 0; i < 21; ++i) {
        kit::Point p = phone.settingsButton();
        auto start = Clock::now();
        phone.window->tap(p);
        phone.loop.runUntilIdle();
        phone.frame();
        double t = ms(Clock::now() - start);
        if (!phone.camera->presentedViewController()) {
            std::fprintf(stderr, "settings_bench: the settings did not open\n");
            return 1;
        }
        if (i > 0) opening.push_back(t);  // the first one also loads fonts and symbols
        phone.settle(1);
        phone.camera->presentedViewController()->dismiss(false);
        phone.settle(1);
    }

    // The showcase, pushed inside the settings.
    velmora::MainSettingsUIKit::presentSettings(*phone.camera);
    phone.settle(1);
    auto nav = std::static_pointer_cast<kit::NavigationController>(phone.camera->presentedViewController());
    std::static_pointer_cast<velmora::MainSettingsUIKit>(nav->viewControllers().front())->openProductShowcase();
    phone.settle(1);
    auto showcase = std::dynamic_pointer_cast<kit::declarative::HostingController>(nav->topViewController());
    if (!showcase) {
        std::fprintf(stderr, "settings_bench: the showcase did not open\n");
        return 1;
    }
    auto scroll = [&](bool forceEvaluation) {
        std::vector<double> frames;
        int before = showcase->evaluationCount();
        for (int swipe = 0; swipe < 6; ++swipe) {
            // A finger across the lens carousel, right to left and back, over half a second.
            double from = swipe % 2 == 0 ? 330 : 60, to = swipe % 2 == 0 ? 60 : 330;
            const int steps = 30;
            for (int i = 0; i <= steps + 60; ++i) {
                auto start = Clock::now();
                if (i == 0) phone.window->touchDown({from, 400});
                else if (i < steps) phone.window->touchMove({from + (to - from) * i / steps, 400});
                else if (i == steps) phone.window->touchUp({to, 400});
                phone.step(1.0 / 60);
                if (forceEvaluation) showcase->update();
                phone.frame();
                frames.push_back(ms(Clock::now() - start));
            }
        }
        return std::make_pair(stats(frames), showcase->evaluationCount() - before);
    };
    auto [app, appEvaluations] = scroll(false);
    auto [forced, forcedEvaluations] = scroll(true);
    Stats open = stats(opening);

    if (json) {
        std::printf("{\"openMs\":{\"median\":%.2f,\"p95\":%.2f,\"max\":%.2f},"
                    "\"scrollFrameMs\":{\"mean\":%.2f,\"median\":%.2f,\"p95\":%.2f,\"p99\":%.2f,\"max\":%.2f,\"evaluations\":%d},"
                    "\"scrollFrameForcedMs\":{\"mean\":%.2f,\"p95\":%.2f,\"p99\":%.2f,\"max\":%.2f,\"evaluations\":%d},"
                    "\"busy_threads\":%d,\"load_average\":%.2f}\n",
                    open.median, open.p95, open.max, app.mean, app.median, app.p95, app.p99, app.max, appEvaluations,
                    forced.mean, forced.p95, forced.p99, forced.max, forcedEvaluations, busy, bench::loadAverage());
        return 0;
    }
    std::printf("settings_bench: %s\n", bench::machineLine(busy).c_str());
    std::printf("opening the settings (tap to first frame, scale 3, %zu runs): median %.1f ms, p95 %.1f ms, max %.1f ms\n",
                opening.size(), open.median, open.p95, open.max);
    std::printf("showcase scrolling, as the app does (%d evaluations): frame mean %.1f ms, median %.1f ms, p95 %.1f ms, "
                "p99 %.1f ms, max %.1f ms (target p99 <= 16.7 ms, max <= 33 ms)\n",
                appEvaluations, app.mean, app.median, app.p95, app.p99, app.max);
    std::printf("showcase scrolling, evaluated every frame (%d evaluations): frame mean %.1f ms, p95 %.1f ms, p99 %.1f ms, "
                "max %.1f ms\n",
                forcedEvaluations, forced.mean, forced.p95, forced.p99, forced.max);
    return 0;
}
