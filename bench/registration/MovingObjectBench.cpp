// moving_object_bench: registration of a synthetic hand-held burst onto its first frame while a
// large object (a bus side, sharp and busy) crosses the view during the exposure, for objects
// covering 0 %, 10 %, 20 % and 30 % of the frame. For each: frames registered, frames registered
// with a corner error (of the static scene's true motion) within 0.3 px, the corner errors, the
// registration time per frame, and why the refused frames were refused.
//
//   moving_object_bench [--frames N] [--size WxH] [--start S] [--json]
//
// The object's leading edge enters the view at S seconds (default 0, the exposure's start) and it
// has left again 3 s later; a negative S puts it in the first frame, the exposure's reference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kit/capture/SyntheticScene.h"
#include "kit/graphics/Homography.h"
#include "kit/graphics/PixelBuffer.h"
#include "kit/imaging/CIImage.h"
#include "kit/vision/ImageLuma.h"
#include "kit/vision/ImageRegistration.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int frames = 90;  // 3 s at 30 frames per second
    int width = 1080, height = 1920;
    double start = 0;
    bool json = false;
};

struct Row {
    double area = 0, peakCoverage = 0;
    int frames = 0, registered = 0, withinLimit = 0;
    double meanError = 0, maxError = 0, registerMs = 0;
    // The registration's own diagnostics over the registered frames: the lowest share of inliers,
    // the lowest correlation on them, and how many needed the feature-based new start.
    double minInliers = 1, minCorrelation = 1;
    int usedFeatures = 0;
    std::map<std::string, int> failures;
};

constexpr double kErrorLimit = 0.3;  // frame pixels, largest corner distance

Row run(const Options& options, double area) {
    kit::SyntheticSceneOptions o;
    o.width = options.width;
    o.height = options.height;
    o.seed = 7;
    o.maxShift = 40.0 * std::min(o.width, o.height) / 1080.0;
    o.movingObjectArea = area;
    o.movingObjectStart = options.start;
    o.movingObjectCrossing = 3;
    kit::SyntheticScene scene(o);
    std::vector<std::shared_ptr<kit::PixelBuffer>> frames(static_cast<size_t>(options.frames));
    for (int i = 0; i < options.frames; ++i)
        frames[static_cast<size_t>(i)] = scene.renderFrame(i, kit::PixelFormat::YUV420BiPlanarFullRange);

    Row row;
    row.area = area;
    row.frames = options.frames - 1;
    const int W = o.width, H = o.height;
    const int reduction = kit::ImageRegistration::reductionFor(W, H);
    kit::LumaPlane luma;
    kit::reducedLuma(kit::CIImage::imageWithCVPixelBuffer(frames[0]), reduction, luma);
    auto model = kit::ImageRegistration::makeReference(std::move(luma), reduction, W, H);
    std::optional<kit::Homography> previous;
    double seconds = 0, sumError = 0;
    for (int i = 1; i < options.frames; ++i) {
        row.peakCoverage = std::max(row.peakCoverage, scene.movingObjectCoverage(scene.timeOfFrame(i), W, H));
        auto t0 = Clock::now();
        kit::reducedLuma(kit::CIImage::imageWithCVPixelBuffer(frames[static_cast<size_t>(i)]), reduction, luma);
        kit::RegistrationResult r = kit::ImageRegistration::registerFrame(*model, luma, previous);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!r.floatingToReference) {
            ++row.failures[r.failure];
            continue;
        }
        previous = r.floatingToReference;
        ++row.registered;
        row.minInliers = std::min(row.minInliers, r.inlierFraction);
        row.minCorrelation = std::min(row.minCorrelation, r.correlation);
        row.usedFeatures += r.usedFeatures ? 1 : 0;
        // The engine works top-down; the truth is in Core Image coordinates.
        kit::Homography truth = kit::Homography::fromSimd(scene.trueHomography(i, 0)).flippedVertically(H);
        double mean = 0;
        const double worst = kit::maxCornerDistance(*r.floatingToReference, truth, W, H, &mean);
        sumError += mean;
        row.maxError = std::max(row.maxError, worst);
        if (worst <= kErrorLimit) ++row.withinLimit;
    }
    row.meanError = row.registered ? sumError / row.registered : 0;
    row.registerMs = seconds * 1e3 / std::max(1, row.frames);
    return row;
}

std::string failureText(const Row& r) {
    std::string s;
    for (const auto& [why, n] : r.failures) s += (s.empty() ? "" : ", ") + why + " " + std::to_string(n);
    return s.empty() ? "-" : s;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            options.json = true;
        } else if (a == "--frames" && i + 1 < argc) {
            options.frames = std::max(2, std::atoi(argv[++i]));
        } else if (a == "--start" && i + 1 < argc) {
            options.start = std::atof(argv[++i]);
        } else if (a == "--size" && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &options.width, &options.height) == 2 &&
                   options.width >= 64 && options.height >= 64) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: moving_object_bench [--frames N] [--size WxH] [--start S] [--json]\n");
            return 2;
        }
    }
    if (!options.json)
        std::printf("%dx%d, %d frames; good: registered with a corner error <= %.1f px\n%6s %8s %6s %6s %6s %7s %9s %9s "
                    "%7s %7s %7s %5s  %s\n",
                    options.width, options.height, options.frames, kErrorLimit, "object", "covered", "frames", "reg",
                    "good", "good %", "err mean", "err max", "reg ms", "inl min", "cor min", "feat",
                    "refused");
    for (double area : {0.0, 0.1, 0.2, 0.3}) {
        const Row r = run(options, area);
        const double goodShare = r.frames ? 100.0 * r.withinLimit / r.frames : 0;
        if (options.json) {
            std::printf("{\"object_area\": %.2f, \"peak_coverage\": %.3f, \"frames\": %d, \"registered\": %d, "
                        "\"within_limit\": %d, \"within_limit_percent\": %.1f, \"corner_error_mean_px\": %.4f, "
                        "\"corner_error_max_px\": %.4f, \"register_ms\": %.3f, \"min_inlier_fraction\": %.3f, "
                        "\"min_correlation\": %.4f, \"feature_starts\": %d, \"refused\": \"%s\", \"load_average\": %.2f}\n",
                        r.area, r.peakCoverage, r.frames, r.registered, r.withinLimit, goodShare, r.meanError, r.maxError,
                        r.registerMs, r.minInliers, r.minCorrelation, r.usedFeatures, failureText(r).c_str(),
                        bench::loadAverage());
        } else {
            std::printf("%5.0f%% %7.1f%% %6d %6d %6d %6.1f%% %9.4f %9.4f %7.2f %7.3f %7.4f %5d  %s\n", r.area * 100,
                        r.peakCoverage * 100, r.frames, r.registered, r.withinLimit, goodShare, r.meanError, r.maxError,
                        r.registerMs, r.minInliers, r.minCorrelation, r.usedFeatures, failureText(r).c_str());
        }
        std::fflush(stdout);
    }
    if (!options.json) std::printf("load average %.2f\n", bench::loadAverage());
    return 0;
}
