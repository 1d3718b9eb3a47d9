#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"

namespace kit {

class Button;
class Label;

// The in-app browser page. There is no web engine here: the page shows the address it was made
// for, with an Open button that hands it to the desktop's browser, and Done, which closes it.
// Every page records its address once, when its view loads, as one line of
// <home>/Services/opened-urls.jsonl ({"url": …, "via": "browser"}).
class SafariViewController : public ViewController {
public:
    static std::shared_ptr<SafariViewController> make(std::string url) {
        return std::make_shared<SafariViewController>(std::move(url));
    }
    explicit SafariViewController(std::string url, std::string via = "browser");

    const std::string& url() const { return url_; }
    const std::shared_ptr<Label>& addressLabel() const { return addressLabel_; }
    const std::shared_ptr<Button>& openButton() const { return openButton_; }
    const std::shared_ptr<Button>& doneButton() const { return doneButton_; }

    // What Open runs with the address: by default `xdg-open URL` when xdg-open is on the PATH
    // (started without waiting; nothing happens without it). Tests replace it.
    static std::function<void(const std::string& url)>& desktopOpener();
    // Whether the desktop can open addresses (xdg-open is on the PATH).
    static bool hasDesktopOpener();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    std::string url_;
    std::string via_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> addressLabel_;
    std::shared_ptr<Button> openButton_;
    std::shared_ptr<Button> doneButton_;
};

}  // namespace kit
