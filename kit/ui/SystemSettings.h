#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

namespace kit {

class Button;
class Label;

// The URL that opens the app's own page of the system settings.
inline constexpr const char* openSettingsURLString = "app-settings:";

using OpenURLOptions = std::map<std::string, std::any>;

// Opens a URL as the system does for the app. The settings URL shows the app's page of the
// system settings (Application::openSettings() when the host set a handler, else the headless
// system records it). Any other URL that canOpenURL (URLOpening.h) accepts is handed to the
// system's browser or store: it is recorded (SystemSettings::openedURLs and a line of
// <home>/Services/opened-urls.jsonl) and, in the window, shown on the system's browser page
// (SafariViewController). Other URLs are not opened. The completion, when given, gets whether the
// URL was opened and runs on the main queue.
void openURL(const std::string& url, const OpenURLOptions& options = {}, std::function<void(bool)> completion = {});

class SystemSettingsViewController;

// The simulated system's settings for this app: the page where the user changes the app's
// camera, photo-library and location access. Changes are written to the simulated device's
// statuses ("cameraStatus", "photosStatus", "locationStatus") and remembered.
//
// Headless, opening the page only counts; a window host calls install(true) so that opening it
// shows the page over whatever the key window presents, until the user taps Done.
class SystemSettings {
public:
    static SystemSettings& shared();

    // Makes Application::openSettings() open this page; with `presentsPage` the page is shown in
    // the key window, otherwise opening is only counted.
    void install(bool presentsPage);
    // Makes the system's access prompt (AccessPrompt) a dialog in the key window: an alert over
    // whatever is presented there, whose buttons give the answer. Without a key window the
    // simulated device answers.
    static void installAccessPromptDialog();
    // Opens the app's page (what the settings URL does).
    void open();
    // How often the page was opened.
    int openCount() const { return openCount_; }
    // The page while it is presented, or nullptr.
    std::shared_ptr<SystemSettingsViewController> page() const;
    // Other URLs opened through openURL, in order.
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void recordOpenedURL(const std::string& url) { openedURLs_.push_back(url); }
    // In the window (install(true)): presents the browser page for `url` over whatever the key
    // window presents and returns true. Headless, or with nothing to present on: false.
    bool showURLPage(const std::string& url);
    // The name the page is titled with (by default the program's name, capitalised).
    std::string appName;
    // Forgets counts, URLs and the installed handler (tests).
    void reset();

private:
    SystemSettings();
    bool presentsPage_ = false;
    int openCount_ = 0;
    std::vector<std::string> openedURLs_;
    std::weak_ptr<SystemSettingsViewController> page_;
};

// The settings page itself: a grouped table "ALLOW <APP> TO ACCESS" with the rows Location,
// Photos and Camera, each showing the current choice. Camera toggles on a tap; Photos and Location
// offer their choices in an action sheet. Restricted access cannot be changed here. Done closes
// the page.
class SystemSettingsViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    enum Row { location = 0, photos = 1, camera = 2 };

    explicit SystemSettingsViewController(std::string appName);

    const std::shared_ptr<TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<Button>& doneButton() const { return doneButton_; }
    // The text a row shows for the current status.
    static std::string valueText(Row row);
    // Sets a status as the user does on this page (written and remembered), and shows it.
    void choose(Row row, int status);

    void loadView() override;
    void viewDidLayoutSubviews() override;

    int numberOfRowsInSection(TableView& tableView, int section) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& tableView, IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TableView& tableView, int section) override;
    void didSelectRowAt(TableView& tableView, IndexPath indexPath) override;

private:
    std::string appName_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> doneButton_;
    std::shared_ptr<TableView> tableView_;
};

}  // namespace kit
