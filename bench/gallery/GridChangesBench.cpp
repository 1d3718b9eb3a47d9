// grid_changes_bench: the grid following a library change on a list of 10,000 photographs, on
// the main thread (Google Benchmark).
//
//   BM_GridChange      one incremental change of 10 photographs (4 new, 3 gone, 3 favoured or
//                      unfavoured) published to a grid on screen, scrolled to the newest: the
//                      filter, the difference, the batch update with its layout and the start of
//                      its animation, as handleAssetChange runs them (target <= 5 ms)
//   BM_GridDifference  the difference alone (the shortest edit script and the redraw positions)
//
// The photographs are asset objects in memory (the grid asks the library for no data to update
// itself). Iterations alternate between the change and its reverse, each of 10 photographs; the
// animations of one run out before the next.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/GoogleBenchmarkMain.h"
#include "../BenchSupport.h"
#include "bench/gallery/GridOnScreen.h"
#include "Velmora/Gallery/AssetFilter.h"
#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/GridDifference.h"
#include "kit/foundation/Console.h"

namespace {

constexpr int kCount = 10000;

kit::AssetPtr photo(int n, bool favourite = false) {
    auto a = std::make_shared<kit::Asset>();
    a->localIdentifier = "BENCH-" + std::to_string(n) + "/L0/001";
    a->mediaType = kit::AssetMediaType::image;
    a->isFavorite = favourite;
    a->pixelWidth = 3024;
    a->pixelHeight = 4032;
    a->creationDate = kit::Date{1.7e9 - n};
    return a;
}

// The list before (newest first) and after a change of 10 photographs, and the change both ways
// as the model publishes it.
struct Lists {
    std::vector<kit::AssetPtr> before, after;
    velmora::AssetChange forward, back;
};

Lists makeLists() {
    Lists l;
    for (int i = 0; i < kCount; ++i) l.before.push_back(photo(i));
    auto indexIn = [](const std::vector<kit::AssetPtr>& list, const kit::AssetPtr& a) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->isEqual(*a)) return static_cast<int>(i);
        return -1;
    };
    // Three photographs go; four arrive (three just taken, at the front, and one imported with an
    // older date); three change their favourite flag (a new object with the same identifier).
    const std::vector<int> gone{5, 4000, 9990};
    std::vector<kit::AssetPtr> arrived{photo(kCount), photo(kCount + 1), photo(kCount + 2), photo(kCount + 3)};
    l.after = l.before;
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) l.after.erase(l.after.begin() + *it);
    l.after.insert(l.after.begin(), arrived.begin(), arrived.begin() + 3);
    l.after.insert(l.after.begin() + 7000, arrived[3]);
    std::vector<kit::AssetPtr> favoured;
    for (int i : {10, 20, 30}) {
        auto copy = std::make_shared<kit::Asset>(*l.after[static_cast<size_t>(i)]);
        copy->isFavorite = true;
        l.after[static_cast<size_t>(i)] = copy;
        favoured.push_back(copy);
    }
    auto part = [&](const std::vector<kit::AssetPtr>& assets, const std::vector<kit::AssetPtr>& list) {
        velmora::IndexedAssets p;
        for (const auto& a : assets) p.indices.push_back(indexIn(list, a));
        std::vector<size_t> order(assets.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return p.indices[x] < p.indices[y]; });
        velmora::IndexedAssets sorted;
        for (size_t i : order) sorted.indices.push_back(p.indices[i]), sorted.assets.push_back(assets[i]);
        return sorted;
    };
    std::vector<kit::AssetPtr> goneAssets, unfavoured;
    for (int i : gone) goneAssets.push_back(l.before[static_cast<size_t>(i)]);
    for (const auto& f : favoured) unfavoured.push_back(l.before[static_cast<size_t>(indexIn(l.before, f))]);
    l.forward = velmora::AssetChange::incremental(part(goneAssets, l.before), part(arrived, l.after), part(favoured, l.after));
    l.back = velmora::AssetChange::incremental(part(arrived, l.after), part(goneAssets, l.before), part(unfavoured, l.before));
    return l;
}

void BM_GridChange(benchmark::State& state) {
    kit::ConsoleCapture console;
    Lists lists = makeLists();
    bench::GridOnScreen screen("velmora-grid-changes-bench", lists.before);
    bool forward = true;
    for (auto _ : state) {
        state.PauseTiming();
        screen.model->setInternalAssets(forward ? lists.after : lists.before);
        state.ResumeTiming();
        screen.model->changes().send(forward ? lists.forward : lists.back);
        state.PauseTiming();
        if (screen.grid->localAssets.size() != (forward ? lists.after : lists.before).size())
            state.SkipWithError("the grid did not follow the change");
        screen.settle();
        console.clear();
        forward = !forward;
        state.ResumeTiming();
    }
    state.counters["load_average"] = bench::loadAverage();
}
BENCHMARK(BM_GridChange)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_GridDifference(benchmark::State& state) {
    Lists lists = makeLists();
    const auto& changed = lists.forward.asIncremental()->changes.assets;
    for (auto _ : state) {
        auto update = velmora::gridUpdate(lists.before, lists.after, changed);
        benchmark::DoNotOptimize(update);
    }
    state.counters["load_average"] = bench::loadAverage();
}
BENCHMARK(BM_GridDifference)->Unit(benchmark::kMillisecond);

}  // namespace

VELMORA_BENCHMARK_MAIN()
