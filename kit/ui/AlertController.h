#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit {

class Button;

enum class AlertActionStyle { defaultStyle, cancel, destructive };
enum class AlertControllerStyle { actionSheet, alert };

class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> make(std::string title, AlertActionStyle style, Handler handler = {}) {
        auto a = std::make_shared<AlertAction>();
        a->title = std::move(title);
        a->style = style;
        a->handler = std::move(handler);
        return a;
    }
    std::string title;
    AlertActionStyle style = AlertActionStyle::defaultStyle;
    Handler handler;
    bool isEnabled = true;
};

// The alert role: a title, a message and action buttons over a dimmed screen, presented like any
// controller (it presents itself over the full screen). A tap on a button dismisses the alert and
// then runs the action's handler.
class AlertController : public ViewController {
public:
    static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                                 AlertControllerStyle style = AlertControllerStyle::alert) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }
    AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);

    std::optional<std::string> message;
    AlertControllerStyle preferredStyle() const { return style_; }
    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    // The button showing actions()[index] (after the view has loaded).
    std::shared_ptr<Button> buttonForAction(size_t index) const;
    // Chooses an action as a tap on its button does (dismissal, then the handler): by index, or
    // the first enabled action with the title. False when there is no such enabled action or an
    // action was already chosen.
    bool tapAction(size_t index);
    bool tapAction(const std::string& actionTitle);

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void choose(size_t index);
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<View> box_;
    bool chosen_ = false;
};

}  // namespace kit
