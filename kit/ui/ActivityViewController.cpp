/*
 * Implements the share sheet. loadView builds a Close button, one button per offered activity and
 * a preview of the first item, and viewDidLayoutSubviews stacks them. A tap, or the device's
 * preset shareAnswer when the session is not interactive, reaches choose. choose saves the items'
 * images to a pictures folder or opens each one with the default app, then calls finish. answered_
 * makes finish start dismissal at most once.
 */
#include "kit/ui/ActivityViewController.h"
#include "kit/ui/SystemServices.h"

#include <algorithm>

#include "kit/foundation/Console.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/Button.h"
#include "kit/ui/ShareActivities.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"

namespace kit {

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items) : items_(std::move(items)) {
    modalPresentationStyle = ModalPresentationStyle::pageSheet;
}

void ActivityViewController::loadView() {
    auto root = View::make(Screen::main().bounds());
    root->setBackgroundColor(Color::white(0.11));
    close_ = Button::make(ButtonType::system);
    close_->setTitle("Close");
    // Targets capture a weak pointer, so a tap after the controller is gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    close_->addTarget([weak] {
        if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->finish(std::nullopt, false);
    }, ControlEvent::touchUpInside);
    root->addSubview(close_);
    // Each button is paired with its activity in activityButtons_, which buttonForActivity
    // searches.
    for (const auto& activity : availableActivities()) {
        auto b = Button::make(ButtonType::system);
        b->setTitle(activity == ShareActivity::saveToPictures ? "Save to Pictures" : "Open With Default App");
        b->setImage(Image::systemNamed(activity == ShareActivity::saveToPictures ? "photo.on.rectangle" : "square.and.arrow.up"));
        b->addTarget([weak, activity] {
            if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->choose(activity);
        }, ControlEvent::touchUpInside);
        root->addSubview(b);
        activityButtons_.push_back({activity, b});
    }
    // A preview of the first item.
    if (!items_.empty()) {
        auto& item = items_.front();
        if (item.image) {
            auto iv = ImageView::make(item.image);
            iv->setContentMode(ContentMode::scaleAspectFit);
            preview_ = iv;
        } else {
            auto l = Label::make();
            // An item with no image and no text shows its URL.
            l->setText(item.text.empty() ? item.url : item.text);
            l->setTextColor(Color::whiteColor());
            l->setNumberOfLines(3);
            preview_ = l;
        }
        root->addSubview(preview_);
    }
    setView(root);
}

void ActivityViewController::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    Size s = close_->intrinsicContentSize();
    // Close sits at the top right, 16 points in from the edge at its natural width, and the
    // preview sits below it at y 68, 120 points tall.
    close_->setFrame(Rect(b.maxX() - 16 - s.width, 12, s.width, 44));
    if (preview_) preview_->setFrame(Rect(16, 68, b.width() - 32, 120));
    // Activity buttons are 50 points tall and step 58 points, at y 204, 262, 320.
    double y = 204;
    for (auto& [activity, button] : activityButtons_) {
        button->setFrame(Rect(16, y, b.width() - 32, 50));
        y += 58;
    }
}

// When this is empty, choose saves to sharedPicturesFolder().
std::filesystem::path& ActivityViewController::picturesFolderOverride() {
    static std::filesystem::path folder;
    return folder;
}

std::vector<std::string> ActivityViewController::availableActivities() const {
    // Saving to pictures is always offered; opening with the default app only when
    // canOpenWithDefaultApp() allows it.
    std::vector<std::string> out{ShareActivity::saveToPictures};
    if (canOpenWithDefaultApp()) out.push_back(ShareActivity::openWithDefaultApp);
    return out;
}

std::shared_ptr<Button> ActivityViewController::buttonForActivity(const std::string& activity) const {
    for (auto& [a, b] : activityButtons_)
        if (a == activity) return b;
    return nullptr;
}

void ActivityViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // A missing or unknown shareAnswer is not on offer, so choose closes the sheet as not
    // completed.
    if (!SystemSheets::interactive() && !answered_) choose(SimulatedDevice::shared().text("shareAnswer"));
}

bool ActivityViewController::choose(const std::string& activity) {
    // Returns false only when the sheet was already answered; any other call ends the sheet and
    // returns true.
    if (answered_) return false;
    auto offered = availableActivities();
    if (std::find(offered.begin(), offered.end(), activity) == offered.end()) {
        finish(std::nullopt, false);
        return true;
    }
    std::vector<std::shared_ptr<Image>> images;
    // Only image items are used by either activity; text and URL items are ignored.
    for (auto& item : items_)
        if (item.image) images.push_back(item.image);
    bool completed = false;
    if (activity == ShareActivity::saveToPictures) {
        std::string error;
        auto folder = picturesFolderOverride().empty() ? sharedPicturesFolder() : picturesFolderOverride();
        auto written = savePictures(images, folder, error);
        for (auto& file : written) print("Saved to Pictures: " + file.string());
        if (!error.empty()) print("Could not save to Pictures: " + error);
        // Completed only when nothing failed and at least one file was written, so a sheet with no
        // images reports false.
        completed = error.empty() && !written.empty();
    } else {
        completed = !images.empty();
        // The open call comes before && so that each image is tried even after a failure. Example:
        // if the second of two images fails, the result is false.
        for (auto& image : images) completed = openWithDefaultApp(image) && completed;
    }
    finish(activity, completed);
    return true;
}

void ActivityViewController::finish(std::optional<std::string> activity, bool completed) {
    if (answered_) return;
    answered_ = true;
    // The handler runs in dismiss's completion, after the sheet is gone, and only if the
    // controller still exists then.
    std::weak_ptr<ViewController> weak = weak_from_this();
    dismiss(true, [weak, activity, completed] {
        auto s = std::static_pointer_cast<ActivityViewController>(weak.lock());
        if (s && s->completionWithItemsHandler) s->completionWithItemsHandler(activity, completed);
    });
}

}  // namespace kit
