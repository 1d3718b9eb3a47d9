#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Timer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"
#include "kit/widgets/TimelineSchedule.h"
#include "kit/widgets/WidgetExtension.h"

namespace kit {

// What a tap on a widget or a control asks of the app that owns the extension: open it, and hand
// it the intent with this type name when there is one.
struct AppOpenRequest {
    std::optional<std::string> intentTypeName;
    std::string intentTitle;  // for messages; empty without an intent
    bool operator==(const AppOpenRequest&) const = default;
};

// The phone's lock screen as the widget host draws it: the wallpaper, the date and the time,
// one circular accessory slot under the time holding the extension's first widget that offers
// the circular family, and a control surface at the bottom with the extension's first control.
//
// The widget is drawn from its timeline's current entry; the timeline is asked for when the
// screen loads and again whenever its reload policy says (checked every second). A tap on the
// widget opens the app; a tap on the control runs its intent here (in the extension's process,
// as the system does) and then opens the app with it when the intent opens its app.
class LockScreenViewController : public ViewController {
public:
    explicit LockScreenViewController(std::shared_ptr<WidgetExtension> extension);
    ~LockScreenViewController() override;

    // Called for every tap that opens the app (the host launches it, or prints how it would).
    std::function<void(const AppOpenRequest&)> openApp;
    // Called when the provider or a widget view fails after the first timeline (the host prints it).
    std::function<void(const std::string&)> reportFailure;

    // Asks the widget's provider for a timeline now; "" on success, else what went wrong.
    std::string reloadTimeline();
    // Brings the screen up to `now`: the clock, the widget's current entry, a due reload.
    void update(Date now);

    // --- What the host and tests look at ---
    const StaticConfiguration* widget() const { return widget_; }
    const StaticControlConfiguration* control() const { return control_; }
    const TimelineSchedule& schedule() const { return schedule_; }
    int timelineRequests() const { return timelineRequests_; }
    // In window coordinates, after layout.
    Rect widgetSlotFrame();
    Rect controlButtonFrame();
    View* widgetContentView() const { return widgetContent_.get(); }
    const std::shared_ptr<Label>& controlLabel() const { return controlLabel_; }
    // Taps as the gestures deliver them.
    void widgetTapped();
    void controlTapped();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void showEntry(const AnyTimelineEntry* entry);
    WidgetEnvironment slotEnvironment();

    std::shared_ptr<WidgetExtension> extension_;
    const StaticConfiguration* widget_ = nullptr;
    const StaticControlConfiguration* control_ = nullptr;
    TimelineSchedule schedule_;
    int timelineRequests_ = 0;
    std::optional<size_t> shownIndex_;
    std::shared_ptr<Timer> ticker_;

    std::shared_ptr<Layer> wallpaper_;
    std::shared_ptr<Label> dateLabel_;
    std::shared_ptr<Label> timeLabel_;
    std::shared_ptr<View> widgetSlot_;
    std::shared_ptr<View> widgetContent_;
    std::shared_ptr<View> controlSurface_;
    std::shared_ptr<View> controlButton_;
    std::shared_ptr<ImageView> controlImage_;
    std::shared_ptr<Label> controlLabel_;
};

}  // namespace kit
