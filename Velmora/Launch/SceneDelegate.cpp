/*
 * Builds the scene's window and picks its first screen. The onboarding comes first at the first
 * launch of an installation unless it is skipped; otherwise the camera screen when both accesses
 * are authorised, else the permission screen.
 */
#include "Velmora/Launch/SceneDelegate.h"

#include "Velmora/Welcome/CameraScreen.h"
#include "Velmora/Welcome/OBMainViewController.h"
#include "Velmora/Welcome/PermissionViewController2.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/NavigationController.h"

namespace velmora {

void SceneDelegate::sceneWillConnectToSession(const std::shared_ptr<kit::Scene>& scene,
                                              const std::shared_ptr<kit::SceneSession>&,
                                              const kit::SceneConnectionOptions&) {
    auto windowScene = std::dynamic_pointer_cast<kit::WindowScene>(scene);
    // A scene that is not a window scene leaves window empty.
    if (!windowScene) return;
    window = kit::Window::make(windowScene);
    window->setRootViewController(showsOnboarding() ? makeOnboarding() : chooseRootViewController());
    window->makeKeyAndVisible();
}

std::shared_ptr<kit::ViewController> SceneDelegate::chooseRootViewController() {
    // Only full authorisation counts, so limited or undetermined photo access leads to the
    // permission screen.
    const bool photosAuthorized = kit::PhotoLibrary::authorizationStatus(kit::PhotoAccessLevel::readWrite) ==
                                  kit::PhotoAuthorizationStatus::authorized;
    const bool cameraAuthorized =
        kit::CaptureDevice::authorizationStatus(kit::MediaType::video) == kit::AuthorizationStatus::authorized;
    if (photosAuthorized && cameraAuthorized) return makeCameraScreen();
    return PermissionViewController2::make();
}

bool SceneDelegate::showsOnboarding() {
    return !skipsOnboarding && !kit::UserDefaults::standard().boolForKey(onboardingShownKey);
}

std::shared_ptr<kit::ViewController> SceneDelegate::makeOnboarding() {
    // The flag is written when the onboarding is built, so a launch quit partway through does not
    // show it again.
    kit::UserDefaults::standard().setBool(onboardingShownKey, true);
    auto navigation = kit::NavigationController::make(OBMainViewController::make());
    // The bar is hidden without animation, since nothing is on screen yet.
    navigation->setNavigationBarHidden(true, false);
    return navigation;
}

std::shared_ptr<kit::ViewController> makeCameraScreen() { return velmora::ViewController::make(); }

void registerSceneClasses() {
    // Each call of the factory makes a new delegate, one for each connecting scene.
    kit::SceneDelegateRegistry::registerClass("SceneDelegate", [] { return std::make_shared<SceneDelegate>(); });
}

}  // namespace velmora
