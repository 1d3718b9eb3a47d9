#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/host/InputScript.h"

using namespace kit;

namespace {

// Renders one action as "LINE: verb args". Numbers are printed through an ostringstream, so whole
// values show without a fraction (195 prints as "195", 0.25 as "0.25"). The path and identifier
// are bracketed, so an empty identifier shows as "[]" and spaces inside a path stay visible.
std::string describe(const InputAction& a) {
    auto n = [](double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    };
    std::string line = std::to_string(a.line) + ": ";
    switch (a.verb) {
        case InputVerb::tap: return line + "tap " + n(a.point.x) + " " + n(a.point.y);
        case InputVerb::drag:
            return line + "drag " + n(a.point.x) + " " + n(a.point.y) + " " + n(a.to.x) + " " + n(a.to.y) + " " +
                   n(a.seconds);
        case InputVerb::pinch:
            return line + "pinch " + n(a.point.x) + " " + n(a.point.y) + " " + n(a.scale) + " " + n(a.seconds);
        // The key is printed back through hardwareKeyName, so the test below expects "key L" to
        // read back as "key l".
        case InputVerb::key: return line + "key " + std::string(hardwareKeyName(a.key));
        case InputVerb::wait: return line + "wait " + n(a.seconds);
        case InputVerb::screenshot: return line + "screenshot [" + a.path + "]";
        case InputVerb::elements: return line + "elements [" + a.identifier + "]";
        case InputVerb::quit: return line + "quit";
    }
    // Reached only if the verb holds a value outside the enumerators handled above.
    return line + "?";
}

}  // namespace

TEST(InputScript, ReadsEveryActionSkippingBlankLinesAndComments) {
    const char* text =
        "# walk to the gallery\n"
        "\n"
        "tap 195 737\n"
        "  drag 10 20.5 30 40 0.25   # a flick\n"
        "pinch 100 200 1.5 0.4\n"
        "key up\n"
        "key L\n"
        "key escape\n"
        "wait 1.5\n"
        "wait 0\n"
        "\t# indented comment\n"
        "screenshot shots/my screen.png\n"
        "screenshot out/#1.png\n"
        "tap +3 1e2\r\n"
        "tap 800 380  # on the phone turned on its side\n"
        "quit";
    // A point passes when it lies inside the screen either upright or turned on its side. (800,
    // 380) fits 844 x 390, while the fault cases show that (391, 400) and (845, 10) fit neither.
    auto script = InputScript::parse(text, Size{390, 844});
    ASSERT_TRUE(script.ok()) << script.describeErrors("s");
    std::vector<std::string> got;
    for (auto& a : script.actions) got.push_back(describe(a));
    EXPECT_EQ(got, (std::vector<std::string>{"3: tap 195 737", "4: drag 10 20.5 30 40 0.25", "5: pinch 100 200 1.5 0.4",
                                             "6: key up", "7: key l", "8: key escape", "9: wait 1.5", "10: wait 0",
                                             "12: screenshot [shots/my screen.png]", "13: screenshot [out/#1.png]",
                                             "14: tap 3 100", "15: tap 800 380", "16: quit"}));
}

TEST(InputScript, ElementsTakesAnOptionalIdentifier) {
    // Parsed without a screen size, so no bounds are checked. A bare "elements" gives an empty
    // identifier, and the trailing comment is dropped from the second line.
    auto script = InputScript::parse("elements\nelements   imgView  # the page\n");
    ASSERT_TRUE(script.ok()) << script.describeErrors("s");
    std::vector<std::string> got;
    for (auto& a : script.actions) got.push_back(describe(a));
    EXPECT_EQ(got, (std::vector<std::string>{"1: elements []", "2: elements [imgView]"}));
}

TEST(InputScript, EachFaultyLineIsReportedWithItsNumber) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Each case pins the exact wording of its message. Together they show that action names are
    // case-sensitive ("TAP" is unknown) and that nan and inf are not numbers. They also show that
    // a zero time is allowed while a zero pinch scale is not.
    const std::vector<Case> cases = {
        {"tapp 1 2", "unknown action \"tapp\" (the actions are tap, drag, pinch, key, wait, screenshot, elements, quit)"},
        {"tap 1", "\"tap\" takes 2 values (tap X Y), got 1"},
        {"tap 1 2 3", "\"tap\" takes 2 values (tap X Y), got 3"},
        {"drag 1 2 3 4", "\"drag\" takes 5 values (drag X1 Y1 X2 Y2 SECONDS), got 4"},
        {"quit now", "\"quit\" takes 0 values (quit), got 1"},
        {"wait", "\"wait\" takes 1 value (wait SECONDS), got 0"},
        {"tap a 2", "\"a\" is not a number (tap X Y)"},
        {"tap 1,5 2", "\"1,5\" is not a number (tap X Y)"},
        {"wait nan", "\"nan\" is not a number (wait SECONDS)"},
        {"wait inf", "\"inf\" is not a number (wait SECONDS)"},
        {"wait -1", "a time cannot be negative, got -1 seconds"},
        {"drag 1 2 3 4 -0.5", "a time cannot be negative, got -0.5 seconds"},
        {"pinch 10 10 0 1", "a pinch's scale must be above 0, got 0"},
        {"pinch 10 10 2 -1", "a time cannot be negative, got -1 seconds"},
        {"key x", "unknown key \"x\" (the keys are up, down, escape, p, l, r, u, f)"},
        {"key", "\"key\" takes 1 value (key NAME), got 0"},
        {"screenshot", "screenshot needs a file path (screenshot PATH)"},
        {"screenshot # no path", "screenshot needs a file path (screenshot PATH)"},
        {"tap 391 400", "the point (391, 400) lies outside the 390 x 844 point screen"},
        {"tap 845 10", "the point (845, 10) lies outside the 390 x 844 point screen"},
        {"drag 10 10 10 -1 1", "the point (10, -1) lies outside the 390 x 844 point screen"},
        {"TAP 1 2", "unknown action \"TAP\" (the actions are tap, drag, pinch, key, wait, screenshot, elements, quit)"},
    };
    // All the faults in one file, each after a good line: every one is found, at its own line.
    std::string text;
    for (auto& c : cases) text += std::string("wait 1\n") + c.line + "\n";
    auto script = InputScript::parse(text, Size{390, 844});
    ASSERT_EQ(script.errors.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(script.errors[i].line, static_cast<int>(2 * i + 2));
        EXPECT_EQ(script.errors[i].message, cases[i].message);
    }
    EXPECT_EQ(script.actions.size(), cases.size());  // the good lines
    // Without a screen size any finite point is taken.
    EXPECT_TRUE(InputScript::parse("tap 391 -5").ok());
}

TEST(InputScript, FilesThatCannotBeReadAndTheMessagesFormat) {
    // The fresh directory means "none.txt" does not exist, and the directory path itself serves as
    // the folder case.
    testing_support::TempDir dir;
    auto missing = InputScript::load(dir.path() / "none.txt");
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].line, 0);
    EXPECT_EQ(missing.describeErrors("none.txt"), "none.txt: cannot be read (No such file or directory)\n");
    EXPECT_EQ(InputScript::load(dir.path()).describeErrors("d"), "d: is a folder, not an input script\n");

    auto path = dir.path() / "script.txt";
    std::ofstream(path) << "tap 1 2\nwait x\n\nkey q\n";
    auto script = InputScript::load(path);
    EXPECT_EQ(script.describeErrors("script.txt"),
              "script.txt:2: \"x\" is not a number (wait SECONDS)\n"
              "script.txt:4: unknown key \"q\" (the keys are up, down, escape, p, l, r, u, f)\n");

    // Something far larger than any script is refused before it is parsed.
    auto big = dir.path() / "big.txt";
    {
        std::ofstream out(big);
        // 5 * 1024 lines of 1024 bytes make 5,242,880 bytes, above the 4,194,304-byte limit named
        // in the message, so load returns exactly one error.
        std::string line(1023, ' ');
        line += '\n';
        for (int i = 0; i < 5 * 1024; ++i) out << line;
    }
    auto refused = InputScript::load(big);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].message, "is larger than an input script may be (4194304 bytes)");
}
