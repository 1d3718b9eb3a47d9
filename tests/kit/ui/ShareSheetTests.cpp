// The share sheet's activities on Linux: saving into the pictures folder, in person or by the
// simulated device's answer.
#include <filesystem>

#include "UITestSupport.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/ActivityViewController.h"
#include "kit/ui/SystemServices.h"
#include "kit/ui/Button.h"
#include "kit/ui/ShareActivities.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// Each test gets an empty pictures folder of its own and a key window showing a plain root view
// controller. `ActivityViewController::picturesFolderOverride()` sends every save into that
// folder. `reports` keeps each completion call as (activity type, completed) in the order the
// calls arrive.
struct ShareTest : UITest {
    // The process id in the folder name keeps test processes running side by side from sharing one
    // folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velmora-share-test-" + std::to_string(::getpid()));
    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::vector<std::pair<std::optional<std::string>, bool>> reports;
    void SetUp() override {
        UITest::SetUp();
        // Clearing the folder first means saved files are numbered from 1 again, which the
        // headless test relies on.
        std::filesystem::remove_all(folder);
        ActivityViewController::picturesFolderOverride() = folder;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        idle();
    }
    void TearDown() override {
        // The override and the interactive switch are process-wide, so both go back to their
        // defaults here; otherwise later tests would save into a deleted folder or wait for taps.
        ActivityViewController::picturesFolderOverride().clear();
        SystemSheets::setInteractive(false);
        std::filesystem::remove_all(folder);
        UITest::TearDown();
    }
    std::shared_ptr<ActivityViewController> present() {
        auto sheet = ActivityViewController::make({ActivityItem::ofImage(Image::systemNamed("heart.fill"))});
        sheet->completionWithItemsHandler = [this](std::optional<std::string> type, bool done) { reports.push_back({type, done}); };
        root->present(sheet, true);
        // One second of run-loop time lets the presentation finish before the sheet is returned.
        advance(1);
        return sheet;
    }
    size_t pictures() {
        // `directory_iterator` throws on a missing path, so a folder that was never created counts
        // as zero pictures.
        if (!std::filesystem::exists(folder)) return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
    }
};
}  // namespace

// The `shareAnswer` setting lets the sheet pick without a tap. A save reports (saveToPictures,
// true), writes the next numbered file and dismisses the sheet. A cancel reports (no type, false)
// and writes nothing.
TEST_F(ShareTest, HeadlessTheDevicesAnswerSavesOrCancels) {
    SimulatedDevice::shared().set("shareAnswer", ShareActivity::saveToPictures);
    present();
    advance(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, ShareActivity::saveToPictures);
    EXPECT_TRUE(reports[0].second);
    EXPECT_TRUE(std::filesystem::exists(folder / "Velmora 1.png"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // A second save never overwrites the first.
    present();
    advance(1);
    EXPECT_TRUE(std::filesystem::exists(folder / "Velmora 2.png"));
    EXPECT_EQ(pictures(), 2u);

    SimulatedDevice::shared().set("shareAnswer", "cancel");
    present();
    advance(1);
    ASSERT_EQ(reports.size(), 3u);
    // `EXPECT_FALSE` on the optional checks that no activity type was reported.
    EXPECT_FALSE(reports[2].first);
    EXPECT_FALSE(reports[2].second);
    EXPECT_EQ(pictures(), 2u);
}

TEST_F(ShareTest, InPersonTheSaveButtonWritesThePicture) {
    // In interactive mode the simulated answer is not used; the sheet stays up until a control is
    // tapped.
    SystemSheets::setInteractive(true);
    auto sheet = present();
    EXPECT_EQ(root->presentedViewController(), sheet) << "waits for a person";
    auto save = sheet->buttonForActivity(ShareActivity::saveToPictures);
    ASSERT_TRUE(save);
    // Converting to the window (a null target view) gives coordinates that `tap` can hit at the
    // button's centre.
    Rect r = save->convertRectTo(save->bounds(), nullptr);
    window->tap({r.midX(), r.midY()});
    advance(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].second);
    EXPECT_EQ(pictures(), 1u);
    // After the sheet has answered, `choose` returns false, so a second pick neither reports again
    // nor writes another file.
    EXPECT_FALSE(sheet->choose(ShareActivity::saveToPictures)) << "answered once";
}
