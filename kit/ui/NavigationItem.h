#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/graphics/Color.h"
#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {

class Menu;

// An item of a navigation bar or toolbar: a title, an image, a system item or a custom view, with
// an action run on tap.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    enum class SystemItem { done, cancel, close, add, action, trash, edit, save, flexibleSpace, fixedSpace, camera };
    using Action = std::function<void()>;

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<Image> image, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(SystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    std::string title;
    std::shared_ptr<Image> image;
    std::shared_ptr<View> customView;
    std::optional<SystemItem> systemItem;
    std::optional<Color> tintColor;
    bool isEnabled = true;
    double width = 0;  // fixed spaces
    Action action;
    // Opened by a tap when the item has no action; replacing it takes effect at the next tap.
    std::shared_ptr<Menu> menu;

    bool isSpace() const {
        return systemItem == SystemItem::flexibleSpace || systemItem == SystemItem::fixedSpace;
    }
    // The view that shows this item in a bar of the given height: the custom view, else a system
    // button with the image or title that runs the action on touch up inside.
    std::shared_ptr<View> makeView(double height);
};

// What a controller shows in the navigation bar while it is on top of a navigation stack.
// Changes refresh the bar.
class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    std::shared_ptr<View> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides);
    // The back button's title on the controller pushed above this one (default: this title).
    std::optional<std::string> backButtonTitle() const { return backTitle_; }
    void setBackButtonTitle(std::optional<std::string> title);

    enum class LargeTitleDisplayMode { automatic, always, never };
    LargeTitleDisplayMode largeTitleDisplayMode() const { return largeTitleMode_; }
    void setLargeTitleDisplayMode(LargeTitleDisplayMode mode);

    // Set by the bar showing the item.
    std::function<void()> onChange;

private:
    void changed() {
        if (onChange) onChange();
    }
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
    bool hidesBackButton_ = false;
    std::optional<std::string> backTitle_;
    LargeTitleDisplayMode largeTitleMode_ = LargeTitleDisplayMode::automatic;
};

}  // namespace kit
