#include "kit/foundation/NotificationCenter.h"

namespace kit {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

AnyCancellable NotificationCenter::addObserver(const std::string& name, const void* object,
                                               std::function<void(const Notification&)> block) {
    return subject_.sink([name, object, block = std::move(block)](const Notification& n) {
        if (n.name == name && (object == nullptr || object == n.object)) block(n);
    });
}

void NotificationCenter::post(const std::string& name, const void* object, std::map<std::string, std::any> userInfo) {
    subject_.send(Notification{name, object, std::move(userInfo)});
}

}  // namespace kit
