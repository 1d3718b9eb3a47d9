/*
 * Tests the capture device layer against a simulated device whose settings ("cameras",
 * "cameraStatus", "cameraAnswer") decide which cameras exist and how access requests are answered.
 * Each test runs in a fixture that resets the devices and holds an app environment whose clock and
 * queues the tests advance and drain by hand. The tests cover discovery filtering and order,
 * shared default instances rebuilt when the camera list changes, the synthetic formats, the
 * configuration lock with nesting and simulated failure, timed focus runs, and the access request
 * that decides whether a device input can be made. Where a call must fail, a FatalTrap turns the
 * fatal error into a FatalError exception.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CaptureTestSupport.h"
#include "kit/capture/CaptureDeviceDiscoverySession.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/Files.h"

using namespace kit;

namespace {

// Resets the devices both before and after each test, so no test sees device instances left by
// another; env supplies the home directory, clock and queues used below.
class CaptureDevices : public ::testing::Test {
protected:
    CaptureDevices() { CaptureDevice::resetDevices(); }
    ~CaptureDevices() override { CaptureDevice::resetDevices(); }
    testing_support::AppEnvironment env;
};

// The three back camera types, in the order most discovery cases request them.
const std::vector<CaptureDeviceType> kBackTypes = {CaptureDeviceType::builtInWideAngleCamera(),
                                                   CaptureDeviceType::builtInUltraWideCamera(),
                                                   CaptureDeviceType::builtInTelephotoCamera()};

// Reduces devices to their unique IDs so a whole listing is compared in one EXPECT_EQ.
std::vector<std::string> ids(const std::vector<std::shared_ptr<CaptureDevice>>& devices) {
    std::vector<std::string> out;
    for (auto& d : devices) out.push_back(d->uniqueID());
    return out;
}

}  // namespace

// Per the cases: with "cameras" absent all three back cameras exist; the setting only filters
// which exist, while the requested type order sets the listing order, so "tele,wide" yields
// back-wide before back-tele. Spaces after commas are accepted, "front" adds front-wide (listed
// after back-wide when the position is unspecified), and an empty setting lists nothing.
TEST_F(CaptureDevices, DiscoveryListsTheConfiguredCamerasInTypeOrder) {
    struct Case {
        const char* cameras;  // nullptr: setting absent
        std::vector<CaptureDeviceType> types;
        CaptureDevicePosition position;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {nullptr, kBackTypes, CaptureDevicePosition::back, {"back-wide", "back-ultrawide", "back-tele"}},
        {"tele,wide", kBackTypes, CaptureDevicePosition::back, {"back-wide", "back-tele"}},
        {"wide, ultrawide", kBackTypes, CaptureDevicePosition::back, {"back-wide", "back-ultrawide"}},
        {"wide", kBackTypes, CaptureDevicePosition::back, {"back-wide"}},
        // Requested type order decides the listing order.
        {nullptr, {CaptureDeviceType::builtInTelephotoCamera(), CaptureDeviceType::builtInWideAngleCamera()},
         CaptureDevicePosition::back, {"back-tele", "back-wide"}},
        {"wide,front", {CaptureDeviceType::builtInWideAngleCamera()}, CaptureDevicePosition::front, {"front-wide"}},
        {"wide,front", {CaptureDeviceType::builtInWideAngleCamera()}, CaptureDevicePosition::unspecified,
         {"back-wide", "front-wide"}},
        {nullptr, kBackTypes, CaptureDevicePosition::front, {}},
        {"", kBackTypes, CaptureDevicePosition::back, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameras ? c.cameras : "(absent)");
        // Resetting before each case keeps the "cameras" setting of the previous case from
        // carrying over.
        SimulatedDevice::shared().reset();
        if (c.cameras) SimulatedDevice::shared().set("cameras", c.cameras);
        auto discovery = CaptureDeviceDiscoverySession::make(c.types, MediaType::video, c.position);
        EXPECT_EQ(ids(discovery->devices()), c.expected);
    }
}

// The typed lookup, the media-only default and the lookup by ID all hand back the same shared
// instance.
TEST_F(CaptureDevices, DefaultDeviceIsOneSharedInstancePerCameraUntilTheSettingsChange) {
    auto wide = CaptureDevice::defaultDevice(CaptureDeviceType::builtInWideAngleCamera(), MediaType::video,
                                             CaptureDevicePosition::back);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->localizedName(), "Back Camera");
    EXPECT_EQ(CaptureDevice::defaultDevice(MediaType::video), wide);
    EXPECT_EQ(CaptureDevice::deviceWithUniqueID("back-wide"), wide);

    // With the list now "wide,tele" there is no ultra-wide and no front tele, and the default is a
    // newly built object rather than the earlier one.
    SimulatedDevice::shared().set("cameras", "wide,tele");
    EXPECT_EQ(CaptureDevice::defaultDevice(CaptureDeviceType::builtInUltraWideCamera(), MediaType::video,
                                           CaptureDevicePosition::back),
              nullptr);
    auto again = CaptureDevice::defaultDevice(MediaType::video);
    EXPECT_NE(again, wide) << "a changed camera list builds new devices";
    EXPECT_EQ(CaptureDevice::defaultDevice(CaptureDeviceType::builtInTelephotoCamera(), MediaType::video,
                                           CaptureDevicePosition::front),
              nullptr);

    // An unknown camera name is reported on the console and skipped, leaving only the wide camera.
    ConsoleCapture console;
    SimulatedDevice::shared().set("cameras", "wide,periscope");
    EXPECT_EQ(CaptureDevice::allDevices().size(), 1u);
    EXPECT_TRUE(console.contains("Unknown camera \"periscope\" ignored (expected wide, ultrawide, tele or front)"));
}

// With the setting absent there are three cameras; each must list six formats, start on 420v
// 1920x1080 at 30 fps, and have exactly four sRGB-capable formats.
TEST_F(CaptureDevices, SyntheticCamerasOfferTheSameFormatsAtThreeFieldsOfView) {
    auto devices = CaptureDevice::allDevices();
    ASSERT_EQ(devices.size(), 3u);
    for (auto& d : devices) {
        SCOPED_TRACE(d->uniqueID());
        ASSERT_EQ(d->formats().size(), 6u);
        auto active = d->activeFormat();
        EXPECT_EQ(active->mediaSubType(), fourCharCode("420v"));
        EXPECT_EQ(active->dimensions(), (CaptureDimensions{1920, 1080}));
        EXPECT_EQ(active->maxFrameRate(), 30);
        // Only some formats offer sRGB; the 10-bit one never does.
        int srgb = 0;
        for (auto& f : d->formats()) {
            srgb += f->supportsColorSpace(CaptureColorSpace::sRGB);
            if (f->mediaSubType() == fourCharCode("x420")) {
                EXPECT_FALSE(f->supportsColorSpace(CaptureColorSpace::sRGB));
            }
        }
        EXPECT_EQ(srgb, 4);
    }
    // Field of view from the first format: the second device's is wider than the first's and the
    // third's narrower.
    EXPECT_GT(devices[1]->formats()[0]->videoFieldOfView(), devices[0]->formats()[0]->videoFieldOfView());
    EXPECT_LT(devices[2]->formats()[0]->videoFieldOfView(), devices[0]->formats()[0]->videoFieldOfView());
    // Pins the exact description text: media type and subtype, dimensions, frame rate range, field
    // of view to three decimals and the supported colour spaces.
    EXPECT_EQ(devices[0]->formats()[3]->description(),
              "<CaptureDeviceFormat: 'vide'/'420f' 1920x1080, { 1-30 fps}, fov:69.400, supports color spaces: sRGB P3_D65>");
}

TEST_F(CaptureDevices, ConfigurationNeedsTheLockAndALockCanFail) {
    // Without the trap the fatal errors below would not surface as FatalError for EXPECT_THROW.
    FatalTrap trap;
    auto device = CaptureDevice::defaultDevice(MediaType::video);
    // Index 3 is the 420f 1920x1080 format described above.
    auto full = device->formats()[3];

    // Every setter checked here fails while the device is not locked.
    EXPECT_THROW(device->setActiveFormat(full), FatalError);
    EXPECT_THROW(device->setFocusPointOfInterest({0.2, 0.2}), FatalError);
    EXPECT_THROW(device->setFocusMode(CaptureFocusMode::autoFocus), FatalError);

    std::string error;
    ASSERT_TRUE(device->lockForConfiguration(&error));
    EXPECT_TRUE(error.empty());
    device->setActiveFormat(full);
    EXPECT_EQ(device->activeFormat(), full);
    // A format of another camera is not this camera's.
    auto tele = CaptureDevice::deviceWithUniqueID("back-tele");
    EXPECT_THROW(device->setActiveFormat(tele->formats()[3]), FatalError);
    device->unlockForConfiguration();
    EXPECT_THROW(device->setActiveFormat(device->formats()[0]), FatalError) << "unlocked again";

    // Locks nest.
    ASSERT_TRUE(device->lockForConfiguration());
    ASSERT_TRUE(device->lockForConfiguration());
    device->unlockForConfiguration();
    device->setActiveFormat(device->formats()[0]);
    device->unlockForConfiguration();

    // A simulated failure makes the lock return false with the given message and leaves the
    // setters failing; passing nullopt clears it.
    device->simulateLockFailure("Device is in use by another client");
    EXPECT_FALSE(device->lockForConfiguration(&error));
    EXPECT_EQ(error, "Device is in use by another client");
    EXPECT_THROW(device->setActiveFormat(full), FatalError);
    device->simulateLockFailure(std::nullopt);
    EXPECT_TRUE(device->lockForConfiguration());
    device->unlockForConfiguration();
}

// Starts from point (0.5, 0.5), continuous autofocus and no adjustment in progress.
TEST_F(CaptureDevices, FocusPointAndModeAdjustForAWhileOnTheClock) {
    FatalTrap trap;
    auto device = CaptureDevice::defaultDevice(MediaType::video);
    EXPECT_TRUE(device->isFocusPointOfInterestSupported());
    EXPECT_EQ(device->focusPointOfInterest(), (Point{0.5, 0.5}));
    EXPECT_EQ(device->focusMode(), CaptureFocusMode::continuousAutoFocus);
    EXPECT_FALSE(device->isAdjustingFocus());

    ASSERT_TRUE(device->lockForConfiguration());
    device->setFocusPointOfInterest({0.25, 1.0});
    EXPECT_EQ(device->focusPointOfInterest(), (Point{0.25, 1.0}));
    EXPECT_FALSE(device->isAdjustingFocus()) << "a point alone starts no focus run";
    // Setting a focus mode starts a run that lasts focusAdjustmentDuration on the environment
    // clock: still adjusting 0.05 before the end, finished exactly at it.
    device->setFocusMode(CaptureFocusMode::continuousAutoFocus);
    device->unlockForConfiguration();
    EXPECT_TRUE(device->isAdjustingFocus());
    env.advance(CaptureDevice::focusAdjustmentDuration - 0.05);
    EXPECT_TRUE(device->isAdjustingFocus());
    env.advance(0.05);
    EXPECT_FALSE(device->isAdjustingFocus());

    ASSERT_TRUE(device->lockForConfiguration());
    // Each coordinate is clamped to 0..1, so (-0.5, 1.5) becomes (0, 1); locked mode runs no
    // adjustment.
    device->setFocusPointOfInterest({-0.5, 1.5});
    EXPECT_EQ(device->focusPointOfInterest(), (Point{0, 1})) << "clamped to the picture";
    device->setFocusMode(CaptureFocusMode::locked);
    EXPECT_FALSE(device->isAdjustingFocus());
    device->unlockForConfiguration();

    // The front camera has a fixed focus point.
    SimulatedDevice::shared().set("cameras", "wide,front");
    auto front = CaptureDevice::defaultDevice(CaptureDeviceType::builtInWideAngleCamera(), MediaType::video,
                                              CaptureDevicePosition::front);
    ASSERT_TRUE(front);
    EXPECT_FALSE(front->isFocusPointOfInterestSupported());
    EXPECT_FALSE(front->isFocusModeSupported(CaptureFocusMode::autoFocus));
    EXPECT_TRUE(front->isFocusModeSupported(CaptureFocusMode::continuousAutoFocus));
    ASSERT_TRUE(front->lockForConfiguration());
    EXPECT_THROW(front->setFocusPointOfInterest({0.1, 0.1}), FatalError);
    front->unlockForConfiguration();
}

TEST_F(CaptureDevices, AccessRequestRemembersTheAnswerAndInputsNeedAccess) {
    // Statuses and answers are the raw enum numbers: status, simulated user answer, expected
    // grant, status after. Per the cases, status 0 takes the answer, 1 and 2 deny whatever the
    // answer, 3 grants whatever the answer.
    struct Case {
        int status, answer;
        bool granted;
        int statusAfter;
    };
    const std::vector<Case> cases = {{0, 3, true, 3}, {0, 2, false, 2}, {2, 3, false, 2}, {1, 3, false, 1}, {3, 2, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " answer " << c.answer);
        // Deleting the saved file keeps a decision stored by the previous case from deciding this
        // one.
        std::filesystem::remove(env.home.path() / "device.json");
        SimulatedDevice::shared().load(env.home.path(), {"cameraStatus=" + std::to_string(c.status),
                                                         "cameraAnswer=" + std::to_string(c.answer)});
        EXPECT_EQ(static_cast<int>(CaptureDevice::authorizationStatus(MediaType::video)), c.status);

        std::optional<bool> granted;
        std::string label;
        // The completion records its result and the queue it runs on; it has run once drain
        // returns.
        CaptureDevice::requestAccess(MediaType::video, [&](bool g) {
            granted = g;
            label = DispatchQueue::currentLabel();
        });
        env.drain();
        ASSERT_TRUE(granted.has_value());
        EXPECT_EQ(*granted, c.granted);
        EXPECT_NE(label, DispatchQueue::main().label()) << "completion comes off the main queue";
        EXPECT_EQ(static_cast<int>(CaptureDevice::authorizationStatus(MediaType::video)), c.statusAfter);

        // A decision taken by the request survives a restart; the overrides are gone then.
        SimulatedDevice::shared().load(env.home.path());
        if (c.status == 0) {
            EXPECT_EQ(static_cast<int>(CaptureDevice::authorizationStatus(MediaType::video)), c.statusAfter);
        }

        // Forcing the status keeps the input check independent of whether the reload kept the
        // decision; an input is made, with no error, only at status 3.
        SimulatedDevice::shared().set("cameraStatus", c.statusAfter);
        std::string error;
        auto input = CaptureDeviceInput::make(CaptureDevice::defaultDevice(MediaType::video), &error);
        EXPECT_EQ(input != nullptr, c.statusAfter == 3);
        EXPECT_EQ(error.empty(), c.statusAfter == 3);
    }
    // A null device yields no input and the error "No capture device".
    std::string error;
    EXPECT_EQ(CaptureDeviceInput::make(nullptr, &error), nullptr);
    EXPECT_EQ(error, "No capture device");
}
