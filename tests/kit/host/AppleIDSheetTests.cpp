// The Sign in with Apple sheet that the window shows: Continue answers with a credential (the
// e-mail shared or hidden as chosen), the close button with a cancellation.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "kit/host/AppleIDSheet.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/foundation/Digest.h"
#include "kit/services/IdentityToken.h"
#include "kit/ui/Button.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;
using testing_support::centerInWindow;

namespace {

struct Outcome : kit::AuthorizationControllerDelegate, kit::AuthorizationControllerPresentationContextProviding {
    kit::Window* window = nullptr;
    std::shared_ptr<kit::AuthorizationAppleIDCredential> credential;
    std::optional<int> errorCode;
    void authorizationControllerDidCompleteWithAuthorization(kit::AuthorizationController&, const kit::Authorization& a) override {
        credential = std::dynamic_pointer_cast<kit::AuthorizationAppleIDCredential>(a.credential);
    }
    void authorizationControllerDidCompleteWithError(kit::AuthorizationController&, const kit::AuthorizationError& e) override {
        errorCode = e.code;
    }
    kit::PresentationAnchor presentationAnchorForAuthorizationController(kit::AuthorizationController&) override { return window; }
};

struct AppleIDSheetTest : ::testing::Test {
    AppEnvironment env;
    std::shared_ptr<kit::Window> window = kit::Window::make();
    std::shared_ptr<kit::ViewController> root = std::make_shared<kit::ViewController>();
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

    void SetUp() override {
        kit::BackendConfiguration::reset();
        kit::BackendConfiguration::configure();
        kit::AppleIDSheetViewController::install();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
        outcome->window = window.get();
    }
    void TearDown() override { kit::AppleIDPrompt::setHandler({}); }
    void settle() { testing_support::settle(env, *window); }
    std::shared_ptr<kit::AppleIDSheetViewController> request(std::vector<kit::AuthorizationScope> scopes) {
        auto r = kit::AuthorizationAppleIDProvider().createRequest();
        r->requestedScopes = std::move(scopes);
        r->nonce = kit::sha256HexDigest("n");
        auto controller = kit::AuthorizationController::make({r});
        controller->delegate = outcome;
        controller->presentationContextProvider = outcome;
        controller->performRequests();
        settle();
        return std::dynamic_pointer_cast<kit::AppleIDSheetViewController>(root->presentedViewController());
    }
    void tap(const kit::View& view) {
        window->tap(centerInWindow(view));
        settle();
    }
};

}  // namespace

TEST_F(AppleIDSheetTest, ContinueGivesACredentialWithTheChosenEmail) {
    auto sheet = request({kit::AuthorizationScope::fullName, kit::AuthorizationScope::email});
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->shareEmailButton()->isHidden());
    tap(*sheet->hideEmailButton());
    EXPECT_TRUE(sheet->hidesEmail());
    EXPECT_FALSE(outcome->credential) << "nothing before Continue";
    tap(*sheet->continueButton());
    EXPECT_FALSE(root->presentedViewController()) << "the sheet closes";
    ASSERT_TRUE(outcome->credential);
    ASSERT_TRUE(outcome->credential->email);
    EXPECT_NE(outcome->credential->email->find("@privaterelay.appleid.com"), std::string::npos);
    ASSERT_TRUE(outcome->credential->fullName);
    EXPECT_EQ(outcome->credential->fullName->givenName, "Jane");
    std::string error;
    EXPECT_TRUE(kit::IdentityToken::verify(*outcome->credential->identityToken, error)) << error;
}

TEST_F(AppleIDSheetTest, TheCloseButtonCancelsAndNoScopesHideTheChoices) {
    auto sheet = request({});
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->shareEmailButton()->isHidden());
    EXPECT_TRUE(sheet->hideEmailButton()->isHidden());
    tap(*sheet->closeButton());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(outcome->errorCode, kit::AuthorizationError::canceled);
    EXPECT_FALSE(outcome->credential);
}
