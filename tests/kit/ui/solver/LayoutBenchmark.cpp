// Layout-pass timings for a screen of 61 views and about 250 constraints.
#include <benchmark/benchmark.h>

#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutEngine.h"
#include "kit/ui/View.h"

using namespace kit;

namespace {

// Gives every tile the same intrinsic size, so the engine has intrinsic-size constraints for each
// tile on top of the explicit ones.
class Tile : public View {
public:
    Size intrinsicContentSize() const override { return {20, 12}; }
};

// Builds six rows of nine tiles under a 390 by 844 root. That makes 60 views in views plus the
// root, and 6 × (4 + 9 × 4 + 1) = 246 explicit constraints, all solved once before the constructor
// returns.
struct Screen {
    std::shared_ptr<View> root = View::make(Rect(0, 0, 390, 844));
    std::vector<std::shared_ptr<View>> views;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints;
    size_t constraintCount = 0;

    // Turns off autoresizing translation before adding the view, so only its constraints place it.
    std::shared_ptr<View> add(const std::shared_ptr<View>& parent, std::shared_ptr<View> v) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        parent->addSubview(v);
        views.push_back(v);
        return v;
    }

    Screen() {
        std::shared_ptr<View> previousRow;
        for (int r = 0; r < 6; ++r) {
            auto row = add(root, View::make());
            std::vector<std::shared_ptr<LayoutConstraint>> list{
                row->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 8),
                row->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -8),
                previousRow ? row->topAnchor().constraintEqualTo(previousRow->bottomAnchor(), 6)
                            : row->topAnchor().constraintEqualTo(root->topAnchor(), 40),
                row->heightAnchor().constraintEqualTo(root->heightAnchor(), 0.12, 0),
            };
            std::shared_ptr<View> previous;
            for (int i = 0; i < 9; ++i) {
                auto tile = add(row, std::make_shared<Tile>());
                list.push_back(previous ? tile->leadingAnchor().constraintEqualTo(previous->trailingAnchor(), 4)
                                        : tile->leadingAnchor().constraintEqualTo(row->leadingAnchor(), 4));
                list.push_back(tile->topAnchor().constraintGreaterThanOrEqualTo(row->topAnchor(), 2));
                list.push_back(tile->centerYAnchor().constraintEqualTo(row->centerYAnchor()));
                // Rows are 390 - 16 = 374 wide, so each tile is 35.4 wide. Nine tiles with 4-point
                // gaps end at 4 + 9 × 35.4 + 8 × 4 = 354.6, inside the 370 limit set by the final
                // constraint.
                list.push_back(tile->widthAnchor().constraintEqualTo(row->widthAnchor(), 0.1, -2));
                previous = tile;
            }
            list.push_back(previous->trailingAnchor().constraintLessThanOrEqualTo(row->trailingAnchor(), -4));
            constraintCount += list.size();
            LayoutConstraint::activate(list);
            // Kept in order so that a benchmark can pick a constraint by index.
            constraints.insert(constraints.end(), list.begin(), list.end());
            previousRow = row;
        }
        // Every benchmark that builds a Screen therefore starts with an engine that has already
        // solved once.
        root->layoutIfNeeded();
    }
};

void BM_FirstLayout(benchmark::State& state) {
    for (auto _ : state) {
        Screen s;
        // Passing the last view's frame to DoNotOptimize keeps the build and solve from being
        // optimised away.
        benchmark::DoNotOptimize(s.views.back()->frame());
    }
}
BENCHMARK(BM_FirstLayout)->Unit(benchmark::kMicrosecond);

void BM_PassWithoutChanges(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        // Every view is marked, yet nothing has changed, so this times a pass that can reuse the
        // previous solution.
        s.root->setNeedsLayout();
        for (auto& v : s.views) v->setNeedsLayout();
        s.root->layoutIfNeeded();
    }
    // views does not hold the root, hence the extra one.
    state.counters["views"] = static_cast<double>(s.views.size() + 1);
    state.counters["constraints"] = static_cast<double>(s.constraintCount);
}
BENCHMARK(BM_PassWithoutChanges)->Unit(benchmark::kMicrosecond);

// A new root size moves every frame: each view's layoutSubviews runs and every frame is written.
void BM_PassAfterResize(benchmark::State& state) {
    Screen s;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        s.root->setFrame(wide ? Rect(0, 0, 844, 390) : Rect(0, 0, 390, 844));
        s.root->layoutIfNeeded();
    }
    // Reports how many solves the engine counted across all iterations.
    state.counters["solves"] = static_cast<double>(LayoutEngine::statistics(*s.root).solves);
}
BENCHMARK(BM_PassAfterResize)->Unit(benchmark::kMicrosecond);

void BM_PassAfterConstantChange(benchmark::State& state) {
    Screen s;
    // Index 2 is the first row's top-to-root constraint, so switching its constant between 40 and
    // 60 shifts every row.
    auto& c = s.constraints[2];
    double k = 40;
    for (auto _ : state) {
        k = k == 40 ? 60 : 40;
        c->setConstant(k);
        s.root->layoutIfNeeded();
    }
}
BENCHMARK(BM_PassAfterConstantChange)->Unit(benchmark::kMicrosecond);

void BM_ToggleConstraint(benchmark::State& state) {
    Screen s;
    // views[3] is the third tile of the first row. At priority 900 this width is optional, so
    // toggling it adds and removes a constraint that loses against the required width rule.
    auto extra = s.views[3]->widthAnchor().constraintEqualToConstant(25);
    extra->setPriority(900);
    for (auto _ : state) {
        extra->setActive(!extra->isActive());
        s.root->layoutIfNeeded();
    }
}
BENCHMARK(BM_ToggleConstraint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
