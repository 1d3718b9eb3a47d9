#pragma once
#include <memory>
#include <string>

#include "Velmora/Welcome/LoginDelegate.h"
#include "kit/services/AppleIDAuthorization.h"
#include "kit/services/Auth.h"
#include "kit/ui/AuthorizationAppleIDButton.h"
#include "kit/ui/Button.h"
#include "kit/ui/Coder.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

namespace velmora {

// The sign-up screen: Sign in with Apple, then with the Apple identity token to the hosted
// authentication service. Shown as the last page of the onboarding (which is its loginDelegate)
// and pushed by the settings screen (with isSettings set). After a successful sign-in it
// dismisses itself when opened from the settings, or tells its loginDelegate otherwise.
//
// Every tap on the Apple ID button makes a new request with a new raw nonce; the request carries
// the nonce's SHA-256 and the service credential is made with the latest raw nonce. Once an Apple
// ID credential with a usable token has arrived the button stays disabled for the life of the
// screen, whatever the service answers; "EmailShared" is then true. Without the status bar.
class LoginViewController2 : public kit::ViewController,
                             public kit::AuthorizationControllerDelegate,
                             public kit::AuthorizationControllerPresentationContextProviding {
public:
    static std::shared_ptr<LoginViewController2> make() { return std::make_shared<LoginViewController2>(); }
    LoginViewController2();
    // From an archive: the same fields as in code.
    explicit LoginViewController2(const kit::Coder& coder);

    const std::shared_ptr<kit::ImageView> logoImage;
    // The bordered panel holding the title, the text and the Apple ID button.
    const std::shared_ptr<kit::View> descriptionView;
    const std::shared_ptr<kit::AuthorizationAppleIDButton> signInButton;
    const std::shared_ptr<kit::ImageView> backgroundImage;
    const std::shared_ptr<kit::Label> titleLabel;
    const std::shared_ptr<kit::Label> descriptionLabel;
    const std::shared_ptr<kit::Label> privacyLabel;
    const std::shared_ptr<kit::Button> privacyButton;

    // Set by the settings screen before it shows this one.
    bool isSettings = false;
    // Set by the onboarding (which owns this screen, hence weak).
    std::weak_ptr<LoginDelegate> loginDelegate;
    // The raw nonce of the latest Apple ID request.
    std::string nonce;

    void didTapSignInButton();
    void didTapProvacyPolicy();
    // What follows an authorisation: the console lines, then, for an Apple ID credential with a
    // UTF-8 token, the service sign-in; the button is disabled and "EmailShared" stored.
    void handleAppleCredential(const kit::Authorization& authorization);
    // Later, on the main queue: "Something went wrong".
    void showErrorAlert();

    void loadView() override;
    void viewDidLoad() override;
    bool prefersStatusBarHidden() const override { return true; }

    void authorizationControllerDidCompleteWithAuthorization(kit::AuthorizationController& controller,
                                                             const kit::Authorization& authorization) override;
    void authorizationControllerDidCompleteWithError(kit::AuthorizationController& controller,
                                                     const kit::AuthorizationError& error) override;
    kit::PresentationAnchor presentationAnchorForAuthorizationController(kit::AuthorizationController& controller) override;

private:
    void signInToService(const kit::AuthCredential& credential);
};

}  // namespace velmora
