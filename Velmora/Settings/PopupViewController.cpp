/*
 * Builds the campaign pop-up's views and handles its two taps. The constructor prepares the
 * picture, closeButton makes the button on first use, and viewDidLoad places both, wires the
 * picture's tap to tap() and logs the appearance. tap() reads the campaign address from remote
 * configuration through the app's service wrapper and logs the tap. It hands the address to the
 * system only when the address parses and can be opened.
 */
#include "Velmora/Settings/PopupViewController.h"

#include "Velmora/App/FirebaseManager.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/URL.h"
#include "kit/services/Analytics.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/URLOpening.h"

namespace velmora {
namespace {

// Analytics events of the campaign go through the app's service wrapper, made on first use.
void logCampaignEvent(const std::string& name) {
    // Called only for its side effect, so the wrapper exists before the event is logged.
    FirebaseManager::shared();
    // The event's name is also sent as its "item_id" parameter.
    kit::Analytics::logEvent(name, {{"item_id", name}});
}

}  // namespace

PopupViewController::PopupViewController() : imageView(kit::ImageView::make()) {
    imageView->setImage(kit::Image::named("3x_popup"));
    imageView->setContentMode(kit::ContentMode::scaleAspectFill);
    imageView->setClipsToBounds(true);
    // Turned on so the tap recognizer added in viewDidLoad receives touches on the picture.
    imageView->setUserInteractionEnabled(true);
    imageView->setTranslatesAutoresizingMaskIntoConstraints(false);
}

const std::shared_ptr<kit::Button>& PopupViewController::closeButton() {
    // Made on the first call and kept; later calls return the same button.
    if (!closeButton_) {
        auto button = kit::Button::make(kit::ButtonType::system);
        button->setImage(kit::Image::systemNamed("xmark.circle.fill", {28, kit::FontWeight::medium}));
        button->setTintColor(kit::Color::whiteColor());
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        // Holds the controller weakly, because the button lives in the controller's view and would
        // otherwise keep the controller alive.
        button->addTarget([weak] {
            if (auto self = std::static_pointer_cast<PopupViewController>(weak.lock())) self->closeTapped();
        }, kit::ControlEvent::touchUpInside);
        button->layer()->setShadowColor(kit::Color::black());
        button->layer()->setShadowOffset(kit::Size{0, 1});
        button->layer()->setShadowOpacity(0.3);
        button->layer()->setShadowRadius(2);
        closeButton_ = button;
    }
    return closeButton_;
}

void PopupViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    auto& root = view();
    root->setBackgroundColor(kit::Color::black());
    root->addSubview(imageView);
    auto& close = closeButton();
    root->addSubview(close);
    auto safe = root->safeAreaLayoutGuide();
    // The picture fills the root view edge to edge. The close button is a 44 by 44 square, 16
    // below the safe area's top and 16 in from its trailing edge.
    kit::LayoutConstraint::activate({
        imageView->topAnchor().constraintEqualTo(root->topAnchor()),
        imageView->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        imageView->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        imageView->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        close->topAnchor().constraintEqualTo(safe->topAnchor(), 16),
        close->trailingAnchor().constraintEqualTo(safe->trailingAnchor(), -16),
        close->widthAnchor().constraintEqualToConstant(44),
        close->heightAnchor().constraintEqualToConstant(44),
    });
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    imageView->addGestureRecognizer(kit::TapGestureRecognizer::make([weak](kit::GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<PopupViewController>(weak.lock())) self->tap();
    }));
    // Logged on a later turn of the main queue, after viewDidLoad has returned.
    kit::DispatchQueue::main().async([] { logCampaignEvent("campaign_3x_appear_velmora"); });
}

void PopupViewController::tap() {
    auto& firebase = FirebaseManager::shared();
    auto value = firebase.remoteConfig.configValue(firebase.three_x_campaign_url_name);
    // A key the configuration does not hold has no value; a value that is set, even empty, is used.
    const std::string text = value.source == kit::RemoteConfigSource::staticValue ? builtInCampaignURL : value.stringValue;
    // The tap is logged before the address is checked, so taps that open nothing are counted too.
    logCampaignEvent("campaign_3x_tap_velmora");
    // An address that does not parse is dropped without a message; one that parses but cannot be
    // opened is printed.
    if (!kit::URL::make(text)) return;
    if (kit::canOpenURL(text)) kit::openURL(text, {});
    else kit::print("Error: Cannot open the URL: " + text);
}

// Dismisses with animation; this is the pop-up's only way to close itself.
void PopupViewController::closeTapped() { dismiss(true); }

}  // namespace velmora
