#include "kit/ui/TransitionCoordinator.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
// The root and every controller presented above it, in that order.
std::vector<std::shared_ptr<ViewController>> presentationChain(const std::shared_ptr<ViewController>& root) {
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = root; c; c = c->presentedViewController()) chain.push_back(c);
    return chain;
}
}  // namespace

bool Window::isPresentationTransitioning() const {
    for (auto& c : presentationChain(rootViewController_))
        if (c->isBeingPresented() || c->isBeingDismissed()) return true;
    return false;
}

void Window::transitionToSize(Size size, double duration, const std::function<void()>& change) {
    auto keep = shared_from_this();
    auto coordinator = std::make_shared<ViewControllerTransitionCoordinator>(duration);
    const auto chain = presentationChain(rootViewController_);
    const TraitCollection before = TraitCollection::forPhoneOfSize(bounds().size);
    const TraitCollection after = TraitCollection::forPhoneOfSize(size);
    if (before != after)
        for (auto& c : chain) c->willTransitionToTraitCollection(after, coordinator);
    for (auto& c : chain) c->viewWillTransitionToSize(size, coordinator);
    if (change) change();

    View::animate(duration, 0, AnimationOptions::curveEaseInOut, [&] {
        setFrame(Rect(frame().origin, size));
        const Rect full = bounds();
        // Views covered by a full-screen presentation (out of the window) follow too, so that
        // they come back at the size they heard of.
        for (auto& c : chain) {
            if (!c->isViewLoaded()) continue;
            if (View* parent = c->view()->superview(); parent && parent != this) continue;
            // A sheet keeps its place below the top of the safe area; everything else fills the window.
            Rect frame = full;
            auto style = c->modalPresentationStyle;
            bool sheet = style == ModalPresentationStyle::automatic || style == ModalPresentationStyle::pageSheet ||
                         style == ModalPresentationStyle::formSheet || style == ModalPresentationStyle::popover;
            if (sheet && c != rootViewController_) {
                double top = windowSafeAreaInsets().top + 10;
                frame = Rect(full.minX(), full.minY() + top, full.width(), full.height() - top);
            }
            c->view()->setFrame(frame);
        }
        setNeedsLayout();
        layoutIfNeeded();
        coordinator->runAlongsideAnimations();
        layoutIfNeeded();
    }, [coordinator](bool) { coordinator->runCompletions(); });
}

}  // namespace kit
