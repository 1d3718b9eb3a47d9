#pragma once
#include <functional>
#include <string>

namespace kit {

enum class AppleIDCredentialState { revoked = 0, authorized = 1, notFound = 2, transferred = 3 };

// Whether the app may still use the Apple ID `userID`, as the provider's credential-state check
// answers, on the main queue. The simulated phone knows one Apple ID (device key "appleIDUser"):
// another identifier, or none signed in, is notFound; for the phone's own the device key
// "appleIDState" ("authorized" by default, "revoked", "notFound", "transferred") answers.
void getAppleIDCredentialState(const std::string& userID, std::function<void(AppleIDCredentialState)> completion);

}  // namespace kit
