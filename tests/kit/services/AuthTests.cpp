// Sign in with Apple on the simulated device and the local authentication stand-in: signed
// identity tokens carrying the nonce digest, and every way a sign-in is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "kit/foundation/Console.h"
#include "kit/services/AppleIDAuthorization.h"
#include "kit/services/Auth.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/foundation/Digest.h"
#include "kit/services/IdentityToken.h"

using testing_support::AppEnvironment;

namespace {

struct Outcome : kit::AuthorizationControllerDelegate {
    std::optional<kit::Authorization> authorization;
    std::optional<kit::AuthorizationError> error;
    void authorizationControllerDidCompleteWithAuthorization(kit::AuthorizationController&, const kit::Authorization& a) override {
        authorization = a;
    }
    void authorizationControllerDidCompleteWithError(kit::AuthorizationController&, const kit::AuthorizationError& e) override {
        error = e;
    }
    std::shared_ptr<kit::AuthorizationAppleIDCredential> credential() const {
        return authorization ? std::dynamic_pointer_cast<kit::AuthorizationAppleIDCredential>(authorization->credential) : nullptr;
    }
};

struct AuthTest : ::testing::Test {
    AppEnvironment env;
    void SetUp() override {
        kit::BackendConfiguration::reset();
        kit::BackendConfiguration::configure();
    }

    // Performs one Apple ID request with both scopes and `nonce` as it would be sent (hashed).
    std::shared_ptr<Outcome> authorize(const std::string& rawNonce = "raw-nonce") {
        auto request = kit::AuthorizationAppleIDProvider().createRequest();
        request->requestedScopes = {kit::AuthorizationScope::fullName, kit::AuthorizationScope::email};
        request->nonce = kit::sha256HexDigest(rawNonce);
        auto outcome = std::make_shared<Outcome>();
        auto controller = kit::AuthorizationController::make({request});
        controller->delegate = outcome;
        controller->performRequests();
        EXPECT_FALSE(outcome->authorization || outcome->error) << "told on the main queue";
        env.drain();
        return outcome;
    }
    struct SignIn {
        std::optional<kit::AuthDataResult> result;
        std::optional<kit::AuthError> error;
    };
    SignIn signIn(const std::string& token, const std::string& rawNonce = "raw-nonce") {
        SignIn out;
        kit::Auth::auth().signIn(kit::OAuthProvider::credential("apple.com", token, rawNonce),
                                 [&](std::optional<kit::AuthDataResult> r, std::optional<kit::AuthError> e) {
                                     out.result = r;
                                     out.error = e;
                                 });
        env.drain();
        return out;
    }
    std::string token() {
        auto outcome = authorize();
        EXPECT_TRUE(outcome->credential());
        return outcome->credential() ? outcome->credential()->identityToken.value_or("") : "";
    }
};

// The token's claims, read without checking anything.
nlohmann::json claimsOf(const std::string& token) {
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    return nlohmann::json::parse(*kit::fromBase64url(token.substr(first + 1, second - first - 1)));
}

std::string withClaims(const std::string& token, const nlohmann::json& claims) {
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    return token.substr(0, first + 1) + kit::base64url(claims.dump()) + token.substr(second);
}

}  // namespace

TEST_F(AuthTest, ASignedTokenWithTheNonceDigestSignsInOnce) {
    auto outcome = authorize();
    auto credential = outcome->credential();
    ASSERT_TRUE(credential);
    ASSERT_TRUE(credential->fullName);
    EXPECT_EQ(credential->fullName->givenName, "Jane");
    EXPECT_EQ(credential->email, "jane.appleseed@example.com");
    ASSERT_TRUE(credential->identityToken);
    auto claims = claimsOf(*credential->identityToken);
    EXPECT_EQ(claims["nonce"], kit::sha256HexDigest("raw-nonce"));
    EXPECT_EQ(claims["iss"], "https://appleid.apple.com");
    EXPECT_EQ(claims["sub"], credential->user);
    EXPECT_EQ(claims["aud"], "com.velmora.camera");
    EXPECT_EQ(std::filesystem::status(kit::IdentityToken::keyFile()).permissions() & std::filesystem::perms::group_read,
              std::filesystem::perms::none) << "the key is the owner's alone";

    auto first = signIn(*credential->identityToken);
    ASSERT_TRUE(first.result) << first.error->localizedDescription;
    EXPECT_TRUE(first.result->isNewUser);
    EXPECT_EQ(first.result->user.email, "jane.appleseed@example.com");
    ASSERT_TRUE(kit::Auth::auth().currentUser());
    EXPECT_EQ(kit::Auth::auth().currentUser()->uid, first.result->user.uid);

    auto replayed = signIn(*credential->identityToken);
    ASSERT_TRUE(replayed.error);
    EXPECT_EQ(replayed.error->code, kit::AuthError::credentialAlreadyUsed);

    // The same Apple ID again, with a new token: the same user, not a new one.
    auto again = signIn(token());
    ASSERT_TRUE(again.result);
    EXPECT_FALSE(again.result->isNewUser);
    EXPECT_EQ(again.result->user.uid, first.result->user.uid);
}

TEST_F(AuthTest, ForgedWrongNonceExpiredOrOfflineTokensAreRefused) {
    struct Case {
        const char* name;
        std::function<SignIn(AuthTest&)> attempt;
        int code;
    };
    const std::vector<Case> cases = {
        {"wrong raw nonce", [](AuthTest& t) { return t.signIn(t.token(), "another-nonce"); }, kit::AuthError::missingOrInvalidNonce},
        {"empty raw nonce", [](AuthTest& t) { return t.signIn(t.token(), ""); }, kit::AuthError::missingOrInvalidNonce},
        {"claims changed after signing",
         [](AuthTest& t) {
             auto token = t.token();
             auto claims = claimsOf(token);
             claims["nonce"] = kit::sha256HexDigest("mine");
             return t.signIn(withClaims(token, claims), "mine");
         },
         kit::AuthError::invalidCredential},
        {"signed by another key",
         [](AuthTest& t) {
             auto token = t.token();
             std::filesystem::remove(kit::IdentityToken::keyFile());
             t.token();  // a new key
             return t.signIn(token);
         },
         kit::AuthError::invalidCredential},
        {"not a token", [](AuthTest& t) { return t.signIn("abc.def"); }, kit::AuthError::invalidCredential},
        {"unsigned", [](AuthTest& t) {
             auto token = t.token();
             auto first = token.find('.');
             std::string header = kit::base64url(R"({"alg":"none"})");
             return t.signIn(header + token.substr(first, token.rfind('.') - first) + ".");
         }, kit::AuthError::invalidCredential},
        {"expired",
         [](AuthTest& t) {
             auto token = t.token();
             t.env.wallClock += 601;
             return t.signIn(token);
         },
         kit::AuthError::invalidCredential},
        {"offline",
         [](AuthTest& t) {
             auto token = t.token();
             kit::SimulatedDevice::shared().set("authOffline", true);
             auto out = t.signIn(token);
             kit::SimulatedDevice::shared().set("authOffline", false);
             return out;
         },
         kit::AuthError::networkError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = c.attempt(*this);
        EXPECT_FALSE(out.result);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code, c.code) << out.error->localizedDescription;
        EXPECT_FALSE(out.error->localizedDescription.empty());
    }
    EXPECT_FALSE(kit::Auth::auth().currentUser()) << "nobody signed in";
}

TEST_F(AuthTest, TheSimulatedDeviceAnswers) {
    auto& device = kit::SimulatedDevice::shared();
    device.set("appleIDAnswer", "cancel");
    auto cancelled = authorize();
    ASSERT_TRUE(cancelled->error);
    EXPECT_EQ(cancelled->error->code, kit::AuthorizationError::canceled);
    EXPECT_EQ(cancelled->error->localizedDescription(),
              "The operation couldn\u2019t be completed. (com.apple.AuthenticationServices.AuthorizationError error 1001.)");
    device.set("appleIDAnswer", "failure");
    EXPECT_EQ(authorize()->error->code, kit::AuthorizationError::failed);

    device.set("appleIDAnswer", "noToken");
    auto noToken = authorize()->credential();
    ASSERT_TRUE(noToken);
    EXPECT_FALSE(noToken->identityToken);
    device.set("appleIDAnswer", "invalidToken");
    auto invalid = authorize()->credential();
    ASSERT_TRUE(invalid && invalid->identityToken);

    device.set("appleIDAnswer", "credential");
    device.set("appleIDShareName", false);
    auto repeated = authorize()->credential();
    ASSERT_TRUE(repeated);
    EXPECT_FALSE(repeated->fullName);
    EXPECT_FALSE(repeated->email);
    EXPECT_EQ(repeated->user, noToken->user) << "one Apple ID, one stable user";

    device.set("appleIDShareName", true);
    device.set("appleIDHideEmail", true);
    auto hidden = authorize()->credential();
    ASSERT_TRUE(hidden && hidden->email);
    EXPECT_NE(hidden->email->find("@privaterelay.appleid.com"), std::string::npos);
    EXPECT_EQ(claimsOf(*hidden->identityToken)["email"], *hidden->email);
    EXPECT_EQ(claimsOf(*hidden->identityToken)["is_private_email"], true);
}

TEST_F(AuthTest, DamagedKeyAndStateFilesAreSetAsideAndThatSignInFails) {
    auto token = this->token();
    // A damaged key: verifying fails cleanly, the file is moved aside with a message.
    {
        std::ofstream(kit::IdentityToken::keyFile()) << "-----BEGIN PRIVATE KEY-----\ngarbage\n";
        kit::ConsoleCapture console;
        auto out = signIn(token);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code, kit::AuthError::invalidCredential);
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_NE(console.lines()[0].find("is damaged; it was moved to"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(kit::IdentityToken::keyFile()));
    }
    // A damaged key met while signing the token: the Apple ID request fails.
    {
        std::ofstream(kit::IdentityToken::keyFile()) << std::string(100, '\0');
        kit::ConsoleCapture console;
        auto outcome = authorize();
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->code, kit::AuthorizationError::failed);
        EXPECT_TRUE(console.count("Sign in with Apple failed: The Apple ID signing key is damaged."));
    }
    // A damaged state file: set aside, this sign-in fails, the next one works.
    {
        std::filesystem::create_directories(kit::Auth::stateFile().parent_path());
        std::ofstream(kit::Auth::stateFile()) << "{\"users\": [1, 2";
        kit::ConsoleCapture console;
        auto out = signIn(this->token());
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code, kit::AuthError::internalError);
        EXPECT_TRUE(console.lines().size() == 1 && console.lines()[0].find("authentication state") != std::string::npos);
        auto next = signIn(this->token());
        EXPECT_TRUE(next.result);
        size_t asides = 0;
        for (auto& entry : std::filesystem::directory_iterator(kit::Auth::stateFile().parent_path()))
            asides += entry.path().filename().string().find(".corrupt") != std::string::npos;
        EXPECT_EQ(asides, 3u) << "two key files and one state file set aside";
    }
}

// A state file of the wrong types (a user that is a number, a uid that is a number, a used token
// without its expiry) is damaged: it is set aside with a message naming what is wrong and the
// sign-in fails cleanly; nothing throws. The next sign-in starts afresh.
TEST_F(AuthTest, AStateFileOfTheWrongTypesIsSetAsideNeverThrown) {
    auto token = this->token();
    const std::string subject = claimsOf(token)["sub"];
    struct Case {
        std::string state;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {R"({"users":{")" + subject + R"(":5},"usedTokens":{}})", "the user " + subject + " has no uid text"},
        {R"({"users":{")" + subject + R"(":{"uid":5}},"usedTokens":{}})", "the user " + subject + " has no uid text"},
        {R"({"users":{")" + subject + R"(":{"uid":"u","email":[1]}},"usedTokens":{}})", "the user " + subject + " has an e-mail that is not text"},
        {R"({"users":{},"usedTokens":{"t":"soon"}})", "the used token t has no expiry number"},
        {R"({"users":{},"usedTokens":{},"currentUser":5})", "\"currentUser\" is not text"},
        {R"({"uid":5})", "\"users\" is not an object"},
    };
    std::filesystem::create_directories(kit::Auth::stateFile().parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        std::filesystem::remove(kit::Auth::stateFile().string() + ".corrupt-1");
        std::ofstream(kit::Auth::stateFile(), std::ios::trunc) << c.state;
        EXPECT_FALSE(kit::Auth::auth().currentUser()) << "read only, and without throwing";
        kit::ConsoleCapture console;
        auto out = signIn(this->token());
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code, kit::AuthError::internalError);
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_NE(console.lines()[0].find("is damaged (" + c.problem), std::string::npos) << console.lines()[0];
        EXPECT_TRUE(std::filesystem::exists(kit::Auth::stateFile().string() + ".corrupt-1"));
        EXPECT_TRUE(signIn(this->token()).result) << "the next sign-in starts afresh";
        EXPECT_TRUE(kit::Auth::auth().currentUser());
        std::filesystem::remove(kit::Auth::stateFile());
    }
}
