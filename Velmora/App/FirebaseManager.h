#pragma once
#include <functional>
#include <optional>
#include <string>

#include "kit/services/RemoteConfig.h"

namespace velmora {

// The app's wrapper of the remote-configuration service; one shared instance, made on first use.
class FirebaseManager {
public:
    static FirebaseManager& shared();

    kit::RemoteConfig& remoteConfig;
    // The key of the campaign page's address.
    std::string three_x_campaign_url_name;

    // Fetches and activates the remote configuration. `completion` runs on the main thread with
    // the error text when the fetch failed, or nullopt after printing the result.
    void activateRemoteConfig(std::function<void(std::optional<std::string> error)> completion);

private:
    FirebaseManager();
};

// The app's wrapper of the app-events client.
class FacebookManager {
public:
    static void logAppEvent(const std::string& name);
};

}  // namespace velmora
