#include "kit/foundation/AccessPrompt.h"

#include <mutex>

#include "kit/foundation/SimulatedDevice.h"

namespace kit {
namespace {
std::mutex handlerMutex;
AccessPrompt::Handler& installedHandler() {
    static AccessPrompt::Handler handler;
    return handler;
}
}  // namespace

void AccessPrompt::ask(const std::string& service, Answer answer) {
    Handler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = installedHandler();
    }
    if (handler) handler(service, std::move(answer));
    else if (answer) answer(simulatedAnswer(service));
}

void AccessPrompt::setHandler(Handler handler) {
    std::lock_guard lock(handlerMutex);
    installedHandler() = std::move(handler);
}

int AccessPrompt::simulatedAnswer(const std::string& service) {
    return static_cast<int>(SimulatedDevice::shared().number(service + "Answer"));
}

}  // namespace kit
