/*
 * Keeps the intent link as a lazily made static and clamps seconds: absent gives 1, 0 gives 1, 45
 * gives 30.
 */
#include "Velmora/App/SharedManager.h"

#include <algorithm>

namespace velmora {

SharedManager& SharedManager::shared() {
    static SharedManager manager;
    return manager;
}

int exposureSecondsFromIntent(std::optional<long long> seconds) {
    if (!seconds) return 1;
    return static_cast<int>(std::clamp<long long>(*seconds, 1, 30));
}

}  // namespace velmora
