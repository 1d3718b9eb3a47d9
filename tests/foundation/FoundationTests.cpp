/*
 * Checks that a console capture alive during kit::print records the printed line.
 */
#include <gtest/gtest.h>

#include "kit/foundation/Console.h"

TEST(Console, CapturesLines) {
    kit::ConsoleCapture capture;
    kit::print("hello");
    EXPECT_TRUE(capture.contains("hello"));
}
