#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kit/services/AppleIDCredentialState.h"

TEST(AppleIDCredentialState, TheSimulatedPhoneAnswersForItsOwnAppleIDOnly) {
    testing_support::AppEnvironment env;
    auto& device = kit::SimulatedDevice::shared();
    std::vector<kit::AppleIDCredentialState> states;
    auto ask = [&](const std::string& user) {
        kit::getAppleIDCredentialState(user, [&](kit::AppleIDCredentialState s) { states.push_back(s); });
    };
    ask("001.user");  // no Apple ID signed in
    device.set("appleIDUser", "001.user");
    ask("001.user");
    ask("someone.else");
    device.set("appleIDState", "revoked");
    ask("001.user");
    EXPECT_TRUE(states.empty());  // answered on the main queue
    kit::DispatchQueue::drainAll();
    using S = kit::AppleIDCredentialState;
    EXPECT_EQ(states, (std::vector<S>{S::notFound, S::authorized, S::notFound, S::revoked}));
}
