// The first screen (scene delegate) and the permission screen, driven through the window with
// injected touches, on a manual clock with queues that run when drained.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "Velmora/App/Colors.h"
#include "Velmora/Welcome/PermissionCell2.h"
#include "Velmora/Welcome/PermissionViewController2.h"
#include "Velmora/Launch/SceneDelegate.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/Application.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;
using testing_support::centerInWindow;
using velmora::PermissionCell2;
using velmora::PermissionViewController2;

namespace {

const kit::Color gray = kit::Color::white(0.5);
const kit::Color green = kit::Color::rgba(55 / 255.0, 167 / 255.0, 128 / 255.0, 0.8);

void setStatuses(int photos, int camera) {
    kit::SimulatedDevice::shared().set("photosStatus", photos);
    kit::SimulatedDevice::shared().set("cameraStatus", camera);
}
int deviceNumber(const char* key) { return static_cast<int>(kit::SimulatedDevice::shared().number(key)); }

class PermissionScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::SystemSettings::shared().reset();
        kit::AccessPrompt::setHandler({});
    }
    void TearDown() override {
        window.reset();
        screen.reset();
        kit::AccessPrompt::setHandler({});
        kit::SystemSettings::shared().reset();
    }

    // Shows a new permission screen as the window's root and lets it settle.
    void show() {
        screen = PermissionViewController2::make();
        window = kit::Window::make();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        settle();
    }
    void settle() { testing_support::settle(env, *window); }
    std::shared_ptr<PermissionCell2> row(int r) {
        return std::dynamic_pointer_cast<PermissionCell2>(screen->tableView()->cellForRowAt({0, r}));
    }
    void tap(const kit::View& view) {
        window->tap(centerInWindow(view));
        settle();
    }
    void tapRow(int r) { tap(*row(r)); }
    std::shared_ptr<kit::AlertController> presentedAlert() {
        return std::dynamic_pointer_cast<kit::AlertController>(screen->presentedViewController());
    }

    AppEnvironment env;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<PermissionViewController2> screen;
};

}  // namespace

// --- First screen ---

TEST(FirstScreen, CameraScreenOnlyWhenBothAccessesAreAuthorised) {
    AppEnvironment env;
    struct Case {
        int photos, camera;
        bool camera_screen;
    };
    const std::vector<Case> cases = {
        {3, 3, true},  {4, 3, false}, {0, 3, false}, {2, 3, false},
        {3, 2, false}, {3, 0, false}, {1, 3, false}, {0, 0, false},
    };
    velmora::SceneDelegate delegate;
    for (const auto& c : cases) {
        SCOPED_TRACE("photos " + std::to_string(c.photos) + ", camera " + std::to_string(c.camera));
        setStatuses(c.photos, c.camera);
        auto root = delegate.chooseRootViewController();
        ASSERT_TRUE(root);
        EXPECT_EQ(dynamic_cast<velmora::ViewController*>(root.get()) != nullptr, c.camera_screen);
        EXPECT_EQ(dynamic_cast<PermissionViewController2*>(root.get()) != nullptr, !c.camera_screen);
        EXPECT_FALSE(root->isViewLoaded());
        EXPECT_EQ(root->parent(), nullptr);
    }
}

TEST(FirstScreen, ConnectingTheSceneMakesAKeyWindowWithThePermissionScreen) {
    AppEnvironment env;
    setStatuses(0, 3);
    kit::UserDefaults::standard().setBool(velmora::SceneDelegate::onboardingShownKey, true);  // not the first launch
    velmora::registerSceneClasses();
    auto& app = kit::Application::shared();
    app.setDelegate(nullptr);
    auto scene = app.connectScene();
    ASSERT_TRUE(scene);
    auto delegate = std::dynamic_pointer_cast<velmora::SceneDelegate>(scene->delegate);
    ASSERT_TRUE(delegate) << "the manifest's \"Default Configuration\" names SceneDelegate";
    ASSERT_TRUE(delegate->window);
    EXPECT_TRUE(delegate->window->isKeyWindow());
    EXPECT_FALSE(delegate->window->isHidden());
    EXPECT_TRUE(std::dynamic_pointer_cast<PermissionViewController2>(delegate->window->rootViewController()));
    auto windowScene = std::dynamic_pointer_cast<kit::WindowScene>(scene);
    ASSERT_EQ(windowScene->windows.size(), 1u);
    EXPECT_EQ(windowScene->windows[0].lock(), delegate->window);
    app.disconnectAllScenes();
}

TEST(FirstScreen, ASceneThatIsNotAWindowSceneGetsNoWindow) {
    AppEnvironment env;
    velmora::SceneDelegate delegate;
    auto session = std::make_shared<kit::SceneSession>(kit::WindowSceneSessionRoleApplication);
    delegate.sceneWillConnectToSession(std::make_shared<kit::Scene>(session), session, {});
    EXPECT_EQ(delegate.window, nullptr);
}

// --- Permission screen: building ---

TEST_F(PermissionScreenTest, LayoutFollowsTheConstraints) {
    show();
    const auto& v = screen->view();
    EXPECT_EQ(v->bounds(), kit::Rect(0, 0, 390, 844));
    EXPECT_EQ(screen->imageView->frame(), kit::Rect(0, 0, 390, 844));
    EXPECT_EQ(screen->logoImage->frame(), kit::Rect(95, 172, 200, 100));
    EXPECT_EQ(screen->descriptionView->frame(), kit::Rect(12, 340, 366, 284));
    // Bottom 50 above the safe area (34 at the bottom of the default device).
    EXPECT_EQ(screen->continueButton->frame(), kit::Rect(15, 844 - 34 - 50 - 55, 360, 55));
    auto title = screen->titleLabel->frame();
    EXPECT_DOUBLE_EQ(title.minY(), 20);
    EXPECT_DOUBLE_EQ(title.midX(), 183);
    auto text = screen->descriptionLabel->frame();
    EXPECT_DOUBLE_EQ(text.minX(), 20);
    EXPECT_DOUBLE_EQ(text.width(), 326);
    EXPECT_DOUBLE_EQ(text.minY(), title.maxY() + 20);
    EXPECT_GT(text.height(), screen->descriptionLabel->font().lineHeight()) << "the text wraps";
    auto table = screen->tableView()->frame();
    EXPECT_DOUBLE_EQ(table.minX(), 20);
    EXPECT_DOUBLE_EQ(table.width(), 326);
    EXPECT_DOUBLE_EQ(table.minY(), text.maxY() + 20);
    EXPECT_DOUBLE_EQ(table.maxY(), 284 - 20);
    EXPECT_EQ(screen->tableView()->rectForRow({0, 1}), kit::Rect(0, 50, 326, 50));

    EXPECT_TRUE(screen->prefersStatusBarHidden());
    EXPECT_EQ(screen->overrideUserInterfaceStyle(), kit::UserInterfaceStyle::dark);
    EXPECT_EQ(v->backgroundColor(), kit::Color::black());
    EXPECT_TRUE(screen->imageView->image()) << "asset \"access\"";
    EXPECT_TRUE(screen->logoImage->image()) << "asset \"logo\"";
    EXPECT_EQ(screen->titleLabel->text(), "Permissions");
    EXPECT_EQ(screen->titleLabel->textColor(), velmora::paletteAccent());
    EXPECT_EQ(screen->descriptionLabel->text(), "To get started, Velmora needs your permissions:");
    EXPECT_EQ(screen->descriptionView->layer()->borderWidth(), 1);
    EXPECT_EQ(screen->descriptionView->layer()->cornerRadius(), 20);
    EXPECT_TRUE(screen->descriptionView->clipsToBounds());
    EXPECT_EQ(screen->continueButton->titleForState(kit::ControlState::normal), "Continue");
    EXPECT_EQ(screen->continueButton->titleColorForState(kit::ControlState::disabled), kit::Color::white(1, 0.6));
    EXPECT_EQ(screen->continueButton->layer()->cornerRadius(), 15);
}

TEST_F(PermissionScreenTest, CellIsAlwaysValue1WithAHiddenTickAndCannotBeUnarchived) {
    auto made = std::make_shared<PermissionCell2>(kit::TableViewCellStyle::defaultStyle, "aboutcell");
    auto& cell = *made;
    EXPECT_EQ(cell.style(), kit::TableViewCellStyle::value1);
    EXPECT_EQ(cell.backgroundColor(), kit::Color::clear());
    EXPECT_EQ(cell.textLabel()->font(), kit::Font::monospacedSystemFont(16, kit::FontWeight::light));
    ASSERT_TRUE(cell.tickImage);
    EXPECT_EQ(cell.tickImage->tintColor(), velmora::paletteAccent());
    EXPECT_FALSE(cell.tickImage->isTemplate());
    EXPECT_TRUE(cell.tickImageView->isHidden());
    cell.setFrame(kit::Rect(0, 0, 326, 50));
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.tickImageView->frame(), kit::Rect(cell.contentView()->bounds().maxX() - 40, 15, 20, 20));

    kit::FatalTrap trap;
    try {
        PermissionCell2::make(kit::Coder());
        FAIL() << "unarchiving must stop the app";
    } catch (const kit::FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "init(coder:) has not been implemented");
    }
}

// What the rows and Continue show for each pair of statuses when the screen loads.
TEST_F(PermissionScreenTest, RowsAndContinueFollowTheStatuses) {
    struct Case {
        int photos, camera;
        bool photosTick, cameraTick, cameraActive, enabled;
    };
    const std::vector<Case> cases = {
        {3, 3, true, true, true, true},
        {3, 0, true, false, true, false},
        {0, 3, false, true, false, false},  // gray, ignores taps, yet its tick shows
        {4, 3, true, true, true, true},     // a limited grant reads as authorised here
        {2, 2, false, false, false, false},
        {1, 1, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("photos " + std::to_string(c.photos) + ", camera " + std::to_string(c.camera));
        setStatuses(c.photos, c.camera);
        show();
        ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
        auto photos = row(0), camera = row(1);
        ASSERT_TRUE(photos && camera);
        EXPECT_EQ(photos->textLabel()->text(), "Photos");
        EXPECT_EQ(camera->textLabel()->text(), "Camera");
        EXPECT_EQ(photos->textLabel()->textColor(), kit::Color::whiteColor());
        EXPECT_EQ(photos->tickImageView->isHidden(), !c.photosTick);
        EXPECT_EQ(camera->tickImageView->isHidden(), !c.cameraTick);
        EXPECT_EQ(camera->textLabel()->textColor(), c.cameraActive ? kit::Color::whiteColor() : gray);
        ASSERT_TRUE(camera->imageView()->image());
        EXPECT_EQ(camera->imageView()->image()->tintColor(), c.cameraActive ? kit::Color::whiteColor() : gray);
        EXPECT_EQ(camera->isUserInteractionEnabled(), c.cameraActive);
        EXPECT_EQ(screen->continueButton->isEnabled(), c.enabled);
        EXPECT_EQ(screen->continueButton->backgroundColor(), c.enabled ? green : gray);
    }
}

// --- Permission screen: requests ---

TEST_F(PermissionScreenTest, GrantingPhotosThenCameraEnablesContinueWhichPresentsTheCamera) {
    setStatuses(0, 0);
    show();
    // The Camera row waits for photo access: a tap on it asks nothing.
    tapRow(1);
    EXPECT_EQ(deviceNumber("cameraStatus"), 0);
    EXPECT_TRUE(row(1)->tickImageView->isHidden());

    tapRow(0);
    EXPECT_EQ(deviceNumber("photosStatus"), 3);
    EXPECT_FALSE(row(0)->tickImageView->isHidden());
    EXPECT_EQ(row(1)->textLabel()->textColor(), kit::Color::whiteColor());
    EXPECT_FALSE(screen->continueButton->isEnabled());
    EXPECT_EQ(screen->tableView()->indexPathForSelectedRow(), std::nullopt) << "the row is deselected";

    tapRow(1);
    EXPECT_EQ(deviceNumber("cameraStatus"), 3);
    EXPECT_FALSE(row(1)->tickImageView->isHidden());
    EXPECT_TRUE(screen->continueButton->isEnabled());
    EXPECT_EQ(screen->continueButton->backgroundColor(), green);

    // Rows of granted accesses do nothing more.
    tapRow(0);
    tapRow(1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    tap(*screen->continueButton);
    auto camera = std::dynamic_pointer_cast<velmora::ViewController>(screen->presentedViewController());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->modalPresentationStyle, kit::ModalPresentationStyle::fullScreen);
    EXPECT_EQ(window->rootViewController(), screen) << "the permission screen stays underneath";
}

TEST_F(PermissionScreenTest, DeniedAnswersLeadToTheSettingsAlert) {
    setStatuses(0, 0);
    kit::SimulatedDevice::shared().set("photosAnswer", 3);
    kit::SimulatedDevice::shared().set("cameraAnswer", 2);
    show();
    tapRow(0);
    tapRow(1);
    EXPECT_EQ(deviceNumber("cameraStatus"), 2);
    EXPECT_TRUE(row(1)->tickImageView->isHidden());
    EXPECT_FALSE(screen->continueButton->isEnabled());
    EXPECT_EQ(presentedAlert(), nullptr) << "the first answer shows no alert";

    tapRow(1);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), kit::AlertControllerStyle::alert);
    EXPECT_EQ(alert->title, "Allow Camera and Photos access");
    EXPECT_EQ(alert->message,
              "Please provide access to the camera and photo library to capture and save images in your native "
              "Photos app. Tap the 'Settings' button to give these permissions in your device Settings");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title, "Cancel");
    EXPECT_EQ(alert->actions()[0]->style, kit::AlertActionStyle::defaultStyle);
    EXPECT_FALSE(alert->actions()[0]->handler);
    EXPECT_EQ(alert->actions()[1]->title, "Settings");
    EXPECT_EQ(alert->actions()[1]->style, kit::AlertActionStyle::cancel);

    // Cancel only closes the alert.
    tap(*alert->buttonForAction(0));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(kit::SystemSettings::shared().openCount(), 0);

    // Settings opens the app's page of the system settings (headless: it is only recorded).
    tapRow(1);
    alert = presentedAlert();
    ASSERT_TRUE(alert);
    tap(*alert->buttonForAction(1));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(kit::SystemSettings::shared().openCount(), 1);
    EXPECT_EQ(deviceNumber("cameraStatus"), 2) << "nothing else changes";

    // The statuses are read again at the next refresh, whatever changed them in between.
    setStatuses(3, 3);
    EXPECT_FALSE(screen->continueButton->isEnabled());
    screen->refreshPermissionState();
    settle();
    EXPECT_TRUE(screen->continueButton->isEnabled());
    EXPECT_FALSE(row(1)->tickImageView->isHidden());
}

TEST_F(PermissionScreenTest, SettingsFromTheAlertShowsTheSettingsPageInTheWindow) {
    kit::SystemSettings::shared().install(/*presentsPage=*/true);
    setStatuses(2, 0);
    show();
    tapRow(0);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    tap(*alert->buttonForAction(1));
    auto page = kit::SystemSettings::shared().page();
    ASSERT_TRUE(page);
    EXPECT_EQ(screen->presentedViewController(), page);

    tap(*page->tableView()->cellForRowAt({0, kit::SystemSettingsViewController::camera}));
    EXPECT_EQ(deviceNumber("cameraStatus"), 3);
    tap(*page->doneButton());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(PermissionScreenTest, RestrictedAccessIgnoresTaps) {
    setStatuses(1, 0);
    show();
    tapRow(0);
    EXPECT_EQ(deviceNumber("photosStatus"), 1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(screen->continueButton->isEnabled());
}

TEST_F(PermissionScreenTest, ARequestAnsweredAfterTheScreenHasGoneDoesNothing) {
    // The system's prompt stays up until answered.
    std::vector<std::pair<std::string, kit::AccessPrompt::Answer>> pending;
    kit::AccessPrompt::setHandler([&](const std::string& service, kit::AccessPrompt::Answer answer) {
        pending.emplace_back(service, std::move(answer));
    });
    setStatuses(0, 0);
    show();
    tapRow(0);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, "photos");
    EXPECT_EQ(deviceNumber("photosStatus"), 0);

    std::weak_ptr<PermissionViewController2> weak = screen;
    window->setRootViewController(std::make_shared<kit::ViewController>());
    screen.reset();
    settle();
    EXPECT_TRUE(weak.expired()) << "only the screen's own owners keep it";

    pending[0].second(3);
    env.advance(1);
    EXPECT_EQ(deviceNumber("photosStatus"), 3) << "the system still records the answer";
}

// --- Continue's press animation ---

TEST_F(PermissionScreenTest, ContinueShrinksWhilePressedOnlyWhenEnabled) {
    setStatuses(3, 3);
    show();
    auto& button = screen->continueButton;
    auto point = centerInWindow(*button);
    window->touchDown(point);
    env.advance(0.05);
    auto midway = button->layer()->presentationLayer()->transform();
    EXPECT_LT(midway.a, 1);
    EXPECT_GT(midway.a, 0.95);
    env.advance(0.1);
    EXPECT_EQ(button->transform(), kit::AffineTransform::scale(0.95, 0.95));
    window->touchUp(kit::Point{point.x, point.y - 200});  // up outside: back, and nothing presented
    env.advance(0.2);
    EXPECT_EQ(button->transform(), kit::AffineTransform::identity());
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    setStatuses(3, 0);
    screen->refreshPermissionState();
    settle();
    window->touchDown(point);
    env.advance(0.2);
    EXPECT_EQ(button->transform(), kit::AffineTransform::identity());
    window->touchUp(point);
    settle();
    EXPECT_EQ(screen->presentedViewController(), nullptr) << "a disabled Continue sends nothing";
}

TEST_F(PermissionScreenTest, WithTheWindowPromptTheUserAnswersInADialog) {
    kit::SystemSettings::installAccessPromptDialog();
    setStatuses(0, 0);
    kit::SimulatedDevice::shared().set("photosAnswer", 2);  // not asked: the dialog answers
    show();
    tapRow(0);
    auto dialog = presentedAlert();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(deviceNumber("photosStatus"), 0) << "undecided while the dialog is up";
    ASSERT_TRUE(dialog->tapAction("Allow Full Access"));
    settle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(deviceNumber("photosStatus"), 3);
    EXPECT_FALSE(row(0)->tickImageView->isHidden());
    EXPECT_EQ(row(1)->textLabel()->textColor(), kit::Color::whiteColor());
}
