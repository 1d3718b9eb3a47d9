#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/location/LocationManager.h"
#include "kit/ui/Coder.h"
#include "kit/ui/Switch.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

namespace kit {
class Bundle;
}

namespace velmora {

// The capture-options screen, pushed onto the settings stack: two switches, each in a section of
// its own with a header and an explanatory footer. "Activate Indicator" writes "indicatorVisible"
// (the camera screen shows the motion pointer while capturing); "Activate Location" writes
// "locationOn2" (saved photographs carry the GPS position). This screen is the only writer of
// both keys; the camera screen reads them when it captures.
//
// Turning location on goes through the location authorisation: when it has not been asked yet
// the system asks and the change callback settles the switch and the key; when it is denied or
// restricted the switch turns back off and an alert offers the system settings. Whenever the
// authorisation changes while the screen is shown (also after a visit to the system settings)
// the location switch and its key follow it.
//
// The screen keeps no state besides its location manager: a switch shows the stored value when
// its cell is built and every change is written at once. Main thread only.
class CustomOptionsController : public kit::ViewController,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate,
                                public kit::LocationManagerDelegate {
public:
    static std::shared_ptr<CustomOptionsController> make(kit::TableViewStyle style = kit::TableViewStyle::plain) {
        return std::make_shared<CustomOptionsController>(style);
    }
    // Every initialiser creates the location manager with the screen.
    explicit CustomOptionsController(kit::TableViewStyle style = kit::TableViewStyle::plain);
    // From an interface file: the app has none, so a named one stops the app; no name gives the
    // plain table style.
    CustomOptionsController(const std::optional<std::string>& nibName, const kit::Bundle* bundle);
    // From an archive: the plain table style.
    explicit CustomOptionsController(const kit::Coder& coder);

    // Used only for the authorisation status, the request and its change callback.
    kit::LocationManager locationManager;

    // The screen's view.
    const std::shared_ptr<kit::TableView>& tableView() const { return tableView_; }

    // Title, white bar tint, and the camera button that closes the whole settings stack.
    virtual void setupNavigation();
    // The camera button: back to the camera screen in portrait.
    virtual void dismissView();
    // Value-changed action of both switches (tag 0 the indicator, any other the location).
    virtual void didToggleSwitch(kit::Switch& sender);
    virtual void handleLocationSwitch(kit::Switch& sender);
    // "Location Access Denied", with a way to the system settings.
    virtual void showLocationDeniedAlert();

    void loadView() override;
    void viewDidLoad() override;

    int numberOfSections(kit::TableView& tableView) override { return 2; }
    int numberOfRowsInSection(kit::TableView& tableView, int section) override { return 1; }
    std::shared_ptr<kit::TableViewCell> cellForRowAt(kit::TableView& tableView, kit::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(kit::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(kit::TableView& tableView, int section) override;

    void locationManagerDidChangeAuthorization(kit::LocationManager& manager) override;

private:
    std::shared_ptr<kit::TableView> tableView_;
};

}  // namespace velmora
