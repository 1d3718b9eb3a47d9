#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "kit/foundation/Console.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/services/RemoteConfig.h"
#include "kit/services/Tracking.h"

using testing_support::AppEnvironment;
using Status = kit::RemoteConfigFetchAndActivateStatus;

namespace {
struct RemoteConfigTest : ::testing::Test {
    AppEnvironment env;
    kit::RemoteConfig& rc = kit::RemoteConfig::remoteConfig();
    std::vector<std::pair<Status, std::optional<std::string>>> results;

    void SetUp() override {
        kit::BackendConfiguration::reset();
        kit::BackendConfiguration::configure();
        rc.reset();
        rc.setConfigSettings({3600, 30});
        rc.setSimulatedLatency(0);
    }
    void writeSource(const std::string& text) { std::ofstream(env.home.path() / "remote-config.json") << text; }
    void fetch() {
        rc.fetchAndActivate([this](Status s, std::optional<std::string> e) { results.emplace_back(s, e); });
    }
};
}  // namespace

TEST_F(RemoteConfigTest, FetchesThenHonoursTheMinimumIntervalAcrossLaunches) {
    writeSource(R"({"three_x_url": "https://example.invalid/3x"})");
    rc.setDefaults({{"three_x_url", "default"}});
    EXPECT_EQ(rc.configValue("three_x_url").stringValue, "default");
    fetch();
    env.drain();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, Status::successFetchedFromRemote);
    EXPECT_EQ(rc.configValue("three_x_url").stringValue, "https://example.invalid/3x");

    // A new launch 10 minutes later: the state comes from disk and no new fetch is made.
    writeSource(R"({"three_x_url": "changed"})");
    rc.reset();
    rc.setConfigSettings({3600, 30});
    rc.setSimulatedLatency(0);
    env.advance(600);
    fetch();
    env.drain();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].first, Status::successUsingPreFetchedData);
    EXPECT_EQ(rc.configValue("three_x_url").stringValue, "https://example.invalid/3x");

    // Once the hour has passed, the source is read again.
    env.advance(3000);
    fetch();
    env.drain();
    EXPECT_EQ(results[2].first, Status::successFetchedFromRemote);
    EXPECT_EQ(rc.configValue("three_x_url").stringValue, "changed");
}

TEST_F(RemoteConfigTest, ASlowSourceTimesOutAfterTheFetchTimeout) {
    writeSource(R"({"k": "v"})");
    rc.setSimulatedLatency(45);
    fetch();
    env.advance(29.9);
    EXPECT_TRUE(results.empty());
    env.advance(0.1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, Status::error);
    EXPECT_TRUE(results[0].second.has_value());
    EXPECT_EQ(rc.configValue("k").stringValue, "");

    rc.setSimulatedLatency(5);
    fetch();
    env.advance(4.9);
    EXPECT_EQ(results.size(), 1u);
    env.advance(0.1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].first, Status::successFetchedFromRemote);
}

TEST_F(RemoteConfigTest, MissingOrMalformedSourceIsAFetchErrorAndStateFileDamageIsSetAside) {
    fetch();
    env.drain();
    writeSource("[1, 2");
    {
        kit::ConsoleCapture console;
        fetch();
        env.drain();
        ASSERT_EQ(console.lines().size(), 1u) << "a malformed source says so";
        EXPECT_NE(console.lines()[0].find("remote-config.json is malformed (") , std::string::npos) << console.lines()[0];
        EXPECT_NE(console.lines()[0].find("Keeping the values activated before."), std::string::npos);
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, Status::error);
    EXPECT_EQ(results[1].first, Status::error);

    auto state = env.home.path() / "Services" / "remote-config-state.json";
    std::filesystem::create_directories(state.parent_path());
    std::ofstream(state) << "garbage";
    rc.reset();
    kit::ConsoleCapture console;
    EXPECT_EQ(rc.configValue("x").stringValue, "");
    EXPECT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(state.string() + ".corrupt-1"));
}

TEST(Tracking, RequestAnswersFromTheDeviceAndRemembersIt) {
    AppEnvironment env;
    std::optional<kit::TrackingAuthorizationStatus> got;
    kit::TrackingManager::requestTrackingAuthorization([&](auto s) { got = s; });
    env.drain();
    EXPECT_EQ(got, kit::TrackingAuthorizationStatus::denied);
    EXPECT_EQ(kit::AdvertisingIdentifierManager::advertisingIdentifier(), "00000000-0000-0000-0000-000000000000");
    kit::SimulatedDevice::shared().load(env.home.path());
    EXPECT_EQ(kit::TrackingManager::trackingAuthorizationStatus(), kit::TrackingAuthorizationStatus::denied);
}
