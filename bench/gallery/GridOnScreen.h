#pragma once
// The app's grid on the simulated phone's screen, scrolled to its newest photographs, over a list
// of asset objects in memory (the grid asks the library for no data to update itself), for
// benchmarks: its own home folder, the manual clock, and queues that run only when drained, so
// that thumbnail loading (off the main thread) is not counted with the main thread's work.
#include <memory>
#include <string>
#include <vector>

#include "bench/ManualAppHome.h"
#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/Window.h"

namespace bench {

struct GridOnScreen : ManualAppHome {
    std::shared_ptr<velmora::AssetManagerViewModel> model;
    std::shared_ptr<velmora::GalleryViewController> grid;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<kit::Window> window;

    GridOnScreen(const std::string& name, std::vector<kit::AssetPtr> assets) : ManualAppHome(name) {
        model = velmora::AssetManagerViewModel::make();
        model->setInternalAssets(std::move(assets));
        grid = velmora::GalleryViewController::make(model);
        nav = std::make_shared<kit::NavigationController>(grid, velmora::PassthroughToolbar::make());
        window = kit::Window::make();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
    }
    ~GridOnScreen() {
        window->setRootViewController(nullptr);
        window.reset();
        nav.reset();
        grid.reset();
        model.reset();
    }
    // Animations run out, queued work (image requests) runs and its results arrive.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            kit::DispatchQueue::drainAll();
            loop.advance(0.5);
            window->layoutAndDisplayIfNeeded();
        }
    }
};

}  // namespace bench
