// exposure_bench: one long exposure as the app takes it, measured. The real camera screen runs
// headless in this process on the built-in synthetic camera (1080 x 1920 portrait frames, 30 per
// second, rendered in real time); the bench waits for the live preview, sets the exposure time,
// presses the shutter and lets the ring run out, then reports:
//   - frames: delivered to the exposure, folded into the average, dropped late by the video output
//     (the frame step was still busy), and left out because registration failed;
//   - memory: peak resident size (getrusage) and resident size sampled over the exposure (flat or
//     growing);
//   - the save: from the ring's end to the photograph in the library (scale to 3024 x 4032,
//     encode, metadata, library add), split into its steps as they ran in place (each step's
//     thread and the fresh memory pages it touched), and the render-and-encode part and the
//     library add timed again on their own afterwards;
//   - idle: the CPU the whole process takes over --idle seconds of live preview before the
//     shutter (no exposure), as a percentage of one core, with the busiest threads by name.
//
// With --prerendered the camera plays half a second of the scene, rendered once, to and fro in a
// loop instead of rendering every frame, so the scene's rendering does not compete with the app
// for the CPU.
//
//   exposure_bench [--seconds N] [--warmup S] [--idle S] [--prerendered] [--busy N] [--json]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/exposure/FrameTrace.h"
#include "bench/exposure/ProcessMeasures.h"
#include "Velmora/App/AppDelegate.h"
#include "Velmora/Camera/PhotoMetadata.h"
#include "Velmora/Camera/QLMetalView.h"
#include "Velmora/Launch/SceneDelegate.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureVideoDataOutput.h"
#include "kit/capture/SyntheticFrameSource.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/foundation/Timeline.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/gpu/Metal.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/imaging/CIContext.h"
#include "kit/ui/Application.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;
double since(Clock::time_point a, Clock::time_point b = Clock::now()) {
    return std::chrono::duration<double>(b - a).count();
}

constexpr double cameraFrameRate = 30;
constexpr double targetPeakRssMB = 400;
constexpr double targetSaveMs = 100;

struct Options {
    int seconds = 30;
    double warmup = 2;
    double idle = 10;
    bool json = false;
    bool prerendered = false;
    int busy = 0;
};

// The synthetic camera with its rendering taken out of the measurement: the first half second of
// the scene is rendered once, at the first frame's size, format and turn, and then played forwards
// and backwards in a loop at the camera's rate (one copy per frame), so the hand moves smoothly
// to and fro: no jump of the camera's pose between the loop's ends that no hand would make (and
// that would cost registration a search from scratch). The loop repeats every second.
class PrerenderedFrameSource : public kit::FrameSource {
public:
    static constexpr int loopFrames = 16;              // frames kept
    static constexpr int period = 2 * loopFrames - 2;  // 0, 1, ..., 15, 14, ..., 1: 30 frames
    std::string open() override { return live_.open(); }
    double frameRate() const override { return live_.frameRate(); }
    kit::FrameOutcome render(kit::PixelBuffer& out, const kit::FrameRequest& request) override {
        if (frames_.empty()) {
            start_ = request.time;
            for (int i = 0; i < loopFrames; ++i) {
                auto frame = kit::PixelBuffer::create(out.width(), out.height(), out.format());
                kit::FrameRequest at = request;
                at.time = request.time + i / live_.frameRate();
                auto outcome = live_.render(*frame, at);
                if (outcome.status != kit::FrameOutcome::Status::frame) return outcome;
                frames_.push_back(frame);
            }
        }
        const auto index = static_cast<long>(std::lround((request.time - start_) * live_.frameRate()));
        const long phase = ((index % period) + period) % period;
        const kit::PixelBuffer& frame = *frames_[static_cast<size_t>(phase < loopFrames ? phase : period - phase)];
        if (frame.width() != out.width() || frame.height() != out.height() || frame.format() != out.format())
            return kit::FrameOutcome::failed("the pre-rendered frames have another size or format");
        for (int p = 0; p < out.planeCount(); ++p) {
            const int rows = p == 0 ? out.height() : (out.height() + 1) / 2;
            const size_t bytes = std::min(out.bytesPerRow(p), frame.bytesPerRow(p));
            for (int y = 0; y < rows; ++y)
                std::memcpy(out.baseAddress(p) + static_cast<size_t>(y) * out.bytesPerRow(p),
                            frame.baseAddress(p) + static_cast<size_t>(y) * frame.bytesPerRow(p), bytes);
        }
        return kit::FrameOutcome::frame();
    }

private:
    kit::SyntheticFrameSource live_;
    std::vector<std::shared_ptr<kit::PixelBuffer>> frames_;
    double start_ = 0;
};

// What a watcher thread sees while the exposure runs: the stack's frame count just before the
// exposure ends, the moment it ends, and resident memory every 100 ms.
struct Watch {
    std::mutex mutex;
    Clock::time_point shutter, ended;
    bool sawCapturing = false, sawEnd = false;
    float lastCount = 0;
    uint64_t deliveredAtEnd = 0, droppedAtEnd = 0;
    size_t texturesAtEnd = 0;
    std::vector<RssSample> rss;
};

// One step of the save as it ran: from the previous mark to this one.
struct SaveStep {
    std::string step, thread;
    double ms = 0;
    long faults = 0;  // minor page faults of the whole process in the step
};

struct Result {
    int seconds = 0;
    double expectedFrames = 0;
    uint64_t delivered = 0, droppedLate = 0;
    long averaged = 0, registrationFailures = 0;
    size_t texturesMade = 0;  // compute textures the camera allocated during the exposure
    double startRssMB = 0, endRssMB = 0, minRssMB = 0, maxRssMB = 0, slopeMBPerMin = 0, peakRssMB = 0;
    double saveMs = 0, renderEncodeMs = 0, libraryAddMs = 0;
    double saveRenderMs = 0, saveEncodeMs = 0, saveMetadataMs = 0;
    double ringLateToSaveMs = 0;  // from when the ring was due, its lateness included
    std::vector<SaveStep> saveSteps;
    std::vector<kit::Timeline::Mark> marks;  // everything marked from the shutter to the save
    double rssAfterOneSecondMB = 0, sceneMB = 0, exposureSeconds = 0;
    bool prerendered = false;
    bool saved = false;
    double idleSeconds = 0, idleCpuPercent = 0;
    std::vector<std::pair<std::string, double>> idleThreads;  // name, percent of a core
    std::string file;
    int busy = 0;
    // What the simulated camera itself keeps in this process: the scene, and the loop of frames.
    double cameraMB() const {
        return sceneMB + (prerendered ? PrerenderedFrameSource::loopFrames * 1080.0 * 1920 * 1.5 / (1024 * 1024) : 0);
    }
};

// The save as it ran, step by step, from the marks its code left on the timeline: each step runs
// from the previous mark (in time) to its own. The headline figure runs from the ring's end
// reaching the camera screen to the save's report there; the ring's own lateness comes before.
void splitSave(std::vector<kit::Timeline::Mark> marks, Result& result) {
    // The frames' own marks (analyseFrames) are not steps of the save.
    marks.erase(std::remove_if(marks.begin(), marks.end(), [](const auto& m) { return m.step.rfind("frame: ", 0) == 0; }),
                marks.end());
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    auto at = [&](const std::string& step) -> const kit::Timeline::Mark* {
        for (const auto& m : marks)
            if (m.step == step) return &m;
        return nullptr;
    };
    const auto* due = at("ring due");
    const auto* reported = at("ring end reported");
    const auto* saved = at("save reported on the main thread");
    if (!due || !reported || !saved) return;
    result.saveMs = (saved->seconds - reported->seconds) * 1000;
    result.ringLateToSaveMs = (saved->seconds - due->seconds) * 1000;
    for (size_t i = 1; i < marks.size(); ++i)
        result.saveSteps.push_back({marks[i].step, marks[i].thread, (marks[i].seconds - marks[i - 1].seconds) * 1000,
                                    std::max(0L, marks[i].minorFaults - marks[i - 1].minorFaults)});
}

// The save's two parts on their own, again on the exposure's final image (kernels and encoder
// now warm): render, scale, attach metadata and encode (median of three) on the main thread as
// the save does, then one more library add of that JPEG, timed until the library reports it.
void measureSaveParts(velmora::ViewController& camera, int seconds, Result& result) {
    if (!camera.toSaveImage || !camera.ciContext) return;
    std::vector<double> ms;
    std::optional<kit::Bytes> jpeg;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        jpeg = velmora::renderPhotoForSaving(*camera.ciContext, *camera.toSaveImage, camera.currentMetadata,
                                             static_cast<float>(seconds));
        ms.push_back(since(t0) * 1000);
        if (!jpeg) return;
    }
    std::sort(ms.begin(), ms.end());
    result.renderEncodeMs = ms[ms.size() / 2];

    // The same steps one by one (median of three each): render the scaled image into an 8-bit
    // texture, encode those pixels as JPEG, write the metadata into the JPEG.
    const kit::CIImage& image = *camera.toSaveImage;
    const auto [sx, sy] = velmora::saveScaleFactors(image.extent().width(), image.extent().height());
    const kit::CIImage scaled = image.imageByApplyingTransform(kit::AffineTransform::scale(sx, sy));
    auto device = camera.ciContext->device();
    auto target = device->newTextureWithDescriptor(kit::MTLTextureDescriptor::texture2DDescriptor(
        kit::MTLPixelFormat::RGBA8Unorm, velmora::kSavedPhotoWidth, velmora::kSavedPhotoHeight));
    const kit::ImageProperties metadata =
        camera.currentMetadata ? velmora::buildPhotoMetadata(*camera.currentMetadata, static_cast<float>(seconds))
                               : kit::ImageProperties::object();
    std::vector<double> render, encode, tags;
    kit::Bytes plain;
    for (int i = 0; i < 3 && target; ++i) {
        auto t0 = Clock::now();
        camera.ciContext->render(scaled, target, nullptr,
                                 kit::Rect(0, 0, velmora::kSavedPhotoWidth, velmora::kSavedPhotoHeight),
                                 kit::CGColorSpaceCreateDeviceRGB());
        auto t1 = Clock::now();
        plain = kit::encodeJPEG(target->contents(), velmora::kSavedPhotoWidth, velmora::kSavedPhotoHeight,
                                target->bytesPerRow(), std::nullopt, kit::ImageProperties::object())
                    .data;
        auto t2 = Clock::now();
        if (!metadata.empty()) (void)kit::writeImageProperties(plain, metadata);
        auto t3 = Clock::now();
        render.push_back(since(t0, t1) * 1000);
        encode.push_back(since(t1, t2) * 1000);
        tags.push_back(since(t2, t3) * 1000);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    result.saveRenderMs = median(render);
    result.saveEncodeMs = median(encode);
    result.saveMetadataMs = median(tags);

    const auto t0 = Clock::now();
    std::atomic<double> addMs{0};
    velmora::savePhotoToLibrary(std::move(*jpeg), [t0, &addMs](std::optional<std::string>) {
        addMs = since(t0) * 1000;
        kit::DispatchQueue::main().async([] { kit::RunLoop::main().stop(); });
    });
    kit::RunLoop::main().run();
    result.libraryAddMs = addMs.load();
}

void printTable(const Result& r) {
    const bool keepsUp = r.droppedLate == 0;
    // The exposure's textures come at its start; after that the size stays put.
    const bool flat = std::fabs(r.slopeMBPerMin) < 10 && r.endRssMB - r.rssAfterOneSecondMB < 50;
    std::printf("exposure_bench: %d s exposure, 1080x1920 frames at %.0f fps (synthetic camera, %s); %s\n",
                r.seconds, cameraFrameRate, r.prerendered ? "half a pre-rendered second to and fro" : "rendered in real time",
                bench::machineLine(r.busy).c_str());
    std::printf("  %-38s %10s   %s\n", "measure", "value", "target");
    std::printf("  %-38s %10.2f\n", "exposure ran s (shutter -> ring end)", r.exposureSeconds);
    std::printf("  %-38s %10.0f\n", "frames expected (seconds x fps)", r.expectedFrames);
    std::printf("  %-38s %10llu\n", "camera frames (delivered + dropped)",
                static_cast<unsigned long long>(r.delivered + r.droppedLate));
    std::printf("  %-38s %10llu\n", "frames delivered to the exposure", static_cast<unsigned long long>(r.delivered));
    std::printf("  %-38s %10ld\n", "frames averaged into the stack", r.averaged);
    std::printf("  %-38s %10llu   0 %s\n", "frames dropped late", static_cast<unsigned long long>(r.droppedLate),
                keepsUp ? "(met)" : "(MISSED)");
    std::printf("  %-38s %10ld   only these may be dropped\n", "frames dropped by registration", r.registrationFailures);
    std::printf("  %-38s %10zu   0\n", "frame textures allocated while exposing", r.texturesMade);
    printFrameTrace(analyseFrames(r.marks, cameraFrameRate));
    std::printf("  %-38s %10.1f   <= %.0f MB %s\n", "peak RSS (ru_maxrss) MB", r.peakRssMB, targetPeakRssMB,
                r.peakRssMB <= targetPeakRssMB ? "(met)" : "(MISSED)");
    std::printf("  %-38s %10.1f\n", "  of which the synthetic scene MB", r.sceneMB);
    if (r.prerendered)
        std::printf("  %-38s %10.1f\n", "  of which the pre-rendered frames MB", r.cameraMB() - r.sceneMB);
    std::printf("  %-38s %10.1f\n", "peak RSS less the camera's memory MB", r.peakRssMB - r.cameraMB());
    std::printf("  %-38s %10.1f\n", "RSS at the shutter MB", r.startRssMB);
    std::printf("  %-38s %6.1f..%.1f\n", "RSS during the exposure MB (min..max)", r.minRssMB, r.maxRssMB);
    std::printf("  %-38s %10.1f\n", "RSS 1 s into the exposure MB", r.rssAfterOneSecondMB);
    std::printf("  %-38s %10.1f\n", "RSS at the end MB", r.endRssMB);
    std::printf("  %-38s %10.2f   flat %s\n", "RSS trend MB/min (after 1 s)", r.slopeMBPerMin, flat ? "(met)" : "(MISSED)");
    std::printf("  %-38s %10.1f   <= %.0f ms %s\n", "save ms (ring end -> in library)", r.saveMs, targetSaveMs,
                r.saveMs <= targetSaveMs ? "(met)" : "(MISSED)");
    if (!r.saveSteps.empty()) {
        std::printf("  %-38s %10.1f\n", "  from the ring's due time ms", r.ringLateToSaveMs);
        std::printf("  save as it ran, step by step (ms since the previous step; thread; fresh pages touched):\n");
        for (const auto& s : r.saveSteps)
            std::printf("    %-46s %8.2f  %-16s %7ld\n", s.step.c_str(), s.ms, s.thread.c_str(), s.faults);
        std::printf("  the save's parts again afterwards, warm:\n");
    }
    std::printf("  %-38s %10.1f\n", "  render+scale+metadata+encode ms", r.renderEncodeMs);
    std::printf("  %-38s %10.1f\n", "    of which render 3024x4032 ms", r.saveRenderMs);
    std::printf("  %-38s %10.1f\n", "    of which JPEG encode ms", r.saveEncodeMs);
    std::printf("  %-38s %10.1f\n", "    of which metadata write ms", r.saveMetadataMs);
    std::printf("  %-38s %10.1f\n", "  library add ms", r.libraryAddMs);
    std::printf("  %-38s %10.1f   <= 50 %% %s\n", "idle preview CPU % of one core", r.idleCpuPercent,
                r.idleCpuPercent <= 50 ? "(met)" : "(MISSED)");
    for (size_t i = 0; i < r.idleThreads.size() && i < 8; ++i)
        std::printf("    %-36s %10.1f\n", ("thread \"" + r.idleThreads[i].first + "\" %").c_str(), r.idleThreads[i].second);
    std::printf("  saved: %s%s\n", r.saved ? "yes " : "NO", r.file.c_str());
}

std::string stepsJson(const std::vector<SaveStep>& steps) {
    std::string out = "[";
    char item[256];
    for (const auto& s : steps) {
        std::snprintf(item, sizeof item, "%s{\"step\": \"%s\", \"ms\": %.2f, \"thread\": \"%s\", \"faults\": %ld}",
                      out.size() > 1 ? ", " : "", s.step.c_str(), s.ms, s.thread.c_str(), s.faults);
        out += item;
    }
    return out + "]";
}

void printJson(const Result& r) {
    const FrameTrace trace = analyseFrames(r.marks, cameraFrameRate);
    std::vector<double> totals;
    for (const auto& step : trace.steps) totals.push_back(stepMs(step));
    std::sort(totals.begin(), totals.end());
    const double stepMedian = totals.empty() ? 0 : totals[totals.size() / 2];
    const double stepWorst = totals.empty() ? 0 : totals.back();
    const auto slowSteps = std::count_if(totals.begin(), totals.end(), [&](double t) { return t > trace.frameInterval * 1000; });
    std::printf("{\"frame_step_median_ms\": %.2f, \"frame_step_worst_ms\": %.2f, \"frame_steps_slow\": %ld, ",
                stepMedian, stepWorst, static_cast<long>(slowSteps));
    std::printf("\"source\": \"%s\", \"seconds\": %d, \"width\": 1080, \"height\": 1920, \"fps\": %.0f, \"exposure_s\": %.2f, \"frames_expected\": %.0f, "
                "\"frames_delivered\": %llu, \"frames_averaged\": %ld, \"frames_dropped_late\": %llu, "
                "\"frames_dropped_registration\": %ld, \"textures_made\": %zu, \"peak_rss_mb\": %.1f, \"camera_mb\": %.1f, \"rss_start_mb\": %.1f, "
                "\"rss_1s_mb\": %.1f, \"rss_min_mb\": %.1f, \"rss_max_mb\": %.1f, \"rss_end_mb\": %.1f, \"rss_slope_mb_per_min\": %.2f, "
                "\"save_ms\": %.1f, \"render_encode_ms\": %.1f, \"save_render_ms\": %.1f, \"save_encode_ms\": %.1f, "
                "\"save_metadata_ms\": %.1f, \"library_add_ms\": %.1f, \"save_from_ring_due_ms\": %.1f, \"save_steps\": %s, \"idle_s\": %.1f, "
                "\"idle_cpu_percent\": %.1f, \"busy_threads\": %d, \"load_average\": %.2f, \"machine\": \"%s\", \"saved\": %s}\n",
                r.prerendered ? "prerendered" : "live", r.seconds, cameraFrameRate, r.exposureSeconds, r.expectedFrames, static_cast<unsigned long long>(r.delivered), r.averaged,
                static_cast<unsigned long long>(r.droppedLate), r.registrationFailures, r.texturesMade, r.peakRssMB, r.cameraMB(), r.startRssMB,
                r.rssAfterOneSecondMB, r.minRssMB, r.maxRssMB, r.endRssMB, r.slopeMBPerMin, r.saveMs, r.renderEncodeMs, r.saveRenderMs, r.saveEncodeMs,
                r.saveMetadataMs, r.libraryAddMs, r.ringLateToSaveMs, stepsJson(r.saveSteps).c_str(), r.idleSeconds, r.idleCpuPercent, r.busy, bench::loadAverage(), bench::machineLine(r.busy).c_str(), r.saved ? "true" : "false");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.busy = bench::takeBusyOption(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") options.json = true;
        else if (a == "--seconds" && i + 1 < argc) options.seconds = std::atoi(argv[++i]);
        else if (a == "--warmup" && i + 1 < argc) options.warmup = std::atof(argv[++i]);
        else if (a == "--idle" && i + 1 < argc) options.idle = std::atof(argv[++i]);
        else if (a == "--prerendered") options.prerendered = true;
        else {
            std::fprintf(stderr, "usage: exposure_bench [--seconds N (1-30)] [--warmup S] [--idle S] [--prerendered] [--busy N] [--json]\n");
            return 2;
        }
    }
    if (options.seconds < 1 || options.seconds > 30) {
        std::fprintf(stderr, "exposure_bench: --seconds takes 1 to 30\n");
        return 2;
    }
    if (!std::getenv("POCL_CACHE_DIR")) setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
    std::filesystem::create_directories(std::getenv("POCL_CACHE_DIR"));

    // A fresh home folder with camera and photo access granted, past the first launch: the
    // onboarding and the campaign pop-up would otherwise stand in front of the camera screen.
    char homeTemplate[] = "/tmp/exposure-bench-XXXXXX";
    if (!mkdtemp(homeTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path home = homeTemplate;

    Result result;
    kit::initializeImageMetadata();
    kit::AppHome::set(home);
    if (auto err = kit::SimulatedDevice::shared().load(home, {}); !err.empty()) {
        std::fprintf(stderr, "exposure_bench: %s\n", err.c_str());
        return 1;
    }
    kit::UserDefaults::standard().setBool(velmora::SceneDelegate::onboardingShownKey, true);
    kit::UserDefaults::standard().setBool("promoPopupShown", true);
    // The synthetic camera's scene texture lives in this process (a phone's camera does not):
    // made here first so that its share of the resident size is known.
    const double beforeScene = residentMB();
    kit::SyntheticFrameSource::sharedScene();
    result.sceneMB = residentMB() - beforeScene;
    result.prerendered = options.prerendered;
    result.busy = options.busy;
    const bench::BusyLoad busyLoad(options.busy);
    if (options.prerendered) {
        auto wide = kit::CaptureDevice::defaultDevice(kit::CaptureDeviceType::builtInWideAngleCamera(),
                                                      kit::MediaType::video, kit::CaptureDevicePosition::back);
        if (!wide) {
            std::fprintf(stderr, "exposure_bench: the device has no back wide-angle camera\n");
            return 1;
        }
        wide->setFrameSource(std::make_shared<PrerenderedFrameSource>());
    }
    velmora::registerAppClasses();
    velmora::registerSceneClasses();

    // The app's console lines are collected, not shown; registration failures are counted there.
    kit::ConsoleCapture console(true);
    Watch watch;
    result.seconds = options.seconds;
    result.expectedFrames = options.seconds * cameraFrameRate;
    std::atomic<bool> stopWatching{false};
    std::thread watcher;
    std::shared_ptr<velmora::ViewController> camera;
    uint64_t delivered0 = 0, dropped0 = 0;
    size_t textures0 = 0;
    size_t consoleLinesAtShutter = 0;
    int status = 1;

    kit::ApplicationMain({}, std::nullopt, "AppDelegate", [&]() -> int {
        const double start = kit::RunLoop::main().now();
        std::optional<double> previewSince, idleStart;
        double idleCpu0 = 0;
        std::map<std::string, double> idleThreads0;
        kit::Timer::scheduledTimer(0.05, true, [&](kit::Timer& timer) {
            camera = std::dynamic_pointer_cast<velmora::ViewController>(velmora::SharedManager::shared().delegate);
            const double now = kit::RunLoop::main().now();
            if (!camera || camera->metalView->presentedCount() == 0) {
                if (now - start > 30) {
                    timer.invalidate();
                    std::fprintf(stderr, "exposure_bench: the camera screen showed no frames within 30 s\n");
                    kit::RunLoop::main().stop();
                }
                return;
            }
            // Let the preview settle (kernels built, buffers pooled), then measure the idle
            // preview, then press the shutter.
            if (!previewSince) previewSince = now;
            if (now - *previewSince < options.warmup) return;
            if (!idleStart) {
                idleStart = now;
                idleCpu0 = processCpuSeconds();
                idleThreads0 = threadCpuSeconds();
                return;
            }
            if (now - *idleStart < options.idle) return;
            timer.invalidate();
            result.idleSeconds = now - *idleStart;
            if (result.idleSeconds > 0) {
                const auto threadsNow = threadCpuSeconds();
                // The busy threads (--busy) are the machine's other work, not the app's.
                auto busyCpu = [](const std::map<std::string, double>& threads) {
                    return threads.count("busy") ? threads.at("busy") : 0.0;
                };
                result.idleCpuPercent = (processCpuSeconds() - idleCpu0 - busyCpu(threadsNow) + busyCpu(idleThreads0)) /
                                        result.idleSeconds * 100;
                for (const auto& [name, cpu] : threadsNow) {
                    if (name == "busy") continue;
                    const double before = idleThreads0.count(name) ? idleThreads0.at(name) : 0;
                    const double percent = (cpu - before) / result.idleSeconds * 100;
                    if (percent >= 0.5) result.idleThreads.emplace_back(name, percent);
                }
                std::sort(result.idleThreads.begin(), result.idleThreads.end(),
                          [](const auto& a, const auto& b) { return a.second > b.second; });
            }

            camera->onExposureEnded = [&] {
                {
                    std::lock_guard lock(watch.mutex);
                    result.saveMs = watch.sawEnd ? since(watch.ended) * 1000 : 0;
                }
                kit::Timeline::stop();
                result.marks = kit::Timeline::marks();
                splitSave(result.marks, result);
                // (Left in place: clearing it here would destroy this closure while it runs.)
                status = camera->lastSavedAssetIdentifier ? 0 : 1;
                kit::RunLoop::main().stop();
            };
            delivered0 = camera->videoOutput->deliveredFrameCount();
            dropped0 = camera->videoOutput->droppedFrameCount();
            textures0 = camera->manager.texturesMade();
            consoleLinesAtShutter = console.lines().size();
            watch.shutter = Clock::now();
            watcher = std::thread([&, cam = camera] {
                auto nextRss = Clock::now();
                while (!stopWatching.load()) {
                    const auto state = cam->captureState();
                    const auto now2 = Clock::now();
                    {
                        std::lock_guard lock(watch.mutex);
                        if (state.isCapturing) {
                            watch.sawCapturing = true;
                            watch.lastCount = state.count;
                            watch.deliveredAtEnd = cam->videoOutput->deliveredFrameCount();
                            watch.droppedAtEnd = cam->videoOutput->droppedFrameCount();
                            watch.texturesAtEnd = cam->manager.texturesMade();
                        } else if (watch.sawCapturing && !watch.sawEnd) {
                            watch.sawEnd = true;
                            watch.ended = now2;
                        }
                        if (now2 >= nextRss) {
                            watch.rss.push_back({since(watch.shutter, now2), residentMB()});
                            nextRss = now2 + std::chrono::milliseconds(100);
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            camera->setCaptureTime(options.seconds);
            kit::Timeline::start();
            camera->handleShutter();
        });
        kit::RunLoop::main().run();
        stopWatching = true;
        if (watcher.joinable()) watcher.join();
        result.peakRssMB = peakResidentMB();
        if (status == 0) measureSaveParts(*camera, options.seconds, result);
        return status;
    });

    if (!camera) return 1;

    {
        std::lock_guard lock(watch.mutex);
        result.delivered = watch.deliveredAtEnd - delivered0;
        result.droppedLate = watch.droppedAtEnd - dropped0;
        result.texturesMade = watch.texturesAtEnd - textures0;
        result.averaged = static_cast<long>(watch.lastCount);
        if (watch.sawEnd) result.exposureSeconds = since(watch.shutter, watch.ended);
        std::vector<RssSample> during;
        for (const auto& s : watch.rss)
            if (s.t <= options.seconds) during.push_back(s);
        if (!during.empty()) {
            result.startRssMB = during.front().mb;
            result.endRssMB = during.back().mb;
            result.minRssMB = result.maxRssMB = during.front().mb;
            result.rssAfterOneSecondMB = during.back().mb;
            for (const auto& s : during)
                if (s.t >= 1) {
                    result.rssAfterOneSecondMB = s.mb;
                    break;
                }
            for (const auto& s : during) {
                result.minRssMB = std::min(result.minRssMB, s.mb);
                result.maxRssMB = std::max(result.maxRssMB, s.mb);
            }
        }
        result.slopeMBPerMin = slopePerMinute(during);
    }
    const auto lines = console.lines();
    for (size_t i = consoleLinesAtShutter; i < lines.size(); ++i)
        if (lines[i] == "Could not register") ++result.registrationFailures;
    result.saved = status == 0;
    if (camera->lastSavedAssetIdentifier) result.file = " (" + *camera->lastSavedAssetIdentifier + ")";

    if (options.json) printJson(result);
    else printTable(result);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::fflush(stdout);
    // The camera and the library keep worker threads running; leave as the app does.
    std::_Exit(status);
}
