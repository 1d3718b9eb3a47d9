#pragma once
#include <memory>

#include "kit/ui/Scene.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace velmora {

// The delegate of the scene configuration "Default Configuration": creates the app's window when
// the scene connects and chooses the first screen. Lives as long as its scene.
class SceneDelegate : public kit::SceneDelegate {
public:
    // None until a window scene connects.
    std::shared_ptr<kit::Window> window;

    // A window scene gets a window whose root is chooseRootViewController(), made key and
    // visible; any other scene gets nothing.
    void sceneWillConnectToSession(const std::shared_ptr<kit::Scene>& scene,
                                   const std::shared_ptr<kit::SceneSession>& session,
                                   const kit::SceneConnectionOptions& options) override;

    // The camera screen when photo-library access (read and write) and camera access are both
    // authorised, otherwise the permission screen, which presents the camera screen once both are
    // granted. Either is a new screen, set directly as the root.
    std::shared_ptr<kit::ViewController> chooseRootViewController();
};

// Registers the app's scene delegate under its class name "SceneDelegate", as the scene manifest
// names it. Called once at start-up, before the scene connects.
void registerSceneClasses();

}  // namespace velmora
