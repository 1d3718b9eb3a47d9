#pragma once
// A benchmark's own app home folder with the main run loop on a manual clock and queues that run
// only when drained. Everything is torn down and the home folder removed at the end; fixtures that
// build screens on it tear their screens down first (their destructors run before this one).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "kit/foundation/Clock.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/photos/PhotoLibrary.h"

namespace bench {

struct ManualAppHome {
    std::filesystem::path home;
    kit::RunLoop& loop = kit::RunLoop::main();

    explicit ManualAppHome(const std::string& name) {
        setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
        home = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        kit::AppHome::set(home);
        // The shared library of an earlier fixture belongs to its removed home: open this one's.
        kit::PhotoLibrary::resetShared();
        kit::SimulatedDevice::shared().reset();
        loop.reset();
        loop.adoptCurrentThread();
        loop.setClock(std::make_shared<kit::ManualClock>());
        kit::DispatchQueue::setManualMode(true);
    }
    ~ManualAppHome() {
        kit::DispatchQueue::drainAll();
        kit::DispatchQueue::setManualMode(false);
        loop.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    ManualAppHome(const ManualAppHome&) = delete;
    ManualAppHome& operator=(const ManualAppHome&) = delete;
};

}  // namespace bench
