#include "kit/ui/ViewController.h"

#include <algorithm>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {
bool coversPresenter(ModalPresentationStyle style) { return style == ModalPresentationStyle::fullScreen; }
bool isSheet(ModalPresentationStyle style) {
    return style == ModalPresentationStyle::automatic || style == ModalPresentationStyle::pageSheet ||
           style == ModalPresentationStyle::formSheet || style == ModalPresentationStyle::popover;
}
}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_ && view_->viewController_ == this) view_->setViewController(nullptr);
    for (auto& c : children_) c->parent_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) setView(View::make(Screen::main().bounds()));
        loading_ = false;
        if (overrideStyle_ != UserInterfaceStyle::unspecified) view_->propagateTraitChange();
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController_ == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) {
        view_->setViewController(this);
        view_->additionalSafeAreaInsets_ = additionalSafeAreaInsets_;
    }
}

void ViewController::loadView() { setView(View::make(Screen::main().bounds())); }

void ViewController::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    overrideStyle_ = style;
    if (view_) view_->propagateTraitChange();
}

Window* ViewController::viewWindow() const { return view_ ? view_->window() : nullptr; }

NavigationItem& ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
        navigationItem_->setTitle(title);
    }
    return *navigationItem_;
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    toolbarItems_ = std::move(items);
    if (auto nav = navigationController())
        if (nav->topViewController().get() == this) nav->refreshToolbar();
}

EdgeInsets ViewController::additionalSafeAreaInsets() const { return additionalSafeAreaInsets_; }

void ViewController::setAdditionalSafeAreaInsets(EdgeInsets insets) {
    additionalSafeAreaInsets_ = insets;
    if (view_) {
        view_->additionalSafeAreaInsets_ = insets;
        view_->setNeedsLayout();
    }
}

// --- Children ---

void ViewController::addChild(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    child->removeFromParent();
    child->willMove(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParent() {
    ViewController* p = parent_;
    if (!p) return;
    auto keep = shared_from_this();
    auto& list = p->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c.get() == this; }), list.end());
    parent_ = nullptr;
    didMove(nullptr);
}

// --- Appearance ---

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) return;
        appearance_ = Appearance::appearing;
        appearingAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing) return;
        appearance_ = Appearance::disappearing;
        appearingAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_))
        if (c->isViewLoaded() && view_ && c->view_->isDescendantOf(view_.get())) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(appearingAnimated_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(appearingAnimated_);
    } else {
        return;
    }
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_)) c->endAppearanceTransition();
}

// --- Presentation ---

ViewController* ViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p.get();
    return parent_ ? parent_->presentingViewController() : nullptr;
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion) {
    if (!controller) return;
    // Presentation happens from the outermost container (the presentation context).
    if (parent_) {
        ViewController* root = this;
        while (root->parent_) root = root->parent_;
        return root->present(std::move(controller), animated, std::move(completion));
    }
    if (presented_ || controller->presenting_.lock()) return;
    Window* window = viewWindow();
    if (!window) return;
    auto self = shared_from_this();
    presented_ = controller;
    controller->presenting_ = self;
    controller->beingPresented_ = true;
    if (controller->overrideStyle_ == UserInterfaceStyle::unspecified && overrideStyle_ != UserInterfaceStyle::unspecified)
        controller->overrideStyle_ = overrideStyle_;

    // The animator is asked for before the presented view loads, as the platform does: a
    // controller that takes the delegate role in its viewDidLoad supplies later moves, not this one.
    std::shared_ptr<ViewControllerTransitioningDelegate> transitions;
    std::shared_ptr<ViewControllerAnimatedTransitioning> animator;
    if (animated) transitions = controller->transitioningDelegate.lock();
    if (transitions) animator = transitions->animationControllerForPresented(*controller, *this, *this);

    auto& v = controller->view();
    Rect bounds = window->bounds();
    Rect frame = bounds;
    if (isSheet(controller->modalPresentationStyle)) {
        double top = window->windowSafeAreaInsets().top + 10;
        frame = Rect(bounds.minX(), bounds.minY() + top, bounds.width(), bounds.height() - top);
        v->layer()->setCornerRadius(10);
        v->setClipsToBounds(true);
    }
    v->setFrame(frame);
    if (animator && presentWithAnimator(controller, *window, transitions, animator, completion)) return;
    window->addSubview(v);
    beginModalAppearance(*controller, true, animated);
    window->layoutAndDisplayIfNeeded();
    if (animated) {
        v->setTransform(AffineTransform::translation(0, bounds.height() - frame.minY()));
        std::weak_ptr<ViewController> weak = self;
        View::animate(transitionDuration, 0, AnimationOptions::curveEaseOut, [&] { v->setTransform({}); },
                      [weak, animated, completion](bool) {
                          if (auto s = weak.lock()) s->finishPresentation(animated, completion);
                      });
    } else {
        finishPresentation(animated, std::move(completion));
    }
}

void ViewController::finishPresentation(bool animated, std::function<void()> completion) {
    auto controller = presented_;
    if (!controller) return;
    controller->beingPresented_ = false;
    controller->endAppearanceTransition();
    if (coversPresenter(controller->modalPresentationStyle)) {
        if (view_) view_->removeFromSuperview();
        endAppearanceTransition();
    }
    updateInterfaceOrientation(controller->viewWindow());
    if (completion) completion();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    std::shared_ptr<ViewController> presenter;
    if (presented_) presenter = shared_from_this();
    else if (auto p = presenting_.lock()) presenter = p;
    else if (parent_) return parent_->dismiss(animated, std::move(completion));
    if (!presenter) {
        if (completion) completion();
        return;
    }
    auto presented = presenter->presented_;
    if (presented->beingDismissed_) return;
    // Controllers presented above go first, without animation.
    if (presented->presented_) presented->dismiss(false);
    Window* window = presented->viewWindow();
    // The interface turns to what the controller coming back supports before it shows.
    updateInterfaceOrientation(window, presenter.get());
    if (animated && window && presenter->dismissWithAnimator(presented, *window, completion)) return;
    presented->beingDismissed_ = true;
    bool covers = coversPresenter(presented->modalPresentationStyle);
    presented->beginAppearanceTransition(false, animated);
    if (covers && window) {
        auto& pv = presenter->view();
        pv->setFrame(window->bounds());
        window->insertSubviewBelow(pv, presented->view_.get());
        presenter->beginAppearanceTransition(true, animated);
    }
    if (animated && window) {
        auto v = presented->view_;
        double distance = window->bounds().height() - v->frame().minY();
        std::weak_ptr<ViewController> weak = presenter;
        View::animate(transitionDuration, 0, AnimationOptions::curveEaseIn,
                      [&] { v->setTransform(AffineTransform::translation(0, distance)); },
                      [weak, presented, animated, completion](bool) {
                          if (auto s = weak.lock()) s->finishDismissal(presented, animated, completion);
                      });
    } else {
        presenter->finishDismissal(presented, animated, std::move(completion));
    }
}

void ViewController::finishDismissal(std::shared_ptr<ViewController> presented, bool animated,
                                     std::function<void()> completion) {
    auto keep = shared_from_this();
    if (presented->view_) {
        presented->view_->removeFromSuperview();
        presented->view_->setTransform({});
    }
    if (presented_ == presented) presented_ = nullptr;
    presented->presenting_.reset();
    presented->beingDismissed_ = false;
    endModalAppearance(*presented);
    updateInterfaceOrientation(viewWindow());
    if (completion) completion();
}

// --- Modal appearance ---

// The presented controller appears (or leaves) and, when it covers the whole screen, its
// presenter does the opposite.
void ViewController::beginModalAppearance(ViewController& presented, bool appearing, bool animated) {
    presented.beginAppearanceTransition(appearing, animated);
    if (coversPresenter(presented.modalPresentationStyle)) beginAppearanceTransition(!appearing, animated);
}

void ViewController::endModalAppearance(ViewController& presented) {
    presented.endAppearanceTransition();
    if (coversPresenter(presented.modalPresentationStyle)) endAppearanceTransition();
}

// A custom move called off part-way: both controllers go back through a whole appearance
// change to where they were, the presented one visible again (`presentedVisible`) or not, the
// presenter, when it was covered, the other way.
void ViewController::cancelModalAppearance(ViewController& presented, bool presentedVisible, bool covers) {
    presented.beginAppearanceTransition(presentedVisible, true);
    presented.endAppearanceTransition();
    if (!covers) return;
    beginAppearanceTransition(!presentedVisible, true);
    endAppearanceTransition();
}

// --- Custom transitions ---

// Hands the context made for the move to the animator, or to the interaction that drives it.
bool ViewController::startTransition(const std::shared_ptr<ViewControllerAnimatedTransitioning>& animator,
                                     const std::shared_ptr<ViewControllerInteractiveTransitioning>& interactive) {
    auto context = transitionContext_;
    context->setAnimator(animator);
    if (interactive) interactive->startInteractiveTransition(*context);
    else animator->animateTransition(*context);
    return true;
}

// The end of a custom move, finished or called off: the animator hears of it, the context goes,
// and a finished move calls the caller's completion.
void ViewController::endTransition(ViewController* presenter, ViewControllerAnimatedTransitioning& animator, bool done,
                                   const std::function<void()>& completion) {
    animator.animationEnded(done);
    if (presenter) presenter->transitionContext_.reset();
    if (done && completion) completion();
}

bool ViewController::presentWithAnimator(const std::shared_ptr<ViewController>& controller, Window& window,
                                         const std::shared_ptr<ViewControllerTransitioningDelegate>& delegate,
                                         const std::shared_ptr<ViewControllerAnimatedTransitioning>& animator,
                                         std::function<void()> completion) {
    auto interactive = delegate->interactionControllerForPresentation(*animator);
    auto self = shared_from_this();
    auto container = View::make(window.bounds());
    window.addSubview(container);
    bool covers = coversPresenter(controller->modalPresentationStyle);
    beginModalAppearance(*controller, true, true);
    std::weak_ptr<ViewController> weak = self;
    std::weak_ptr<View> weakContainer = container;
    transitionContext_ = std::make_shared<ViewControllerContextTransitioning>(
        container, self, controller, view_, controller->view(), true, interactive != nullptr,
        [weak, weakContainer, controller, animator, covers, completion](bool done) {
            auto s = weak.lock();
            auto box = weakContainer.lock();
            auto& v = controller->view_;
            if (s && done && s->presented_ != controller) {
                // Dismissed while it was still moving in: its view has left already and stays out.
                controller->beingPresented_ = false;
                if (box) box->removeFromSuperview();
            } else if (s && done) {
                // The presented view stays where the animator left it, in the window itself.
                if (box && box->superview()) box->superview()->insertSubviewAbove(v, box.get());
                if (box) box->removeFromSuperview();
                s->finishPresentation(true, {});
            } else if (s) {
                if (v) v->removeFromSuperview();
                if (box) box->removeFromSuperview();
                s->presented_ = nullptr;
                controller->presenting_.reset();
                controller->beingPresented_ = false;
                s->cancelModalAppearance(*controller, false, covers);
                updateInterfaceOrientation(s->viewWindow());
            }
            endTransition(s.get(), *animator, done, completion);
        });
    return startTransition(animator, interactive);
}

bool ViewController::dismissWithAnimator(const std::shared_ptr<ViewController>& presented, Window& window,
                                         std::function<void()> completion) {
    auto delegate = presented->transitioningDelegate.lock();
    if (!delegate) return false;
    auto animator = delegate->animationControllerForDismissed(*presented);
    if (!animator) return false;
    auto interactive = delegate->interactionControllerForDismissal(*animator);
    auto self = shared_from_this();
    presented->beingDismissed_ = true;
    bool covers = coversPresenter(presented->modalPresentationStyle);
    auto container = View::make(window.bounds());
    window.addSubview(container);
    auto& toView = view();
    if (covers) toView->setFrame(window.bounds());
    beginModalAppearance(*presented, false, true);
    std::weak_ptr<ViewController> weak = self;
    std::weak_ptr<View> weakContainer = container;
    Window* windowPtr = &window;
    std::weak_ptr<View> weakWindow = window.weak_from_this();
    transitionContext_ = std::make_shared<ViewControllerContextTransitioning>(
        container, presented, self, presented->view_, covers ? toView : nullptr, true, interactive != nullptr,
        [weak, weakContainer, weakWindow, windowPtr, presented, animator, covers, completion](bool done) {
            auto s = weak.lock();
            auto box = weakContainer.lock();
            bool windowAlive = !weakWindow.expired();
            if (s && done) {
                // The presenter's view returns to the window under everything presented above it.
                if (covers && windowAlive) {
                    auto& pv = s->view_;
                    View* anchor = presented->view_ && presented->view_->superview() == windowPtr ? presented->view_.get() : box.get();
                    if (pv->superview() != windowPtr) windowPtr->insertSubviewBelow(pv, anchor);
                }
                if (box) box->removeFromSuperview();
                s->finishDismissal(presented, true, {});
            } else if (s) {
                if (covers && s->view_ && s->view_->superview() != windowPtr) s->view_->removeFromSuperview();
                if (covers && s->view_ && s->view_->superview() == box.get()) s->view_->removeFromSuperview();
                if (box) box->removeFromSuperview();
                presented->beingDismissed_ = false;
                s->cancelModalAppearance(*presented, true, covers);
                updateInterfaceOrientation(presented->viewWindow());
            }
            endTransition(s.get(), *animator, done, completion);
        });
    return startTransition(animator, interactive);
}

}  // namespace kit
