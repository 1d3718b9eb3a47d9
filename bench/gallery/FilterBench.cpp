// gallery_filter_bench: the grid's Options menu on a 10,000-photograph list, on the main thread
// (Google Benchmark). The grid is the app's own, in a window of the simulated phone scrolled to
// its newest photographs, with a manual clock and queues that run only when drained between
// iterations (so thumbnail loading, which happens off the main thread, is not counted).
//
//   switch      one filter choice: the menu's rule over the list, the difference by identifier,
//               the batch update and the layout pass that brings the new cells, animation set up
//               ("Favourites" and back to every photograph in turn: 6,667 deletions, then as many
//               insertions)
//   difference  the rule and the difference alone (no view)
//   columns     3 cells a row to 5 and back, animated in place
//
// A third of the photographs are favourites, one in ten a screenshot. Target: a filter switch
// within 20 ms. The load average is printed with the figures: the machine is shared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/GoogleBenchmarkMain.h"
#include "bench/gallery/GridOnScreen.h"
#include "Velmora/Gallery/MenuManager.h"
#include "kit/foundation/Console.h"
#include "kit/photos/PhotosTypes.h"

namespace {

constexpr int kPhotographs = 10000;

std::vector<kit::AssetPtr> library() {
    std::vector<kit::AssetPtr> out;
    out.reserve(kPhotographs);
    for (int i = 0; i < kPhotographs; ++i) {
        auto a = std::make_shared<kit::Asset>();
        char id[64];
        std::snprintf(id, sizeof id, "%08X-0851-4AFF-835B-%012d/L0/001", i * 2654435761u, i);
        a->localIdentifier = id;
        a->mediaType = kit::AssetMediaType::image;
        a->isFavorite = i % 3 == 0;
        a->mediaSubtypes = i % 10 == 0 ? unsigned{kit::AssetMediaSubtypePhotoScreenshot} : 0u;
        a->creationDate = kit::Date{1.7e9 - i * 60.0};
        a->pixelWidth = 3024;
        a->pixelHeight = 4032;
        out.push_back(a);
    }
    return out;
}

// The grid's console lines (layout passes, thumbnails that cannot load: these photographs have
// no files) are kept in memory rather than written out, and dropped at each settle.
struct Grid : bench::GridOnScreen {
    kit::ConsoleCapture console{true};
    Grid() : GridOnScreen("velmora-filter-bench", library()) {}
    void settle() {
        console.clear();
        GridOnScreen::settle();
    }
};

void BM_FilterSwitch(benchmark::State& state) {
    Grid g;
    auto& menu = *g.grid->menuManager;
    size_t cells = 0;
    for (auto _ : state) {
        menu.selectFilter(velmora::FilterOption::favourites);  // on, then off again
        cells += g.grid->localAssets.size();
        state.PauseTiming();
        g.settle();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(cells);
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_FilterSwitch)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_FilterDifference(benchmark::State& state) {
    const auto all = library();
    const std::unordered_set<velmora::FilterOption> everything{velmora::FilterOption::all},
        favourites{velmora::FilterOption::favourites};
    auto shown = all;
    for (auto _ : state) {
        // As a choice does it: the rule over the whole list, then the difference from what is shown.
        auto updated = velmora::MenuManager::keptByEveryOption(all, shown.size() == all.size() ? favourites : everything);
        auto difference = velmora::MenuManager::differenceOf(shown, updated);
        benchmark::DoNotOptimize(difference.deletions.data());
        shown = std::move(updated);
    }
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_FilterDifference)->Unit(benchmark::kMillisecond);

void BM_ColumnSwitch(benchmark::State& state) {
    Grid g;
    bool five = false;
    for (auto _ : state) {
        five = !five;
        g.grid->menuManager->setCellsPerRow(five ? 5 : 3);
        state.PauseTiming();
        g.settle();
        state.ResumeTiming();
    }
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_ColumnSwitch)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

VELMORA_BENCHMARK_MAIN()
