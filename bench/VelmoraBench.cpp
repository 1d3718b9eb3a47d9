// velmora-bench: measures the capture path per frame as the app runs it (register onto the first
// frame; warp, render, convert to float and average in one submission; preview crop) on a synthetic
// hand-held burst, and in the same
// run two plain OpenCV pipelines on the same frames (OpenCV's most accurate one, ECC homography
// coarse to fine up to full resolution, and a fast one, ORB features + RANSAC; both with
// warpPerspective and float accumulation), plus the machine's memory bandwidth (STREAM triad).
// Registration is also profiled by its steps (luma, pyramid, solver; the reference's luma and model
// once per exposure).
//
//   velmora-bench [--frames N] [--json] [--size WxH ...] [--ours-only]
//
// --ours-only leaves out the OpenCV pipelines (which take minutes at 3024 × 4032); their columns
// then read 0.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "Velmora/Camera/QLAligner.h"
#include "Velmora/Camera/QLMetalManager.h"
#include "kit/capture/SyntheticScene.h"
#include "kit/foundation/Console.h"
#include "kit/gpu/Metal.h"
#include "kit/imaging/CIImage.h"
#include "kit/graphics/PixelBuffer.h"
#include "kit/graphics/Homography.h"
#include "kit/vision/ImageLuma.h"
#include "kit/vision/ImageRegistration.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Options {
    int frames = 60;
    bool json = false;
    bool oursOnly = false;
    std::vector<std::pair<int, int>> sizes;
};

struct CornerStats {
    double sumMean = 0, max = 0;
    int count = 0;
    void add(const kit::Homography& estimate, const kit::Homography& truth, int w, int h) {
        double mean = 0;
        max = std::max(max, kit::maxCornerDistance(estimate, truth, w, h, &mean));
        sumMean += mean;
        ++count;
    }
    double mean() const { return count ? sumMean / count : 0; }
};

// Where registration's time goes, measured by calling the registration's own steps on the burst:
// the floating frame's luma (reduced from the camera buffer), its pyramid, the solver; and, once
// per exposure, the reference's luma (read from the float stack, as the exposure pipeline hands it
// over) and its model.
struct RegisterStages {
    double lumaMs = 0, pyramidMs = 0, solveMs = 0, iterations = 0;
    double referenceLumaMs = 0, referenceModelMs = 0;
    int threads = 0;
};

struct Result {
    int width = 0, height = 0, frames = 0;
    double oursFps = 0, referenceFps = 0, featuresFps = 0;
    CornerStats ours, reference, features;  // reference: OpenCV's accurate (ECC) pipeline
    double psnr = 0;
    double stackGbps = 0;  // the stack read and written per fold, over the fold's time
    int dropped = 0, badRejected = 0, badFrames = 0, referenceFailures = 0, featuresFailures = 0, supersampled = 0;
    // Per frame: registration, and the fold (render, convert, average in one submission, as the
    // app runs them) with the device's own share of it (the rest is encoding, committing, waiting).
    double registerMs = 0, foldMs = 0, foldGpuMs = 0;
    RegisterStages stages;
};

// STREAM triad a = b + s·c over arrays far larger than the caches, on every core; best of runs.
double triadGbps() {
    const size_t n = size_t(1) << 25;  // 32 Mi doubles = 256 MiB per array
    std::vector<double> a(n), b(n, 1.0), c(n, 2.0);
    const int stripes = 64;
    auto run = [&](double s) {
        cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& r) {
            for (int k = r.start; k < r.end; ++k) {
                size_t begin = n * k / stripes, end = n * (k + 1) / stripes;
                double* pa = a.data();
                const double* pb = b.data();
                const double* pc = c.data();
                for (size_t i = begin; i < end; ++i) pa[i] = pb[i] + s * pc[i];
            }
        });
    };
    run(3.0);  // touch every page first
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        run(3.0 + i);
        best = std::min(best, seconds(t0, Clock::now()));
    }
    return 3.0 * n * sizeof(double) / best / 1e9;
}

kit::CIImage previewCrop(const kit::CIImage& image, double frameWidth) {
    kit::Rect e = image.extent();
    double w = frameWidth - 240;
    return image.imageByCroppingToRect(kit::Rect(e.minX() + 120, e.minY() + 90, w, w * 4 / 3))
        .imageByApplyingTransform(kit::AffineTransform::translation(-120, -90));
}

// The capture path of one exposure over `frames`. With `truth`, frames are warped with the true
// homographies instead of registered ones (only those in `use`).
struct ExposureRun {
    std::shared_ptr<kit::MTLTexture> stack;
    std::vector<std::optional<kit::Homography>> estimates;
    double seconds = 0, registerS = 0, foldS = 0, foldGpuS = 0;
    int averages = 0;
    int supersampled = 0;  // warped frames that the context renders with more than one sample per pixel
};

ExposureRun runExposure(velmora::QLMetalManager& manager, const velmora::QLAligner& aligner,
                        const std::vector<std::shared_ptr<kit::PixelBuffer>>& frames, size_t count,
                        const std::shared_ptr<kit::MTLTexture>& sizeTexture,
                        const std::vector<std::optional<kit::simd_float3x3>>* truth = nullptr) {
    ExposureRun run;
    run.estimates.resize(count);
    auto t0 = Clock::now();
    kit::CIImage refImage = kit::CIImage::imageWithCVPixelBuffer(frames[0]);
    run.stack = manager.makeFloatTexture(manager.renderToTexture(refImage, sizeTexture));
    kit::CIImage stackImage = kit::CIImage::imageWithMTLTexture(run.stack);
    float averaged = 1;
    kit::CIImage preview;
    for (size_t i = 1; i < count; ++i) {
        kit::CIImage frame = kit::CIImage::imageWithCVPixelBuffer(frames[i]);
        auto a = Clock::now();
        std::optional<kit::simd_float3x3> h;
        if (truth)
            h = (*truth)[i];
        else
            h = aligner.registerFrame(stackImage, frame);
        auto b = Clock::now();
        run.registerS += seconds(a, b);
        if (!h) continue;
        auto warped = aligner.warpOntoReference(frame, *h, refImage.extent());
        if (!warped) continue;
        run.estimates[i] = kit::Homography::fromSimd(*h);
        const kit::CIImage& aligned = *warped;
        const kit::Rect bounds(0, 0, aligned.extent().width(), aligned.extent().height());
        if (manager.ciContext->supersampling(aligned, bounds) != kit::Supersampling{}) ++run.supersampled;
        // As the app folds an exposure's frame: rendered, converted and averaged in one submission.
        auto folded = manager.foldFrame(aligned, sizeTexture, run.stack, averaged);
        auto c = Clock::now();
        if (!folded) continue;
        run.stack = folded;
        run.foldGpuS += manager.lastStepGPUDuration();
        run.foldS += seconds(b, c);
        ++run.averages;
        averaged += 1;
        preview = previewCrop(kit::CIImage::imageWithMTLTexture(run.stack), refImage.extent().width());
    }
    run.seconds = seconds(t0, Clock::now());
    return run;
}

// PSNR (dB) between two RGBA32Float stacks over the preview crop, colour channels on the 0–1 scale.
double psnr(const kit::MTLTexture& a, const kit::MTLTexture& b, int width) {
    const int x0 = 120, w = width - 240, h = w * 4 / 3;
    const int rowsFromBottom = 90;
    double sum = 0;
    size_t n = 0;
    const int height = static_cast<int>(a.height());
    for (int y = height - rowsFromBottom - h; y < height - rowsFromBottom; ++y) {
        const float* pa = reinterpret_cast<const float*>(a.contents() + y * a.bytesPerRow());
        const float* pb = reinterpret_cast<const float*>(b.contents() + y * b.bytesPerRow());
        for (int x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c) {
                double d = pa[4 * x + c] - pb[4 * x + c];
                sum += d * d;
                ++n;
            }
    }
    double mse = sum / std::max<size_t>(n, 1);
    return mse > 0 ? 10 * std::log10(1.0 / mse) : 99.0;
}

// Index-space ↔ level index space for a resize by `s` (pixel centres at integers).
cv::Matx33d levelScale(double s) { return {s, 0, 0.5 * s - 0.5, 0, s, 0.5 * s - 0.5, 0, 0, 1}; }

cv::Mat toFloatMat(const cv::Matx33d& m) {
    cv::Mat out(3, 3, CV_32F);
    for (int i = 0; i < 9; ++i) out.at<float>(i / 3, i % 3) = static_cast<float>(m(i / 3, i % 3));
    return out;
}

cv::Matx33d fromFloatMat(const cv::Mat& m) {
    cv::Matx33d out;
    for (int i = 0; i < 9; ++i) out(i / 3, i % 3) = m.at<float>(i / 3, i % 3);
    return out;
}

// The plain OpenCV pipelines on the same frames: a homography of each frame onto the first (the
// reference), warpPerspective with replicated borders, float accumulation.
//  - accurate: OpenCV's most accurate homography estimation, ECC (enhanced correlation
//    coefficient) coarse to fine on a luminance pyramid from 1/8 scale up to full resolution, each
//    frame started from the previous frame's estimate;
//  - features: ORB features at half resolution matched to the reference's, homography by RANSAC
//    and a least-squares refinement on the inliers (fast, less accurate).
struct ReferenceRun {
    double seconds = 0;
    std::vector<std::optional<kit::Homography>> estimates;  // floating → reference, Core Image coords
    int failures = 0;
};

enum class ReferencePipeline { accurate, features };

cv::Mat yPlaneOf(const kit::PixelBuffer& b) {
    return cv::Mat(b.height(), b.width(), CV_8UC1, const_cast<uint8_t*>(b.baseAddress(0)), b.bytesPerRow(0));
}

cv::Mat bgrOf(const kit::PixelBuffer& b) {
    cv::Mat uv(b.planeHeight(1), b.planeWidth(1), CV_8UC2, const_cast<uint8_t*>(b.baseAddress(1)), b.bytesPerRow(1));
    cv::Mat bgr;
    cv::cvtColorTwoPlane(yPlaneOf(b), uv, bgr, cv::COLOR_YUV2BGR_NV12);
    return bgr;
}

// ECC levels, coarsest first: scale, iterations, convergence threshold, Gaussian smoothing.
struct EccLevel {
    int divisor;
    int iterations;
    double epsilon;
    int gauss;
};
// Chosen for the lowest corner error on the bench's burst: every level smoothed with OpenCV's
// default 5-tap Gaussian, enough iterations on the two finest levels to converge.
const EccLevel kEccLevels[] = {{8, 50, 1e-4, 5}, {4, 30, 1e-5, 5}, {2, 30, 1e-6, 5}, {1, 10, 1e-6, 5}};

// The pixels of `frame` that match the reference under the estimate `m` (reference → frame, level
// index space), as a mask in the frame's own coordinates: ECC reads its mask as marking valid
// pixels of the input image and warps it along with the image. A pixel counts as matching when
// its difference stays within three times the median difference (at least 6 grey levels); the
// mask is then shrunk by a few pixels. Whatever moves on its own (water, lights) differs far more.
cv::Mat staticMask(const cv::Mat& reference, const cv::Mat& frame, const cv::Mat& m) {
    cv::Mat warped, a, b, diff;
    cv::warpPerspective(reference, warped, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::GaussianBlur(frame, a, cv::Size(5, 5), 0);
    cv::GaussianBlur(warped, b, cv::Size(5, 5), 0);
    cv::absdiff(a, b, diff);
    std::vector<uint8_t> values(diff.begin<uint8_t>(), diff.end<uint8_t>());
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    const double limit = std::max(6.0, 3.0 * values[values.size() / 2]);
    cv::Mat mask = diff <= limit;
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    return mask;
}

ReferenceRun runReference(const std::vector<std::shared_ptr<kit::PixelBuffer>>& frames, size_t count,
                          ReferencePipeline pipeline) {
    ReferenceRun run;
    run.estimates.resize(count);
    const kit::PixelBuffer& first = *frames[0];
    const int W = first.width(), H = first.height();
    auto t0 = Clock::now();

    // What depends on the reference only, made once.
    std::vector<cv::Mat> refLevels;
    std::vector<cv::KeyPoint> refKeys;
    cv::Mat refDescriptors;
    auto orb = cv::ORB::create(3000);
    if (pipeline == ReferencePipeline::accurate) {
        for (const auto& l : kEccLevels) {
            cv::Mat level;
            if (l.divisor == 1) level = yPlaneOf(first).clone();
            else cv::resize(yPlaneOf(first), level, cv::Size(W / l.divisor, H / l.divisor), 0, 0, cv::INTER_AREA);
            refLevels.push_back(level);
        }
    } else {
        cv::Mat half;
        cv::resize(yPlaneOf(first), half, cv::Size(W / 2, H / 2), 0, 0, cv::INTER_AREA);
        orb->detectAndCompute(half, cv::noArray(), refKeys, refDescriptors);
    }
    cv::Mat acc;
    bgrOf(first).convertTo(acc, CV_32FC3);
    cv::Matx33d warp = cv::Matx33d::eye();  // reference → floating, full-resolution index space
    const cv::Matx33d half = levelScale(0.5);
    cv::BFMatcher matcher(cv::NORM_HAMMING, true);
    for (size_t i = 1; i < count; ++i) {
        const kit::PixelBuffer& f = *frames[i];
        cv::Matx33d w = warp;
        try {
            if (pipeline == ReferencePipeline::accurate) {
                for (size_t k = 0; k < std::size(kEccLevels); ++k) {
                    const auto& l = kEccLevels[k];
                    cv::Mat g;
                    if (l.divisor == 1) g = yPlaneOf(f);
                    else cv::resize(yPlaneOf(f), g, refLevels[k].size(), 0, 0, cv::INTER_AREA);
                    const cv::Matx33d s = levelScale(1.0 / l.divisor);
                    cv::Mat m = toFloatMat(s * w * s.inv());
                    // From the second level on, pixels that the current estimate leaves far apart
                    // (moving water, passing lights) are left out, as a robust estimator would.
                    cv::Mat mask = k > 0 ? staticMask(refLevels[k], g, m) : cv::Mat(g.size(), CV_8U, cv::Scalar(255));
                    cv::findTransformECC(refLevels[k], g, m, cv::MOTION_HOMOGRAPHY,
                                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, l.iterations,
                                                          l.epsilon),
                                         mask, l.gauss);
                    w = s.inv() * fromFloatMat(m) * s;
                }
            } else {
                cv::Mat g;
                cv::resize(yPlaneOf(f), g, cv::Size(W / 2, H / 2), 0, 0, cv::INTER_AREA);
                std::vector<cv::KeyPoint> keys;
                cv::Mat descriptors;
                orb->detectAndCompute(g, cv::noArray(), keys, descriptors);
                std::vector<cv::DMatch> matches;
                if (!descriptors.empty()) matcher.match(refDescriptors, descriptors, matches);
                if (matches.size() < 12) throw cv::Exception(0, "too few matches", "", "", 0);
                std::vector<cv::Point2f> a, b;
                for (const auto& m : matches) {
                    a.push_back(refKeys[static_cast<size_t>(m.queryIdx)].pt);
                    b.push_back(keys[static_cast<size_t>(m.trainIdx)].pt);
                }
                cv::Mat h = cv::findHomography(a, b, cv::RANSAC, 1.5, cv::noArray(), 4000, 0.999);
                if (h.empty()) throw cv::Exception(0, "no homography", "", "", 0);
                cv::Matx33d hm;
                for (int k = 0; k < 9; ++k) hm(k / 3, k % 3) = h.at<double>(k / 3, k % 3);
                w = half.inv() * hm * half;
            }
        } catch (const cv::Exception&) {
            ++run.failures;
            continue;
        }
        warp = w;
        cv::Mat warped;
        cv::warpPerspective(bgrOf(f), warped, cv::Mat(w), cv::Size(W, H), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                            cv::BORDER_REPLICATE);
        cv::accumulate(warped, acc);
        // Floating → reference in top-down continuous coordinates, then Core Image's.
        cv::Matx33d inv = w.inv();
        kit::Homography idx;
        for (int k = 0; k < 9; ++k) idx.m[k] = inv(k / 3, k % 3);
        kit::Homography td = kit::Homography::translation(0.5, 0.5) * idx * kit::Homography::translation(-0.5, -0.5);
        run.estimates[i] = td.flippedVertically(H);
    }
    run.seconds = seconds(t0, Clock::now());
    return run;
}

RegisterStages measureRegisterStages(velmora::QLMetalManager& manager, const std::vector<std::shared_ptr<kit::PixelBuffer>>& frames,
                                     const std::shared_ptr<kit::MTLTexture>& sizeTexture) {
    RegisterStages st;
    st.threads = cv::getNumThreads();
    const int W = frames[0]->width(), H = frames[0]->height();
    const int reduction = kit::ImageRegistration::reductionFor(W, H);
    auto stack = manager.makeFloatTexture(manager.renderToTexture(kit::CIImage::imageWithCVPixelBuffer(frames[0]), sizeTexture));
    kit::LumaPlane luma;
    auto t0 = Clock::now();
    kit::reducedLuma(kit::CIImage::imageWithMTLTexture(stack), reduction, luma);
    auto t1 = Clock::now();
    auto model = kit::ImageRegistration::makeReference(std::move(luma), reduction, W, H);
    auto t2 = Clock::now();
    st.referenceLumaMs = seconds(t0, t1) * 1e3;
    st.referenceModelMs = seconds(t1, t2) * 1e3;
    std::optional<kit::Homography> previous;
    int n = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        auto a = Clock::now();
        kit::reducedLuma(kit::CIImage::imageWithCVPixelBuffer(frames[i]), reduction, luma);
        auto b = Clock::now();
        kit::RegistrationResult r = kit::ImageRegistration::registerFrame(*model, luma, previous);
        auto c = Clock::now();
        if (r.floatingToReference) previous = r.floatingToReference;
        st.lumaMs += seconds(a, b) * 1e3;
        st.pyramidMs += r.pyramidSeconds * 1e3;
        st.solveMs += (seconds(b, c) - r.pyramidSeconds) * 1e3;
        st.iterations += r.iterations;
        ++n;
    }
    if (n) {
        st.lumaMs /= n;
        st.pyramidMs /= n;
        st.solveMs /= n;
        st.iterations /= n;
    }
    return st;
}

Result runSize(int W, int H, int frameCount, bool oursOnly, velmora::QLMetalManager& manager) {
    Result r;
    r.width = W;
    r.height = H;
    r.frames = frameCount;
    kit::SyntheticSceneOptions o;
    o.width = W;
    o.height = H;
    o.seed = 7;
    o.maxShift = 40.0 * std::min(W, H) / 1080.0;  // the same hand, at the sensor's resolution
    kit::SyntheticScene scene(o);

    // The burst: a dark and a covered frame among the good ones.
    std::vector<kit::SyntheticFrameKind> kinds(frameCount, kit::SyntheticFrameKind::normal);
    if (frameCount >= 9) {
        kinds[frameCount / 3] = kit::SyntheticFrameKind::dark;
        kinds[2 * frameCount / 3] = kit::SyntheticFrameKind::covered;
        r.badFrames = 2;
    }
    std::vector<std::shared_ptr<kit::PixelBuffer>> frames(frameCount);
    for (int i = 0; i < frameCount; ++i)
        frames[i] = scene.renderFrame(i, kit::PixelFormat::YUV420BiPlanarFullRange, 1.0, kinds[i]);
    std::vector<std::optional<kit::simd_float3x3>> truth(frameCount);
    for (int i = 1; i < frameCount; ++i) truth[i] = scene.trueHomography(i, 0);

    auto sizeDesc = kit::MTLTextureDescriptor::texture2DDescriptor(kit::MTLPixelFormat::BGRA8Unorm, W, H);
    auto sizeTexture = manager.metalDevice->newTextureWithDescriptor(sizeDesc);
    const velmora::QLAligner aligner;

    kit::ConsoleCapture console(true);  // "Could not register" for the bad frames stays off the report
    // Warm-up: kernels compiled, buffers recycled, threads started.
    runExposure(manager, aligner, frames, std::min<size_t>(4, frames.size()), sizeTexture);
    if (!oursOnly) {
        runReference(frames, std::min<size_t>(3, frames.size()), ReferencePipeline::accurate);
        runReference(frames, std::min<size_t>(3, frames.size()), ReferencePipeline::features);
    }

    ExposureRun ours = runExposure(manager, aligner, frames, frames.size(), sizeTexture);
    ReferenceRun reference, features;
    if (!oursOnly) {
        reference = runReference(frames, frames.size(), ReferencePipeline::accurate);
        features = runReference(frames, frames.size(), ReferencePipeline::features);
    }

    r.oursFps = frameCount / ours.seconds;
    r.referenceFps = reference.seconds > 0 ? frameCount / reference.seconds : 0;
    r.featuresFps = features.seconds > 0 ? frameCount / features.seconds : 0;
    r.registerMs = ours.registerS * 1e3 / std::max(1, frameCount - 1);
    r.foldMs = ours.foldS * 1e3 / std::max(1, ours.averages);
    r.foldGpuMs = ours.foldGpuS * 1e3 / std::max(1, ours.averages);
    r.stackGbps = ours.foldS > 0 ? 2.0 * W * H * 16 * ours.averages / ours.foldS / 1e9 : 0;
    std::vector<std::optional<kit::simd_float3x3>> truthUsed(frameCount);
    for (int i = 1; i < frameCount; ++i) {
        const bool good = kinds[i] == kit::SyntheticFrameKind::normal;
        kit::Homography t = kit::Homography::fromSimd(*truth[i]);
        if (good) {
            if (ours.estimates[i]) {
                r.ours.add(*ours.estimates[i], t, W, H);
                truthUsed[i] = truth[i];
            } else {
                ++r.dropped;
            }
            if (static_cast<size_t>(i) < reference.estimates.size() && reference.estimates[i]) r.reference.add(*reference.estimates[i], t, W, H);
            if (static_cast<size_t>(i) < features.estimates.size() && features.estimates[i]) r.features.add(*features.estimates[i], t, W, H);
        } else if (!ours.estimates[i]) {
            ++r.badRejected;
        }
    }
    r.referenceFailures = reference.failures;
    r.featuresFailures = features.failures;
    r.supersampled = ours.supersampled;
    ExposureRun truthRun = runExposure(manager, aligner, frames, frames.size(), sizeTexture, &truthUsed);
    if (ours.stack && truthRun.stack) r.psnr = psnr(*ours.stack, *truthRun.stack, W);
    r.stages = measureRegisterStages(manager, frames, sizeTexture);
    return r;
}

// Ours against the accurate reference; 0 when the reference did not run.
double speedup(const Result& r) { return r.referenceFps > 0 ? r.oursFps / r.referenceFps : 0; }

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int busy = bench::takeBusyOption(argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") {
            options.json = true;
        } else if (a == "--ours-only") {
            options.oursOnly = true;
        } else if (a == "--frames" && i + 1 < argc) {
            options.frames = std::max(2, std::atoi(argv[++i]));
        } else if (a == "--size" && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w >= 64 && h >= 64) options.sizes.emplace_back(w, h);
        } else {
            std::fprintf(stderr, "usage: velmora-bench [--frames N] [--json] [--size WxH ...] [--ours-only] [--busy N]\n");
            return 2;
        }
    }
    if (options.sizes.empty()) options.sizes = {{1080, 1920}, {3024, 4032}};
    if (!std::getenv("POCL_CACHE_DIR")) setenv("POCL_CACHE_DIR", "/tmp/velmora-pocl-cache", 0);

    const bench::BusyLoad busyLoad(busy);
    velmora::QLMetalManager manager;
    manager.setupMetal();
    if (!manager.metalDevice || !manager.computePipelineStateFloat || !manager.computePipelineStateAverage) {
        std::fprintf(stderr, "velmora-bench: no compute device or kernels\n");
        return 1;
    }
    const double triad = triadGbps();

    if (!options.json) {
        std::printf("ocv: OpenCV's accurate pipeline (ECC, 1/8 to full scale); orb: OpenCV ORB + RANSAC; "
                    "speedup against ocv; errors are mean corner errors in pixels\n");
        std::printf("%-10s %6s %9s %9s %7s %9s %9s %9s %9s %9s %9s %7s %7s %7s %8s %9s %5s\n", "size", "frames",
                    "ours/s", "ocv/s", "speedup", "err mean", "err max", "ocv err", "ocv max", "orb/s", "orb err", "PSNR",
                    "reg ms", "fold ms", "fold gpu", "stackGB/s", "drop");
    }
    for (auto [w, h] : options.sizes) {
        Result r = runSize(w, h, options.frames, options.oursOnly, manager);
        if (options.json) {
            std::printf(
                "{\"size\": \"%dx%d\", \"frames\": %d, \"ours_fps\": %.2f, \"reference_fps\": %.2f, \"speedup\": %.2f, "
                "\"corner_error_mean_px\": %.4f, \"corner_error_max_px\": %.4f, \"reference_corner_error_mean_px\": %.4f, "
                "\"reference_corner_error_max_px\": %.4f, \"psnr_vs_truth_db\": %.2f, \"triad_gbps\": %.2f, "
                "\"stack_gbps\": %.2f, \"dropped_frames\": %d, \"bad_frames\": %d, \"bad_frames_rejected\": %d, "
                "\"reference_failures\": %d, \"register_ms\": %.3f, \"fold_ms\": %.3f, "
                "\"fold_gpu_ms\": %.3f, \"supersampled_renders\": %d, \"features_fps\": %.2f, "
                "\"features_corner_error_mean_px\": %.4f, \"features_corner_error_max_px\": %.4f, \"features_failures\": %d, "
                "\"register_luma_ms\": %.3f, \"register_pyramid_ms\": %.3f, \"register_solve_ms\": %.3f, "
                "\"register_iterations\": %.2f, \"reference_luma_ms\": %.2f, \"reference_model_ms\": %.2f, "
                "\"opencv_threads\": %d, "
                "\"busy_threads\": %d, \"load_average\": %.2f}\n",
                r.width, r.height, r.frames, r.oursFps, r.referenceFps, speedup(r),
                r.ours.mean(), r.ours.max, r.reference.mean(), r.reference.max, r.psnr, triad, r.stackGbps,
                r.dropped, r.badFrames, r.badRejected, r.referenceFailures, r.registerMs, r.foldMs,
                r.foldGpuMs, r.supersampled, r.featuresFps, r.features.mean(), r.features.max, r.featuresFailures,
                r.stages.lumaMs, r.stages.pyramidMs, r.stages.solveMs, r.stages.iterations, r.stages.referenceLumaMs,
                r.stages.referenceModelMs, r.stages.threads,
                busy, bench::loadAverage());
        } else {
            std::printf("%4dx%-5d %6d %9.1f %9.2f %6.2fx %9.4f %9.4f %9.4f %9.4f %9.1f %9.4f %7.2f %7.2f %7.2f %8.2f %9.2f "
                        "%5d\n",
                        r.width, r.height, r.frames, r.oursFps, r.referenceFps, speedup(r),
                        r.ours.mean(), r.ours.max, r.reference.mean(), r.reference.max, r.featuresFps, r.features.mean(),
                        r.psnr, r.registerMs, r.foldMs, r.foldGpuMs, r.stackGbps, r.dropped);
            std::printf("  register stages per frame: luma %.2f ms, pyramid %.2f ms, solver %.2f ms (%.1f iterations); "
                        "once per exposure: reference luma %.1f ms, model %.1f ms; OpenCV threads %d\n",
                        r.stages.lumaMs, r.stages.pyramidMs, r.stages.solveMs, r.stages.iterations,
                        r.stages.referenceLumaMs, r.stages.referenceModelMs, r.stages.threads);
        }
        std::fflush(stdout);
    }
    if (!options.json) std::printf("STREAM triad: %.2f GB/s; %s\n", triad, bench::machineLine(busy).c_str());
    return 0;
}
