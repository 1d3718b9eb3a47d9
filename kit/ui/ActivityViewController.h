#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Image.h"
#include "kit/ui/ViewController.h"

namespace kit {

class Button;

// One thing to share: an image, a text or a link.
struct ActivityItem {
    std::shared_ptr<Image> image;
    std::string text;
    std::string url;
    static ActivityItem ofImage(std::shared_ptr<Image> image) { return {std::move(image), {}, {}}; }
    static ActivityItem ofText(std::string text) { return {nullptr, std::move(text), {}}; }
    static ActivityItem ofURL(std::string url) { return {nullptr, {}, std::move(url)}; }
};

// System activity types, by name.
namespace ActivityType {
inline constexpr const char* assignToContact = "com.apple.UIKit.activity.AssignToContact";
inline constexpr const char* saveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";
inline constexpr const char* addToReadingList = "com.apple.UIKit.activity.AddToReadingList";
inline constexpr const char* print = "com.apple.UIKit.activity.Print";
}  // namespace ActivityType

// The share sheet role. The simulated phone has no other apps to share with: the sheet shows
// what would be shared and a Close button; closing reports that no activity was completed.
class ActivityViewController : public ViewController {
public:
    static std::shared_ptr<ActivityViewController> make(std::vector<ActivityItem> items) {
        return std::make_shared<ActivityViewController>(std::move(items));
    }
    explicit ActivityViewController(std::vector<ActivityItem> items);

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    // Activity types the sheet must not offer (ActivityType names).
    std::vector<std::string> excludedActivityTypes;
    // Called after the sheet has closed: the chosen activity (none here) and whether it completed.
    std::function<void(std::optional<std::string> activityType, bool completed)> completionWithItemsHandler;
    std::shared_ptr<Button> closeButton() const { return close_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    std::vector<ActivityItem> items_;
    std::shared_ptr<Button> close_;
    std::shared_ptr<View> preview_;
};

}  // namespace kit
