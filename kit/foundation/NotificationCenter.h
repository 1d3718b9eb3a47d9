#pragma once
#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "kit/foundation/Publisher.h"

namespace kit {

struct Notification {
    std::string name;
    const void* object = nullptr;
    std::map<std::string, std::any> userInfo;
};

// Posts named notifications to observers, synchronously on the posting thread.
class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    // Observes `name` from `object` (nullptr: any sender). The observation lasts as long as the
    // returned cancellable.
    [[nodiscard]] AnyCancellable addObserver(const std::string& name, const void* object,
                                             std::function<void(const Notification&)> block);
    void post(const std::string& name, const void* object = nullptr,
              std::map<std::string, std::any> userInfo = {});

private:
    PassthroughSubject<Notification> subject_;
};

}  // namespace kit
