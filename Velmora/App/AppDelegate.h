#pragma once
#include <memory>
#include <set>

#include "kit/foundation/Publisher.h"
#include "kit/ui/Application.h"

namespace velmora {

// The application delegate: the launch sequence, the app-wide orientation lock and the scene
// configuration. Lives as long as the process; used on the main thread only.
class AppDelegate : public kit::ApplicationDelegate {
public:
    // The orientations the app allows, returned for every window: 2 (portrait) or 26 (all but
    // upside down).
    int restrictOrientation = 2;

    bool didFinishLaunchingWithOptions(kit::Application& application, const kit::LaunchOptions& options) override;
    kit::SceneConfiguration configurationForConnectingSceneSession(kit::Application& application,
                                                                   const std::shared_ptr<kit::SceneSession>& session,
                                                                   const kit::SceneConnectionOptions& options) override;
    void didDiscardSceneSessions(kit::Application& application,
                                 const std::set<std::shared_ptr<kit::SceneSession>>& sessions) override;
    int supportedInterfaceOrientationsForWindow(kit::Application& application, kit::Window* window) override;

    // Logs the device orientation after a change.
    void rotated();

    // The shared application's delegate when it is the app's AppDelegate, else nullptr.
    static AppDelegate* current();

private:
    kit::AnyCancellable orientationObservation_;
};

// Registers the app's delegate classes by the names the process entry and the scene manifest use.
void registerAppClasses();

}  // namespace velmora
