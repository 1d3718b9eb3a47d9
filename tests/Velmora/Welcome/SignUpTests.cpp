// The sign-up screen in a window: Sign in with Apple answered by the simulated device (or held
// by the test), then the local authentication stand-in; on a manual clock with drained queues.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "Velmora/App/Colors.h"
#include "Velmora/App/SettingsLinks.h"
#include "Velmora/Welcome/LoginViewController2.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/foundation/Digest.h"
#include "kit/services/IdentityToken.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/SafariViewController.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;
using testing_support::centerInWindow;
using velmora::LoginViewController2;

namespace {

struct CountingLoginDelegate : velmora::LoginDelegate {
    int completed = 0;
    void loginDidComplete() override { ++completed; }
};

class SignUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::BackendConfiguration::reset();
        kit::BackendConfiguration::configure();
        // The standard defaults outlive a test's home folder: start from no value.
        kit::UserDefaults::standard().removeObject("EmailShared");
        kit::AppleIDPrompt::setHandler({});
    }
    void TearDown() override {
        kit::AppleIDPrompt::setHandler({});
        if (window) window->setRootViewController(nullptr);
    }
    // The screen as the onboarding shows it (the window's root, with a delegate) or, with
    // `fromSettings`, presented over another screen with isSettings set.
    void show(bool fromSettings = false) {
        screen = LoginViewController2::make();
        window = kit::Window::make();
        if (fromSettings) {
            window->setRootViewController(base);
            window->makeKeyAndVisible();
            settle();
            screen->isSettings = true;
            screen->modalPresentationStyle = kit::ModalPresentationStyle::fullScreen;
            base->present(screen, false);
        } else {
            screen->loginDelegate = delegate;
            window->setRootViewController(screen);
            window->makeKeyAndVisible();
        }
        settle();
    }
    void settle() { testing_support::settle(env, *window); }
    void tapSignIn() {
        window->tap(centerInWindow(*screen->signInButton));
        settle();
    }
    std::shared_ptr<kit::AlertController> alert() {
        return std::dynamic_pointer_cast<kit::AlertController>(screen->presentedViewController());
    }
    bool emailSharedWritten() { return kit::UserDefaults::standard().objectForKey("EmailShared").has_value(); }
    bool serviceAsked() { return std::filesystem::exists(env.home.path() / "Services" / "auth.jsonl"); }

    AppEnvironment env;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> base = std::make_shared<kit::ViewController>();
    std::shared_ptr<LoginViewController2> screen;
    std::shared_ptr<CountingLoginDelegate> delegate = std::make_shared<CountingLoginDelegate>();
};

}  // namespace

TEST_F(SignUpTest, LayoutAndLook) {
    show();
    EXPECT_EQ(screen->backgroundImage->frame(), kit::Rect(0, 0, 390, 844));
    EXPECT_EQ(screen->logoImage->frame(), kit::Rect(95, 172, 200, 100));
    EXPECT_EQ(screen->descriptionView->frame(), kit::Rect(12, 242, 366, 260));
    auto button = screen->signInButton->frame();
    EXPECT_EQ(button.minX(), 20);
    EXPECT_EQ(button.width(), 326);
    EXPECT_EQ(button.height(), 38);
    EXPECT_EQ(button.minY(), screen->descriptionLabel->frame().maxY() + 30);
    EXPECT_EQ(screen->privacyLabel->frame().width(), 300);
    EXPECT_EQ(screen->privacyLabel->frame().minY(), 502 + 20);
    EXPECT_EQ(screen->privacyButton->frame().minY(), screen->privacyLabel->frame().maxY() + 5);
    EXPECT_TRUE(screen->prefersStatusBarHidden());
    EXPECT_TRUE(screen->backgroundImage->image()) << "asset \"loginBackground\"";
    EXPECT_TRUE(screen->logoImage->image());
    EXPECT_EQ(screen->descriptionView->layer()->borderColor(), velmora::paletteSage());
    EXPECT_EQ(screen->titleLabel->textColor(), velmora::paletteAccent());
    EXPECT_EQ(screen->descriptionLabel->text(),
              "Get access to exclusive discounts on our products, pro tips and news on future updates.");
    EXPECT_EQ(screen->descriptionLabel->textColor(), velmora::paletteWhite());
    EXPECT_EQ(screen->privacyLabel->textColor(), velmora::paletteSage());
    auto title = screen->privacyButton->attributedTitleForState(kit::ControlState::normal);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->string, "Privacy Policy");
    EXPECT_TRUE(title->runs.at(0).attributes.underline);
    EXPECT_EQ(screen->signInButton->type(), kit::AuthorizationAppleIDButton::Type::signIn);
    EXPECT_EQ(screen->signInButton->style(), kit::AuthorizationAppleIDButton::Style::white);
}

TEST_F(SignUpTest, FromTheOnboardingASignInTellsTheDelegateOnce) {
    show();
    kit::ConsoleCapture console;
    tapSignIn();
    EXPECT_EQ(delegate->completed, 1);
    EXPECT_FALSE(screen->signInButton->isEnabled()) << "stays disabled";
    EXPECT_TRUE(kit::UserDefaults::standard().boolForKey("EmailShared"));
    ASSERT_GE(console.lines().size(), 2u);
    EXPECT_EQ(console.lines()[0], "Authorization called:  ");
    EXPECT_NE(console.lines()[1].find("AuthorizationAppleIDCredential"), std::string::npos);
    EXPECT_EQ(screen->nonce.size(), 32u);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(window->rootViewController(), screen) << "the screen itself does not leave";

    // A screen without a delegate: nothing changes on screen.
    screen->loginDelegate.reset();
    screen->signInButton->setEnabled(true);
    tapSignIn();
    EXPECT_EQ(delegate->completed, 1);
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(SignUpTest, FromTheSettingsASignInDismissesInstead) {
    show(/*fromSettings=*/true);
    screen->loginDelegate = delegate;
    tapSignIn();
    EXPECT_FALSE(base->presentedViewController());
    EXPECT_EQ(delegate->completed, 0);
}

TEST_F(SignUpTest, EveryTapMakesANewNonceAndTheCredentialUsesTheLatest) {
    std::vector<std::pair<std::string, kit::AppleIDPrompt::Answer>> asked;
    kit::AppleIDPrompt::setHandler([&](const kit::AuthorizationAppleIDRequest& request, kit::PresentationAnchor anchor,
                                       kit::AppleIDPrompt::Answer answer) {
        EXPECT_EQ(request.requestedScopes,
                  (std::vector<kit::AuthorizationScope>{kit::AuthorizationScope::fullName, kit::AuthorizationScope::email}));
        EXPECT_EQ(anchor, static_cast<void*>(window.get())) << "the screen's window";
        asked.emplace_back(request.nonce.value_or(""), answer);
    });
    show();
    tapSignIn();
    const std::string firstNonce = screen->nonce;
    tapSignIn();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(screen->nonce, firstNonce);
    EXPECT_EQ(asked[0].first, kit::sha256HexDigest(firstNonce));
    EXPECT_EQ(asked[1].first, kit::sha256HexDigest(screen->nonce)) << "the request carries the digest";
    asked[1].second(kit::AppleIDAnswer{});
    settle();
    EXPECT_EQ(delegate->completed, 1) << "the latest request's token matches the latest nonce";
}

TEST_F(SignUpTest, ACredentialWithoutAUsableTokenStopsAfterTheTwoConsoleLines) {
    for (const char* answer : {"noToken", "invalidToken"}) {
        SCOPED_TRACE(answer);
        kit::SimulatedDevice::shared().set("appleIDAnswer", answer);
        show();
        kit::ConsoleCapture console;
        tapSignIn();
        ASSERT_EQ(console.lines().size(), 2u);
        EXPECT_EQ(console.lines()[0], "Authorization called:  ");
        EXPECT_TRUE(screen->signInButton->isEnabled());
        EXPECT_FALSE(emailSharedWritten());
        EXPECT_FALSE(serviceAsked());
        EXPECT_EQ(delegate->completed, 0);
    }
}

TEST_F(SignUpTest, CancelOrFailureOfTheAppleIDOnlyPrintsTheError) {
    for (const char* answer : {"cancel", "failure"}) {
        SCOPED_TRACE(answer);
        kit::SimulatedDevice::shared().set("appleIDAnswer", answer);
        show();
        kit::ConsoleCapture console;
        tapSignIn();
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_NE(console.lines()[0].find("com.apple.AuthenticationServices.AuthorizationError error 100"), std::string::npos);
        EXPECT_TRUE(screen->signInButton->isEnabled());
        EXPECT_FALSE(screen->presentedViewController());
        EXPECT_FALSE(emailSharedWritten());
    }
}

TEST_F(SignUpTest, AServiceFailureShowsTheAlertAfterTheConsoleLineAndLeavesTheButtonDisabled) {
    kit::SimulatedDevice::shared().set("authOffline", true);
    show();
    kit::ConsoleCapture console;
    window->tap(centerInWindow(*screen->signInButton));
    // Step by step: the service answers, the console line comes first, the alert after it.
    env.drain();
    EXPECT_TRUE(console.count(
        "Error with firebase: Network error (such as timeout, interrupted connection or unreachable host) has occurred."));
    settle();
    auto a = alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title, "Something went wrong");
    EXPECT_EQ(a->message, "Please check your internet connection and try later");
    ASSERT_EQ(a->actions().size(), 1u);
    EXPECT_EQ(a->actions()[0]->title, "OK");
    EXPECT_FALSE(screen->signInButton->isEnabled());
    EXPECT_TRUE(kit::UserDefaults::standard().boolForKey("EmailShared"));
    EXPECT_EQ(delegate->completed, 0);
    a->tapAction("OK");
    settle();
    // A tap on the disabled button does nothing.
    kit::SimulatedDevice::shared().set("authOffline", false);
    tapSignIn();
    EXPECT_EQ(delegate->completed, 0);
}

TEST_F(SignUpTest, AForgedTokenIsRefusedThroughTheFailurePath) {
    show();
    // A genuine token whose claims were changed after signing.
    auto request = kit::AuthorizationAppleIDProvider().createRequest();
    request->nonce = kit::sha256HexDigest("x");
    struct Keep : kit::AuthorizationControllerDelegate {
        kit::Authorization got;
        void authorizationControllerDidCompleteWithAuthorization(kit::AuthorizationController&, const kit::Authorization& a) override { got = a; }
    };
    auto keep = std::make_shared<Keep>();
    auto controller = kit::AuthorizationController::make({request});
    controller->delegate = keep;
    controller->performRequests();
    env.drain();
    auto credential = std::dynamic_pointer_cast<kit::AuthorizationAppleIDCredential>(keep->got.credential);
    ASSERT_TRUE(credential && credential->identityToken);
    screen->nonce = "forged-nonce";
    std::string token = *credential->identityToken;
    auto first = token.find('.'), second = token.find('.', first + 1);
    auto claims = nlohmann::json::parse(*kit::fromBase64url(token.substr(first + 1, second - first - 1)));
    claims["nonce"] = kit::sha256HexDigest("forged-nonce");
    credential->identityToken = token.substr(0, first + 1) + kit::base64url(claims.dump()) + token.substr(second);

    kit::ConsoleCapture console;
    screen->handleAppleCredential(keep->got);
    settle();
    EXPECT_TRUE(alert());
    bool refused = false;
    for (auto& line : console.lines()) refused |= line.rfind("Error with firebase: The supplied auth credential is malformed", 0) == 0;
    EXPECT_TRUE(refused);
    EXPECT_EQ(delegate->completed, 0);
}

TEST_F(SignUpTest, PrivacyPolicyOpensTheBrowserPage) {
    show();
    window->tap(centerInWindow(*screen->privacyButton));
    settle();
    auto page = std::dynamic_pointer_cast<kit::SafariViewController>(screen->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url(), velmora::SettingsLinks::shared().privacyPolicy);
}
