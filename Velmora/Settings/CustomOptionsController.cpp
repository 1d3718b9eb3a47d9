/*
 * Builds a two-row settings table and shows a switch per row. Its constructors only create the
 * table view, and viewDidLoad wires the controller in as table data source, table delegate and
 * location delegate. Each built cell gets a new switch whose value-changed action goes back
 * through a weak reference to didToggleSwitch. The switch tag selects either a direct write of the
 * stored key or the location-authorisation path. locationManagerDidChangeAuthorization later finds
 * the location switch through the table and brings it and its key into line.
 */
#include "Velmora/Settings/CustomOptionsController.h"

#include "Velmora/App/DismissToCamera.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/SystemSettings.h"

namespace velmora {
namespace {

using kit::NSLocalizedString;

// Registered in viewDidLoad and dequeued in cellForRowAt, so both must use this same string.
constexpr const char* reuseIdentifier = "settingCell";
constexpr const char* indicatorKey = "indicatorVisible";
// Renaming either key would leave values stored under the old name unread.
constexpr const char* locationKey = "locationOn2";

// Any status other than these two, notDetermined included, counts as not allowed.
bool isAllowed(kit::LocationAuthorizationStatus status) {
    return status == kit::LocationAuthorizationStatus::authorizedAlways ||
           status == kit::LocationAuthorizationStatus::authorizedWhenInUse;
}

}  // namespace

CustomOptionsController::CustomOptionsController(kit::TableViewStyle style)
    : tableView_(kit::TableView::make(kit::Rect(), style)) {}

// A named interface file ends the app with that name in the message. With no name this is the
// plain-style initialiser.
CustomOptionsController::CustomOptionsController(const std::optional<std::string>& nibName, const kit::Bundle*)
    : CustomOptionsController(kit::TableViewStyle::plain) {
    if (nibName) kit::fatal("Could not load NIB in bundle with name '" + *nibName + "'");
}

CustomOptionsController::CustomOptionsController(const kit::Coder&) : CustomOptionsController(kit::TableViewStyle::plain) {}

void CustomOptionsController::loadView() { setView(tableView_); }

void CustomOptionsController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // shared_from_this needs the controller to be owned by a shared_ptr, as make() provides.
    auto self = std::static_pointer_cast<CustomOptionsController>(shared_from_this());
    locationManager.delegate = std::static_pointer_cast<kit::LocationManagerDelegate>(self);
    tableView_->dataSource = std::static_pointer_cast<kit::TableViewDataSource>(self);
    tableView_->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    setupNavigation();
    // Must be registered before the table first asks for a cell.
    tableView_->registerClass<kit::TableViewCell>(reuseIdentifier);
    setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
}

void CustomOptionsController::setupNavigation() {
    title = NSLocalizedString("Custom Options");
    navigationItem().setTitle(title);
    // The tint is set only when the screen already sits in a navigation controller.
    if (auto* navigation = navigationController()) navigation->navigationBar()->setTintColor(kit::Color::whiteColor());
    // A weak capture, so the bar button does not keep the controller alive.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    auto camera = kit::BarButtonItem::withImage(kit::Image::systemNamed("camera.fill"), [weak] {
        if (auto self = std::static_pointer_cast<CustomOptionsController>(weak.lock())) self->dismissView();
    });
    navigationItem().setRightBarButtonItem(camera);
}

void CustomOptionsController::dismissView() { dismissToCamera(*this); }

std::optional<std::string> CustomOptionsController::titleForHeaderInSection(kit::TableView&, int section) {
    // Section 0 gets the indicator texts; every other section, here only 1, gets the location
    // texts.
    return NSLocalizedString(section == 0 ? "Smart Indicator" : "GPS Location");
}

std::optional<std::string> CustomOptionsController::titleForFooterInSection(kit::TableView&, int section) {
    return NSLocalizedString(section == 0 ? "While capturing, a small reticle will indicate camera movement. Try to "
                                            "keep the green cross centered for the sharpest results."
                                          : "If enabled, your location will be saved in the photo's metadata.");
}

std::shared_ptr<kit::TableViewCell> CustomOptionsController::cellForRowAt(kit::TableView& table, kit::IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(reuseIdentifier, indexPath);
    cell->selectionStyle = kit::TableViewCellSelectionStyle::none;
    // A new switch for every cell built; it shows the stored value.
    auto toggle = kit::Switch::make();
    // Both are held weakly, so the switch's action keeps neither the controller nor the switch
    // alive. A press after either is gone does nothing.
    std::weak_ptr<kit::ViewController> weakSelf = weak_from_this();
    std::weak_ptr<kit::Switch> weakSwitch = toggle;
    toggle->addTarget([weakSelf, weakSwitch] {
        auto self = std::static_pointer_cast<CustomOptionsController>(weakSelf.lock());
        auto sender = weakSwitch.lock();
        if (self && sender) self->didToggleSwitch(*sender);
    }, kit::ControlEvent::valueChanged);
    const bool indicator = indexPath.section == 0;
    cell->textLabel()->setText(NSLocalizedString(indicator ? "Activate Indicator" : "Activate Location"));
    // The tag is what didToggleSwitch branches on. The cell's position is not consulted again.
    toggle->setTag(indicator ? 0 : 1);
    toggle->setOn(kit::UserDefaults::standard().boolForKey(indicator ? indicatorKey : locationKey));
    cell->setAccessoryView(toggle);
    return cell;
}

void CustomOptionsController::didToggleSwitch(kit::Switch& sender) {
    // The indicator needs no permission, so its key follows the switch at once.
    if (sender.tag() == 0) kit::UserDefaults::standard().setBool(indicatorKey, sender.isOn());
    else handleLocationSwitch(sender);
}

void CustomOptionsController::handleLocationSwitch(kit::Switch& sender) {
    auto status = locationManager.authorizationStatus();
    switch (status) {
        case kit::LocationAuthorizationStatus::restricted:
        case kit::LocationAuthorizationStatus::denied:
            // Turned back off before the alert, and the location key is not written here.
            sender.setOn(false, true);
            showLocationDeniedAlert();
            break;
        case kit::LocationAuthorizationStatus::authorizedAlways:
        case kit::LocationAuthorizationStatus::authorizedWhenInUse:
            // Stores the switch's current value, so turning it off also works while authorised.
            kit::UserDefaults::standard().setBool(locationKey, sender.isOn());
            break;
        case kit::LocationAuthorizationStatus::notDetermined:
            // The switch stays as the user set it; the change callback settles it and the key.
            locationManager.requestWhenInUseAuthorization();
            break;
    }
}

void CustomOptionsController::showLocationDeniedAlert() {
    const std::string settingsURL = kit::openSettingsURLString;
    // With no settings URL string there is nothing to offer, so no alert is shown.
    if (settingsURL.empty()) return;
    auto alert = kit::AlertController::make("Location Access Denied",
                                            "To save location data, please grant permission in your device Settings.",
                                            kit::AlertControllerStyle::alert);
    alert->addAction(kit::AlertAction::make("Cancel", kit::AlertActionStyle::defaultStyle));
    alert->addAction(kit::AlertAction::make("Settings", kit::AlertActionStyle::cancel,
                                            [settingsURL](kit::AlertAction&) { kit::openURL(settingsURL, {}); }));
    present(alert, true);
}

void CustomOptionsController::locationManagerDidChangeAuthorization(kit::LocationManager& manager) {
    // Section 1, row 0 is the location switch. When the table holds no cell for it, the switch and
    // key stay unchanged.
    auto cell = tableView_->cellForRowAt({1, 0});
    auto toggle = cell ? std::dynamic_pointer_cast<kit::Switch>(cell->accessoryView()) : nullptr;
    if (!toggle) return;
    if (isAllowed(manager.authorizationStatus())) {
        kit::UserDefaults::standard().setBool(locationKey, toggle->isOn());
    } else {
        // A revoked or refused permission forces both the switch and the stored key to off.
        toggle->setOn(false, true);
        kit::UserDefaults::standard().setBool(locationKey, false);
    }
}

}  // namespace velmora
