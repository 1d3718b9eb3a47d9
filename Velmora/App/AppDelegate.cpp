#include "Velmora/App/AppDelegate.h"

#include "Velmora/App/FirebaseManager.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/services/AppEvents.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/services/Tracking.h"
#include "kit/ui/Device.h"

namespace velmora {

bool AppDelegate::didFinishLaunchingWithOptions(kit::Application& application, const kit::LaunchOptions& options) {
    // 1. Follow the device's orientation.
    orientationObservation_ = kit::NotificationCenter::defaultCenter().addObserver(
        kit::DeviceOrientationDidChangeNotification, nullptr, [this](const kit::Notification&) { rotated(); });

    // 2. The hosted back end, once.
    kit::BackendConfiguration::configure();

    // 3. The app-events client.
    kit::AppEventsApplicationDelegate::shared().didFinishLaunching(options.size());
    kit::AppEventsSettings::shared().setAutoLogAppEventsEnabled(false);
    kit::AppEvents::shared().activateApp();
    kit::AppEventsSettings::shared().enableLoggingBehavior(kit::LoggingBehavior::appEvents);
    kit::AppEventsSettings::shared().enableLoggingBehavior(kit::LoggingBehavior::networkRequests);

    // 4. Fetch and activate the remote configuration on the main thread; nobody waits for it and
    // a failure is dropped (the app goes on with what it had).
    kit::DispatchQueue::main().async([] { FirebaseManager::shared().activateRemoteConfig([](auto) {}); });

    // 5. Tracking permission: the answer is only logged.
    kit::TrackingManager::requestTrackingAuthorization([](kit::TrackingAuthorizationStatus status) {
        if (status == kit::TrackingAuthorizationStatus::authorized)
            kit::print("ATT: Autorizzato! IDFA: " + kit::AdvertisingIdentifierManager::advertisingIdentifier());
        else
            kit::print("ATT: Negato o non richiesto");
    });
    return true;
}

kit::SceneConfiguration AppDelegate::configurationForConnectingSceneSession(
    kit::Application&, const std::shared_ptr<kit::SceneSession>& session, const kit::SceneConnectionOptions&) {
    return kit::SceneConfiguration{"Default Configuration", session->role(), ""};
}

void AppDelegate::didDiscardSceneSessions(kit::Application&, const std::set<std::shared_ptr<kit::SceneSession>>&) {}

int AppDelegate::supportedInterfaceOrientationsForWindow(kit::Application&, kit::Window*) {
    return restrictOrientation;
}

void AppDelegate::rotated() {
    switch (kit::Device::current().orientation()) {
        case kit::DeviceOrientation::portrait: kit::print("Portrait"); break;
        case kit::DeviceOrientation::landscapeLeft: kit::print("Landscape l"); break;
        case kit::DeviceOrientation::landscapeRight: kit::print("Landscape r"); break;
        default: break;
    }
}

AppDelegate* AppDelegate::current() {
    return dynamic_cast<AppDelegate*>(kit::Application::shared().delegate().get());
}

}  // namespace velmora

namespace velmora {

void registerAppClasses() {
    kit::ApplicationDelegateRegistry::registerClass("AppDelegate", [] { return std::make_shared<AppDelegate>(); });
}

}  // namespace velmora
