#pragma once

namespace velmora {

// How the sign-up screen tells the onboarding that a sign-in started there has completed. Called
// on the main thread.
class LoginDelegate {
public:
    virtual ~LoginDelegate() = default;
    virtual void loginDidComplete() = 0;
};

}  // namespace velmora
