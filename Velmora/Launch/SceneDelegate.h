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

    // A window scene gets a window, made key and visible, whose root is the onboarding at the
    // first launch of an installation (see showsOnboarding) and chooseRootViewController()
    // otherwise; any other scene gets nothing.
    void sceneWillConnectToSession(const std::shared_ptr<kit::Scene>& scene,
                                   const std::shared_ptr<kit::SceneSession>& session,
                                   const kit::SceneConnectionOptions& options) override;

    // The camera screen when photo-library access (read and write) and camera access are both
    // authorised, otherwise the permission screen, which presents the camera screen once both are
    // granted. Either is a new screen, set directly as the root.
    std::shared_ptr<kit::ViewController> chooseRootViewController();

    // The user-defaults key that records that this installation has shown the onboarding.
    static constexpr const char* onboardingShownKey = "onboardingShown";
    // True at the first launch of an installation (the key not yet set) unless skipsOnboarding.
    static bool showsOnboarding();
    // A launch that only takes a scripted exposure goes straight to the camera-or-permission
    // choice and leaves the onboarding for a later launch.
    static inline bool skipsOnboarding = false;
    // The onboarding as the root of a navigation controller whose bar is hidden (leaving the
    // onboarding pushes onto it); records that it has been shown.
    static std::shared_ptr<kit::ViewController> makeOnboarding();
};

// Registers the app's scene delegate under its class name "SceneDelegate", as the scene manifest
// names it. Called once at start-up, before the scene connects.
void registerSceneClasses();

}  // namespace velmora
