#pragma once
// The camera screen as the app builds it, in a window of the simulated phone, for benchmarks: a
// home folder of its own, the manual clock, and queues that run only when drained (so no camera
// frames arrive). Everything is torn down and the home folder removed at the end.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/Window.h"

namespace bench {

struct CameraScreenFixture {
    std::filesystem::path home;
    std::shared_ptr<velmora::ViewController> camera;
    std::shared_ptr<kit::Window> window;
    kit::RunLoop& loop = kit::RunLoop::main();

    explicit CameraScreenFixture(const std::string& name) {
        setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
        home = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        kit::AppHome::set(home);
        kit::SimulatedDevice::shared().reset();
        loop.reset();
        loop.adoptCurrentThread();
        loop.setClock(std::make_shared<kit::ManualClock>());
        kit::DispatchQueue::setManualMode(true);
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
        kit::DispatchQueue::drainAll();
        kit::DispatchQueue::setManualMode(false);
        loop.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    CameraScreenFixture(const CameraScreenFixture&) = delete;
    CameraScreenFixture& operator=(const CameraScreenFixture&) = delete;
};

}  // namespace bench
