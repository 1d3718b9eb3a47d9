#include "kit/ui/SystemSettings.h"

#include <cctype>
#include <cerrno>

#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/ServiceRecord.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/SafariViewController.h"
#include "kit/ui/SystemPageBar.h"
#include "kit/ui/URLOpening.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

const char* statusKey(SystemSettingsViewController::Row row) {
    switch (row) {
        case SystemSettingsViewController::location: return "locationStatus";
        case SystemSettingsViewController::photos: return "photosStatus";
        case SystemSettingsViewController::camera: return "cameraStatus";
    }
    return "";
}

int status(SystemSettingsViewController::Row row) {
    return static_cast<int>(SimulatedDevice::shared().number(statusKey(row)));
}

// The choices a row offers, in the order the action sheet lists them: (title, status).
std::vector<std::pair<std::string, int>> choices(SystemSettingsViewController::Row row) {
    switch (row) {
        case SystemSettingsViewController::location:
            return {{"Never", 2}, {"Ask Next Time", 0}, {"While Using the App", 4}, {"Always", 3}};
        case SystemSettingsViewController::photos:
            return {{"None", 2}, {"Limited Access", 4}, {"Full Access", 3}};
        case SystemSettingsViewController::camera:
            return {{"Off", 2}, {"On", 3}};
    }
    return {};
}

std::string programName() {
    std::string name = program_invocation_short_name ? program_invocation_short_name : "";
    if (name.empty()) return "App";
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}


}  // namespace

// --- URLs ---

void openURL(const std::string& url, const OpenURLOptions&, std::function<void(bool)> completion) {
    if (url == openSettingsURLString) {
        auto& app = Application::shared();
        if (app.openSettingsHandler) app.openSettings();
        else SystemSettings::shared().open();
    } else if (canOpenURL(url)) {
        // In the window the system's page shows the address (and records it); headless the
        // address is only recorded.
        SystemSettings::shared().recordOpenedURL(url);
        if (!SystemSettings::shared().showURLPage(url)) appendServiceRecord("opened-urls.jsonl", {{"url", url}, {"via", "open"}});
    } else {
        if (completion) DispatchQueue::main().async([completion] { completion(false); });
        return;
    }
    if (completion) DispatchQueue::main().async([completion] { completion(true); });
}

// --- SystemSettings ---

SystemSettings& SystemSettings::shared() {
    static SystemSettings settings;
    return settings;
}

SystemSettings::SystemSettings() : appName(programName()) {}

void SystemSettings::install(bool presentsPage) {
    presentsPage_ = presentsPage;
    Application::shared().openSettingsHandler = [] { SystemSettings::shared().open(); };
}

void SystemSettings::installAccessPromptDialog() {
    AccessPrompt::setHandler([](const std::string& service, AccessPrompt::Answer answer) {
        // Requests may come from any thread; the dialog lives on the main thread.
        DispatchQueue::main().async([service, answer] {
            Window* window = Window::keyWindow();
            ViewController* top = window ? window->topViewController() : nullptr;
            if (!top || top->isBeingDismissed()) return answer(AccessPrompt::simulatedAnswer(service));
            const std::string app = "\u201c" + SystemSettings::shared().appName + "\u201d";
            std::string title;
            std::vector<std::pair<std::string, int>> buttons;
            if (service == "photos") {
                title = app + " Would Like to Access Your Photos";
                buttons = {{"Limit Access\u2026", 4}, {"Allow Full Access", 3}, {"Don\u2019t Allow", 2}};
            } else if (service == "camera") {
                title = app + " Would Like to Access the Camera";
                buttons = {{"Don\u2019t Allow", 2}, {"Allow", 3}};
            } else if (service == "location") {
                title = "Allow " + app + " to use your location?";
                buttons = {{"Allow Once", 4}, {"Allow While Using App", 4}, {"Don\u2019t Allow", 2}};
            } else {
                return answer(AccessPrompt::simulatedAnswer(service));
            }
            auto alert = AlertController::make(title, std::nullopt, AlertControllerStyle::alert);
            for (auto& [text, status] : buttons)
                alert->addAction(AlertAction::make(text, AlertActionStyle::defaultStyle,
                                                   [answer, status = status](AlertAction&) { answer(status); }));
            top->present(alert, true);
        });
    });
}

bool SystemSettings::showURLPage(const std::string& url) {
    if (!presentsPage_) return false;
    Window* window = Window::keyWindow();
    ViewController* top = window ? window->topViewController() : nullptr;
    if (!top || top->isBeingDismissed() || top->isBeingPresented()) return false;
    top->present(std::make_shared<SafariViewController>(url, "open"), true);
    return true;
}

void SystemSettings::open() {
    ++openCount_;
    if (!presentsPage_ || page()) return;
    Window* window = Window::keyWindow();
    ViewController* top = window ? window->topViewController() : nullptr;
    if (!top) return;
    auto page = std::make_shared<SystemSettingsViewController>(appName);
    page->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    page_ = page;
    top->present(page, true);
}

std::shared_ptr<SystemSettingsViewController> SystemSettings::page() const {
    auto page = page_.lock();
    return page && page->presentingViewController() && !page->isBeingDismissed() ? page : nullptr;
}

void SystemSettings::reset() {
    presentsPage_ = false;
    openCount_ = 0;
    openedURLs_.clear();
    page_.reset();
    Application::shared().openSettingsHandler = nullptr;
}

// --- The page ---

SystemSettingsViewController::SystemSettingsViewController(std::string appName) : appName_(std::move(appName)) {
    title = appName_;
    // The system's own page, in the system's appearance whatever the app's screens choose.
    setOverrideUserInterfaceStyle(UserInterfaceStyle::light);
}

std::string SystemSettingsViewController::valueText(Row row) {
    int s = status(row);
    if (s == 1) return "Restricted";
    for (auto& [text, value] : choices(row))
        if (value == s) return text;
    return row == camera ? "Off" : "Ask Next Time";
}

void SystemSettingsViewController::choose(Row row, int value) {
    if (status(row) == 1) return;  // restricted by the system: not the user's to change
    SimulatedDevice::shared().set(statusKey(row), value, /*persist=*/true);
    static const char* services[] = {"location", "photos", "camera"};
    NotificationCenter::defaultCenter().post(accessSettingsDidChangeNotification, nullptr,
                                             {{"service", std::string(services[row])}});
    if (tableView_) tableView_->reloadData();
}

void SystemSettingsViewController::loadView() {
    auto root = View::make(Rect(0, 0, 390, 844));
    root->setBackgroundColor(Color::rgba(242 / 255.0, 242 / 255.0, 247 / 255.0));
    auto bar = SystemPageBar::make(*root, *this, appName_);
    titleLabel_ = bar.titleLabel;
    doneButton_ = bar.doneButton;
    tableView_ = TableView::make(Rect(), TableViewStyle::insetGrouped);
    tableView_->setBackgroundColor(Color::clear());
    tableView_->registerCell("setting", [](const std::string& id) {
        return std::make_shared<TableViewCell>(TableViewCellStyle::value1, id);
    });
    auto self = std::static_pointer_cast<SystemSettingsViewController>(shared_from_this());
    tableView_->dataSource = std::static_pointer_cast<TableViewDataSource>(self);
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    root->addSubview(tableView_);
    setView(root);
}

void SystemSettingsViewController::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    double below = SystemPageBar{titleLabel_, doneButton_}.layout(*view());
    tableView_->setFrame(Rect(0, below, b.width(), b.height() - below));
}

std::shared_ptr<TableViewCell> SystemSettingsViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    auto cell = table.dequeueReusableCell("setting", indexPath);
    static const char* names[] = {"Location", "Photos", "Camera"};
    if (indexPath.row < 0 || indexPath.row > 2) return cell;
    auto row = static_cast<Row>(indexPath.row);
    cell->textLabel()->setText(names[indexPath.row]);
    cell->detailTextLabel()->setText(valueText(row));
    bool restricted = status(row) == 1;
    cell->textLabel()->setTextColor(restricted ? std::optional<Color>(Color::systemGray()) : std::nullopt);
    cell->selectionStyle = restricted ? TableViewCellSelectionStyle::none : TableViewCellSelectionStyle::defaultStyle;
    cell->setAccessoryType(row == camera ? TableViewCellAccessoryType::none
                                         : TableViewCellAccessoryType::disclosureIndicator);
    return cell;
}

std::optional<std::string> SystemSettingsViewController::titleForHeaderInSection(TableView&, int) {
    std::string upper;
    for (char c : appName_) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "ALLOW " + upper + " TO ACCESS";
}

void SystemSettingsViewController::didSelectRowAt(TableView& table, IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.row < 0 || indexPath.row > 2) return;
    auto row = static_cast<Row>(indexPath.row);
    if (status(row) == 1) return;
    if (row == camera) {
        choose(row, status(row) == 3 ? 2 : 3);
        return;
    }
    static const char* names[] = {"Location", "Photos", "Camera"};
    auto sheet = AlertController::make(std::string(names[row]), std::nullopt, AlertControllerStyle::actionSheet);
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (auto& [text, value] : choices(row)) {
        sheet->addAction(AlertAction::make(text, AlertActionStyle::defaultStyle, [weak, row, value = value](AlertAction&) {
            if (auto self = std::static_pointer_cast<SystemSettingsViewController>(weak.lock())) self->choose(row, value);
        }));
    }
    sheet->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    present(sheet, true);
}

}  // namespace kit
