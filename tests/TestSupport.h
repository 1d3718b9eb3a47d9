#pragma once
// Shared test fixtures: a fresh home folder, a manual clock on the main run loop, and queues that
// run only when drained.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "kit/foundation/Clock.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"

namespace testing_support {

// A new empty folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("velmora-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs each test with a temporary home folder, the default simulated device, a manual clock on
// the main run loop (the calling thread is the main thread) and, unless `threaded`, queues that run
// only when drained.
class AppEnvironment {
public:
    explicit AppEnvironment(bool threaded = false) {
        kit::AppHome::set(home.path());
        kit::SimulatedDevice::shared().reset();
        kit::SimulatedDevice::shared().load(home.path());
        clock = std::make_shared<kit::ManualClock>();
        auto& loop = kit::RunLoop::main();
        loop.reset();
        loop.adoptCurrentThread();
        loop.setClock(clock);
        kit::DispatchQueue::setManualMode(!threaded);
        wallClock = 1.8e9;
        kit::Date::setNowProvider([this] { return wallClock + clock->now(); });
    }
    ~AppEnvironment() {
        kit::DispatchQueue::drainAll();
        kit::DispatchQueue::setManualMode(false);
        kit::RunLoop::main().reset();
        kit::RunLoop::main().setClock(std::make_shared<kit::SystemClock>());
        kit::Date::setNowProvider(nullptr);
    }
    // Moves time forward and runs everything that falls due, queues included.
    void advance(double seconds) {
        kit::DispatchQueue::drainAll();
        kit::RunLoop::main().advance(seconds);
        kit::DispatchQueue::drainAll();
    }
    void drain() { kit::DispatchQueue::drainAll(); }

    TempDir home;
    std::shared_ptr<kit::ManualClock> clock;
    double wallClock;
};

}  // namespace testing_support
