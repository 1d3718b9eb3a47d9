#include "kit/services/AppleIDCredentialState.h"

#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/SimulatedDevice.h"

namespace kit {

void getAppleIDCredentialState(const std::string& userID, std::function<void(AppleIDCredentialState)> completion) {
    auto& device = SimulatedDevice::shared();
    std::string user = device.has("appleIDUser") ? device.text("appleIDUser") : std::string();
    std::string configured = device.has("appleIDState") ? device.text("appleIDState") : "authorized";
    AppleIDCredentialState state = AppleIDCredentialState::authorized;
    if (user.empty() || userID != user || configured == "notFound") state = AppleIDCredentialState::notFound;
    else if (configured == "revoked") state = AppleIDCredentialState::revoked;
    else if (configured == "transferred") state = AppleIDCredentialState::transferred;
    if (completion) DispatchQueue::main().async([completion, state] { completion(state); });
}

}  // namespace kit
