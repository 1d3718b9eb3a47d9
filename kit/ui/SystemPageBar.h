#pragma once
#include <memory>
#include <string>

namespace kit {

class Button;
class Label;
class View;
class ViewController;

// The top bar of the system's own pages (settings page, browser page): a centred bold title and a
// Done button on the left that dismisses the page. 44 points high, under the top safe area.
struct SystemPageBar {
    static SystemPageBar make(View& root, ViewController& page, const std::string& title);
    // Places the bar in `root`; returns the y below it.
    double layout(View& root) const;

    std::shared_ptr<Label> titleLabel;
    std::shared_ptr<Button> doneButton;
    static constexpr double height = 44;
};

}  // namespace kit
