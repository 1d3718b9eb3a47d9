/*
 * Turns a declarative root view into kit views inside the controller's root view. The constructor
 * installs a Host with no scheduler. loadView replaces it with one whose state-change callback
 * posts an update to the main queue and holds the controller weakly. update repeats evaluateOnce
 * until the host no longer needs an update, or until maximumSettlingPasses is reached. Each pass
 * builds a node tree under an Evaluation, sizes it against the safe area and centres it there. It
 * then realises kit views, applies any preferred color scheme and runs the actions queued during
 * the pass.
 */
#include "kit/declarative/HostingController.h"

#include "kit/declarative/Node.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/SystemSettings.h"

namespace kit::declarative {

namespace {
// The part of `view`'s bounds inside its safe area.
Rect safeArea(kit::View& view) {
    kit::EdgeInsets safe = view.safeAreaInsets();
    Size size = view.bounds().size;
    // The origin is (left, top) and each side is clamped at zero: a view 300 wide with left and
    // right insets of 20 and 290 gets width 0, not -10.
    return Rect(safe.left, safe.top, std::max(0.0, size.width - safe.left - safe.right),
                std::max(0.0, size.height - safe.top - safe.bottom));
}
}  // namespace

HostingController::HostingController(View rootView) : rootView_(std::move(rootView)) {
    environment_.openURL = [](const std::string& url) { kit::openURL(url); };
    // A placeholder host with no scheduling callback, so a state change before the view loads only
    // sets needsUpdate.
    host_ = std::make_shared<Host>(nullptr);
}

HostingController::~HostingController() = default;

void HostingController::setRootView(View rootView) {
    rootView_ = std::move(rootView);
    // Before the view loads, the new root is picked up by the first layout pass instead.
    if (isViewLoaded()) update();
}

void HostingController::loadView() {
    auto v = kit::View::make();
    v->setBackgroundColor(environment_.colorScheme == ColorScheme::dark ? Color::black() : Color::whiteColor());
    setView(v);
    // Made here, now that the controller is owned: a state change schedules one evaluation on the
    // next turn of the main queue, however many changes arrive before then, and holds the
    // controller weakly.
    std::weak_ptr<ViewController> weak = weak_from_this();
    host_ = std::make_shared<Host>([weak] {
        DispatchQueue::main().async([weak] {
            auto self = std::static_pointer_cast<HostingController>(weak.lock());
            // If another update ran between scheduling and this block, its beginEvaluation cleared
            // needsUpdate, and this redundant evaluation is skipped.
            if (self && self->host_->needsUpdate) self->update();
        });
    });
}

void HostingController::viewDidLayoutSubviews() {
    auto& v = view();
    Rect area = safeArea(*v);
    // The first layout always evaluates; after that, only a changed safe area triggers one.
    if (evaluated_ && area == lastArea_) return;
    update();
}

void HostingController::update() {
    // Blocks re-entry, for example from an action run by runActions that calls update again.
    if (updating_) return;
    updating_ = true;
    for (int pass = 0; pass < maximumSettlingPasses; ++pass) {
        evaluateOnce();
        // beginEvaluation clears needsUpdate on each pass, so it is set again only by a state
        // change during that pass. If changes persist past six passes, the flag stays set and the
        // scheduled main-queue block picks it up.
        if (!host_->needsUpdate) break;
    }
    updating_ = false;
}

void HostingController::evaluateOnce() {
    auto& v = view();
    Rect area = safeArea(*v);
    lastArea_ = area;
    evaluated_ = true;
    ++evaluations_;

    host_->beginEvaluation();
    BuildContext context;
    context.host = host_.get();
    context.environment = environment_;
    std::unique_ptr<Node> root;
    {
        // Scoped to the build only, so state reads and state slots met while building resolve to
        // this host and path.
        Evaluation evaluation(host_.get(), context.path, context.environment);
        root = context.build(rootView_);
    }
    // Example: a safe area of 390x700 at (0,47) and a root answering 200x100 give the offset
    // (95,300), so the root is placed at (95,347).
    Size s = root->sizeThatFits(ProposedSize::of(area.size));
    Point o = Alignment::center().place(s, area.size);
    root->place({{area.origin.x + o.x, area.origin.y + o.y}, s});
    std::vector<std::shared_ptr<kit::View>> views;
    root->realise(views);
    setSubviews(*v, views);
    PreferenceValues preferences;
    root->collect(preferences);
    // Style and background change only when some node published this key; otherwise they stay as
    // they were.
    if (auto scheme = preferences.value<PreferredColorSchemeKey>()) {
        setOverrideUserInterfaceStyle(*scheme == ColorScheme::dark ? UserInterfaceStyle::dark : UserInterfaceStyle::light);
        v->setBackgroundColor(*scheme == ColorScheme::dark ? Color::black() : Color::whiteColor());
    }
    // Drops the previous generation's kept values, slots and views that this pass did not claim.
    // Actions queued during realise, such as onAppear, run only after that.
    host_->endEvaluation();
    host_->runActions();
}

}  // namespace kit::declarative
