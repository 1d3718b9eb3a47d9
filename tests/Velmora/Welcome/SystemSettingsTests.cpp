// The simulated system's side of access: its prompt and the app's page of its settings.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/foundation/AccessPrompt.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/location/LocationManager.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;
using testing_support::centerInWindow;

namespace {
int deviceNumber(const char* key) { return static_cast<int>(kit::SimulatedDevice::shared().number(key)); }

nlohmann::json savedDevice(const AppEnvironment& env) {
    std::ifstream in(env.home.path() / "device.json");
    return nlohmann::json::parse(in);
}

struct PromptReset {
    PromptReset() { kit::AccessPrompt::setHandler({}); kit::SystemSettings::shared().reset(); }
    ~PromptReset() { kit::AccessPrompt::setHandler({}); kit::SystemSettings::shared().reset(); }
};
}  // namespace

TEST(AccessPrompt, AnswersLaterAndTheFirstDecisionStands) {
    AppEnvironment env;
    PromptReset reset;
    std::vector<kit::AccessPrompt::Answer> pending;
    kit::AccessPrompt::setHandler([&](const std::string& service, kit::AccessPrompt::Answer answer) {
        EXPECT_EQ(service, "camera");
        pending.push_back(std::move(answer));
    });
    kit::SimulatedDevice::shared().set("cameraStatus", 0);
    std::vector<bool> granted;
    kit::CaptureDevice::requestAccess(kit::MediaType::video, [&](bool g) { granted.push_back(g); });
    kit::CaptureDevice::requestAccess(kit::MediaType::video, [&](bool g) { granted.push_back(g); });
    env.drain();
    EXPECT_TRUE(granted.empty()) << "nothing is decided while the prompt is up";
    ASSERT_EQ(pending.size(), 2u);
    pending[1](2);
    pending[0](3);
    env.drain();
    EXPECT_EQ(granted, (std::vector<bool>{false, false}));
    EXPECT_EQ(deviceNumber("cameraStatus"), 2);
    EXPECT_EQ(savedDevice(env)["cameraStatus"], 2) << "the decision is remembered";

    // A decided access asks nobody.
    kit::CaptureDevice::requestAccess(kit::MediaType::video, {});
    EXPECT_EQ(pending.size(), 2u);
}

TEST(AccessPrompt, HeadlessTheDeviceAnswersAtOnce) {
    AppEnvironment env;
    PromptReset reset;
    kit::SimulatedDevice::shared().set("photosStatus", 0);
    kit::SimulatedDevice::shared().set("photosAnswer", 4);
    std::vector<kit::PhotoAuthorizationStatus> answers;
    kit::PhotoLibrary::requestAuthorization([&](kit::PhotoAuthorizationStatus s) { answers.push_back(s); });
    EXPECT_EQ(deviceNumber("photosStatus"), 4);
    env.drain();
    // The form without an access level reports a limited grant as authorised.
    EXPECT_EQ(answers, (std::vector<kit::PhotoAuthorizationStatus>{kit::PhotoAuthorizationStatus::authorized}));
}

TEST(SystemSettings, OpenURLRoutesTheSettingsURLAndRecordsOthers) {
    AppEnvironment env;
    PromptReset reset;
    std::vector<bool> results;
    kit::openURL(kit::openSettingsURLString, {}, [&](bool ok) { results.push_back(ok); });
    kit::openURL("https://example.com/faq", {}, [&](bool ok) { results.push_back(ok); });
    env.drain();
    EXPECT_EQ(kit::SystemSettings::shared().openCount(), 1);
    EXPECT_EQ(kit::SystemSettings::shared().openedURLs(), (std::vector<std::string>{"https://example.com/faq"}));
    EXPECT_EQ(results, (std::vector<bool>{true, true}));

    // A host's handler takes the settings URL over.
    int hostOpened = 0;
    kit::Application::shared().openSettingsHandler = [&] { ++hostOpened; };
    kit::openURL("app-settings:");
    EXPECT_EQ(hostOpened, 1);
    EXPECT_EQ(kit::SystemSettings::shared().openCount(), 1);
}

TEST(SystemSettings, ThePageChangesAndRemembersTheAppsAccess) {
    AppEnvironment env;
    PromptReset reset;
    kit::SystemSettings::shared().appName = "Velmora";
    kit::SystemSettings::shared().install(/*presentsPage=*/true);
    auto root = std::make_shared<kit::ViewController>();
    auto window = kit::Window::make();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto settle = [&] {
        env.advance(1);
        window->layoutAndDisplayIfNeeded();
    };
    auto tap = [&](const kit::View& v) {
        window->tap(centerInWindow(v));
        settle();
    };
    kit::SimulatedDevice::shared().set("photosStatus", 2);
    kit::SimulatedDevice::shared().set("cameraStatus", 3);
    kit::SimulatedDevice::shared().set("locationStatus", 1);

    kit::Application::shared().openSettings();
    settle();
    auto page = kit::SystemSettings::shared().page();
    ASSERT_TRUE(page);
    EXPECT_EQ(root->presentedViewController(), page);
    auto& table = page->tableView();
    EXPECT_EQ(table->tableStyle(), kit::TableViewStyle::insetGrouped);
    EXPECT_EQ(page->titleForHeaderInSection(*table, 0), "ALLOW VELMORA TO ACCESS");
    auto cell = [&](kit::SystemSettingsViewController::Row r) { return table->cellForRowAt({0, r}); };
    EXPECT_EQ(cell(page->photos)->detailTextLabel()->text(), "None");
    EXPECT_EQ(cell(page->camera)->detailTextLabel()->text(), "On");
    EXPECT_EQ(cell(page->location)->detailTextLabel()->text(), "Restricted");

    // Opening it again while it is up shows no second page.
    kit::Application::shared().openSettings();
    settle();
    EXPECT_EQ(kit::SystemSettings::shared().page(), page);
    EXPECT_EQ(page->presentedViewController(), nullptr);

    tap(*cell(page->camera));
    EXPECT_EQ(deviceNumber("cameraStatus"), 2);
    EXPECT_EQ(cell(page->camera)->detailTextLabel()->text(), "Off");

    tap(*cell(page->photos));
    auto sheet = std::dynamic_pointer_cast<kit::AlertController>(page->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), kit::AlertControllerStyle::actionSheet);
    std::vector<std::string> titles;
    for (auto& a : sheet->actions()) titles.push_back(a->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"None", "Limited Access", "Full Access", "Cancel"}));
    tap(*sheet->buttonForAction(1));
    EXPECT_EQ(deviceNumber("photosStatus"), 4);
    EXPECT_EQ(cell(page->photos)->detailTextLabel()->text(), "Limited Access");

    // Restricted access is not the user's to change.
    tap(*cell(page->location));
    EXPECT_EQ(page->presentedViewController(), nullptr);
    EXPECT_EQ(deviceNumber("locationStatus"), 1);

    auto saved = savedDevice(env);
    EXPECT_EQ(saved["photosStatus"], 4);
    EXPECT_EQ(saved["cameraStatus"], 2);

    tap(*page->doneButton());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(kit::SystemSettings::shared().page(), nullptr);
    EXPECT_EQ(kit::SystemSettings::shared().openCount(), 2);

    // It opens again afterwards.
    kit::openURL(kit::openSettingsURLString);
    settle();
    ASSERT_TRUE(kit::SystemSettings::shared().page());
    EXPECT_EQ(root->presentedViewController(), kit::SystemSettings::shared().page());
}

TEST(AccessPrompt, TheWindowDialogAsksTheUser) {
    AppEnvironment env;
    PromptReset reset;
    kit::SystemSettings::shared().appName = "Velmora";
    kit::SystemSettings::installAccessPromptDialog();
    auto root = std::make_shared<kit::ViewController>();
    auto window = kit::Window::make();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    kit::SimulatedDevice::shared().set("cameraStatus", 0);
    kit::SimulatedDevice::shared().set("cameraAnswer", 2);  // the dialog decides, not the device

    std::vector<bool> granted;
    kit::CaptureDevice::requestAccess(kit::MediaType::video, [&](bool g) { granted.push_back(g); });
    env.advance(1);
    auto alert = std::dynamic_pointer_cast<kit::AlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "\u201cVelmora\u201d Would Like to Access the Camera");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(deviceNumber("cameraStatus"), 0);
    window->layoutAndDisplayIfNeeded();
    window->tap(centerInWindow(*alert->buttonForAction(1)));  // "Allow"
    env.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(deviceNumber("cameraStatus"), 3);
    EXPECT_EQ(granted, (std::vector<bool>{true}));
}

TEST(SystemSettings, InTheWindowLocationIsAskedByADialog) {
    AppEnvironment env;
    PromptReset reset;
    kit::SystemSettings::shared().appName = "Velmora";
    kit::SystemSettings::installAccessPromptDialog();
    auto root = std::make_shared<kit::ViewController>();
    auto window = kit::Window::make();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    kit::SimulatedDevice::shared().set("locationStatus", 0);
    kit::SimulatedDevice::shared().set("locationAnswer", 4);  // the dialog decides, not the device

    kit::LocationManager manager;
    std::vector<kit::LocationAuthorizationStatus> told;
    manager.didChangeAuthorization = [&](kit::LocationAuthorizationStatus s) { told.push_back(s); };
    manager.requestWhenInUseAuthorization();
    env.advance(1);
    auto alert = std::dynamic_pointer_cast<kit::AlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Allow \u201cVelmora\u201d to use your location?");
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(alert->tapAction("Don\u2019t Allow"));
    env.advance(1);
    EXPECT_EQ(deviceNumber("locationStatus"), 2);
    EXPECT_EQ(told, (std::vector<kit::LocationAuthorizationStatus>{kit::LocationAuthorizationStatus::denied}));
}

TEST(SystemSettings, AlertActionsCanBeChosenByTitleOrIndex) {
    AppEnvironment env;
    PromptReset reset;
    auto root = std::make_shared<kit::ViewController>();
    auto window = kit::Window::make();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    std::vector<std::string> chosen;
    auto alert = kit::AlertController::make("Title", std::nullopt, kit::AlertControllerStyle::alert);
    alert->addAction(kit::AlertAction::make("Cancel", kit::AlertActionStyle::defaultStyle));
    alert->addAction(kit::AlertAction::make("Settings", kit::AlertActionStyle::cancel,
                                            [&](kit::AlertAction& a) { chosen.push_back(a.title); }));
    root->present(alert, false);
    EXPECT_FALSE(alert->tapAction("Nope"));
    EXPECT_FALSE(alert->tapAction(size_t{5}));
    EXPECT_TRUE(alert->tapAction("Settings"));
    EXPECT_FALSE(alert->tapAction(size_t{0})) << "one choice per alert";
    env.advance(1);
    EXPECT_EQ(chosen, (std::vector<std::string>{"Settings"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}
