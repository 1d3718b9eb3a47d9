/*
 * Builds and drives the settings screen. presentSettings wraps a fresh instance in a full-screen
 * navigation controller, and loadView makes the inset-grouped table. viewDidLoad styles the table,
 * makes this object its data source and delegate, fills the two fixed sections and then has
 * setupSections assemble the full list. The table callbacks read only `sections`, so a rebuild
 * that changes the section count must be followed by a reload. Row actions hold the screen weakly
 * through action(), and the banner row is told apart by its untranslated marker title.
 */
#include "Velmora/Settings/MainSettingsUIKit.h"

#include "Velmora/App/AppDelegate.h"
#include "Velmora/App/DismissToCamera.h"
#include "Velmora/App/ResourceBundle.h"
#include "Velmora/Settings/ImageTableViewCell.h"
#include "Velmora/Settings/SubtitleTableViewCell.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/Device.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TableViewHeaderFooterView.h"
#include "kit/ui/Window.h"

namespace velmora {

using kit::NSLocalizedString;

namespace {

// The banner row carries only the marker title "STATIC_IMAGE", set raw rather than through
// NSLocalizedString, so cellForRowAt and heightForRowAt can match it in every language.
TableViewSection bannerSection() {
    TableViewSection s;
    TableViewRow banner;
    banner.title = "STATIC_IMAGE";
    s.rows.push_back(banner);
    return s;
}

// Collects the in-app browser pages from the shared link set in this order: FAQ, tutorial, privacy
// policy, terms and conditions.
safrariURLs browserPages() {
    auto& links = SettingsLinks::shared();
    return {links.faq, links.tutorial, links.privacyPolicy, links.termsAndConditions};
}

// Title and subtitle go through NSLocalizedString, but the symbol name stays raw because
// cellForRowAt matches it against "chevron.right"; an empty action makes a row that does nothing
// when selected.
TableViewRow row(std::string title, std::optional<std::string> subtitle, std::optional<std::string> symbol,
                 std::function<void()> action) {
    TableViewRow r;
    r.title = NSLocalizedString(title);
    if (subtitle) r.subtitle = NSLocalizedString(*subtitle);
    r.sfSymbolName = std::move(symbol);
    r.action = std::move(action);
    return r;
}

}  // namespace

// appID is the name's entry in appNameToID, or an empty string when the name is absent, so the
// lookup never throws; imageSection holds the banner that setupSections puts in front in portrait.
MainSettingsUIKit::MainSettingsUIKit(std::string name)
    : appName(std::move(name)),
      appID(AppsURLs().appNameToID.count(appName) ? AppsURLs().appNameToID.at(appName) : std::string()),
      database(kit::RealtimeDatabase::database()),
      appURLS(),
      safariURLs(browserPages()),
      imageSection(bannerSection()) {}

// Delegates first so every member is built, then stops the app: the screen is never restored from
// an archive.
MainSettingsUIKit::MainSettingsUIKit(const kit::Coder&) : MainSettingsUIKit(std::string()) {
    kit::fatal("init(coder:) has not been implemented");
}

// Allows every orientation but upside down before presenting, so the settings can turn to
// landscape; each call builds a fresh screen, so nothing carries over from an earlier opening.
void MainSettingsUIKit::presentSettings(kit::ViewController& presenter) {
    if (auto* appDelegate = AppDelegate::current()) appDelegate->restrictOrientation = kit::InterfaceOrientationMask::allButUpsideDown;
    auto settings = std::make_shared<MainSettingsUIKit>("Velmora");
    auto navigation = kit::NavigationController::make(settings);
    navigation->modalPresentationStyle = kit::ModalPresentationStyle::fullScreen;
    navigation->navigationBar()->setPrefersLargeTitles(true);
    navigation->navigationBar()->setTintColor(kit::Color::whiteColor());
    presenter.present(navigation, true);
}

// Captures the screen weakly because the closure is stored in a row inside `sections`, which the
// screen owns; a strong capture would keep the screen alive after it closes. Once the screen is
// gone, the closure does nothing.
std::function<void()> MainSettingsUIKit::action(void (MainSettingsUIKit::*method)()) {
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    return [weak, method] {
        if (auto self = std::static_pointer_cast<MainSettingsUIKit>(weak.lock())) ((*self).*method)();
    };
}

void MainSettingsUIKit::loadView() {
    // Sizes the table to the main screen's bounds; it becomes the controller's root view.
    tableView_ = kit::TableView::make(kit::Screen::main().bounds(), kit::TableViewStyle::insetGrouped);
    setView(tableView_);
}

void MainSettingsUIKit::viewDidLoad() {
    // Forces dark appearance on the screen and, when there is one, on its navigation controller,
    // so the bar matches the black table.
    setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    title = NSLocalizedString("Settings");
    navigationItem().setTitle(title);
    if (auto* nav = navigationController()) nav->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);

    tableView_->setBackgroundColor(kit::Color::black());
    tableView_->separatorStyle = kit::TableViewCellSeparatorStyle::singleLine;
    tableView_->separatorColor = kit::Color::darkGrayColor();
    // Both identifiers must be registered before the first reload, because cellForRowAt dequeues
    // by exactly these names.
    tableView_->registerClass<SubtitleTableViewCell>("SubtitleCell");
    tableView_->registerClass<ImageTableViewCell>("ImageCell");
    // The screen passes shared pointers to itself here, so viewDidLoad needs the screen to be
    // owned by a shared_ptr, as presentSettings arranges.
    tableView_->dataSource = std::static_pointer_cast<MainSettingsUIKit>(shared_from_this());
    tableView_->setDelegate(std::static_pointer_cast<MainSettingsUIKit>(shared_from_this()));

    auto camera = kit::Image::systemNamed("camera.fill");
    // Renders the symbol in white as its original image, so the bar's tint cannot recolour it.
    if (camera) camera = camera->withTintColor(kit::Color::whiteColor(), kit::ImageRenderingMode::alwaysOriginal);
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withImage(camera, action(&MainSettingsUIKit::didTapDismiss)));

    // cameraSettings and reviewSection are built only here; setupSections copies them on every
    // rebuild.
    cameraSettings = {NSLocalizedString("CAMERA SETTINGS"), std::nullopt,
                      {row("Custom Options", "Smart Indicator and other settings", "chevron.right",
                           action(&MainSettingsUIKit::openCustomOptions))}};
    TableViewRow review = row("Leave a Review", std::nullopt, "heart.fill", action(&MainSettingsUIKit::openWriteReview));
    review.tintColor = kit::Color::redColor();
    // Only this header is looked up in the "LocalizeTable" table; the other headers use the
    // default table.
    reviewSection = {NSLocalizedString("LEAVE A REVIEW", "LocalizeTable"), std::nullopt, {review}};

    kit::Size screen = kit::Screen::main().bounds().size;
    // The first build judges orientation by the screen's bounds. A 390 by 844 screen gives
    // portrait and the banner, and a square screen also counts as portrait.
    setupSections(!(screen.width > screen.height));
}

void MainSettingsUIKit::setupSections(bool isPortrait) {
    // Fresh ids for the two sections filled once in viewDidLoad as well.
    TableViewSection review = reviewSection, camera = cameraSettings;
    for (auto* s : {&review, &camera})
        for (auto& r : s->rows) r.id = kit::makeUUID();
    std::string name = appName;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The feedback row captures its own copy of the app name and holds the screen weakly, like the
    // rows built by action().
    auto feedback = [weak, name] {
        if (auto self = std::static_pointer_cast<MainSettingsUIKit>(weak.lock())) self->sendFeedback(name);
    };
    // The version row has no action, so didSelectRowAt only deselects it; its text is read again
    // on every rebuild.
    TableViewRow version = row("App Version", std::nullopt, std::nullopt, {});
    version.optionalText = appVersionText();
    // Replaces the whole list: eight sections without the banner, nine with it. Every index shifts
    // by one between the two, so the table must reload after a rebuild that changes the count.
    sections = {
        review,
        camera,
        {NSLocalizedString("DISCOVER OUR APPS"), NSLocalizedString("Meet our suite of professional iOS Camera Apps!"),
         {row("Quillon Dunmere", "Your Everyday DSLR Camera App", "chevron.right", action(&MainSettingsUIKit::openDunmerePage)),
          row("Calvenor", "Professional Bayer RAW Long Exposures", "chevron.right", action(&MainSettingsUIKit::openCalvenorPage)),
          row("Corvane", "Your Smart AI Gallery Cleaner", "chevron.right", action(&MainSettingsUIKit::openCorvanePage)),
          row("Ostrivel", "The Ultimate Time-Lapse Tool", "chevron.right", action(&MainSettingsUIKit::openOstrivelPage))}},
        {NSLocalizedString("DISCOVER OUR PRODUCTS"), NSLocalizedString("Meet our pro mobile photography and videography gear!"),
         {row("Zentara Lenses & Filters", std::nullopt, "chevron.right", action(&MainSettingsUIKit::openProductShowcase))}},
        {NSLocalizedString("DISCOVER OUR COMMUNITY"),
         NSLocalizedString("Join our community of creators, learn tips & tricks, take part to incredible contest and win store vouchers!"),
         {row("Quillon Morvik Community", std::nullopt, "person.3.fill", action(&MainSettingsUIKit::openCommunityPage))}},
        {NSLocalizedString("LEARNING MATERIAL"),
         NSLocalizedString("Learn more about Ostrivel and how to take the most out of our iOS Apps. Get incredible offers and stay up-to-date!"),
         {row("App Tutorial", std::nullopt, "book", action(&MainSettingsUIKit::openTutorial)),
          row("FAQ", std::nullopt, "eyeglasses", action(&MainSettingsUIKit::openFAQ)),
          row("Subscribe to our Newsletter", std::nullopt, "newspaper", action(&MainSettingsUIKit::openNewsletter))}},
        {NSLocalizedString("INFO & SUPPORT"),
         NSLocalizedString("For support or feedback, please contact us at " + SettingsLinks::shared().supportEmail),
         {row("Get in Touch", std::nullopt, "envelope", feedback),
          row("Delete your Account", std::nullopt, "person.crop.circle.badge.xmark", action(&MainSettingsUIKit::confirmAccountDeletion)),
          row("Privacy Policy", std::nullopt, "lock.shield", action(&MainSettingsUIKit::openPrivacyPolicy)),
          row("Terms & Conditions", std::nullopt, "doc.text", action(&MainSettingsUIKit::openTermsAndConditions))}},
        {NSLocalizedString("OTHERS"), std::nullopt,
         {row("Share with a Friend", std::nullopt, "square.and.arrow.up", action(&MainSettingsUIKit::shareApp)), version}},
    };
    if (isPortrait) {
        TableViewSection banner = imageSection;
        // Inserted at the front, so the banner is section 0 in portrait.
        sections.insert(sections.begin(), banner);
    }
}

MainSettingsUIKit::SizeClass MainSettingsUIKit::verticalSizeClass() const {
    // Any class other than compact, unspecified included, counts as regular.
    return traitCollection().verticalSizeClass == kit::UserInterfaceSizeClass::compact ? SizeClass::compact : SizeClass::regular;
}

void MainSettingsUIKit::viewWillAppear(bool) {
    // Here orientation comes from the vertical size class, not from the screen's bounds; compact,
    // a phone on its side, drops the banner.
    setupSections(verticalSizeClass() != SizeClass::compact);
    // The class may have changed while a pushed or presented screen covered this one: the table
    // must not ask for rows of a list it has not loaded.
    if (sections.size() != loadedSectionCount_) tableView_->reloadData();
}

void MainSettingsUIKit::viewDidLayoutSubviews() {
    // The table starts with its first section under the bar.
    if (!laidOut_) tableView_->setContentOffset({0, -tableView_->adjustedContentInset().top});
    // The flag limits the scroll to the top to the first layout; later layouts keep the position
    // the user has scrolled to.
    laidOut_ = true;
}

void MainSettingsUIKit::willTransitionToTraitCollection(const kit::TraitCollection& newCollection,
                                                        const std::shared_ptr<kit::ViewControllerTransitionCoordinator>& coordinator) {
    kit::ViewController::willTransitionToTraitCollection(newCollection, coordinator);
    // A rotation that keeps the vertical class leaves the list as it is, since the banner depends
    // only on that class.
    if (newCollection.verticalSizeClass == traitCollection().verticalSizeClass) return;
    const bool compact = newCollection.verticalSizeClass == kit::UserInterfaceSizeClass::compact;
    kit::print(compact ? "Transitioning from Portrait to Landscape" : "Transitioning from Landscape to Portrait");
    setupSections(!compact);
    // Reloads at once because the sections now differ in count and order from what the table
    // shows.
    tableView_->reloadData();
}

// Closes the whole settings stack back to the camera.
void MainSettingsUIKit::didTapDismiss() { dismissToCamera(*this); }

// --- Table ---

int MainSettingsUIKit::numberOfSections(kit::TableView&) {
    // Records how many sections the table asked for; viewWillAppear compares against this count to
    // decide whether to reload.
    loadedSectionCount_ = sections.size();
    return static_cast<int>(sections.size());
}

int MainSettingsUIKit::numberOfRowsInSection(kit::TableView&, int section) {
    // Out-of-range sections give zero rows instead of indexing past the end.
    if (section < 0 || size_t(section) >= sections.size()) return 0;
    return static_cast<int>(sections[section].rows.size());
}

std::optional<std::string> MainSettingsUIKit::titleForHeaderInSection(kit::TableView&, int section) {
    if (section < 0 || size_t(section) >= sections.size()) return std::nullopt;
    return sections[section].header;
}

std::optional<std::string> MainSettingsUIKit::titleForFooterInSection(kit::TableView&, int section) {
    if (section < 0 || size_t(section) >= sections.size()) return std::nullopt;
    return sections[section].footer;
}

// Finds the banner by its marker title after a range check on both indexes.
double MainSettingsUIKit::heightForRowAt(kit::TableView&, kit::IndexPath indexPath) {
    // The banner is as high as its cell's content; the others take the table's row height.
    if (size_t(indexPath.section) < sections.size() && size_t(indexPath.row) < sections[indexPath.section].rows.size() &&
        sections[indexPath.section].rows[indexPath.row].title == "STATIC_IMAGE")
        return 180;
    // Every other row, the version row included, gets 56; only the banner row gets 180.
    return 56;
}

std::shared_ptr<kit::TableViewCell> MainSettingsUIKit::cellForRowAt(kit::TableView& table, kit::IndexPath indexPath) {
    const TableViewRow& r = sections[indexPath.section].rows[indexPath.row];
    // The banner row uses the image cell; the cell's own tap opens the web shop, because the
    // banner row has no action.
    if (r.title == "STATIC_IMAGE") {
        auto cell = std::dynamic_pointer_cast<ImageTableViewCell>(table.dequeueReusableCell("ImageCell", indexPath));
        // If the dequeued cell is not the registered type, a plain cell with the same identifier
        // is returned, and the row shows empty.
        if (!cell) return std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::defaultStyle, "ImageCell");
        auto& resource = ImageResource::banner_2__369x167();
        cell->bannerImageView->setImage(kit::Image::named(resource.name));
        cell->selectionStyle = kit::TableViewCellSelectionStyle::none;
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        std::string shop = SettingsLinks::shared().webShop;
        // Captures the shop address by value and the screen weakly, so a cell kept for reuse does
        // not keep the screen alive.
        cell->userTap = [weak, shop] {
            if (auto self = std::static_pointer_cast<MainSettingsUIKit>(weak.lock())) self->openInSafari(shop);
        };
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<SubtitleTableViewCell>(table.dequeueReusableCell("SubtitleCell", indexPath));
    if (!cell) return std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::defaultStyle, "SubtitleCell");
    cell->textLabel()->setText(r.title);
    cell->detailTextLabel()->setText(r.subtitle.value_or(""));
    // A reused cell may still carry another row's accessory, selection style or label, so these
    // are reset before this row's settings are applied.
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(kit::TableViewCellAccessoryType::none);
    cell->selectionStyle = kit::TableViewCellSelectionStyle::defaultStyle;
    // The first matching case wins. A row with text shows it in a white label and cannot be
    // highlighted. "chevron.right" becomes the standard disclosure indicator rather than an image.
    // Any other symbol becomes an image view tinted with the row's colour, white by default; the
    // review row's heart is red.
    if (r.optionalText) {
        auto label = kit::Label::make();
        label->setText(*r.optionalText);
        label->setTextColor(kit::Color::whiteColor());
        label->sizeToFit();
        cell->setAccessoryView(label);
        cell->selectionStyle = kit::TableViewCellSelectionStyle::none;
    } else if (r.sfSymbolName == "chevron.right") {
        cell->setAccessoryType(kit::TableViewCellAccessoryType::disclosureIndicator);
    } else if (r.sfSymbolName) {
        auto symbol = kit::ImageView::make(kit::Image::systemNamed(*r.sfSymbolName));
        symbol->setTintColor(r.tintColor.value_or(kit::Color::whiteColor()));
        symbol->setTemplatesByDefault(true);
        symbol->sizeToFit();
        cell->setAccessoryView(symbol);
    }
    return cell;
}

void MainSettingsUIKit::didSelectRowAt(kit::TableView& table, kit::IndexPath indexPath) {
    // Deselects first, with animation, so the highlight clears even when the index is out of range
    // or the row has no action.
    table.deselectRow(indexPath, true);
    if (size_t(indexPath.section) >= sections.size() || size_t(indexPath.row) >= sections[indexPath.section].rows.size()) return;
    auto act = sections[indexPath.section].rows[indexPath.row].action;  // a copy: the action may rebuild the sections
    if (act) act();
}

void MainSettingsUIKit::willDisplayHeaderView(kit::TableView&, kit::View& view, int) { styleHeaderFooterView(view); }

void MainSettingsUIKit::willDisplayFooterView(kit::TableView&, kit::View& view, int) { styleHeaderFooterView(view); }

void MainSettingsUIKit::styleHeaderFooterView(kit::View& view) {
    // Views of any other type are left unstyled.
    auto* header = dynamic_cast<kit::TableViewHeaderFooterView*>(&view);
    if (!header) return;
    // Header and footer text is a light grey at 60 percent opacity, in the regular system font at
    // size 13.
    header->textLabel()->setTextColor(kit::Color::rgba(235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6));
    header->textLabel()->setFont(kit::Font::systemFont(13, kit::FontWeight::regular));
}

}  // namespace velmora
