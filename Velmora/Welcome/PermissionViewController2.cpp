/*
 * Drives the permission screen: loadView builds the panel and its table, viewDidLoad styles it and
 * asks refreshPermissionState for the first Continue state, and row taps either request access or
 * raise the settings alert. The screen keeps no copy of the statuses; every cell and every refresh
 * reads photoStatus and cameraStatus afresh and compares them with 3 for authorised. View work
 * after a request or from a refresh is queued on the main queue, so refreshPermissionState and
 * showSettingsAlert take effect on a later turn, not during the call. tableView and the refresh
 * use shared_from_this, so the screen must be owned by a shared_ptr, as make() gives.
 */
#include "Velmora/Welcome/PermissionViewController2.h"

#include "Velmora/App/Colors.h"
#include "Velmora/Welcome/ContinueButton.h"
#include "Velmora/Welcome/PermissionCell2.h"
#include "Velmora/Welcome/CameraScreen.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/SystemSettings.h"

namespace velmora {
namespace {

using kit::NSLocalizedString;

// Both rows are registered and dequeued under this one identifier.
constexpr const char* reuseIdentifier = "aboutcell";

// The platform's plain gray and light-text colours.
kit::Color gray() { return kit::Color::white(0.5); }
kit::Color lightText() { return kit::Color::white(1, 0.6); }

// Tints a system symbol in the given colour and keeps it drawn that way; nullptr when the symbol
// is missing, which leaves the row's image empty.
std::shared_ptr<kit::Image> whiteSymbol(const std::string& name, kit::Color color) {
    auto symbol = kit::Image::systemNamed(name);
    return symbol ? symbol->withTintColor(color, kit::ImageRenderingMode::alwaysOriginal) : nullptr;
}

}  // namespace

PermissionViewController2::PermissionViewController2()
    : imageView(kit::ImageView::make()),
      logoImage(kit::ImageView::make()),
      descriptionView(kit::View::make()),
      continueButton(kit::Button::make()),
      titleLabel(kit::Label::make()),
      descriptionLabel(kit::Label::make()) {}

int PermissionViewController2::photoStatus() {
    return static_cast<int>(kit::PhotoLibrary::authorizationStatus());
}

int PermissionViewController2::cameraStatus() {
    return static_cast<int>(kit::CaptureDevice::authorizationStatus(kit::MediaType::video));
}

// Made lazily on the first call, with this screen as data source and delegate and PermissionCell2
// registered, so each dequeue under reuseIdentifier yields that class; the empty frame is replaced
// by the constraints in loadView.
const std::shared_ptr<kit::TableView>& PermissionViewController2::tableView() {
    if (!tableView_) {
        auto table = kit::TableView::make(kit::Rect());
        auto self = std::static_pointer_cast<PermissionViewController2>(shared_from_this());
        table->dataSource = std::static_pointer_cast<kit::TableViewDataSource>(self);
        table->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
        table->showsVerticalScrollIndicator = true;
        table->setBackgroundColor(kit::Color::clear());
        table->registerClass<PermissionCell2>(reuseIdentifier);
        tableView_ = table;
    }
    return tableView_;
}

void PermissionViewController2::loadView() {
    kit::ViewController::loadView();
    auto& root = view();
    auto& table = tableView();
    // Every view placed by constraints opts out of autoresizing first, otherwise the constraints
    // derived from its autoresizing mask would conflict with those below.
    for (kit::View* v : {static_cast<kit::View*>(imageView.get()), static_cast<kit::View*>(logoImage.get()),
                         descriptionView.get(), static_cast<kit::View*>(titleLabel.get()),
                         static_cast<kit::View*>(descriptionLabel.get()), static_cast<kit::View*>(table.get())})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);

    // Subviews are added before activation, since a constraint between two views needs them in one
    // hierarchy; the labels and the table go into the panel, not the root.
    root->addSubview(imageView);
    imageView->setContentMode(kit::ContentMode::scaleAspectFill);
    imageView->setImage(kit::Image::named("access"));
    root->addSubview(logoImage);
    root->addSubview(descriptionView);
    descriptionView->addSubview(titleLabel);
    descriptionView->addSubview(descriptionLabel);
    descriptionView->addSubview(table);

    // The background fills the root, the 200-by-100 logo sits 200 points above centre, and the
    // 366-by-284 panel sits 60 points below centre. Inside the panel the title, text and table
    // stack downward with 20-point gaps, and the table takes the height that is left: 284 minus
    // the labels and the four gaps.
    kit::LayoutConstraint::activate({
        imageView->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        imageView->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        imageView->topAnchor().constraintEqualTo(root->topAnchor()),
        imageView->bottomAnchor().constraintEqualTo(root->bottomAnchor()),

        logoImage->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        logoImage->centerYAnchor().constraintEqualTo(root->centerYAnchor(), -200),
        logoImage->heightAnchor().constraintEqualToConstant(100),
        logoImage->widthAnchor().constraintEqualToConstant(200),

        descriptionView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        descriptionView->centerYAnchor().constraintEqualTo(root->centerYAnchor(), 60),
        descriptionView->heightAnchor().constraintEqualToConstant(284),
        descriptionView->widthAnchor().constraintEqualToConstant(366),

        titleLabel->centerXAnchor().constraintEqualTo(descriptionView->centerXAnchor()),
        titleLabel->topAnchor().constraintEqualTo(descriptionView->topAnchor(), 20),

        descriptionLabel->centerXAnchor().constraintEqualTo(descriptionView->centerXAnchor()),
        descriptionLabel->topAnchor().constraintEqualTo(titleLabel->bottomAnchor(), 20),
        descriptionLabel->leadingAnchor().constraintEqualTo(descriptionView->leadingAnchor(), 20),
        descriptionLabel->trailingAnchor().constraintEqualTo(descriptionView->trailingAnchor(), -20),

        table->leadingAnchor().constraintEqualTo(descriptionView->leadingAnchor(), 20),
        table->trailingAnchor().constraintEqualTo(descriptionView->trailingAnchor(), -20),
        table->topAnchor().constraintEqualTo(descriptionLabel->bottomAnchor(), 20),
        table->bottomAnchor().constraintEqualTo(descriptionView->bottomAnchor(), -20),
    });
    setupContinueButton();
}

void PermissionViewController2::setupContinueButton() {
    // Gray is only the starting look; refreshPermissionState replaces it and decides whether the
    // button is enabled.
    continueButton->setBackgroundColor(gray());
    continueButton->setTitleColor(lightText(), kit::ControlState::disabled);
    placeContinueButton(*continueButton, *view());
    // The button keeps its actions for the screen's lifetime: they hold the screen weakly.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // Turns a member action into a target closure that locks the weak reference on each event and
    // does nothing once the screen is gone.
    auto on = [weak](void (PermissionViewController2::*action)()) {
        return [weak, action] {
            if (auto self = std::static_pointer_cast<PermissionViewController2>(weak.lock())) ((*self).*action)();
        };
    };
    continueButton->addTarget(on(&PermissionViewController2::didTapContinueButton), kit::ControlEvent::touchUpInside);
    // Touch down shrinks the button; the next target restores it on up inside, up outside or
    // cancel, so every way a press can end undoes the shrink. Up inside also runs
    // didTapContinueButton.
    continueButton->addTarget(on(&PermissionViewController2::didTapButtonDown), kit::ControlEvent::touchDown);
    continueButton->addTarget(on(&PermissionViewController2::didTapButtonUp),
                              kit::ControlEvent::touchUpInside | kit::ControlEvent::touchUpOutside |
                                  kit::ControlEvent::touchCancel);
}

void PermissionViewController2::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    view()->setBackgroundColor(kit::Color::black());
    logoImage->setImage(kit::Image::named("logo"));
    logoImage->setContentMode(kit::ContentMode::scaleAspectFit);

    descriptionView->setBackgroundColor(kit::Color::clear());
    descriptionView->layer()->setBorderWidth(1);
    descriptionView->layer()->setBorderColor(gray());
    descriptionView->layer()->setCornerRadius(20);
    descriptionView->setClipsToBounds(true);

    titleLabel->setText(NSLocalizedString("Permissions"));
    titleLabel->setTextColor(paletteAccent());
    titleLabel->setFont(kit::Font::monospacedSystemFont(22, kit::FontWeight::medium));
    titleLabel->setTextAlignment(kit::TextAlignment::center);

    descriptionLabel->setText(NSLocalizedString("To get started, Velmora needs your permissions:"));
    descriptionLabel->setTextColor(kit::Color::whiteColor());
    descriptionLabel->setFont(kit::Font::monospacedSystemFont(16, kit::FontWeight::light));
    descriptionLabel->setTextAlignment(kit::TextAlignment::center);
    descriptionLabel->setLineBreakMode(kit::LineBreakMode::byWordWrapping);
    descriptionLabel->setNumberOfLines(0);

    // Sets the first Continue state; because refreshPermissionState queues its work, the enabled
    // state and colour change on a later main-queue turn.
    refreshPermissionState();
    setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
}

// Row 0 is Photos and row 1 is Camera; numberOfRowsInSection returns 2, so no other row is asked
// for.
std::shared_ptr<kit::TableViewCell> PermissionViewController2::cellForRowAt(kit::TableView& table,
                                                                           kit::IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(reuseIdentifier, indexPath);
    auto permissionCell = std::dynamic_pointer_cast<PermissionCell2>(cell);
    // A cell of another class is returned as it came, without text, image or tick.
    if (!permissionCell) return cell;
    if (indexPath.row == 0) {
        cell->textLabel()->setText(NSLocalizedString("Photos"));
        cell->textLabel()->setTextColor(kit::Color::whiteColor());
        cell->imageView()->setImage(whiteSymbol("photo.on.rectangle", kit::Color::whiteColor()));
        cell->setUserInteractionEnabled(true);
        // The tick shows only when the photo status is 3; restricted, denied and not determined
        // all hide it.
        permissionCell->tickImageView->setHidden(photoStatus() != 3);
    } else if (indexPath.row == 1) {
        // The Camera row waits for photo-library access: its colour and its taps follow the photo
        // status; only its tick follows the camera status.
        const bool photosAuthorized = photoStatus() == 3;
        const kit::Color color = photosAuthorized ? kit::Color::whiteColor() : gray();
        cell->textLabel()->setText(NSLocalizedString("Camera"));
        cell->textLabel()->setTextColor(color);
        cell->imageView()->setImage(whiteSymbol("camera", color));
        // Because the row ignores taps until photos read 3, didSelectRowAt only sees row 1 after
        // photo access is granted, so camera access is always requested second.
        cell->setUserInteractionEnabled(photosAuthorized);
        permissionCell->tickImageView->setHidden(cameraStatus() != 3);
    }
    return cell;
}

void PermissionViewController2::didSelectRowAt(kit::TableView& table, kit::IndexPath indexPath) {
    // Deselected at once with animation, so no row stays highlighted after a tap.
    table.deselectRow(indexPath, true);
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // Request completions may arrive on any thread and after the screen has gone. The screen is
    // looked up on the main thread, so that a completion never holds the last reference to it and
    // tears its views down on another thread.
    auto refreshIfAlive = [weak] {
        kit::DispatchQueue::main().async([weak] {
            if (auto self = std::static_pointer_cast<PermissionViewController2>(weak.lock())) self->refreshPermissionState();
        });
    };
    if (indexPath.row == 0) {
        // 2 (denied) raises the settings alert, 0 (not determined) asks the system, and 1 or 3 do
        // nothing; the camera row below follows the same rule.
        switch (photoStatus()) {
            case 2: showSettingsAlert(); break;
            // The completion ignores the status it is given: refreshPermissionState reads both
            // statuses again itself.
            case 0: kit::PhotoLibrary::requestAuthorization([refreshIfAlive](kit::PhotoAuthorizationStatus) { refreshIfAlive(); }); break;
            default: break;
        }
    } else if (indexPath.row == 1) {
        switch (cameraStatus()) {
            case 2: showSettingsAlert(); break;
            case 0: kit::CaptureDevice::requestAccess(kit::MediaType::video, [refreshIfAlive](bool) { refreshIfAlive(); }); break;
            default: break;
        }
    }
}

void PermissionViewController2::refreshPermissionState() {
    // Holds the screen strongly until the queued block runs, so a requested refresh always
    // completes, even if the screen is dismissed in between.
    auto self = std::static_pointer_cast<PermissionViewController2>(shared_from_this());
    kit::DispatchQueue::main().async([self] {
        self->tableView()->reloadData();
        // Example: photos 3 and camera 3 enable Continue in green; photos 3 and camera 0 leave it
        // disabled and gray.
        if (photoStatus() == 3 && cameraStatus() == 3) {
            self->continueButton->setEnabled(true);
            self->continueButton->setBackgroundColor(kit::Color::rgba(55 / 255.0, 167 / 255.0, 128 / 255.0, 0.8));
        } else {
            self->continueButton->setEnabled(false);
            self->continueButton->setBackgroundColor(gray());
        }
    });
}

void PermissionViewController2::showSettingsAlert() {
    auto self = std::static_pointer_cast<PermissionViewController2>(shared_from_this());
    // Captures the screen strongly, so the alert is presented from it on a later main-queue turn.
    kit::DispatchQueue::main().async([self] {
        auto alert = kit::AlertController::make(
            NSLocalizedString("Allow Camera and Photos access"),
            NSLocalizedString("Please provide access to the camera and photo library to capture and save images in "
                              "your native Photos app. Tap the 'Settings' button to give these permissions in your "
                              "device Settings"),
            kit::AlertControllerStyle::alert);
        alert->addAction(kit::AlertAction::make(NSLocalizedString("Cancel"), kit::AlertActionStyle::defaultStyle));
        // The URL string is copied into the action, so the closure carries its own value.
        const std::string settingsURL = kit::openSettingsURLString;
        alert->addAction(kit::AlertAction::make(NSLocalizedString("Settings"), kit::AlertActionStyle::cancel,
                                                [settingsURL](kit::AlertAction&) { kit::openURL(settingsURL, {}); }));
        self->present(alert, true);
    });
}

void PermissionViewController2::didTapButtonDown() {
    // Both press animations last 0.1 seconds, ease out and keep touches enabled meanwhile; down
    // scales to 95% and up returns to identity.
    kit::View::animate(0.1, 0, kit::AnimationOptions(kit::AnimationOptions::allowUserInteraction | kit::AnimationOptions::curveEaseOut),
                       [this] { continueButton->setTransform(kit::AffineTransform::scale(0.95, 0.95)); });
}

void PermissionViewController2::didTapButtonUp() {
    kit::View::animate(0.1, 0, kit::AnimationOptions(kit::AnimationOptions::allowUserInteraction | kit::AnimationOptions::curveEaseOut),
                       [this] { continueButton->setTransform(kit::AffineTransform::identity()); });
}

void PermissionViewController2::didTapContinueButton() {
    // Access is not checked again here: Continue is enabled only when refreshPermissionState found
    // both authorised. The camera is presented full screen over this screen rather than pushed.
    auto camera = makeCameraScreen();
    camera->modalPresentationStyle = kit::ModalPresentationStyle::fullScreen;
    present(camera, true);
}

}  // namespace velmora
