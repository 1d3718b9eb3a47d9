#pragma once
#include <memory>
#include <optional>

namespace velmora::extension {

// What the App Intents can ask of the camera screen. The extension declares it so that its
// intents are the app's own, but no screen of the extension conforms to it.
class SharingResources {
public:
    virtual ~SharingResources() = default;
    virtual void appOpened() = 0;
    virtual void setExposureTime(std::optional<long long> seconds) = 0;
};

// The extension's own process-wide link between the intents and a camera screen. Nothing in the
// extension sets `delegate`, so here it stays empty and the intents only complete.
class SharedManager {
public:
    static SharedManager& shared();
    std::shared_ptr<SharingResources> delegate;

private:
    SharedManager() = default;
};

}  // namespace velmora::extension
