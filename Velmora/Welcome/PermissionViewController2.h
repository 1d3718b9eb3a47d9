#pragma once
#include <memory>

#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

namespace velmora {

// The permission screen: obtains photo-library and camera access before the camera can be used.
// A logo, a bordered panel with a title, a short text and the rows "Photos" and "Camera", and a
// Continue button that is enabled only while both accesses are authorised and presents the camera
// screen full screen over this one.
//
// Nothing is stored: the two statuses are read from the system whenever a row is built or
// Continue is updated, which happens when the view has loaded and after each access request. A
// request's completion holds the screen weakly, so a screen that has gone by then is left alone.
// Always dark, without the status bar.
class PermissionViewController2 : public kit::ViewController,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate {
public:
    static std::shared_ptr<PermissionViewController2> make() { return std::make_shared<PermissionViewController2>(); }
    PermissionViewController2();

    // Full-screen background image "access".
    const std::shared_ptr<kit::ImageView> imageView;
    // The logo, image "logo".
    const std::shared_ptr<kit::ImageView> logoImage;
    // The bordered panel holding the title, the text and the rows.
    const std::shared_ptr<kit::View> descriptionView;
    const std::shared_ptr<kit::Button> continueButton;
    const std::shared_ptr<kit::Label> titleLabel;
    const std::shared_ptr<kit::Label> descriptionLabel;

    // The two permission rows; built on first use.
    virtual const std::shared_ptr<kit::TableView>& tableView();
    // Styles and places Continue and connects its actions.
    virtual void setupContinueButton();
    // On the main queue, later: reloads the rows and enables Continue exactly when both accesses
    // are authorised (green), else disables it (gray).
    virtual void refreshPermissionState();
    // On the main queue, later: the alert that leads to the app's page of the system settings.
    virtual void showSettingsAlert();

    // Button actions.
    void didTapContinueButton();
    void didTapButtonDown();
    void didTapButtonUp();

    void loadView() override;
    void viewDidLoad() override;
    bool prefersStatusBarHidden() const override { return true; }

    int numberOfRowsInSection(kit::TableView& tableView, int section) override { return 2; }
    std::shared_ptr<kit::TableViewCell> cellForRowAt(kit::TableView& tableView, kit::IndexPath indexPath) override;
    double heightForRowAt(kit::TableView& tableView, kit::IndexPath indexPath) override { return 50; }
    void didSelectRowAt(kit::TableView& tableView, kit::IndexPath indexPath) override;

    // The statuses as this screen compares them: photo-library access without an access level
    // (a limited grant reads as authorised) and camera access for video; 0 not determined,
    // 1 restricted, 2 denied, 3 authorised.
    static int photoStatus();
    static int cameraStatus();

private:
    std::shared_ptr<kit::TableView> tableView_;
};

}  // namespace velmora
