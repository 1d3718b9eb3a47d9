#include "kit/widgets/LockScreenViewController.h"

#include <exception>

#include "kit/foundation/RunLoop.h"
#include "kit/intents/AppIntent.h"
#include "kit/ui/Image.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/TapGestureRecognizer.h"

namespace kit {

namespace {
constexpr WidgetFamily slotFamily = WidgetFamily::accessoryCircular;
// The platter the host draws behind a widget that sets no container background of its own.
const Color hostPlatter = Color::white(1, 0.18);
const Color controlSurfaceColor = Color::white(1, 0.16);
const Color controlButtonColor = Color::white(1, 0.22);

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}
}  // namespace

LockScreenViewController::LockScreenViewController(std::shared_ptr<WidgetExtension> extension)
    : extension_(std::move(extension)) {
    for (auto* w : extension_->widgets())
        if (w->supports(slotFamily)) {
            widget_ = w;
            break;
        }
    auto controls = extension_->controls();
    if (!controls.empty()) control_ = controls.front();
}

LockScreenViewController::~LockScreenViewController() {
    if (ticker_) ticker_->invalidate();
}

void LockScreenViewController::loadView() {
    auto root = View::make();
    root->setBackgroundColor(Color::black());
    wallpaper_ = [] {
        auto g = GradientLayer::make();
        g->colors = {Color::rgba(0.07, 0.13, 0.24), Color::rgba(0.20, 0.14, 0.32), Color::rgba(0.36, 0.18, 0.30)};
        return g;
    }();
    root->layer()->addSublayer(wallpaper_);

    dateLabel_ = Label::make();
    dateLabel_->setFont(Font::systemFont(20, FontWeight::semibold));
    dateLabel_->setTextColor(Color::white(1, 0.85));
    dateLabel_->setTextAlignment(TextAlignment::center);
    timeLabel_ = Label::make();
    timeLabel_->setFont(Font::systemFont(88, FontWeight::bold));
    timeLabel_->setTextColor(Color::white(1, 0.92));
    timeLabel_->setTextAlignment(TextAlignment::center);
    root->addSubview(dateLabel_);
    root->addSubview(timeLabel_);

    widgetSlot_ = View::make();
    widgetSlot_->setClipsToBounds(true);
    widgetSlot_->addGestureRecognizer(TapGestureRecognizer::make([this](GestureRecognizer&) { widgetTapped(); }));
    widgetSlot_->setHidden(widget_ == nullptr);
    root->addSubview(widgetSlot_);

    controlSurface_ = View::make();
    controlSurface_->setBackgroundColor(controlSurfaceColor);
    controlSurface_->layer()->setCornerRadius(28);
    controlSurface_->setHidden(control_ == nullptr);
    controlButton_ = View::make();
    controlButton_->setBackgroundColor(controlButtonColor);
    controlButton_->addGestureRecognizer(TapGestureRecognizer::make([this](GestureRecognizer&) { controlTapped(); }));
    controlImage_ = ImageView::make();
    controlImage_->setContentMode(ContentMode::scaleAspectFit);
    controlImage_->setUserInteractionEnabled(false);
    controlImage_->setTintColor(Color::whiteColor());
    controlButton_->addSubview(controlImage_);
    controlLabel_ = Label::make();
    controlLabel_->setFont(Font::systemFont(13, FontWeight::semibold));
    controlLabel_->setTextColor(Color::whiteColor());
    controlLabel_->setTextAlignment(TextAlignment::center);
    controlSurface_->addSubview(controlButton_);
    controlSurface_->addSubview(controlLabel_);
    root->addSubview(controlSurface_);
    if (control_) {
        const ControlLabel& label = control_->content().label();
        controlLabel_->setText(label.title);
        if (auto image = Image::named(label.imageName))
            controlImage_->setImage(image->withRenderingMode(ImageRenderingMode::alwaysTemplate));
    }
    setView(root);
}

void LockScreenViewController::viewDidLoad() {
    update(Date::now());
    ticker_ = Timer::scheduledTimer(1.0, true, [this](Timer&) { update(Date::now()); });
}

void LockScreenViewController::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    EdgeInsets safe = view()->safeAreaInsets();
    double w = b.width(), h = b.height();
    wallpaper_->setFrame(b);
    dateLabel_->setFrame(Rect{0, safe.top + 18, w, 26});
    timeLabel_->setFrame(Rect{0, safe.top + 44, w, 100});
    Size slot = widgetDisplaySize(slotFamily, w);
    widgetSlot_->setFrame(Rect{(w - slot.width) / 2, safe.top + 160, slot.width, slot.height});
    widgetSlot_->layer()->setCornerRadius(slot.width / 2);
    if (widgetContent_) widgetContent_->setFrame(widgetSlot_->bounds());

    double surfaceHeight = 140;
    controlSurface_->setFrame(Rect{20, h - safe.bottom - surfaceHeight - 20, w - 40, surfaceHeight});
    double button = 64;
    double sw = w - 40;
    controlButton_->setFrame(Rect{(sw - button) / 2, 22, button, button});
    controlButton_->layer()->setCornerRadius(button / 2);
    controlImage_->setFrame(Rect{16, 16, button - 32, button - 32});
    controlLabel_->setFrame(Rect{0, 22 + button + 10, sw, 20});
}

Rect LockScreenViewController::widgetSlotFrame() {
    view()->layoutIfNeeded();
    return widgetSlot_->convertRectTo(widgetSlot_->bounds(), nullptr);
}

Rect LockScreenViewController::controlButtonFrame() {
    view()->layoutIfNeeded();
    return controlButton_->convertRectTo(controlButton_->bounds(), nullptr);
}

WidgetEnvironment LockScreenViewController::slotEnvironment() {
    WidgetEnvironment env;
    env.widgetFamily = slotFamily;
    env.displaySize = widgetDisplaySize(slotFamily, view()->bounds().width());
    return env;
}

std::string LockScreenViewController::reloadTimeline() {
    if (!widget_) return "";
    ++timelineRequests_;
    TimelineProviderContext context;
    context.family = slotFamily;
    context.displaySize = slotEnvironment().displaySize;
    Date requested = Date::now();
    std::weak_ptr<ViewController> weak = weak_from_this();
    try {
        widget_->timeline(context, [this, weak, requested](AnyTimeline timeline) {
            auto apply = [this, weak, requested, timeline = std::move(timeline)]() mutable {
                if (weak.expired()) return;
                schedule_.setTimeline(std::move(timeline), requested);
                shownIndex_.reset();
                update(Date::now());
            };
            // A provider may answer later from its own thread; the screen changes on the main one.
            if (RunLoop::main().isMainThread()) apply();
            else RunLoop::main().perform(std::move(apply));
        });
    } catch (...) {
        // Keep what is shown; ask again no sooner than the usual interval.
        schedule_.setTimeline(schedule_.timeline(), requested);
        return "the widget \"" + widget_->kind() + "\" failed to give its timeline: " + describe(std::current_exception());
    }
    return "";
}

void LockScreenViewController::update(Date now) {
    DateFormatter time;
    time.dateFormat = "HH:mm";
    DateFormatter day;
    day.dateFormat = "d MMMM";
    if (timeLabel_) timeLabel_->setText(time.string(now));
    if (dateLabel_) dateLabel_->setText(day.string(now));
    if (!widget_) return;
    if (schedule_.hasTimeline() && schedule_.reloadDue(now)) {
        std::string error = reloadTimeline();
        if (!error.empty() && reportFailure) reportFailure(error);
    }
    auto index = schedule_.currentIndex(now);
    if (index != shownIndex_ || (!index && !widgetContent_)) {
        shownIndex_ = index;
        showEntry(schedule_.currentEntry(now));
    }
}

void LockScreenViewController::showEntry(const AnyTimelineEntry* entry) {
    if (!isViewLoaded()) return;
    if (widgetContent_) widgetContent_->removeFromSuperview();
    widgetContent_.reset();
    AnyTimelineEntry shown;
    try {
        TimelineProviderContext context;
        context.family = slotFamily;
        context.displaySize = slotEnvironment().displaySize;
        // Until the timeline has come, the placeholder stands in.
        shown = entry ? *entry : widget_->placeholder(context);
        widgetContent_ = widget_->makeView(shown, slotEnvironment());
    } catch (...) {
        if (reportFailure)
            reportFailure("the widget \"" + widget_->kind() + "\" failed to draw: " + describe(std::current_exception()));
    }
    auto* container = dynamic_cast<WidgetContainerView*>(widgetContent_.get());
    widgetSlot_->setBackgroundColor(container && container->containerBackground() ? *container->containerBackground()
                                                                                 : hostPlatter);
    if (widgetContent_) {
        widgetContent_->setUserInteractionEnabled(false);  // the slot takes the tap
        widgetSlot_->addSubview(widgetContent_);
        widgetContent_->setFrame(widgetSlot_->bounds());
    }
}

void LockScreenViewController::widgetTapped() {
    if (openApp) openApp(AppOpenRequest{});
}

void LockScreenViewController::controlTapped() {
    if (!control_) return;
    const ControlButton& button = control_->content();
    std::shared_ptr<AppIntent> intent = button.makeAction();
    if (!intent) return;
    AppOpenRequest request{button.intentTypeName(), intent->title()};
    bool opensApp = intent->openAppWhenRun();
    std::weak_ptr<ViewController> weak = weak_from_this();
    runIntent(intent, [this, weak, request, opensApp](IntentResult) {
        if (weak.expired() || !opensApp) return;
        if (openApp) openApp(request);
    });
}

}  // namespace kit
