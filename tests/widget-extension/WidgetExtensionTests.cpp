// The extension's own code, run in the test's process: its timeline, its views per family, what
// its bundle offers, and its intents without a camera screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "TestSupport.h"
#include "kit/foundation/Bundle.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/widgets/WidgetExtension.h"
#include "Velmora/App/AppIntents.h"
#include "widget-extension/PerformActionButton.h"
#include "Velmora/App/SharedManager.h"
#include "widget-extension/TWidgetBundle.h"
#include "widget-extension/VelmoraWidget.h"

using namespace velmora;
using namespace velmora::extension;

namespace {

// Runs a test in a given local time zone (a POSIX TZ rule, so no zone database is needed).
class LocalZone {
public:
    // The previous TZ is saved so the destructor can put it back. tzset makes the C library reread
    // the variable before any local-time conversion.
    explicit LocalZone(const char* rule) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    // Restores the saved TZ, or removes TZ if none was set. For this to restore correctly, nested
    // LocalZone objects must end in reverse order.
    ~LocalZone() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Stays empty when TZ was unset at construction, which tells the destructor to unset it rather
    // than restore a value.
    std::optional<std::string> saved_;
};

// Converts the wall-clock fields in the calendar's current zone, so the resulting instant depends
// on the TZ active at the moment of the call.
kit::Date localDate(int y, int mo, int d, int h, int mi) {
    kit::DateComponents c;
    c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi;
    return kit::Calendar::current().date(c);
}

// Formats a date as month-day hour:minute in the current zone, which is the form used by the
// expected strings below.
std::string wallClock(kit::Date date) {
    auto c = kit::Calendar::current().components(date);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", c.month, c.day, c.hour, c.minute);
    return buf;
}

// Pins "now" to the given date while the Provider builds its timeline, then clears the pin so
// other code sees the real clock. The callback must run before getTimeline returns, and the EXPECT
// checks that it did.
kit::Timeline<SimpleEntry> timelineAt(kit::Date now) {
    kit::Date::setNowProvider([now] { return now.secondsSince1970; });
    kit::Timeline<SimpleEntry> result;
    bool called = false;
    Provider().getTimeline(kit::TimelineProviderContext{}, [&](kit::Timeline<SimpleEntry> t) {
        result = std::move(t);
        called = true;
    });
    kit::Date::setNowProvider(nullptr);
    EXPECT_TRUE(called);
    return result;
}

}  // namespace

TEST(WidgetTimeline, FiveHourlyEntriesFromTheRequestThenReloadAtTheEnd) {
    struct Case {
        const char* zone;
        kit::Date requested;
        std::vector<std::string> expected;
    };
    // Each case's requested date is built inside its own zone's scope, because localDate reads the
    // zone active at that moment.
    std::vector<Case> cases;
    {
        LocalZone utc("UTC0");
        cases.push_back({"UTC0", localDate(2026, 12, 12, 10, 20),
                         {"12-12 10:20", "12-12 11:20", "12-12 12:20", "12-12 13:20", "12-12 14:20"}});
        // Midnight carries into the next day, and the last day of the year into the next year.
        cases.push_back({"UTC0", localDate(2026, 12, 31, 22, 45),
                         {"12-31 22:45", "12-31 23:45", "01-01 00:45", "01-01 01:45", "01-01 02:45"}});
    }
    {
        // Central Europe: clocks go from 02:00 to 03:00 on 29 March 2026 and from 03:00 back to
        // 02:00 on 25 October 2026. The entries stay an hour of real time apart.
        LocalZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
        // Spring forward: 02:20 does not exist that night, so the entry an hour after 01:20 reads
        // 03:20.
        cases.push_back({"CET-1CEST,M3.5.0,M10.5.0/3", localDate(2026, 3, 29, 0, 20),
                         {"03-29 00:20", "03-29 01:20", "03-29 03:20", "03-29 04:20", "03-29 05:20"}});
        // Fall back: 02:20 occurs twice, first in summer time and then in standard time, so two
        // consecutive entries both read 02:20.
        cases.push_back({"CET-1CEST,M3.5.0,M10.5.0/3", localDate(2026, 10, 25, 0, 20),
                         {"10-25 00:20", "10-25 01:20", "10-25 02:20", "10-25 02:20", "10-25 03:20"}});
    }
    for (auto& c : cases) {
        // Each case re-enters its zone, because the loop formats the entries and wallClock uses
        // the current zone.
        LocalZone zone(c.zone);
        SCOPED_TRACE(wallClock(c.requested) + " in " + c.zone);
        auto timeline = timelineAt(c.requested);
        ASSERT_EQ(timeline.entries.size(), 5u);
        std::vector<std::string> got;
        for (size_t i = 0; i < timeline.entries.size(); ++i) {
            got.push_back(wallClock(timeline.entries[i].date));
            // Checks the spacing in real time regardless of the wall clock: entry i lies exactly
            // 3600·i seconds after the request, so entry 2 is 7200 s later.
            EXPECT_DOUBLE_EQ(timeline.entries[i].date.secondsSince1970 - c.requested.secondsSince1970, 3600.0 * i);
        }
        EXPECT_EQ(got, c.expected);
        // The timeline asks to be reloaded once its last entry has passed.
        EXPECT_EQ(timeline.policy, kit::TimelineReloadPolicy::atEnd());
    }
}

// The placeholder and the snapshot both take their date from the pinned clock, whatever value that
// clock holds.
TEST(WidgetTimeline, PlaceholderAndSnapshotAreDatedNow) {
    kit::Date now{1.9e9};
    kit::Date::setNowProvider([now] { return now.secondsSince1970; });
    Provider provider;
    EXPECT_EQ(provider.placeholder({}).date, now);
    std::optional<SimpleEntry> snapshot;
    provider.getSnapshot({}, [&](SimpleEntry e) { snapshot = e; });
    // The clock is unpinned before the ASSERT, because a failing ASSERT returns early and would
    // otherwise leave "now" pinned for later tests.
    kit::Date::setNowProvider(nullptr);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->date, now);
    // The provider gives no relevance value.
    EXPECT_FALSE(provider.relevance());
}

class WidgetViews : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the main bundle at the widget bundle's resources so that Image::named finds the
        // extension's assets. The image cache is cleared so images loaded under another resource
        // path are not reused.
        kit::Bundle::main().setResourcePath(TWidgetBundle().resourcePath());
        kit::Image::clearCache();
    }
    // Undoes SetUp, so later tests see an empty resource path and an empty image cache.
    void TearDown() override {
        kit::Bundle::main().setResourcePath({});
        kit::Image::clearCache();
    }
    testing_support::AppEnvironment env;
};

// The views of a kit view tree of type T, depth first.
template <class T>
void collect(kit::View* view, std::vector<T*>& into) {
    // The root view counts too, and dynamic_cast skips views of other types while the search still
    // descends into their subviews.
    if (auto* t = dynamic_cast<T*>(view)) into.push_back(t);
    for (auto& sub : view->subviews()) collect(sub.get(), into);
}

TEST_F(WidgetViews, CircularFamilyDrawsThePictureOnAClearContainerEveryOtherFamilySaysNotImplemented) {
    auto widget = VelmoraWidget().body();
    for (auto family : kit::allWidgetFamilies()) {
        SCOPED_TRACE(kit::widgetFamilyName(family));
        // The display size for each family is computed for a screen 390 points wide.
        kit::WidgetEnvironment environment{family, kit::widgetDisplaySize(family, 390)};
        // The view is built from the widget's placeholder entry, so no timeline is needed.
        auto view = widget.makeView(widget.placeholder({}), environment);
        ASSERT_TRUE(view);
        auto* container = dynamic_cast<kit::WidgetContainerView*>(view.get());
        ASSERT_TRUE(container);
        // The frame is set to the display size before layout, so the subviews' geometry below
        // comes from a real layout pass.
        view->setFrame(kit::Rect{0, 0, environment.displaySize.width, environment.displaySize.height});
        view->layoutIfNeeded();
        std::vector<kit::ImageView*> images;
        std::vector<kit::Label*> labels;
        collect(view.get(), images);
        collect(view.get(), labels);
        if (family == kit::WidgetFamily::accessoryCircular) {
            EXPECT_EQ(container->containerBackground(), std::optional<kit::Color>(kit::Color::clear()));
            ASSERT_EQ(images.size(), 1u);
            EXPECT_TRUE(labels.empty());
            ASSERT_TRUE(images[0]->image());
            EXPECT_EQ(images[0]->image()->name(), "widget2");
            // Resizable and stretched: the picture covers the whole slot.
            EXPECT_EQ(images[0]->contentMode(), kit::ContentMode::scaleToFill);
            // The image's bounds are compared in the root view's coordinates, so the picture must
            // start at the origin and span 76 by 76.
            EXPECT_EQ(images[0]->convertRectTo(images[0]->bounds(), view.get()), (kit::Rect{0, 0, 76, 76}));
        } else {
            EXPECT_FALSE(container->containerBackground());
            EXPECT_TRUE(images.empty());
            ASSERT_EQ(labels.size(), 1u);
            EXPECT_EQ(labels[0]->text(), "Not implemented");
        }
    }
}

TEST_F(WidgetViews, TheAssetCatalogueHoldsBothPictures) {
    for (const char* name : {"widget2", "velmora_icon_new"}) {
        auto image = kit::Image::named(name);
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->size().width, 0) << name;
    }
}

// The order of the items is part of what is checked: the widget comes first, then the control.
TEST(WidgetBundleContents, TheWidgetThenTheControlAsTheGalleryOffersThem) {
    std::string error;
    // When the bundle cannot be read, fromBundle fills the error string, and the ASSERT prints it.
    auto extension = kit::WidgetExtension::fromBundle(std::make_shared<TWidgetBundle>(), error);
    ASSERT_TRUE(extension) << error;
    ASSERT_EQ(extension->items().size(), 2u);
    ASSERT_TRUE(std::holds_alternative<kit::StaticConfiguration>(extension->items()[0]));
    ASSERT_TRUE(std::holds_alternative<kit::StaticControlConfiguration>(extension->items()[1]));

    const auto& widget = std::get<kit::StaticConfiguration>(extension->items()[0]);
    EXPECT_EQ(widget.kind(), "VelmoraWidget");
    EXPECT_EQ(widget.displayName(), "Open Velmora");
    EXPECT_EQ(widget.description(), "A quick widget to open Velmora directly from the lock screen.");
    EXPECT_EQ(widget.supportedFamilies(), std::vector<kit::WidgetFamily>{kit::WidgetFamily::accessoryCircular});
    // supports must agree with supportedFamilies for every family, not only for the one that is
    // listed.
    for (auto family : kit::allWidgetFamilies())
        EXPECT_EQ(widget.supports(family), family == kit::WidgetFamily::accessoryCircular) << kit::widgetFamilyName(family);

    const auto& control = std::get<kit::StaticControlConfiguration>(extension->items()[1]);
    const std::string suffix = ".performActionButton";
    // This guard keeps the substr start below valid: the kind must be longer than its suffix.
    ASSERT_GT(control.kind().size(), suffix.size());
    EXPECT_EQ(control.kind().substr(control.kind().size() - suffix.size()), suffix);
    // rfind from position 0 returns 0 only when the kind begins with "com.", which makes this a
    // starts-with test.
    EXPECT_EQ(control.kind().rfind("com.", 0), 0u) << "a reverse-DNS identifier";
    EXPECT_EQ(control.displayName(), "Open Velmora");
    EXPECT_EQ(control.description(), "This control opens Velmora");
    EXPECT_EQ(control.content().label().title, "Open Velmora");
    EXPECT_EQ(control.content().label().imageName, "velmora_icon_new");
    EXPECT_EQ(control.content().intentTypeName(), "OpenVelmoraIntentWidget");
    // The control builds a fresh intent each time, and it should match what
    // OpenVelmoraIntentWidget reports.
    auto intent = control.content().makeAction();
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->title(), "Open Velmora");
    EXPECT_TRUE(intent->openAppWhenRun());
}

TEST(ExtensionIntents, WithoutACameraScreenTheirPerformOnlyCompletes) {
    // Nothing in the extension sets the delegate, not even making its bundle and views.
    TWidgetBundle().body();
    EXPECT_EQ(SharedManager::shared().delegate, nullptr);

    OpenVelmoraIntentWidget open;
    EXPECT_EQ(open.title(), "Open Velmora");
    EXPECT_TRUE(open.openAppWhenRun());

    OpenVelmoraIntentWithTime withTime;
    EXPECT_EQ(withTime.title(), "Set Exposure Time");
    EXPECT_TRUE(withTime.openAppWhenRun());
    ASSERT_EQ(withTime.parameters().size(), 1u);
    EXPECT_EQ(withTime.exposureTime.title, "Exposure Time [s]");
    EXPECT_EQ(withTime.exposureTime.controlStyle, kit::InputControlStyle::stepper);
    // The parameter has no default value, so an unset value reaches perform as none.
    EXPECT_FALSE(withTime.exposureTime.defaultValue);

    // Their perform reaches a camera screen only through the shared manager's delegate: given
    // one, they pass on what they were asked (the time as it was given, or none); without it they
    // only complete, reaching no screen that was there before.
    struct RecordingScreen : SharingResources {
        int opened = 0;
        std::vector<std::optional<long long>> times;
        void appOpened() override { ++opened; }
        void setExposureTime(std::optional<long long> seconds) override { times.push_back(seconds); }
    };
    auto screen = std::make_shared<RecordingScreen>();
    // The delegate is a process-wide singleton, so the test installs its recorder here and clears
    // it again at 659, letting later tests start with no delegate.
    SharedManager::shared().delegate = screen;
    open.perform();
    withTime.exposureTime.value = 45;
    // With value 45, perform passes 45 to setExposureTime. After the reset at 657, the second
    // perform passes std::nullopt.
    withTime.perform();
    withTime.exposureTime.value.reset();
    withTime.perform();
    SharedManager::shared().delegate = nullptr;
    // These performs run with no delegate. They leave the recorder's counts unchanged, which the
    // checks below confirm.
    open.perform();
    withTime.perform();
    // Exactly one open was recorded, the one made while the recorder was installed, so the later
    // open reached no screen.
    EXPECT_EQ(screen->opened, 1);
    EXPECT_EQ(screen->times, (std::vector<std::optional<long long>>{45, std::nullopt}));
    EXPECT_EQ(SharedManager::shared().delegate, nullptr);
}
