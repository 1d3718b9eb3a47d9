#include "kit/ui/Scene.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

TraitCollection ViewController::traitCollection() const {
    Window* window = viewWindow();
    return TraitCollection::forPhoneOfSize(window ? window->bounds().size : Screen::main().bounds().size);
}

void ViewController::willTransitionToTraitCollection(const TraitCollection& newCollection,
                                                     const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) {
    for (auto& child : std::vector<std::shared_ptr<ViewController>>(children_))
        child->willTransitionToTraitCollection(newCollection, coordinator);
}

void ViewController::viewWillTransitionToSize(Size size, const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) {
    for (auto& child : std::vector<std::shared_ptr<ViewController>>(children_))
        child->viewWillTransitionToSize(size, coordinator);
}

void ViewController::updateInterfaceOrientation(Window* window, ViewController* top) {
    if (!window) return;
    if (auto scene = window->windowScene.lock()) scene->updateInterfaceOrientation(top);
}

}  // namespace kit
