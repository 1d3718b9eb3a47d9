#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "UITestSupport.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

using namespace kit;

class LabelTest : public UITest {};

TEST_F(LabelTest, IntrinsicSizeFollowsTextFontAndLines) {
    auto label = Label::make();
    EXPECT_EQ(label->intrinsicContentSize(), (Size{0, 0}));
    label->setText("1s");
    label->setFont(Font::systemFont(25));
    Size small = label->intrinsicContentSize();
    EXPECT_GT(small.width, 15);
    EXPECT_LT(small.width, 40);
    EXPECT_GE(small.height, 25);
    EXPECT_LT(small.height, 40);
    EXPECT_EQ(small.width, std::ceil(small.width));  // whole points
    label->setText("30s");
    EXPECT_GT(label->intrinsicContentSize().width, small.width);
    label->setFont(Font::systemFont(50));
    EXPECT_GT(label->intrinsicContentSize().height, small.height * 1.8);

    // Wrapping: a long text wraps at the preferred width into several lines; one line does not wrap.
    auto text = Label::make();
    text->setFont(Font::monospacedSystemFont(16, FontWeight::light));
    text->setText("To get started, Velmora needs your permissions:");
    Size oneLine = text->intrinsicContentSize();
    text->setNumberOfLines(0);
    text->setPreferredMaxLayoutWidth(200);
    Size wrapped = text->intrinsicContentSize();
    EXPECT_LE(wrapped.width, 200);
    EXPECT_GE(wrapped.height, oneLine.height * 2);
    text->setNumberOfLines(2);
    EXPECT_LE(text->intrinsicContentSize().height, oneLine.height * 2 + 1);
    // Monospaced digits have one width.
    auto a = Label::make(), b = Label::make();
    a->setFont(Font::monospacedSystemFont(16, FontWeight::regular));
    b->setFont(Font::monospacedSystemFont(16, FontWeight::regular));
    a->setText("111");
    b->setText("888");
    EXPECT_EQ(a->intrinsicContentSize(), b->intrinsicContentSize());
}

TEST_F(LabelTest, AttributedTextReplacesTextAndColourFollowsStyle) {
    auto label = Label::make();
    label->setText("plain");
    TextAttributes big;
    big.font = Font::systemFont(40);
    big.foregroundColor = Color::systemRed();
    AttributedString s("big", big);
    s.append(" small");
    label->setAttributedText(s);
    EXPECT_EQ(label->text(), "big small");
    EXPECT_GT(label->intrinsicContentSize().height, 40);
    label->setText("again");
    EXPECT_FALSE(label->attributedText().has_value());
    EXPECT_EQ(label->textColor(), Color::black());
    label->setOverrideUserInterfaceStyle(UserInterfaceStyle::dark);
    EXPECT_EQ(label->textColor(), Color::whiteColor());
}

class ImageTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("velmora-ui-assets-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "Assets");
        std::ofstream(dir / "Assets" / "box.svg")
            << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#ff0000"/></svg>)";
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 60);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, (dir / "Assets" / "tall@3x.png").c_str());
        cairo_surface_destroy(s);
        std::ofstream(dir / "Assets" / "broken.svg") << "not svg";
        Bundle::main().setResourcePath(dir);
        Image::clearCache();
    }
    void TearDown() override {
        Image::clearCache();
        std::filesystem::remove_all(dir);
        UITest::TearDown();
    }
    std::filesystem::path dir;
};

TEST_F(ImageTest, NamedAssetsSymbolsAndTints) {
    auto box = Image::named("box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->size(), (Size{40, 20}));
    EXPECT_EQ(Image::named("box"), box);  // cached
    auto tall = Image::named("tall");
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->size(), (Size{10, 20}));
    EXPECT_EQ(Image::named("missing"), nullptr);
    EXPECT_EQ(Image::named("broken"), nullptr);

    Bitmap red = box->rasterize(2);
    ASSERT_EQ(red.width, 80);
    EXPECT_EQ(red.pixel(40, 20)[0], 255);
    EXPECT_EQ(red.pixel(40, 20)[2], 0);
    // A tinted copy draws its shape in the tint.
    Bitmap green = box->withTintColor(Color::rgba(0, 1, 0))->rasterize(1);
    EXPECT_EQ(green.pixel(20, 10)[1], 255);
    EXPECT_EQ(green.pixel(20, 10)[0], 0);

    for (auto name : {"camera.rotate", "gearshape", "timer", "xmark", "photo", "circle", "checkmark", "checkmark.circle",
                      "photo.on.rectangle", "camera"})
        EXPECT_TRUE(Image::systemNamed(name)) << name;
    EXPECT_EQ(Image::systemNamed("no.such.symbol"), nullptr);
    auto check = Image::systemNamed("checkmark.circle");
    EXPECT_TRUE(check->isTemplate());
    auto tinted = check->withTintColor(Color::whiteColor(), ImageRenderingMode::alwaysOriginal);
    EXPECT_FALSE(tinted->isTemplate());
    EXPECT_EQ(tinted->tintColor(), Color::whiteColor());
    EXPECT_TRUE(tinted->withRenderingMode(ImageRenderingMode::alwaysTemplate)->isTemplate());
}

TEST_F(ImageTest, ImageViewPlacesImageByContentMode) {
    auto view = ImageView::make(Image::named("box"));  // 40 x 20
    EXPECT_EQ(view->intrinsicContentSize(), (Size{40, 20}));
    view->setFrame(Rect(0, 0, 100, 100));
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    for (auto [mode, expected] : {Case{ContentMode::scaleToFill, Rect(0, 0, 100, 100)},
                                  Case{ContentMode::scaleAspectFit, Rect(0, 25, 100, 50)},
                                  Case{ContentMode::scaleAspectFill, Rect(-50, 0, 200, 100)},
                                  Case{ContentMode::center, Rect(30, 40, 40, 20)},
                                  Case{ContentMode::bottomRight, Rect(60, 80, 40, 20)}}) {
        view->setContentMode(mode);
        EXPECT_EQ(view->imageRect(), expected) << static_cast<int>(mode);
    }
}

// A large photograph drawn small, from reduced copies made beforehand on another thread (while
// the window is being drawn), shows exactly the pixels of one whose copies were made while drawing.
TEST_F(ImageTest, PreparedReducedCopiesDrawTheSamePixels) {
    auto photo = std::make_shared<Bitmap>(1200, 1600);
    for (int y = 0; y < photo->height; ++y)
        for (int x = 0; x < photo->width; ++x) {
            uint8_t* p = photo->pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 7 + y), p[1] = static_cast<uint8_t>((x ^ y) * 3), p[2] = static_cast<uint8_t>(y / 7);
            p[3] = 255;
        }
    auto window = Window::make();
    window->makeKeyAndVisible();
    auto plainView = ImageView::make(Image::fromBitmap(photo));
    auto prepared = Image::fromBitmap(photo);
    auto preparedView = ImageView::make(prepared);
    window->addSubview(plainView);
    window->addSubview(preparedView);
    std::thread worker([prepared] { prepared->prepareReducedCopies(); });
    // Sizes that draw from each halving (600, 300, 150 pixels wide) and from the bitmap itself.
    for (double width : {700.0, 500.0, 290.0, 140.0, 100.0}) {
        for (auto* view : {plainView.get(), preparedView.get()}) view->setFrame(Rect(0.5, 0.25, width, width * 4 / 3));  // off whole pixels: filtered
        preparedView->setHidden(true);
        plainView->setHidden(false);
        Bitmap plain = renderWindow(*window, 1);
        plainView->setHidden(true);
        preparedView->setHidden(false);
        Bitmap fromPrepared = renderWindow(*window, 1);
        EXPECT_TRUE(plain.pixels == fromPrepared.pixels) << "at " << width << " points wide";
    }
    worker.join();
}

// A photograph aspect-filling its clipped cell (a grid thumbnail), its sides between device
// pixels, is filtered straight on its first frame while a copy resampled for where it lies within
// a pixel is made off the main thread, and copied in the frames after. Every frame shows the
// picture that filtering it straight shows: where it was first drawn, moved by whole pixels (the
// copy reused), moved by a fraction of a pixel (straight again, then a copy for the new phase),
// translucent or in a translucent view. Cairo rounds the filter's positions from where the drawing lies on the
// target, so a few pixels may differ by a level or two; a copy out of place by a pixel would
// change nearly every one of them by many (the picture's red rises 13 levels a pixel).
TEST_F(ImageTest, AResampledPictureShowsThePictureFilteredStraight) {
    auto picture = [](int w, int h, uint8_t alpha) {
        auto b = std::make_shared<Bitmap>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = b->pixel(x, y);
                p[0] = static_cast<uint8_t>(x * 13 % 256), p[1] = static_cast<uint8_t>(y * 11 % 256), p[2] = static_cast<uint8_t>((x ^ y) * 3);
                p[3] = alpha;
            }
        return b;
    };
    // The largest difference of a channel, and the share of the pixels that differ at all.
    auto compare = [](const Bitmap& a, const Bitmap& b) {
        int most = 0;
        size_t differing = 0;
        for (size_t i = 0; i < a.pixels.size(); i += 4) {
            int d = 0;
            for (size_t k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])));
            most = std::max(most, d);
            differing += d > 0;
        }
        return std::pair{most, double(differing) * 4 / double(a.pixels.size())};
    };
    struct Case {
        int width, height;
        uint8_t alpha;
        double scale;
        Rect cell;
        double opacity;
    };
    const double third = 1.0 / 3;
    for (auto c : {Case{320, 240, 255, 3, Rect(0, 10 * third, 129 + third, 129 + third), 1},  // 4:3 in a 3-column grid
                   Case{240, 320, 255, 2, Rect(0.5, 1.5, 77.5, 77.5), 1},
                   Case{333, 250, 255, 1, Rect(3, 4, 101, 101), 1},
                   Case{320, 240, 180, 3, Rect(1, 2, 60, 60), 1},  // a translucent picture is blended
                   Case{320, 240, 255, 3, Rect(1, 2, 60, 60), 0.6}}) {
        auto window = Window::make();
        window->makeKeyAndVisible();
        auto view = ImageView::make();
        view->setContentMode(ContentMode::scaleAspectFill);
        view->setClipsToBounds(true);
        view->setBackgroundColor(Color::black());
        view->setAlpha(c.opacity);
        window->addSubview(view);
        auto bitmap = picture(c.width, c.height, c.alpha);
        auto kept = Image::fromBitmap(bitmap);
        const double pixel = 1 / c.scale;
        for (double dy : {0.0, 7 * pixel, 7.5 * pixel, 7.5 * pixel}) {
            view->setFrame(c.cell.offsetBy(0, dy));
            view->setImage(Image::fromBitmap(bitmap));  // fresh: filtered straight
            Bitmap straight = renderWindow(*window, c.scale);
            DispatchQueue::waitUntilIdle();
            view->setImage(kept);
            for (int frame = 0; frame < 2; ++frame) {
                // The copy made off the main thread for this placement has landed by the second.
                DispatchQueue::waitUntilIdle();
                auto [most, share] = compare(renderWindow(*window, c.scale), straight);
                EXPECT_LE(most, 2) << c.width << " x " << c.height << " at scale " << c.scale << ", moved " << dy << ", frame " << frame;
                EXPECT_LT(share, 0.002) << c.width << " x " << c.height << " at scale " << c.scale << ", moved " << dy << ", frame " << frame;
            }
        }
    }
}
