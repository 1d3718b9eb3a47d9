#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"

// Puts a manual clock on the main run loop for each test and clears the loop afterwards.
class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().reset();
        kit::RunLoop::main().adoptCurrentThread();
        clock = std::make_shared<kit::ManualClock>(1000.0);
        kit::RunLoop::main().setClock(clock);
        kit::SimulatedDevice::shared().reset();
    }
    void TearDown() override { kit::RunLoop::main().reset(); }
    void advance(double seconds) { kit::RunLoop::main().advance(seconds); }
    void idle() { kit::RunLoop::main().runUntilIdle(); }
    std::shared_ptr<kit::ManualClock> clock;
};
