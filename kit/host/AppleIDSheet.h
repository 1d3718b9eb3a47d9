#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kit/services/AppleIDAuthorization.h"
#include "kit/ui/ViewController.h"

namespace kit {

class Button;
class Label;

// The system's Sign in with Apple sheet in the window: it offers the simulated Apple ID (its
// name when the request asks for it, and a choice between sharing the e-mail address and hiding
// it behind a private relay address). Continue answers with a credential, the close button with
// a cancellation; the sheet closes either way.
class AppleIDSheetViewController : public ViewController {
public:
    AppleIDSheetViewController(bool asksName, bool asksEmail, AppleIDPrompt::Answer answer);

    const std::shared_ptr<Button>& continueButton() const { return continueButton_; }
    const std::shared_ptr<Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<Button>& shareEmailButton() const { return shareEmailButton_; }
    const std::shared_ptr<Button>& hideEmailButton() const { return hideEmailButton_; }
    bool hidesEmail() const { return hideEmail_; }

    // Makes the Apple ID prompt this sheet, shown over whatever the anchor window (or the key
    // window) presents; without a window the simulated device answers.
    static void install();

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void respond(AppleIDAnswer answer);
    void chooseHideEmail(bool hide);
    bool asksName_, asksEmail_;
    AppleIDPrompt::Answer answer_;
    bool answered_ = false;
    bool hideEmail_ = false;
    std::shared_ptr<Label> titleLabel_, textLabel_, nameLabel_;
    std::shared_ptr<Button> shareEmailButton_, hideEmailButton_, continueButton_, closeButton_;
};

}  // namespace kit
