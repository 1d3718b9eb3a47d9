#pragma once
// The camera screen as the app builds it, in a window of the simulated phone, for benchmarks: a
// home folder of its own, the manual clock, and queues that run only when drained (so no camera
// frames arrive). Everything is torn down and the home folder removed at the end.
#include <memory>
#include <string>

#include "bench/ManualAppHome.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/ui/Window.h"

namespace bench {

struct CameraScreenFixture : ManualAppHome {
    std::shared_ptr<velmora::ViewController> camera;
    std::shared_ptr<kit::Window> window;

    explicit CameraScreenFixture(const std::string& name) : ManualAppHome(name) {
        camera = velmora::ViewController::make();
        window = kit::Window::make();
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
    }
    ~CameraScreenFixture() {
        velmora::SharedManager::shared().delegate = nullptr;
        window->setRootViewController(nullptr);
        window.reset();
        camera.reset();
    }
};

}  // namespace bench
