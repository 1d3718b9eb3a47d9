#pragma once
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"

namespace kit {

class Button;
class Label;

// The in-app browser role. The simulated phone has no web engine: the page shows the address,
// an Open button that hands it to the system (the desktop's browser through xdg-open in a
// window) and Done, which closes it. Every page shown is logged as one JSON line in
// <home>/Services/opened-urls.jsonl (with "inApp": true). Create it only with a valid URL.
class SafariViewController : public ViewController {
public:
    explicit SafariViewController(std::string url);
    const std::string& url() const { return url_; }
    const std::shared_ptr<Button>& openButton() const { return open_; }
    const std::shared_ptr<Button>& doneButton() const { return done_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::string url_;
    bool logged_ = false;
    std::shared_ptr<Button> open_, done_;
    std::shared_ptr<Label> address_;
};

}  // namespace kit
