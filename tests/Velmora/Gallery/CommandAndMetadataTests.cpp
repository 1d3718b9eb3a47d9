/*
 * Tests three things: photo metadata building, saving to the photo library, and the library
 * command line. The metadata fixture sets position, orientation, heading and location status on a
 * simulated device, and settings through UserDefaults. A save goes through savePhotoData, and its
 * console output is complete only after DispatchQueue::drainAll has run the queued work. The
 * command tests call runLibraryCommand with argument lists, reopen the library folder to check
 * what was stored, and check exit codes 0, 1 and 2. Two tests mount a small tmpfs or set the
 * immutable flag, and skip when the system refuses.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "Velmora/App/LibraryCommand.h"
#include "Velmora/Camera/PhotoMetadata.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/photos/PhotosTestSupport.h"

using testsupport::makeJPEG;

namespace {

class PhotoMetadataTest : public testsupport::TempHomeTest {
protected:
    // Sets every location key the metadata reads. The accuracy 8.5 and the fixed timestamp come
    // back as the GPS DOP, date stamp and time stamp.
    void setPosition(double lat, double lon, double alt) {
        auto& d = kit::SimulatedDevice::shared();
        d.set("latitude", lat);
        d.set("longitude", lon);
        d.set("altitude", alt);
        d.set("horizontalAccuracy", 8.5);
        d.set("locationTimestamp", 1700000000.0);
    }
    // Minimal capture properties: Exif exposure time and f-number, a TIFF maker and orientation 1.
    // Tests can then see which entries change and which pass through unchanged.
    kit::ImageProperties still() {
        return {{"{Exif}", {{"ExposureTime", 0.033}, {"FNumber", 1.8}}}, {"{TIFF}", {{"Make", "Velmora"}}}, {"Orientation", 1u}};
    }
    // Saves `jpeg` as an authorised app does and returns the last console line it printed.
    std::string lineOfSaving(kit::ConsoleCapture& console, const kit::Bytes& jpeg) {
        // Clearing first makes the returned line come from this save only; an empty string means
        // nothing was printed.
        console.clear();
        velmora::savePhotoData(kit::PhotoAuthorizationStatus::authorized, jpeg);
        // The save reports through queued work, which must run before the console is read.
        kit::DispatchQueue::drainAll();
        return console.lines().empty() ? std::string() : console.lines().back();
    }
};

}  // namespace

TEST_F(PhotoMetadataTest, OrientationFromDevice) {
    // Device orientations 3 and 4 become EXIF orientations 8 and 6. Every other value here,
    // including 0, 5 and 6, gives 1, stored as an unsigned number.
    int devices[] = {0, 1, 2, 3, 4, 5, 6};
    unsigned expected[] = {1, 1, 1, 8, 6, 1, 1};
    for (int i = 0; i < 7; ++i) {
        kit::SimulatedDevice::shared().set("orientation", devices[i]);
        auto m = velmora::buildPhotoMetadata(still(), 1);
        EXPECT_EQ(m["Orientation"].get<unsigned>(), expected[i]) << "device orientation " << devices[i];
        EXPECT_TRUE(m["Orientation"].is_number_unsigned());
    }
}

TEST_F(PhotoMetadataTest, ExposureRoundsHalfAwayFromZero) {
    // Seconds are rounded half away from zero and stored as a floating value: 2.5 becomes 3, 29.5
    // becomes 30 and 2.4 becomes 2.
    std::pair<float, double> cases[] = {{7, 7.0}, {2.5f, 3.0}, {0, 0.0}, {2.4f, 2.0}, {29.5f, 30.0}};
    for (auto [seconds, expected] : cases) {
        auto m = velmora::buildPhotoMetadata(still(), seconds);
        EXPECT_TRUE(m["{Exif}"]["ExposureTime"].is_number_float());
        EXPECT_DOUBLE_EQ(m["{Exif}"]["ExposureTime"].get<double>(), expected) << seconds;
        EXPECT_DOUBLE_EQ(m["{Exif}"]["FNumber"].get<double>(), 1.8) << "other entries pass through";
        EXPECT_EQ(m["{TIFF}"]["Make"], "Velmora");
    }
    kit::ImageProperties noExif = {{"{TIFF}", {{"Make", "Velmora"}}}};
    kit::SimulatedDevice::shared().set("orientation", 4);
    // Without an {Exif} dictionary the properties come back exactly as given, with no orientation
    // added even though the device reports 4.
    EXPECT_EQ(velmora::buildPhotoMetadata(noExif, 5), noExif) << "without Exif nothing is added";
}

TEST_F(PhotoMetadataTest, GPSOnlyWhenEnabledWhenInUseAndKnown) {
    kit::TimeZone::current();
    setPosition(-33.9, 151.2, -5);
    auto& defaults = kit::UserDefaults::standard();
    auto& device = kit::SimulatedDevice::shared();

    // With "locationOn2" off, no {GPS} dictionary is built at all.
    defaults.setBool("locationOn2", false);
    EXPECT_FALSE(velmora::buildPhotoMetadata(still(), 1).contains("{GPS}"));

    defaults.setBool("locationOn2", true);
    auto m = velmora::buildPhotoMetadata(still(), 1);
    ASSERT_TRUE(m.contains("{GPS}"));
    auto gps = m["{GPS}"];
    // A negative latitude becomes ref "S" with a positive value. Altitude -5 becomes ref 1 with
    // value 5.
    EXPECT_EQ(gps["LatitudeRef"], "S");
    EXPECT_DOUBLE_EQ(gps["Latitude"].get<double>(), 33.9);
    EXPECT_EQ(gps["LongitudeRef"], "E");
    EXPECT_DOUBLE_EQ(gps["Longitude"].get<double>(), 151.2);
    EXPECT_EQ(gps["AltitudeRef"], 1);
    EXPECT_DOUBLE_EQ(gps["Altitude"].get<double>(), 5);
    EXPECT_DOUBLE_EQ(gps["DOP"].get<double>(), 8.5);
    kit::DateFormatter f;
    f.dateFormat = "yyyy:MM:dd";
    // The expected stamps come from the same formatter rules, so the check holds in any time zone.
    EXPECT_EQ(gps["DateStamp"], f.string(kit::Date{1700000000.0}));
    f.dateFormat = "HH:mm:ss";
    EXPECT_EQ(gps["TimeStamp"], f.string(kit::Date{1700000000.0}));
    // No heading has been set yet, so there are no direction entries.
    EXPECT_FALSE(gps.contains("ImgDirectionRef"));

    device.set("heading", 12.5);
    setPosition(40, -3, 700);
    gps = velmora::gpsMetadata().value();
    EXPECT_EQ(gps["LatitudeRef"], "N");
    EXPECT_EQ(gps["LongitudeRef"], "W");
    EXPECT_EQ(gps["AltitudeRef"], 0);
    // Once a heading is set, it is written as a true-north direction, ref "T".
    EXPECT_EQ(gps["ImgDirectionRef"], "T");
    EXPECT_DOUBLE_EQ(gps["ImgDirection"].get<double>(), 12.5);

    // Location status 3 yields no GPS, either directly or inside the built metadata.
    device.set("locationStatus", 3);
    EXPECT_FALSE(velmora::gpsMetadata()) << "authorised always gives none";
    EXPECT_FALSE(velmora::buildPhotoMetadata(still(), 1).contains("{GPS}"));
    device.set("locationStatus", 4);
    // Status 4 is set, but after the reset no position is known, so again there is none.
    kit::SimulatedDevice::shared().reset();  // no position known
    EXPECT_FALSE(velmora::gpsMetadata());
}

TEST_F(PhotoMetadataTest, SavePhotoDataByStatus) {
    kit::Bytes jpeg = makeJPEG(16, 16);
    kit::ConsoleCapture console;
    struct Case {
        kit::PhotoAuthorizationStatus status;
        std::vector<std::string> lines;
        size_t assetsAfter;
    } cases[] = {{kit::PhotoAuthorizationStatus::authorized, {"Photo saved"}, 1},
                 {kit::PhotoAuthorizationStatus::limited, {"Photo saved"}, 2},
                 {kit::PhotoAuthorizationStatus::denied, {"User did not allow access to the camera"}, 2},
                 {kit::PhotoAuthorizationStatus::restricted, {}, 2},
                 {kit::PhotoAuthorizationStatus::notDetermined, {}, 2}};
    // Authorised and limited both save, so the library grows to 1 and then 2 assets. Denied prints
    // a refusal, and restricted and notDetermined print nothing; none of these three adds an
    // asset. The count carries over from case to case because the shared library persists.
    for (const auto& c : cases) {
        console.clear();
        velmora::savePhotoData(c.status, jpeg);
        kit::DispatchQueue::drainAll();
        EXPECT_EQ(console.lines(), c.lines) << int(c.status);
        EXPECT_EQ(kit::PhotoLibrary::shared()->allAssets().size(), c.assetsAfter);
    }
}

// A failed save names its cause after the fixed text: the refused data, the full disk (and, in
// the next test, the folder that cannot be written).
TEST_F(PhotoMetadataTest, PhotoNotSavedNamesItsCause) {
    kit::ConsoleCapture console;
    auto saveAndReadLine = [&](const kit::Bytes& jpeg) { return lineOfSaving(console, jpeg); };
    // Three bytes are not an image, so the reason follows the fixed prefix.
    std::string line = saveAndReadLine(kit::Bytes{1, 2, 3});
    EXPECT_EQ(line.rfind("Photo not saved: ", 0), 0u) << line;
    EXPECT_NE(line.find("not an image"), std::string::npos) << line;
    console.clear();
    // Empty data is refused with its own message naming the encoder.
    velmora::savePhotoToLibrary({});
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Photo not saved: the JPEG encoder produced no data"}));

    // The library is released and its folder recreated empty so that a 512 KB tmpfs can be mounted
    // there. If the mount fails, the test is skipped.
    kit::PhotoLibrary::resetShared();
    std::filesystem::remove_all(libraryFolder());
    std::filesystem::create_directories(libraryFolder());
    if (std::system(("mount -t tmpfs -o size=512k tmpfs " + libraryFolder().string() + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // 900x900 bytes from a linear congruential generator (top byte of each state) compress poorly
    // at quality 1.0. The resulting JPEG is meant to exceed the small file system.
    kit::Bitmap noise(900, 900);
    uint32_t x = 7;
    for (auto& byte : noise.pixels) byte = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    line = saveAndReadLine(kit::encodeJPEG(noise, 1.0).data);
    // The library is released before unmounting. The umount result is deliberately discarded.
    kit::PhotoLibrary::resetShared();
    (void)!std::system(("umount " + libraryFolder().string()).c_str());
    EXPECT_EQ(line.rfind("Photo not saved: ", 0), 0u) << line;
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
}

// The originals folder made immutable (which holds even for the superuser): the save fails and
// says why.
TEST_F(PhotoMetadataTest, PhotoNotSavedIntoAnImmutableFolderNamesItsCause) {
    auto originals = libraryFolder() / "originals";
    // Opening the shared library first creates the originals folder that the flag is then set on.
    kit::PhotoLibrary::shared();
    auto setImmutable = [&](bool on) {
        return std::system(("chattr " + std::string(on ? "+i " : "-i ") + originals.string() + " 2>/dev/null").c_str()) == 0;
    };
    if (!setImmutable(true))
        GTEST_SKIP() << "chattr +i failed on " << originals << ": it needs the chattr program, a file system with "
                     << "the immutable flag (ext4, xfs, btrfs) and the right to set it (root)";
    // The guard clears the flag when the scope ends, even after a failed assertion, so the
    // temporary folder can still be removed.
    struct Restore {
        std::function<bool(bool)> set;
        ~Restore() { set(false); }
    } restore{setImmutable};
    kit::ConsoleCapture console;
    std::string line = lineOfSaving(console, makeJPEG(16, 16));
    EXPECT_EQ(line.rfind("Photo not saved: could not create ", 0), 0u) << line;
    EXPECT_NE(line.find("Operation not permitted"), std::string::npos) << line;
}

TEST_F(PhotoMetadataTest, SaveScaleFactorsBringAnyExtentTo3024By4032) {
    // Each factor is target over source, computed separately: 3024 / 1000 = 3.024 and 4032 / 1000
    // = 4.032, so the aspect ratio is not kept.
    EXPECT_EQ(velmora::saveScaleFactors(2784, 3712), (std::pair<double, double>{3024.0 / 2784, 4032.0 / 3712}));
    EXPECT_EQ(velmora::saveScaleFactors(1000, 1000), (std::pair<double, double>{3.024, 4.032}));
}

class LibraryCommandTest : public testsupport::TempHomeTest {};

TEST_F(LibraryCommandTest, ImportsPairsVideosAndScreenshots) {
    auto in = home / "in";
    std::filesystem::create_directories(in);
    // The JPG and DNG share a base name and are expected to become one asset, with the DNG as its
    // alternate photo.
    testsupport::writeBytes(in / "IMG_0001.JPG",
                            makeJPEG(64, 48, {{"{Exif}", {{"DateTimeOriginal", "2020:01:02 03:04:05"}}}}));
    testsupport::writeBytes(in / "IMG_0001.DNG", testsupport::makeDNG(makeJPEG(32, 24), 32, 24));
    // A 20-byte box size, the 'ftyp' type and brand 'qt' are enough to pass as a video.
    testsupport::writeBytes(in / "clip.mov", kit::Bytes{0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't'});
    testsupport::writeBytes(in / "notes.txt", kit::Bytes{'h', 'i'});
    // A JPEG start marker with no image data after it, which is refused.
    testsupport::writeBytes(in / "broken.jpg", kit::Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0});

    kit::ConsoleCapture console;
    int code = velmora::runLibraryCommand({"import", (in / "IMG_0001.JPG").string(), (in / "IMG_0001.DNG").string(),
                                           (in / "clip.mov").string(), (in / "notes.txt").string(),
                                           (in / "broken.jpg").string()});
    // Exit code 1 when any file is refused. Here notes.txt and broken.jpg fail, and the JPG and
    // DNG pair counts as one asset.
    EXPECT_EQ(code, 1) << "some files were not imported";
    EXPECT_EQ(console.count("Not imported: " + (in / "notes.txt").string() + ": not a photograph, RAW file or video"), 1u);
    EXPECT_EQ(console.lines().back(), "Imported 2 assets, 2 files not imported.");

    auto library = kit::PhotoLibrary::open(libraryFolder());
    auto all = library->allAssets();
    ASSERT_EQ(all.size(), 2u);
    // The asset order is not fixed, so the photo and the video are picked by media type.
    auto photo = all[0]->mediaType == kit::AssetMediaType::image ? all[0] : all[1];
    auto video = all[0]->mediaType == kit::AssetMediaType::video ? all[0] : all[1];
    ASSERT_EQ(photo->resources.size(), 2u);
    EXPECT_EQ(photo->resources[0].type, kit::AssetResourceType::photo);
    EXPECT_EQ(photo->resources[1].type, kit::AssetResourceType::alternatePhoto);
    EXPECT_EQ(photo->resources[1].originalFilename, "IMG_0001.DNG");
    EXPECT_EQ(photo->pixelWidth, 64);
    // The creation date comes from Exif DateTimeOriginal, read back in the current calendar.
    kit::DateComponents c = kit::Calendar::current().components(*photo->creationDate);
    EXPECT_EQ(c.year, 2020);
    EXPECT_EQ(c.hour, 3);
    EXPECT_EQ(video->mediaType, kit::AssetMediaType::video);

    console.clear();
    testsupport::writeBytes(in / "shot.png", testsupport::makePNG(10, 20));
    EXPECT_EQ(velmora::runLibraryCommand({"import", "--screenshot", (in / "shot.png").string()}), 0);
    console.clear();
    EXPECT_EQ(velmora::runLibraryCommand({"list"}), 0);
    auto lines = console.lines();
    // Three asset records plus the summary line; the screenshot's record shows its size, kind and
    // name.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("10x20  screenshot  shot.png"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[3], "3 assets");
    // Each usage error says what was wrong first, then how the command is used.
    for (auto& [args, problem] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"frobnicate"}, "velmora: unknown library command \"frobnicate\" (the commands are import, list and check)"},
             {{}, "velmora: library needs a command: import, list or check"},
             {{"import"}, "velmora: library import needs at least one file"},
             {{"import", "--bogus", "a.png"}, "velmora: unknown option \"--bogus\" for library import"},
             {{"list", "extra"}, "velmora: library list takes nothing more, got \"extra\""},
         }) {
        console.clear();
        // Each usage error exits with 2 and prints four lines, the problem first.
        EXPECT_EQ(velmora::runLibraryCommand(args), 2);
        ASSERT_EQ(console.lines().size(), 4u);
        EXPECT_EQ(console.lines()[0], problem);
        EXPECT_EQ(console.lines()[1].rfind("usage: velmora", 0), 0u);
    }
}

// Hostile and damaged files: each is refused with its reason on its own line, nothing of it
// reaches the library, a FIFO or a device never blocks the command, and the good files in the
// same command still import.
TEST_F(LibraryCommandTest, RefusesEachBadFileWithItsReasonAndImportsTheRest) {
    auto in = home / "in";
    std::filesystem::create_directories(in);
    kit::Bytes cut = makeJPEG(400, 300);
    // Keeping only 30% of the bytes cuts the JPEG short.
    cut.resize(cut.size() * 3 / 10);
    testsupport::writeBytes(in / "cut.jpg", cut);
    testsupport::writeBytes(in / "text.mov", kit::Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
    // The PNG header claims a million by a million pixels, far over the 100-megapixel limit,
    // without holding that much data.
    testsupport::writeBytes(in / "huge.png", testsupport::makeClaimingPNG(1'000'000, 1'000'000));
    // A FIFO named like a JPEG would block a reader that has no writer, so it must be refused by
    // file type before it is read.
    ASSERT_EQ(::mkfifo((in / "pipe.jpg").c_str(), 0644), 0);
    testsupport::writeBytes(in / "good.jpg", makeJPEG(64, 48));
    testsupport::writeBytes(in / "good.mov", kit::Bytes{0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0});

    struct Case {
        std::string file;
        std::string reason;
    } refused[] = {
        {(in / "cut.jpg").string(), "cut short"},
        {(in / "text.mov").string(), "not a video"},
        {(in / "huge.png").string(), "over the limit of 100 megapixels"},
        {(in / "pipe.jpg").string(), "a pipe (FIFO), not a regular file"},
        {"/dev/zero", "a device, not a regular file"},
        {(in / "missing.jpg").string(), "No such file or directory"},
    };
    std::vector<std::string> args = {"import"};
    for (const auto& c : refused) args.push_back(c.file);
    args.push_back((in / "good.jpg").string());
    args.push_back((in / "good.mov").string());

    kit::ConsoleCapture console;
    EXPECT_EQ(velmora::runLibraryCommand(args), 1);
    auto lines = console.lines();
    // Lines are found by file name under the "Not imported: " prefix, so their order does not
    // matter.
    for (const auto& c : refused) {
        std::string name = std::filesystem::path(c.file).filename().string();
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind("Not imported: ", 0) == 0 && l.find(name) != std::string::npos;
        });
        ASSERT_NE(line, lines.end()) << c.file;
        EXPECT_NE(line->find(c.reason), std::string::npos) << *line;
    }
    EXPECT_EQ(lines.back(), "Imported 2 assets, 6 files not imported.");
    auto library = kit::PhotoLibrary::open(libraryFolder());
    std::vector<std::string> names;
    // Names are sorted because the asset order is not fixed.
    for (const auto& a : library->allAssets()) names.push_back(a->resources.at(0).originalFilename);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"good.jpg", "good.mov"}));
}

// A newline in a file name stays inside its record of the listing; a library that cannot be
// opened makes the listing fail with the reason instead of listing nothing.
TEST_F(LibraryCommandTest, ListingKeepsOneRecordPerAssetAndFailsWhenTheLibraryCannotOpen) {
    auto in = home / "in";
    std::filesystem::create_directories(in);
    // A file name that contains a newline.
    testsupport::writeBytes(in / "two\nlines.jpg", makeJPEG(16, 16));
    ASSERT_EQ(velmora::runLibraryCommand({"import", (in / "two\nlines.jpg").string()}), 0);
    {
        kit::ConsoleCapture console;
        EXPECT_EQ(velmora::runLibraryCommand({"list"}), 0);
        auto lines = console.lines();
        ASSERT_EQ(lines.size(), 2u);
        // The listing writes the newline as backslash-n, so the record stays on one line.
        EXPECT_NE(lines[0].find("two\\nlines.jpg"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "1 asset");
    }
    {
        kit::ConsoleCapture console;
        EXPECT_EQ(velmora::runLibraryCommand({"check"}), 0);
        EXPECT_EQ(console.lines(), (std::vector<std::string>{"1 asset checked, 0 unreadable"}));
        auto file = kit::PhotoLibrary::open(libraryFolder())->allAssets().at(0)->resources.at(0).file;
        auto size = std::filesystem::file_size(file);
        // Halving the stored file makes check exit with 1 and report the expected full size.
        std::filesystem::resize_file(file, size / 2);
        console.clear();
        EXPECT_EQ(velmora::runLibraryCommand({"check"}), 1);
        ASSERT_EQ(console.lines().size(), 2u);
        EXPECT_EQ(console.lines()[0].rfind("Unreadable: ", 0), 0u);
        EXPECT_NE(console.lines()[0].find(" of " + std::to_string(size) + " bytes"), std::string::npos) << console.lines()[0];
    }
    // The index is a folder now: neither openable nor readable, and no file to repair.
    std::filesystem::remove_all(libraryFolder());
    // A folder in the place of the index file makes opening fail, so list exits with 1 and prints
    // the reason.
    std::filesystem::create_directories(libraryFolder() / "index.sqlite");
    kit::ConsoleCapture console;
    EXPECT_EQ(velmora::runLibraryCommand({"list"}), 1);
    ASSERT_FALSE(console.lines().empty());
    EXPECT_EQ(console.lines().back().rfind("Could not list the library: ", 0), 0u) << console.lines().back();
}
