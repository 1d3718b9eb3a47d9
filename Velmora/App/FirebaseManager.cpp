#include "Velmora/App/FirebaseManager.h"

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/services/AppEvents.h"

namespace velmora {

FirebaseManager& FirebaseManager::shared() {
    static FirebaseManager manager;
    return manager;
}

FirebaseManager::FirebaseManager() : remoteConfig(kit::RemoteConfig::remoteConfig()) {
    kit::RemoteConfigSettings settings;
    settings.minimumFetchInterval = 3600;
    settings.fetchTimeout = 30;
    remoteConfig.setConfigSettings(settings);
    three_x_campaign_url_name = "three_x_url";
}

void FirebaseManager::activateRemoteConfig(std::function<void(std::optional<std::string> error)> completion) {
    remoteConfig.fetchAndActivate([completion](kit::RemoteConfigFetchAndActivateStatus status,
                                               std::optional<std::string> error) {
        // The service answers on its own queue; the rest runs on the main thread.
        kit::DispatchQueue::main().async([completion, status, error] {
            if (error) {
                if (completion) completion(error);
                return;
            }
            kit::print("remote config access activated with result " + kit::describe(status));
            if (completion) completion(std::nullopt);
        });
    });
}

void FacebookManager::logAppEvent(const std::string& name) {
    kit::AppEvents::shared().logEvent(name, {{"param1", "default"}});
}

}  // namespace velmora
