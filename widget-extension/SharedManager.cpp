#include "widget-extension/SharedManager.h"

namespace velmora::extension {

SharedManager& SharedManager::shared() {
    static SharedManager manager;  // made once, safely against concurrent first use
    return manager;
}

}  // namespace velmora::extension
