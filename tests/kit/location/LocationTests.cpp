/*
 * Checks the location manager against the shared simulated device. SetUp gives each run a fresh
 * temporary home, resets the device and loads it from there, switches dispatch queues to manual
 * mode and makes this thread the main run loop, so callbacks and delegate calls happen only when a
 * test calls drainAll. Tests set device keys such as the stored status and the answer to a prompt,
 * then check what the manager reports, when it reports it, and what survives reloading the device
 * from the home folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/location/LocationManager.h"

namespace {

class LocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test processes apart; removing first clears anything
        // left by an earlier run that had the same id.
        home = std::filesystem::temp_directory_path() / ("velmora-location-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        kit::SimulatedDevice::shared().reset();
        kit::SimulatedDevice::shared().load(home);
        // With manual mode on, queued work waits for drainAll, which is what lets the tests check
        // that nothing was reported yet.
        kit::DispatchQueue::setManualMode(true);
        kit::RunLoop::main().adoptCurrentThread();
    }
    void TearDown() override {
        // Runs whatever a test left queued while the home folder still exists.
        kit::DispatchQueue::drainAll();
        std::filesystem::remove_all(home);
    }
    std::filesystem::path home;
};

}  // namespace

TEST_F(LocationTest, RequestAnswersOnlyWhenNotDetermined) {
    auto& device = kit::SimulatedDevice::shared();
    struct Case {
        int status, answer, expected;
    } cases[] = {{0, 4, 4}, {0, 2, 2}, {0, 3, 3}, {2, 4, 2}, {3, 4, 3}, {1, 4, 1}};
    for (const auto& c : cases) {
        device.set("locationStatus", c.status);
        device.set("locationAnswer", c.answer);
        // A new manager per case, so each one reads the status just set on the device.
        kit::LocationManager manager;
        std::optional<kit::LocationAuthorizationStatus> reported;
        manager.didChangeAuthorization = [&](kit::LocationAuthorizationStatus s) { reported = s; };
        manager.requestWhenInUseAuthorization();
        EXPECT_FALSE(reported) << "reported before the main queue ran";
        kit::DispatchQueue::drainAll();
        EXPECT_EQ(static_cast<int>(manager.authorizationStatus()), c.expected);
        ASSERT_TRUE(reported);
        EXPECT_EQ(static_cast<int>(*reported), c.expected);
    }
    // A decision is remembered by the device.
    device.set("locationStatus", 0);
    device.set("locationAnswer", 4);
    kit::LocationManager().requestWhenInUseAuthorization();
    // Reloading from the home folder drops in-memory state, so the authorizedWhenInUse read next
    // comes from what the temporary manager's request stored.
    kit::SimulatedDevice::shared().load(home);
    EXPECT_EQ(kit::LocationManager().authorizationStatus(), kit::LocationAuthorizationStatus::authorizedWhenInUse);
}

TEST_F(LocationTest, LocationAndHeadingFromTheDevice) {
    auto& device = kit::SimulatedDevice::shared();
    kit::LocationManager manager;
    // With no coordinates configured, location() is empty, and heading() is empty without a
    // heading.
    EXPECT_FALSE(manager.location()) << "no position configured";
    EXPECT_FALSE(manager.heading());

    device.set("latitude", -33.9);
    device.set("longitude", 151.2);
    device.set("altitude", -5);
    device.set("horizontalAccuracy", 8);
    device.set("locationTimestamp", 1700000000);
    device.set("heading", 92.5);
    auto location = manager.location();
    ASSERT_TRUE(location);
    EXPECT_DOUBLE_EQ(location->coordinate.latitude, -33.9);
    EXPECT_DOUBLE_EQ(location->coordinate.longitude, 151.2);
    EXPECT_DOUBLE_EQ(location->altitude, -5);
    EXPECT_DOUBLE_EQ(location->horizontalAccuracy, 8);
    EXPECT_DOUBLE_EQ(location->timestamp.secondsSince1970, 1700000000);
    ASSERT_TRUE(manager.heading());
    EXPECT_DOUBLE_EQ(manager.heading()->trueHeading, 92.5);

    // Status 2 is denied, as the delegate test shows; the coordinates set above are still on the
    // device.
    device.set("locationStatus", 2);
    EXPECT_FALSE(manager.location()) << "denied access hides the position";
}

namespace {

// Records the status as read at the moment of each callback, not a value passed in.
struct CountingDelegate : kit::LocationManagerDelegate {
    std::vector<kit::LocationAuthorizationStatus> seen;
    void locationManagerDidChangeAuthorization(kit::LocationManager& manager) override {
        seen.push_back(manager.authorizationStatus());
    }
};

TEST_F(LocationTest, DelegateHearsAnsweredRequestsAndSettingsChanges) {
    auto& device = kit::SimulatedDevice::shared();
    device.set("locationStatus", 0);
    // A prompt that answers later, as a dialog in the window does.
    kit::AccessPrompt::Answer pending;
    std::string askedFor;
    // The handler keeps the answer callback instead of calling it, so the request stays open until
    // the test calls pending.
    kit::AccessPrompt::setHandler([&](const std::string& service, kit::AccessPrompt::Answer answer) {
        askedFor = service;
        pending = std::move(answer);
    });
    auto delegate = std::make_shared<CountingDelegate>();
    kit::LocationManager manager;
    manager.delegate = delegate;
    manager.requestWhenInUseAuthorization();
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(askedFor, "location");
    EXPECT_TRUE(delegate->seen.empty()) << "nothing changes before the user answers";
    // Answering 2 changes the status to denied; the delegate hears it only after the queue runs.
    pending(2);
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(delegate->seen.size(), 1u);
    EXPECT_EQ(delegate->seen[0], kit::LocationAuthorizationStatus::denied);
    kit::AccessPrompt::setHandler({});

    // The user allows it in the system settings: every live manager hears it on the main queue;
    // changes of other accesses and managers already gone are left alone.
    device.set("locationStatus", 4);
    auto other = std::make_unique<kit::LocationManager>();
    auto otherDelegate = std::make_shared<CountingDelegate>();
    other->delegate = otherDelegate;
    // The camera notification is ignored; only the one naming location makes managers re-read the
    // status.
    kit::NotificationCenter::defaultCenter().post(kit::accessSettingsDidChangeNotification, nullptr,
                                                  {{"service", std::string("camera")}});
    kit::NotificationCenter::defaultCenter().post(kit::accessSettingsDidChangeNotification, nullptr,
                                                  {{"service", std::string("location")}});
    EXPECT_EQ(delegate->seen.size(), 1u) << "told on the main queue, not at once";
    // Destroyed after the post but before the queue runs, so its pending notification must not
    // reach otherDelegate.
    other.reset();
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(delegate->seen.size(), 2u);
    EXPECT_EQ(delegate->seen[1], kit::LocationAuthorizationStatus::authorizedWhenInUse);
    EXPECT_TRUE(otherDelegate->seen.empty());
}

}  // namespace
