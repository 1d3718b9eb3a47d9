#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/TraitCollection.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewTransitioning.h"

namespace kit {

class BarButtonItem;
class NavigationController;
class NavigationItem;
class ViewControllerTransitionCoordinator;
class Window;

// A popover has no arrow anchor on a phone: it shows as a sheet, as the platform adapts it there.
enum class ModalPresentationStyle { automatic, fullScreen, pageSheet, formSheet, overFullScreen, overCurrentContext, custom, popover };

enum class StatusBarStyle { defaultStyle, lightContent, darkContent };

// The view controller role: owns a root view loaded on first use, hears appearance and layout
// events, holds child controllers and presents others modally.
//
// Appearance order: viewWillAppear(animated) when the view is about to enter the screen,
// viewDidAppear(animated) once it is there (after the presentation animation); the disappearing
// pair likewise. Child controllers whose views are inside the parent's view get the same calls.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded (loadView, then viewDidLoad) on first access.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Sets the root view without loading (for use inside loadView).
    void setView(std::shared_ptr<View> view);
    void loadViewIfNeeded() { view(); }

    std::string title;

    // The bar contents this controller shows when it is in a navigation stack (made on first use).
    NavigationItem& navigationItem();
    // The nearest navigation controller among the parents (nullptr when none).
    NavigationController* navigationController() const;

    // The items a navigation controller's toolbar shows while this controller is on top.
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // Extra insets added to the root view's safe area (containers use it for their bars).
    EdgeInsets additionalSafeAreaInsets() const;
    void setAdditionalSafeAreaInsets(EdgeInsets insets);

    // --- Children ---
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    ViewController* parent() const { return parent_; }
    // Adds a child: calls child->willMove(this). The caller adds the child's view and then calls
    // child->didMove(this).
    void addChild(std::shared_ptr<ViewController> child);
    // Removes from the parent: the caller calls willMove(nullptr) and removes the view first.
    void removeFromParent();
    virtual void willMove(ViewController* parent) {}
    virtual void didMove(ViewController* parent) {}

    // --- Modal presentation ---
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::automatic;
    // The presented controller's view covers the window (fullScreen, overFullScreen) or lies as a
    // sheet below the top safe area (pageSheet, formSheet, automatic). After a full-screen
    // presentation the presenter's view leaves the window and gets the disappearing calls; under
    // the other styles it stays. Presenting while already presenting does nothing.
    void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses the controller this one presented, or, when it presents none, itself from its
    // presenter. Controllers presented above the dismissed one go with it.
    void dismiss(bool animated, std::function<void()> completion = {});
    // Supplies custom presentation and dismissal animations for this controller (held weakly).
    std::weak_ptr<ViewControllerTransitioningDelegate> transitioningDelegate;
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // The window the view is in (nullptr when not shown).
    Window* viewWindow() const;

    // Interface style override for the controller's view and everything it presents.
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style);
    UserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }

    // Duration of the built-in presentation and dismissal animations.
    static constexpr double transitionDuration = 0.35;

    // --- Overridable hooks ---
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
    // The interface orientations this controller can be shown in (a mask of
    // InterfaceOrientationMask bits): all but upside down, as on a phone. The app's mask narrows it.
    virtual int supportedInterfaceOrientations() const { return 26; }

    // --- Size and trait transitions (the interface turning) ---
    // The size classes of the interface the view is shown in (of the screen while it is not shown).
    TraitCollection traitCollection() const;
    // Before the size classes change: `newCollection` is what they will be, traitCollection() still
    // what they are. The default passes the call on to the children; overrides call it.
    virtual void willTransitionToTraitCollection(const TraitCollection& newCollection,
                                                 const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator);
    // Before the view's size changes with the interface: `size` is the new one, the view still has
    // the old. The coordinator takes animations to run with the change and work for after it. The
    // default passes the call on to the children; overrides call it.
    virtual void viewWillTransitionToSize(Size size, const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator);

    // --- Used by Window and containers ---
    // Sends the appearance calls to this controller and its children that are shown in its view.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    enum class Appearance { disappeared, appearing, appeared, disappearing };
    Appearance appearance() const { return appearance_; }

private:
    // Lets the scene of `window` turn the interface now that `top` shows on top (or, without it,
    // now that a presentation or dismissal has ended).
    static void updateInterfaceOrientation(Window* window, ViewController* top = nullptr);
    void finishPresentation(bool animated, std::function<void()> completion);
    void finishDismissal(std::shared_ptr<ViewController> presented, bool animated, std::function<void()> completion);
    bool presentWithAnimator(const std::shared_ptr<ViewController>& controller, Window& window,
                             const std::shared_ptr<ViewControllerTransitioningDelegate>& delegate,
                             const std::shared_ptr<ViewControllerAnimatedTransitioning>& animator,
                             std::function<void()> completion);
    bool dismissWithAnimator(const std::shared_ptr<ViewController>& presented, Window& window, std::function<void()> completion);
    void beginModalAppearance(ViewController& presented, bool appearing, bool animated);
    void endModalAppearance(ViewController& presented);
    void cancelModalAppearance(ViewController& presented, bool presentedVisible, bool covers);
    bool startTransition(const std::shared_ptr<ViewControllerAnimatedTransitioning>& animator,
                         const std::shared_ptr<ViewControllerInteractiveTransitioning>& interactive);
    static void endTransition(ViewController* presenter, ViewControllerAnimatedTransitioning& animator, bool done,
                              const std::function<void()>& completion);

    std::shared_ptr<View> view_;
    bool loading_ = false;
    std::vector<std::shared_ptr<ViewController>> children_;
    ViewController* parent_ = nullptr;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool appearingAnimated_ = false;
    Appearance appearance_ = Appearance::disappeared;
    UserInterfaceStyle overrideStyle_ = UserInterfaceStyle::unspecified;
    std::shared_ptr<ViewControllerContextTransitioning> transitionContext_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    EdgeInsets additionalSafeAreaInsets_;
};

}  // namespace kit
