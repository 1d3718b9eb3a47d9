// gallery_bench: the gallery's figures on this machine, on a library of 10,000 photographs (made
// once under the temporary folder and kept between runs) whose newest is a 12-megapixel JPEG.
//
//   open      from the thumbnail's tap (the gallery stack built and presented) to the first
//             drawn frame of the pager showing the newest photograph
//   scroll    one grid frame at scale 3 while scrolling, once the thumbnails in view are cached;
//             then the grid scrolled as a finger flicks it, a frame every 1/60 s through rows not
//             seen before (the cells' layout, their thumbnails' arrival and the drawing, all in the
//             frame), with its median, 99th percentile and worst frame
//   memory    the thumbnail cache after scrolling through all 10,000 cells
//   jpeg      a screen-sized and the full-size rendition of a 12 MP JPEG, off the main thread
//   raw       a RAW (12 MP DNG) developed for the screen
//
//   gallery_bench [--library DIR] [--busy N] [--json]   prints one line per figure with its target
//                                                       (--json: one JSON object)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <thread>

#include "DngWriter.h"
#include "bench/BenchSupport.h"
#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Gallery/GalleryEntry.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/imageio/DecodeLimits.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/imageio/RawDecoding.h"
#include "kit/photos/ChangeRequest.h"
#include "kit/photos/ImageManager.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

kit::Bitmap photoLike(int w, int h, int seed) {
    kit::Bitmap b(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.pixel(x, y);
            p[0] = uint8_t(std::clamp(x * 220 / w + noise(rng), 0, 255));
            p[1] = uint8_t(std::clamp(y * 220 / h + noise(rng), 0, 255));
            p[2] = uint8_t(std::clamp(seed * 37 % 200 + noise(rng), 0, 255));
            p[3] = 255;
        }
    return b;
}

// 10,000 photographs of 320 x 240 (a few distinct pictures), then one 12 MP JPEG as the newest.
void makeLibrary(const fs::path& home) {
    kit::AppHome::set(home);
    auto library = kit::PhotoLibrary::shared();
    if (library->allAssets().size() >= 10001) return;
    std::fprintf(stderr, "making the 10,000-photograph library under %s (once)...\n", home.c_str());
    std::vector<kit::Bytes> pictures;
    for (int i = 0; i < 8; ++i) pictures.push_back(kit::encodeJPEG(photoLike(320, 240, i), 0.8).data);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> when(1.5e9, 1.7e9);
    for (int batch = 0; batch < 20; ++batch)
        library->performChangesAndWait([&] {
            for (int i = 0; i < 500; ++i) {
                auto r = kit::AssetCreationRequest::creationRequestForAsset();
                r->addResource(kit::AssetResourceType::photo, pictures[static_cast<size_t>(i % 8)]);
                r->creationDate = kit::Date{when(rng)};
            }
        });
    kit::Bytes big = kit::encodeJPEG(photoLike(3024, 4032, 99)).data;
    library->performChangesAndWait([&] {
        auto r = kit::AssetCreationRequest::creationRequestForAsset();
        r->addResource(kit::AssetResourceType::photo, big);
        r->creationDate = kit::Date{1.8e9};
    });
}

// Runs the main loop's work (and lets the workers deliver) until `done` or `seconds` pass.
template <class F>
bool pump(F done, double seconds) {
    auto start = Clock::now();
    while (!done()) {
        if (msSince(start) > seconds * 1000) return false;
        kit::RunLoop::main().runOnce(0.001);
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The figures' lines go to standard output, or to standard error when --json prints one JSON
// object of the figures (`figures`) there instead.
bool jsonOutput = false;
std::vector<std::pair<std::string, double>> figures;

__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(jsonOutput ? stderr : stdout, format, args);
    va_end(args);
}

void figure(const std::string& name, double value) { figures.emplace_back(name, value); }

// The value that `fraction` of the samples do not exceed (nearest rank).
double percentile(std::vector<double> v, double fraction) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<size_t>(std::ceil(fraction * double(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
    const int busy = bench::takeBusyOption(argc, argv);
    fs::path home = fs::temp_directory_path() / "velmora-gallery-bench";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--library" && i + 1 < argc) home = argv[++i];
        else if (std::string(argv[i]) == "--json") jsonOutput = true;
        else {
            std::fprintf(stderr, "usage: gallery_bench [--library DIR] [--busy N] [--json]\n");
            return 2;
        }
    }
    kit::initializeImageMetadata();
    kit::RunLoop::main().adoptCurrentThread();
    kit::SimulatedDevice::shared().load(home);
    makeLibrary(home);

    auto model = velmora::AssetManagerViewModel::make();
    bool fetched = false;
    model->fetchAssets([](const kit::AssetPtr&) {});
    auto sub = model->changes().sink([&](const velmora::AssetChange&) { fetched = true; });
    pump([&] { return fetched; }, 30);
    say("library: %zu photographs; %s\n", model->internalAssets().size(), bench::machineLine(busy).c_str());
    const bench::BusyLoad busyLoad(busy);

    auto window = kit::Window::make();
    auto camera = std::make_shared<kit::ViewController>();
    window->setRootViewController(camera);
    window->makeKeyAndVisible();
    kit::Renderer renderer;
    renderer.render(*window, 3);

    // --- open: tap to the first frame of the pager showing the newest photograph ---
    std::vector<double> opens;
    for (int run = 0; run < 5; ++run) {
        kit::ImageManager::defaultManager().clearCache();
        auto start = Clock::now();
        auto stack = velmora::makeGalleryStack(model);
        camera->present(stack, false);
        auto pager = std::dynamic_pointer_cast<velmora::PagerViewController>(stack->topViewController());
        bool shown = pump([&] {
            auto page = pager ? pager->visiblePage() : nullptr;
            return page && page->imgView->image();
        }, 10);
        renderer.render(*window, 3);
        double ms = msSince(start);
        if (shown) opens.push_back(ms);
        camera->dismiss(false);
        pump([&] { return !camera->presentedViewController(); }, 5);
    }
    say("open: tap to the pager's first frame of the newest photograph  median %.1f ms  (target <= 150 ms)\n",
                median(opens));
    figure("open_ms", median(opens));

    // --- scroll and memory: the grid alone, scrolled from the bottom (newest) to the top ---
    kit::ImageManager::defaultManager().clearCache();
    auto stack = velmora::makeGalleryStack(model);
    camera->present(stack, false);
    auto grid = std::dynamic_pointer_cast<velmora::GalleryViewController>(stack->viewControllers().front());
    stack->popViewController(false);
    pump([] { return false; }, 0.5);
    auto cv = grid->collectionView();
    double maxOffset = cv->contentSize().height - cv->bounds().height();
    // Cached: the same screenful drawn again after its thumbnails have arrived.
    // Both scroll positions are laid out and drawn first (the cells in view exist only after
    // layout), then the loop runs until every cell in view shows its thumbnail.
    auto thumbnailsShown = [&] {
        auto cells = cv->visibleCells();
        for (auto& c : cells)
            if (!std::static_pointer_cast<velmora::HomeCollectionViewCell>(c)->imageView->image()) return false;
        return !cells.empty();
    };
    for (double offset : {maxOffset - 6.0, maxOffset}) {
        cv->setContentOffset(kit::Point{0, offset});
        renderer.render(*window, 3);
        if (!pump(thumbnailsShown, 10)) say("scroll: the thumbnails in view did not arrive\n");
    }
    // Drawn as the window host draws: into one frame buffer kept from frame to frame.
    const int fw = 390 * 3, fh = 844 * 3, stride = fw * 4;
    std::vector<uint8_t> frame(static_cast<size_t>(stride) * fh);
    std::vector<double> frames;
    std::vector<double> cpus;
    for (int i = 0; i < 60; ++i) {
        cv->setContentOffset(kit::Point{0, maxOffset - (i % 2) * 6.0});  // a few points back and forth
        auto t = Clock::now();
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        renderer.renderInto(*window, 3, frame.data(), fw, fh, stride);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        cpus.push_back((c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6);
        frames.push_back(msSince(t));
        kit::RunLoop::main().runOnce(0);  // deliveries land between frames, as in the app
    }
    say("scroll: one grid frame at scale 3, thumbnails cached  median %.1f ms, worst %.1f ms  (target <= 16 ms; "
                "the drawing thread's own CPU time %.1f ms, which a busy machine disturbs less)\n",
                median(frames), *std::max_element(frames.begin(), frames.end()), median(cpus));
    figure("cached_frame_median_ms", median(frames));
    figure("cached_frame_worst_ms", *std::max_element(frames.begin(), frames.end()));

    // Flicked: 4 s at 60 frames a second, 20 points a frame (1,200 points a second) towards the
    // older photographs, through rows never shown before. A frame is what the app's frame holds:
    // the new offset, the deliveries that arrived since the last frame, layout and drawing.
    {
        std::vector<double> flick, flickCpu;
        const double from = maxOffset - 2 * cv->bounds().height();
        for (int i = 0; i < 240; ++i) {
            auto t = Clock::now();
            timespec c0{}, c1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            cv->setContentOffset(kit::Point{0, std::max(0.0, from - 20.0 * i)});
            kit::RunLoop::main().runOnce(0);
            renderer.renderInto(*window, 3, frame.data(), fw, fh, stride);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            flickCpu.push_back((c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6);
            flick.push_back(msSince(t));
            // The rest of the 1/60 s until the next frame: the workers deliver meanwhile.
            const double rest = 1000.0 / 60 - flick.back();
            if (rest > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(rest));
        }
        say("scroll: grid flicked through new rows, 240 frames at scale 3  median %.1f ms, p99 %.1f ms, worst %.1f ms  "
            "(target p99 <= 16.7 ms, worst <= 33 ms); the main thread's own CPU time median %.1f ms, p99 %.1f ms, "
            "worst %.1f ms\n",
            median(flick), percentile(flick, 0.99), *std::max_element(flick.begin(), flick.end()), median(flickCpu),
            percentile(flickCpu, 0.99), *std::max_element(flickCpu.begin(), flickCpu.end()));
        figure("flick_cpu_p99_ms", percentile(flickCpu, 0.99));
        figure("flick_cpu_worst_ms", *std::max_element(flickCpu.begin(), flickCpu.end()));
        figure("flick_frame_median_ms", median(flick));
        figure("flick_frame_p99_ms", percentile(flick, 0.99));
        figure("flick_frame_worst_ms", *std::max_element(flick.begin(), flick.end()));
    }
    // Through all 10,000 cells, a screen at a time, letting each screenful load.
    auto t0 = Clock::now();
    for (double y = maxOffset; y > -cv->bounds().height(); y -= cv->bounds().height()) {
        cv->setContentOffset(kit::Point{0, std::max(0.0, y)});
        cv->layoutIfNeeded();
        kit::RunLoop::main().runOnce(0.001);
    }
    kit::DispatchQueue::waitUntilIdle();
    pump([] { return false; }, 1);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    say("memory: thumbnail cache after scrolling through all 10,000 cells  %.1f MB  (target <= 150 MB; "
                "process peak %.0f MB; the pass took %.1f s)\n",
                kit::ImageManager::defaultManager().cachedBytes() / 1048576.0, usage.ru_maxrss / 1024.0, msSince(t0) / 1000);
    figure("thumbnail_cache_mb", kit::ImageManager::defaultManager().cachedBytes() / 1048576.0);
    camera->dismiss(false);
    pump([&] { return !camera->presentedViewController(); }, 5);

    // --- jpeg: renditions of the 12 MP JPEG on a worker thread ---
    auto newest = model->internalAssets().front();
    auto timeRequest = [&](kit::Size target) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            kit::ImageManager::defaultManager().clearCache();
            kit::ImageRequestOptions options;
            options.deliveryMode = kit::ImageRequestOptions::DeliveryMode::highQualityFormat;
            options.isSynchronous = true;
            double ms = 0;
            kit::DispatchQueue::global(kit::QoS::userInitiated).sync([&] {
                auto t = Clock::now();
                kit::ImageManager::defaultManager().requestImage(newest, target, kit::ImageContentMode::aspectFit, options,
                                                                 [](kit::ImagePtr, const kit::ImageResultInfo&) {});
                ms = msSince(t);
            });
            times.push_back(ms);
        }
        return median(times);
    };
    const double screenJpeg = timeRequest(kit::Size{1170, 2532});
    say("jpeg: screen-sized rendition (1170 x 2532 px) of a 12 MP JPEG  median %.1f ms  (target <= 40 ms)\n", screenJpeg);
    const double fullJpeg = timeRequest(kit::ImageManagerMaximumSize);
    say("jpeg: full-size rendition of a 12 MP JPEG  median %.1f ms  (target <= 150 ms)\n", fullJpeg);
    figure("jpeg_screen_ms", screenJpeg);
    figure("jpeg_full_ms", fullJpeg);

    // --- raw: a 12 MP DNG developed for the screen ---
    fs::path dng = home / "bench-12mp.dng";
    if (!fs::exists(dng)) testsupport::writeFlatDNG(dng, 4032, 3024, 30000, 20000, 12000);
    // An image file's limit, not a settings file's: the DNG holds 24 MB of sensor data.
    std::string readError;
    auto text = kit::readFile(dng, kit::DecodeLimits::maxImageFileBytes, &readError);
    if (!text) {
        std::fprintf(stderr, "gallery_bench: cannot read %s: %s\n", dng.c_str(), readError.c_str());
        return 1;
    }
    kit::Bytes data(text->begin(), text->end());
    std::vector<double> raws;
    for (int i = 0; i < 3; ++i) {
        auto t = Clock::now();
        auto r = kit::developRAW(data, kit::RawDevelopSize::half);
        raws.push_back(msSince(t));
        if (!r.ok()) {
            // A failed development takes no time worth reporting: stop rather than print a figure.
            std::fprintf(stderr, "gallery_bench: the DNG did not develop: %s\n", r.error.c_str());
            return 1;
        }
    }
    say("raw: a 12 MP DNG developed for the screen (half size)  median %.1f ms  (target <= 500 ms)\n", median(raws));
    figure("raw_screen_ms", median(raws));
    say("after the runs: %s\n", bench::machineLine(busy).c_str());
    if (jsonOutput) {
        std::printf("{\"busy_threads\": %d, \"load_average\": %.2f", busy, bench::loadAverage());
        for (const auto& [name, value] : figures) std::printf(", \"%s\": %.2f", name.c_str(), value);
        std::printf("}\n");
    }
    return 0;
}
