#pragma once
#include <memory>
#include <optional>

namespace velmora {

// What the App Intents can ask of the camera screen.
class SharingResources {
public:
    virtual ~SharingResources() = default;
    virtual void appOpened() = 0;
    virtual void setExposureTime(std::optional<long long> seconds) = 0;
};

// The process-wide link between the intents and the camera screen. Made once, safely against
// concurrent first use; `delegate` is set by the camera screen when it loads, used on the main
// thread only, and never cleared (it keeps the screen alive).
class SharedManager {
public:
    static SharedManager& shared();
    std::shared_ptr<SharingResources> delegate;

private:
    SharedManager() = default;
};

// The exposure time an intent asks for: 1 when absent, otherwise limited to 1...30 seconds.
int exposureSecondsFromIntent(std::optional<long long> seconds);

}  // namespace velmora
