#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/NavigationItem.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/ViewController.h"

namespace kit {

class Button;
class Label;
class NavigationController;
class ScrollView;

enum class NavigationOperation { none, push, pop };

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShow(NavigationController& navigationController, ViewController& controller, bool animated) {}
    virtual void didShow(NavigationController& navigationController, ViewController& controller, bool animated) {}
    // A custom animator for an animated push or pop (nullptr: the built-in slide).
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerFor(
        NavigationController& navigationController, NavigationOperation operation, ViewController& from, ViewController& to) {
        return nullptr;
    }
    virtual std::shared_ptr<ViewControllerInteractiveTransitioning> interactionControllerFor(
        NavigationController& navigationController, ViewControllerAnimatedTransitioning& animator) {
        return nullptr;
    }
};

// The navigation bar: the top controller's title (or title view), its bar items, and a back
// button (chevron and the previous controller's title) that pops.
class NavigationBar : public View {
public:
    NavigationBar();
    static constexpr double height = 44;
    static constexpr double largeTitleHeight = 52;
    // Items whose large-title mode is automatic (or always) show their title large, on a row of
    // its own under the bar's row.
    // As on a phone, an interface of compact height (on its side) shows every title inline.
    bool prefersLargeTitles() const { return prefersLargeTitles_; }
    void setPrefersLargeTitles(bool prefers);
    // The bar's height below the status bar: 44, or 96 with a large title. The children's safe
    // area takes this height whatever part of the large title shows.
    double contentHeight() const { return large_ ? height + largeTitleHeight : height; }
    // With a large title, how much of its row shows (0 to largeTitleHeight): the row shrinks as the
    // top controller's scroll view scrolls its content up under the bar, and once it has gone the
    // title shows inline, in the bar's row.
    double largeTitleVisibleHeight() const { return large_ ? largeTitleVisible_ : 0; }
    // The height the bar takes on screen below the status bar.
    double visibleHeight() const { return height + largeTitleVisibleHeight(); }
    const std::shared_ptr<Label>& largeTitleLabel() const { return largeTitleLabel_; }
    // nullopt: the default translucent bar of the interface style; clear for a transparent bar.
    std::optional<Color> barTintColor;
    // The bar's look (the simulated screen draws the standard appearance; a transparent one draws
    // no background). The compact and scroll-edge appearances are kept for the record.
    std::optional<BarAppearance> standardAppearance;
    std::optional<BarAppearance> compactAppearance;
    std::optional<BarAppearance> scrollEdgeAppearance;
    std::optional<Color> titleColor;
    void show(NavigationItem* item, NavigationItem* previous, bool showsBack, std::function<void()> back);
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    std::shared_ptr<Button> backButton() const { return backButton_; }
    // The views made for the item's bar buttons, left then right.
    const std::vector<std::shared_ptr<View>>& itemViews() const { return itemViews_; }
    void layoutSubviews() override;
    bool hasContents() const override { return true; }
    void drawContents(GraphicsContext& context) const override;

private:
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> largeTitleLabel_;
    std::shared_ptr<View> largeTitleArea_;  // clips the large title as its row shrinks
    double largeTitleVisible_ = largeTitleHeight;
    void setLargeTitleVisibleHeight(double visible);
    // Set by the controller from its size classes; a change shows the item again.
    void setCompactHeight(bool compact);
    bool compactHeight_ = false;
    bool prefersLargeTitles_ = false;
    bool large_ = false;
    std::function<void()> sizeChanged_;
    friend class NavigationController;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<Button> backButton_;
    std::vector<std::shared_ptr<View>> itemViews_;
    size_t leftCount_ = 0;
};

// The navigation controller role: a stack of controllers, the top one's view filling this
// controller's view under the navigation bar; pushes slide in from the right and pops back, or
// run the delegate's animator. The children's safe area includes the bar.
class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> make(std::shared_ptr<ViewController> root) {
        return std::make_shared<NavigationController>(std::move(root));
    }
    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;
    // With a toolbar of the caller's class (a subclass of Toolbar).
    NavigationController(std::shared_ptr<ViewController> root, std::shared_ptr<Toolbar> toolbar);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The controller presented by the stack, else the top one.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Pops the top controller (never the root); returns it.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    std::weak_ptr<NavigationControllerDelegate> delegate;

    // The toolbar at the bottom showing the top controller's toolbarItems; hidden by default.
    const std::shared_ptr<Toolbar>& toolbar() const { return toolbar_; }
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    // Called by controllers in the stack when their toolbar items change.
    void refreshToolbar();

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, NavigationOperation op,
                    bool animated, std::vector<std::shared_ptr<ViewController>> removed);
    void refreshBar();
    void layoutBar();
    // Follows the top controller's scroll view (its root view when that scrolls) with the bar.
    void followContentScrollView();
    void contentScrolled(ScrollView& scrollView);
    void layoutChild(ViewController& child);

    std::vector<std::shared_ptr<ViewController>> stack_;
    EdgeInsets childInsets() const;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
    bool transitioning_ = false;
    std::shared_ptr<ViewControllerContextTransitioning> context_;
    std::weak_ptr<ScrollView> followed_;
};

}  // namespace kit
