/*
 * Builds the onboarding pager: four intro pages from a fixed table plus the sign-up controller,
 * kept in one cached vector that serves both as the page order and as the data source's lookup.
 * Continue and the data-source callbacks all go through indexOf, which finds a page by pointer
 * identity, so only controllers held in that vector have neighbours. Moving past the last page, or
 * a finished sign-in, runs showCameraOrPermissions, which checks both access statuses and pushes
 * the next screen. pages() and viewDidLoad call shared_from_this, so the controller must be owned
 * by a shared_ptr, as make() provides.
 */
#include "Velmora/Welcome/OBMainViewController.h"

#include "Velmora/Welcome/CameraScreen.h"
#include "Velmora/Welcome/ContinueButton.h"
#include "Velmora/Welcome/PermissionViewController2.h"
#include "Velmora/Welcome/QLIntroOBViewController.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/NavigationController.h"

namespace velmora {
namespace {

using kit::NSLocalizedString;

struct IntroPage {
    const char* background;
    const char* title;
    const char* text;
    const char* icon;  // nullptr: the icon is hidden
};

// Page content in display order; its length sets the number of intro pages, and the sign-up page
// always follows the last entry.
const IntroPage introPages[] = {
    {"Velmora_Onboarding_1", "Hello, Velmora!",
     "Velmora is a revolutionary app that allows you to shoot long exposure photos completely handheld!", nullptr},
    {"Velmora_Onboarding_2", "Forget your Tripod",
     "You can now shoot from 1 to 30 seconds, without the need for a tripod or ND filters!", "tripod_1"},
    {"Velmora_Onboarding_3", "AI-Powered",
     "Velmora uses the Neural Engine of your iPhone to neutralize camera shake, for sharp results in any condition!",
     "neural_network"},
    {"Velmora_Onboarding_4", "Keep Steady!",
     "Our Smart Indicator will help you stay on track. Keep the green cross in the center for best results!", "reticle"},
};

}  // namespace

// Continue and the sign-up page exist from construction, so pages() and setupContinueButton can
// use them before any view loads.
OBMainViewController::OBMainViewController()
    : continueButton(kit::Button::make()), loginVC(LoginViewController2::make()) {}

std::shared_ptr<OBMainViewController> OBMainViewController::make(const kit::Coder&) {
    kit::fatal("init(coder:) has not been implemented");
}

// Built only once: the first call fills pages_ from introPages and appends loginVC, and later
// calls return the same vector, so indexOf always compares against the same pointers. An intro
// page's subviews exist from its constructor, so images and text can be set here before its view
// loads.
const std::vector<std::shared_ptr<kit::ViewController>>& OBMainViewController::pages() {
    if (pages_.empty()) {
        for (const auto& p : introPages) {
            auto page = QLIntroOBViewController::make();
            page->imageBackground->setImage(kit::Image::named(p.background));
            // An entry with a null icon gets no image and a hidden icon view; the first entry is
            // the only one without an icon.
            page->iconView->setImage(p.icon ? kit::Image::named(p.icon) : nullptr);
            page->OBTitle->setText(NSLocalizedString(p.title));
            page->OBSubtitle->setText(NSLocalizedString(p.text));
            page->iconView->setHidden(p.icon == nullptr);
            pages_.push_back(page);
        }
        // Makes this controller the sign-up page's delegate, so loginDidComplete leaves the
        // onboarding just as Continue on the last page does.
        loginVC->loginDelegate = std::static_pointer_cast<OBMainViewController>(shared_from_this());
        pages_.push_back(loginVC);
    }
    return pages_;
}

void OBMainViewController::viewDidLoad() {
    kit::PageViewController::viewDidLoad();
    auto self = std::static_pointer_cast<OBMainViewController>(shared_from_this());
    // Data source and delegate are set before the first page is shown, so the pager can ask for
    // neighbours, the indicator's count and its index from the start.
    dataSource = std::static_pointer_cast<kit::PageViewControllerDataSource>(self);
    delegate = std::static_pointer_cast<kit::PageViewControllerDelegate>(self);
    setupContinueButton();
    if (!pages().empty()) setViewControllers({pages().front()}, kit::PageNavigationDirection::forward, true);
}

void OBMainViewController::setupContinueButton() {
    continueButton->setBackgroundColor(kit::Color::rgba(55 / 255.0, 167 / 255.0, 128 / 255.0, 0.8));
    continueButton->setTitleColor(kit::Color::white(2.0 / 3.0), kit::ControlState::disabled);
    continueButton->setTitleColor(kit::Color::white(2.0 / 3.0), kit::ControlState::highlighted);
    placeContinueButton(*continueButton, *view());
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The target holds the controller weakly: the controller owns the button, and a strong capture
    // would keep both alive for good.
    continueButton->addTarget([weak] {
        if (auto self = std::static_pointer_cast<OBMainViewController>(weak.lock())) self->didTapMainButton();
    }, kit::ControlEvent::touchUpInside);
}

void OBMainViewController::didTapMainButton() { showNextPage(); }

int OBMainViewController::indexOf(const kit::ViewController& controller) {
    const auto& all = pages();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].get() == &controller) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<kit::ViewController> OBMainViewController::viewControllerBefore(kit::PageViewController&, kit::ViewController& controller) {
    int i = indexOf(controller);
    // Example: on the first page i is 0, so nothing comes before it; a controller not in pages()
    // gives -1 and also nothing.
    return i > 0 ? pages()[i - 1] : nullptr;
}

std::shared_ptr<kit::ViewController> OBMainViewController::viewControllerAfter(kit::PageViewController&, kit::ViewController& controller) {
    int i = indexOf(controller);
    // Example: with five pages the sign-up page has i = 4, and 4 + 1 < 5 fails, so nullptr comes
    // back and showNextPage leaves the onboarding instead.
    return i >= 0 && i + 1 < static_cast<int>(pages().size()) ? pages()[i + 1] : nullptr;
}

int OBMainViewController::presentationCount(kit::PageViewController&) { return static_cast<int>(pages().size()); }

int OBMainViewController::presentationIndex(kit::PageViewController&) {
    if (viewControllers().empty()) return 0;
    // A shown controller that is not in pages() gives -1, which is clamped to the first dot.
    return std::max(0, indexOf(*viewControllers().front()));
}

void OBMainViewController::showNextPage() {
    // Does nothing until a page is shown.
    if (viewControllers().empty()) return;
    auto current = viewControllers().front();
    if (auto next = viewControllerAfter(*this, *current)) setViewControllers({next}, kit::PageNavigationDirection::forward, true);
    else showCameraOrPermissions();
}

void OBMainViewController::showCameraOrPermissions() {
    std::shared_ptr<kit::ViewController> next;
    // Both must read 3 (authorised); any other pair, including not determined, leads to a fresh
    // permission screen.
    if (PermissionViewController2::photoStatus() == 3 && PermissionViewController2::cameraStatus() == 3)
        next = makeCameraScreen();
    else
        next = PermissionViewController2::make();
    // Without a navigation controller nothing is pushed, and the user stays on the current page.
    if (auto* navigation = navigationController()) navigation->pushViewController(next, true);
}

void OBMainViewController::loginDidComplete() {
    kit::print("Triggering delegate!");
    showCameraOrPermissions();
}

}  // namespace velmora
