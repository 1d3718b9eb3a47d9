/*
 * Tests the settings screen that presentSettings shows full screen from a plain root in a window
 * scene: its sections, which change with orientation; its cells; row actions and links; share and
 * showcase rows; feedback mail; account deletion; and the static helpers for version text and the
 * links resource. The fixture installs a fresh app delegate, presents the screen, and keeps the
 * navigation controller and the settings screen. Tests drive rows by title through select(), which
 * calls the screen's selection handler and settles. settle() drains queues and steps the main run
 * loop several times so chained asynchronous work finishes before checks. presented() looks on
 * both the screen and its navigation controller, since either may be the presenter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "TestSupport.h"
#include "Velmora/App/AppDelegate.h"
#include "Velmora/Settings/CustomOptionsController.h"
#include "Velmora/Settings/ImageTableViewCell.h"
#include "Velmora/Settings/MainSettingsUIKit.h"
#include "Velmora/App/SettingsLinks.h"
#include "Velmora/Settings/SubtitleTableViewCell.h"
#include "Velmora/Welcome/LoginViewController2.h"
#include "kit/declarative/HostingController.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/ActivityViewController.h"
#include "kit/ui/SystemServices.h"
#include "kit/ui/Button.h"
#include "kit/ui/Device.h"
#include "kit/ui/Scene.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/SafariViewController.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/Window.h"

using namespace velmora;
using nlohmann::json;

class SettingsScreenTest : public ::testing::Test {
protected:
    // The delegate is installed before presenting because presentation sets its orientation lock,
    // which the first test expects to be 26.
    void SetUp() override {
        kit::SystemSettings::shared().reset();
        appDelegate = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(appDelegate);
        scene = std::make_shared<kit::WindowScene>(std::make_shared<kit::SceneSession>(kit::WindowSceneSessionRoleApplication));
        window = kit::Window::make(scene);
        root = std::make_shared<kit::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
        MainSettingsUIKit::presentSettings(*root);
        settle();
        // The static casts rely on presentSettings having presented a navigation controller whose
        // first screen is the settings screen.
        nav = std::static_pointer_cast<kit::NavigationController>(root->presentedViewController());
        settings = std::static_pointer_cast<MainSettingsUIKit>(nav->viewControllers().front());
    }
    // Device orientation is shared state; putting it back to portrait keeps a landscape test from
    // changing the next test's section count.
    void TearDown() override {
        kit::Device::current().setOrientation(kit::DeviceOrientation::portrait);
        kit::Application::shared().setDelegate(nullptr);
    }
    // Six rounds of draining queues, advancing the run loop 0.2 seconds and laying out, 1.2
    // seconds in all. This lets work that queues further work, or waits on short timers, finish.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            kit::DispatchQueue::drainAll();
            kit::RunLoop::main().advance(0.2);
            kit::RunLoop::main().runUntilIdle();
            window->layoutAndDisplayIfNeeded();
        }
    }
    // A missing header reads as "-", so in portrait the header-less banner section shows as "-" at
    // the front of the list.
    std::vector<std::string> headers() const {
        std::vector<std::string> out;
        for (auto& s : settings->sections) out.push_back(s.header.value_or("-"));
        return out;
    }
    // Finds the first row with this title across all sections and calls the screen's selection
    // handler directly rather than tapping, failing the test if none matches. Indices are looked
    // up on each call because sections are rebuilt on appearance.
    void select(const std::string& title) {
        auto& table = *settings->tableView();
        for (size_t s = 0; s < settings->sections.size(); ++s)
            for (size_t r = 0; r < settings->sections[s].rows.size(); ++r)
                if (settings->sections[s].rows[r].title == title) {
                    settings->didSelectRowAt(table, {int(s), int(r)});
                    settle();
                    return;
                }
        FAIL() << "no row " << title;
    }
    // What the settings screen presents (the stack it is in presents it for it).
    std::shared_ptr<kit::ViewController> presented() const {
        if (auto p = settings->presentedViewController()) return p;
        return nav->presentedViewController();
    }
    std::shared_ptr<kit::AlertController> alert() const { return std::dynamic_pointer_cast<kit::AlertController>(presented()); }
    testing_support::AppEnvironment env;
    std::shared_ptr<AppDelegate> appDelegate;
    std::shared_ptr<kit::WindowScene> scene;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<MainSettingsUIKit> settings;
};

// Portrait shows nine sections, starting with the header-less banner. Turning to landscape
// rebuilds eight and logs the transition once. A turn between the two landscape sides logs
// nothing, and turning back restores nine.
TEST_F(SettingsScreenTest, OpensFullScreenWithTheSectionsInOrderAndTheBannerOnlyInPortrait) {
    EXPECT_EQ(appDelegate->restrictOrientation, 26);
    EXPECT_EQ(nav->modalPresentationStyle, kit::ModalPresentationStyle::fullScreen);
    EXPECT_TRUE(nav->navigationBar()->prefersLargeTitles());
    EXPECT_EQ(settings->title, "Settings");
    EXPECT_EQ(settings->appID, "6463012874");
    const std::vector<std::string> eight{"LEAVE A REVIEW", "CAMERA SETTINGS", "DISCOVER OUR APPS", "DISCOVER OUR PRODUCTS",
                                         "DISCOVER OUR COMMUNITY", "LEARNING MATERIAL", "INFO & SUPPORT", "OTHERS"};
    auto nine = eight;
    nine.insert(nine.begin(), "-");
    EXPECT_EQ(headers(), nine);
    EXPECT_EQ(settings->sections[0].rows[0].title, "STATIC_IMAGE");
    EXPECT_EQ(settings->tableView()->numberOfSections(), 9);
    EXPECT_EQ(settings->sections[7].footer, "For support or feedback, please contact us at support@quillon.example");
    EXPECT_EQ(settings->sections[8].rows[1].optionalText, "1.0 (1)");

    // The phone turned on its side (the interface follows, the lock being 26): eight sections,
    // the table reloaded, the change logged once.
    kit::ConsoleCapture console;
    auto turn = [&](kit::DeviceOrientation orientation) {
        kit::Device::current().setOrientation(orientation);
        settle();
    };
    turn(kit::DeviceOrientation::landscapeLeft);
    // The bounds take the landscape size before the headers are read, so the rebuild follows the
    // interface turning.
    EXPECT_EQ(settings->view()->bounds().size, (kit::Size{844, 390}));
    EXPECT_EQ(headers(), eight);
    EXPECT_EQ(settings->tableView()->numberOfSections(), 8);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Transitioning from Portrait to Landscape"});
    turn(kit::DeviceOrientation::landscapeRight);  // still landscape: nothing
    EXPECT_EQ(console.lines().size(), 1u);
    turn(kit::DeviceOrientation::portrait);
    EXPECT_EQ(console.lines().back(), "Transitioning from Landscape to Portrait");
    EXPECT_EQ(headers(), nine);

    // Rebuilt on every appearance with new row ids.
    auto before = settings->sections[2].rows[0].id;
    settings->viewWillAppear(false);
    EXPECT_NE(settings->sections[2].rows[0].id, before);

    // The camera button: back to the camera, in portrait.
    settings->didTapDismiss();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The lock goes from 26 while settings is shown to 2 after dismissal.
    EXPECT_EQ(appDelegate->restrictOrientation, 2);
}

// The real review row is checked first. The screen's sections are then replaced with five made-up
// rows, one per row kind: value text, chevron, plain symbol, symbol with its own tint, and bare.
TEST_F(SettingsScreenTest, CellsShowEachRowKindAndReusedCellsKeepNothing) {
    auto& table = *settings->tableView();
    // The review row as the table shows it: its heart in pure red.
    auto reviewCell = table.cellForRowAt({1, 0});
    ASSERT_TRUE(reviewCell);
    EXPECT_EQ(reviewCell->textLabel()->text(), "Leave a Review");
    auto* heart = dynamic_cast<kit::ImageView*>(reviewCell->accessoryView().get());
    ASSERT_TRUE(heart);
    EXPECT_EQ(heart->tintColor(), kit::Color::rgba(1, 0, 0));

    // This row has a symbol as well as value text, yet its accessory below is a label, so value
    // text takes precedence over the symbol.
    TableViewRow value;
    value.title = "Version";
    value.subtitle = "shown before";
    value.sfSymbolName = "heart.fill";
    value.optionalText = "2.1 (7)";
    TableViewRow chevron{.title = "Next", .sfSymbolName = "chevron.right"};
    TableViewRow plainSymbol{.title = "Mail", .sfSymbolName = "envelope"};
    TableViewRow red{.title = "Review", .sfSymbolName = "heart.fill", .tintColor = kit::Color::systemRed()};
    TableViewRow bare{.title = "Bare"};
    // One section with header "H", no footer, and the five rows in that order.
    settings->sections = {{"H", std::nullopt, {value, chevron, plainSymbol, red, bare}}};
    table.reloadData();
    auto cell = [&](int row) {
        return std::dynamic_pointer_cast<SubtitleTableViewCell>(settings->cellForRowAt(table, {0, row}));
    };
    auto c0 = cell(0);
    ASSERT_TRUE(c0);
    auto* valueLabel = dynamic_cast<kit::Label*>(c0->accessoryView().get());
    ASSERT_TRUE(valueLabel);
    EXPECT_EQ(valueLabel->text(), "2.1 (7)");
    EXPECT_EQ(c0->selectionStyle, kit::TableViewCellSelectionStyle::none);
    EXPECT_EQ(c0->detailTextLabel()->text(), "shown before");
    // Subtitle text is drawn in a two-thirds white grey.
    EXPECT_EQ(c0->detailTextLabel()->textColor(), kit::Color::white(2.0 / 3.0));
    EXPECT_EQ(cell(1)->accessoryType(), kit::TableViewCellAccessoryType::disclosureIndicator);
    // A symbol row with no tint gets a white icon; the row given systemRed keeps that colour.
    auto* envelope = dynamic_cast<kit::ImageView*>(cell(2)->accessoryView().get());
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->tintColor(), kit::Color::whiteColor());
    EXPECT_EQ(dynamic_cast<kit::ImageView*>(cell(3)->accessoryView().get())->tintColor(), kit::Color::systemRed());
    // The same cell object, reused for a bare row, shows nothing of the value row.
    table.reloadData();
    settings->sections[0].rows = {bare};
    auto reused = std::dynamic_pointer_cast<SubtitleTableViewCell>(settings->cellForRowAt(table, {0, 0}));
    EXPECT_EQ(reused->detailTextLabel()->text(), "");
    EXPECT_EQ(reused->accessoryView(), nullptr);
    EXPECT_EQ(reused->accessoryType(), kit::TableViewCellAccessoryType::none);
    EXPECT_EQ(reused->selectionStyle, kit::TableViewCellSelectionStyle::defaultStyle);
}

// The version row has no action: nothing is presented or pushed, yet the selection is still
// cleared. Custom Options is pushed onto the settings stack with an inset grouped table, and its
// dismissView closes the whole presented stack, not only its own page.
TEST_F(SettingsScreenTest, SelectingARowDeselectsItAndRunsItsActionTheVersionRowDoesNothing) {
    auto& table = *settings->tableView();
    select("App Version");
    EXPECT_EQ(presented(), nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);
    select("Custom Options");
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto options = std::dynamic_pointer_cast<CustomOptionsController>(nav->topViewController());
    ASSERT_TRUE(options);
    EXPECT_EQ(options->tableView()->tableStyle(), kit::TableViewStyle::insetGrouped);
    // Its camera button closes the whole stack in portrait.
    options->dismissView();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(appDelegate->restrictOrientation, 2);
}

// Store, other-app and community links go to the system opener and are recorded in selection
// order. Tutorial, FAQ, privacy and terms open an in-app browser page, which is dismissed before
// the next one.
TEST_F(SettingsScreenTest, LinksGoToTheSystemOrTheInAppBrowser) {
    select("Leave a Review");
    select("Quillon Dunmere");
    select("Quillon Morvik Community");
    EXPECT_EQ(kit::SystemSettings::shared().openedURLs(),
              (std::vector<std::string>{"https://apps.apple.com/app/id6463012874?action=write-review",
                                        "https://apps.apple.com/app/1580964332",
                                        "https://www.facebook.com/groups/quillonmorvik"}));
    for (auto [title, url] : std::vector<std::pair<std::string, std::string>>{
             {"App Tutorial", "https://quillon.example/velmora/tutorial"},
             {"FAQ", "https://quillon.example/faq"},
             {"Privacy Policy", "https://quillon.example/privacy-policy"},
             {"Terms & Conditions", "https://www.apple.com/legal/internet-services/itunes/dev/stdeula/"}}) {
        select(title);
        auto page = std::dynamic_pointer_cast<kit::SafariViewController>(presented());
        ASSERT_TRUE(page) << title;
        EXPECT_EQ(page->url(), url);
        page->dismiss(false);
        settle();
    }
    // The banner opens the web shop at once and shrinks while it does.
    auto banner = std::dynamic_pointer_cast<ImageTableViewCell>(settings->cellForRowAt(*settings->tableView(), {0, 0}));
    ASSERT_TRUE(banner);
    // handleTap scales the image to 0.95 at once. The shop page appears only after the queues are
    // drained, and the scale is back to identity after settle's run-loop steps.
    banner->handleTap();
    EXPECT_EQ(banner->bannerImageView->transform(), kit::AffineTransform::scale(0.95, 0.95));
    kit::DispatchQueue::drainAll();
    auto shop = std::dynamic_pointer_cast<kit::SafariViewController>(presented());
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->url(), "https://shop.quillon.example/");
    settle();
    EXPECT_EQ(banner->bannerImageView->transform(), kit::AffineTransform::identity());
    shop->dismiss(false);
    settle();
    // A link text that forms no URL does nothing.
    settings->openInSafari("not a link");
    settle();
    EXPECT_EQ(presented(), nullptr);
}

// The sign-up screen's privacy button is tapped through the window at its centre, converted to
// window coordinates by the null target. It must open the same address as the settings row, which
// is the one in SettingsLinks.
TEST_F(SettingsScreenTest, SignUpAndSettingsOpenTheOnePrivacyPage) {
    select("Privacy Policy");
    auto fromSettings = std::dynamic_pointer_cast<kit::SafariViewController>(presented());
    ASSERT_TRUE(fromSettings);
    const std::string address = fromSettings->url();
    fromSettings->dismiss(false);
    settle();

    select("Subscribe to our Newsletter");
    auto signUp = std::dynamic_pointer_cast<LoginViewController2>(nav->topViewController());
    ASSERT_TRUE(signUp);
    settle();
    auto& button = *signUp->privacyButton;
    kit::Rect r = button.convertRectTo(button.bounds(), nullptr);
    window->tap({r.midX(), r.midY()});
    settle();
    // Looks at the sign-up screen first, then the navigation controller, as either may be the
    // presenter.
    auto shown = signUp->presentedViewController() ? signUp->presentedViewController() : nav->presentedViewController();
    auto fromSignUp = std::dynamic_pointer_cast<kit::SafariViewController>(shown);
    ASSERT_TRUE(fromSignUp);
    EXPECT_EQ(fromSignUp->url(), address);
    EXPECT_EQ(address, SettingsLinks::shared().privacyPolicy) << "the configured address";
}

// The share sheet carries a text and the store address, with four activity types excluded. The
// newsletter row pushes the sign-up screen marked as opened from settings. The products row pushes
// a hosted showcase with a standard-size title.
TEST_F(SettingsScreenTest, ShareAndShowcaseRows) {
    // A person answers the share sheet here; otherwise the simulated device would answer it at once.
    kit::SystemSheets::setInteractive(true);
    select("Share with a Friend");
    auto sheet = std::dynamic_pointer_cast<kit::ActivityViewController>(presented());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems().size(), 2u);
    EXPECT_EQ(sheet->activityItems()[0].text, "Check out Velmora!");
    EXPECT_EQ(sheet->activityItems()[1].url, "https://apps.apple.com/app/id6463012874");
    EXPECT_EQ(sheet->excludedActivityTypes.size(), 4u);
    sheet->dismiss(false);
    settle();
    // Turned back off so later sheets are answered at once again.
    kit::SystemSheets::setInteractive(false);

    select("Subscribe to our Newsletter");
    auto signUp = std::dynamic_pointer_cast<LoginViewController2>(nav->topViewController());
    ASSERT_TRUE(signUp);
    EXPECT_TRUE(signUp->isSettings);
    nav->popViewController(false);
    settle();

    select("Zentara Lenses & Filters");
    auto showcase = std::dynamic_pointer_cast<kit::declarative::HostingController>(nav->topViewController());
    ASSERT_TRUE(showcase);
    EXPECT_EQ(showcase->navigationItem().title(), "Our Products");
    EXPECT_EQ(showcase->navigationItem().largeTitleDisplayMode(), kit::NavigationItem::LargeTitleDisplayMode::never);
    // One back button in the bar (the bar changes from large to standard).
    int backButtons = 0;
    for (auto& v : nav->navigationBar()->subviews())
        if (auto* b = dynamic_cast<kit::Button*>(v.get()); b && b->currentTitle() == "Settings") ++backButtons;
    EXPECT_EQ(backButtons, 1);
}

// The simulated device decides whether mail can be sent and how the compose sheet ends. No sheet
// stays presented in any case, and only "sent" writes a message file to Outbox. That file has CRLF
// header lines, then the device, system version and app version after the blank line.
TEST_F(SettingsScreenTest, FeedbackMailUnavailableCancelledFailedAndSent) {
    auto outbox = kit::AppHome::path() / "Outbox";
    // Number of entries in Outbox, or zero if the folder was never created.
    auto files = [&] { return std::filesystem::exists(outbox) ? std::distance(std::filesystem::directory_iterator(outbox), {}) : 0; };
    kit::SimulatedDevice::shared().set("canSendMail", false);
    select("Get in Touch");
    EXPECT_EQ(presented(), nullptr);
    kit::SimulatedDevice::shared().set("canSendMail", true);
    for (const char* answer : {"cancelled", "failed"}) {
        kit::SimulatedDevice::shared().set("mailAnswer", answer);
        select("Get in Touch");
        EXPECT_EQ(presented(), nullptr) << answer;  // closed, whatever the result
        EXPECT_EQ(files(), 0) << answer;
    }
    kit::SimulatedDevice::shared().set("mailAnswer", "sent");
    kit::SimulatedDevice::shared().set("systemVersion", "18.2");
    select("Get in Touch");
    EXPECT_EQ(presented(), nullptr);
    ASSERT_EQ(files(), 1);
    std::string message = *kit::readFile(std::filesystem::directory_iterator(outbox)->path());
    EXPECT_NE(message.find("To: support@quillon.example\r\n"), std::string::npos);
    EXPECT_NE(message.find("Subject: Feedback - Velmora\r\n"), std::string::npos);
    EXPECT_NE(message.find("\r\n\r\niPhone\r\niOS version: 18.2\r\nApp Version: 1.0 (1)\r\n"), std::string::npos) << message;
    // feedbackBody joins its three lines with plain newlines, while the stored message above has
    // CRLF, so line endings change when the message is written.
    EXPECT_EQ(MainSettingsUIKit::feedbackBody("iPhone", "18.2", "2.1 (7)"), "iPhone\niOS version: 18.2\nApp Version: 2.1 (7)");
}

// Each confirmed request signs in with the simulated identity, adds one record under "delete" in
// the realtime database and shows a confirmation alert. Cancel, a refused sign-in or a failed one
// adds nothing.
TEST_F(SettingsScreenTest, AccountDeletionRecordsOneRequestPerConfirmedAppleID) {
    auto& device = kit::SimulatedDevice::shared();
    auto& db = kit::RealtimeDatabase::database();
    // Selects the row, checks the confirmation alert's texts and taps the given action. An ASSERT
    // failing inside this lambda returns only from the lambda, not from the test.
    auto requestDeletion = [&](const char* choice) {
        select("Delete your Account");
        auto a = alert();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->title, "Delete Account");
        EXPECT_EQ(a->message, "Do you wish to delete your account from our servers?");
        ASSERT_TRUE(a->tapAction(choice));
        settle();
    };
    // Cancel: nothing written, nothing more shown.
    requestDeletion("Cancel");
    EXPECT_EQ(presented(), nullptr);
    EXPECT_EQ(db.value("delete"), nullptr);

    // Name and e-mail shared.
    device.set("appleIDUser", "001.alpha");
    device.set("appleIDGivenName", "Ada");
    device.set("appleIDFamilyName", "Lovelace");
    device.set("appleIDEmail", "ada@example.com");
    requestDeletion("OK");
    auto done = alert();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title, "Account deleted");
    done->tapAction("OK");
    settle();
    // A null value means nothing was ever written; each request adds one keyed child.
    json records = db.value("delete");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin().value(), (json{{"userId", "001.alpha"}, {"firstName", "Ada"}, {"lastName", "Lovelace"}, {"email", "ada@example.com"}}));

    // Nothing shared (as on a repeated sign-in): only the user id is stored; a second request
    // has a key of its own.
    device.set("appleIDShareName", false);
    requestDeletion("OK");
    alert()->tapAction("OK");
    settle();
    records = db.value("delete");
    ASSERT_EQ(records.size(), 2u);
    // The second child in the object's key order.
    EXPECT_EQ((++records.begin()).value(), (json{{"userId", "001.alpha"}}));

    // Refused, or failed (a revoked or missing Apple ID): no record and no alert.
    for (const char* answer : {"cancel", "failure"}) {
        device.set("appleIDAnswer", answer);
        requestDeletion("OK");
        EXPECT_EQ(presented(), nullptr) << answer;
        EXPECT_EQ(db.value("delete").size(), 2u);
    }
}

// The threadsafe style re-runs the test binary up to the death test in the child, instead of
// forking the running process.
TEST(ArchivedScreens, StopTheAppOrBuildWhatTheCodeBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::AppEnvironment env;
    const kit::Coder coder;
    // Built in code only: unarchived, each stops the app with its message.
    const std::vector<std::tuple<const char*, std::function<void()>, const char*>> stopping{
        {"settings screen", [&] { std::make_shared<MainSettingsUIKit>(coder); }, "init\\(coder:\\) has not been implemented"},
        {"subtitle cell", [&] { SubtitleTableViewCell cell(coder); }, "init\\(coder:\\) has not been implemented"},
        {"banner cell", [&] { ImageTableViewCell cell(coder); }, "init\\(coder:\\) has not been implemented"},
        {"options from a named interface file", [] { CustomOptionsController screen(std::string("Options"), nullptr); },
         "Could not load NIB in bundle with name 'Options'"},
    };
    // Each message is a regular expression, hence the escaped parentheses.
    for (const auto& [what, make, message] : stopping) {
        SCOPED_TRACE(what);
        EXPECT_DEATH(make(), message);
    }

    // The others build the same screen as in code: the capture options with their location
    // manager and two sections, the sign-up screen with its panel.
    for (auto options : {std::make_shared<CustomOptionsController>(coder),
                         std::make_shared<CustomOptionsController>(std::nullopt, nullptr),
                         std::make_shared<CustomOptionsController>(kit::TableViewStyle::insetGrouped)}) {
        // Loading the view lets the table report its sections. Each constructor must also make the
        // screen its location manager's delegate, compared through the weak pointer.
        options->loadViewIfNeeded();
        EXPECT_EQ(options->locationManager.delegate.lock().get(), static_cast<kit::LocationManagerDelegate*>(options.get()));
        EXPECT_EQ(options->tableView()->numberOfSections(), 2);
    }
    // The sign-up screen built from an archive gets its sign-in button inside the description
    // panel, a logo image, and isSettings off.
    auto signUp = std::make_shared<LoginViewController2>(coder);
    signUp->loadViewIfNeeded();
    EXPECT_EQ(signUp->signInButton->superview(), signUp->descriptionView.get());
    EXPECT_TRUE(signUp->logoImage->image());
    EXPECT_FALSE(signUp->isSettings);
}

// Needs a string short version, else "-". A string build number adds " (build)", and an original
// version, even an empty one, is added after a comma inside the parentheses. Without a string
// build number the original is ignored: short version "2.1" with original "1.0" gives "2.1".
TEST(SettingsVersionText, FallsBackStepByStep) {
    json both{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "7"}};
    struct Case {
        std::optional<json> info;
        std::optional<std::string> original;
        std::string expected;
    } cases[] = {
        {std::nullopt, std::nullopt, "-"},
        {json{{"CFBundleVersion", "7"}}, std::nullopt, "-"},
        {json{{"CFBundleShortVersionString", 2}}, std::nullopt, "-"},
        {json{{"CFBundleShortVersionString", "2.1"}}, "1.0", "2.1"},
        {json{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", 7}}, std::nullopt, "2.1"},
        {both, std::nullopt, "2.1 (7)"},
        {both, "1.0", "2.1 (7,1.0)"},
        {both, "", "2.1 (7,)"},
    };
    for (auto& c : cases) EXPECT_EQ(MainSettingsUIKit::versionText(c.info, c.original), c.expected) << c.expected;
}

// Values of the wrong JSON type become empty strings and print a console line. A store id mapped
// to a number reads as empty too, and a root that is not an object leaves every field empty.
TEST(SettingsLinksResource, ValuesOfTheWrongKindAreLeftEmpty) {
    kit::ConsoleCapture console;
    auto links = SettingsLinks::fromJSON(json{{"appStore", 5}, {"faq", "https://x.example/faq"}, {"storeIDs", {{"Velmora", 1}}}});
    EXPECT_EQ(links.appStore, "");
    EXPECT_EQ(links.faq, "https://x.example/faq");
    EXPECT_EQ(links.storeID("Velmora"), "");
    EXPECT_TRUE(console.contains("Links resource: \"appStore\" is not a text"));
    EXPECT_EQ(SettingsLinks::fromJSON(json::array()).faq, "");
}
