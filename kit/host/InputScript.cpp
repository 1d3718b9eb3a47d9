/*
 * Reads an input script into actions and collects a message for every faulty line instead of
 * stopping at the first one. parse splits the text at newlines, strips comments and blank space,
 * and hands each remaining line to parseLine. parseLine looks the first word up in the verb table,
 * checks the number of words, converts the numbers, and checks points against the screen (either
 * way round) and times against zero. load reads the file in pieces under a size limit before
 * parsing, and describeErrors turns the collected errors into FILE:LINE lines.
 */
#include "kit/host/InputScript.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kit/foundation/Console.h"
#include "kit/host/Screenshot.h"

namespace kit {

namespace {

// 4 MiB, checked by load after each piece it reads.
constexpr size_t maximumScriptBytes = 4 * 1024 * 1024;

struct VerbShape {
    InputVerb verb;
    std::string_view name;
    std::string_view arguments;  // for messages
    size_t count;                // how many words follow the verb (screenshot, elements: the rest of the line)
};
// The table's order is the order of the action list in the "unknown action" message.
constexpr VerbShape shapes[] = {
    {InputVerb::tap, "tap", "X Y", 2},
    {InputVerb::drag, "drag", "X1 Y1 X2 Y2 SECONDS", 5},
    {InputVerb::pinch, "pinch", "X Y SCALE SECONDS", 4},
    {InputVerb::key, "key", "NAME", 1},
    {InputVerb::wait, "wait", "SECONDS", 1},
    {InputVerb::screenshot, "screenshot", "PATH", 1},
    {InputVerb::elements, "elements", "[IDENTIFIER]", 1},
    {InputVerb::quit, "quit", "", 0},
};

// A newline is not counted as space because parse has already split the text at newlines.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The line without its comment: a `#` that starts a word ends the line's content.
std::string_view withoutComment(std::string_view line) {
    // Only a `#` that starts a word begins a comment: "shot#1.png" is kept whole, while "tap 10 10
    // # left" loses " # left".
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || isSpace(line[i - 1]))) return line.substr(0, i);
    return line;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        // A run of several spaces produces no empty words.
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// A finite decimal number and nothing else.
std::optional<double> number(std::string_view word) {
    double value = 0;
    const char* first = word.data();
    // std::from_chars does not accept a leading '+', so it is skipped here, and "+3" reads as 3. A
    // lone "+" still fails, because nothing is left to convert.
    if (!word.empty() && word.front() == '+') ++first;
    auto [end, ec] = std::from_chars(first, word.data() + word.size(), value);
    // Rejects trailing characters such as "12px", values out of range such as "1e400", and the
    // infinities and NaN that from_chars can read.
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Uses the stream's default of six significant digits: 0.5 gives "0.5" and 10000000 gives "1e+07".
std::string formatNumber(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Parses one non-empty line; returns the error message, empty when the line is good.
std::string parseLine(std::string_view content, std::optional<Size> screen, InputAction& action) {
    // parse passes only trimmed, non-empty content, so there is always a first word.
    auto w = words(content);
    const VerbShape* shape = nullptr;
    // Verb names are matched case-sensitively, so "Tap" is an unknown action.
    for (auto& s : shapes)
        if (s.name == w[0]) shape = &s;
    if (!shape) {
        std::string known;
        for (auto& s : shapes) known += (known.empty() ? "" : ", ") + std::string(s.name);
        return "unknown action \"" + std::string(w[0]) + "\" (the actions are " + known + ")";
    }
    action.verb = shape->verb;
    std::string usage = std::string(shape->name) + (shape->arguments.empty() ? "" : " " + std::string(shape->arguments));

    if (shape->verb == InputVerb::screenshot) {
        // The path is the rest of the line, so it may hold spaces.
        std::string_view rest = trimmed(content.substr(w[0].size()));
        if (rest.empty()) return "screenshot needs a file path (" + usage + ")";
        action.path = std::string(rest);
        if (auto problem = checkScreenshotPath(action.path); !problem.empty()) return "screenshot: " + problem;
        return {};
    }
    if (shape->verb == InputVerb::elements) {
        // An empty identifier means every accessibility element is listed.
        action.identifier = std::string(trimmed(content.substr(w[0].size())));
        return {};
    }
    // Example: "tap 10" gives "\"tap\" takes 2 values (tap X Y), got 1".
    if (w.size() - 1 != shape->count) {
        return "\"" + std::string(shape->name) + "\" takes " + std::to_string(shape->count) +
               (shape->count == 1 ? " value" : " values") + " (" + usage + "), got " + std::to_string(w.size() - 1);
    }
    if (shape->verb == InputVerb::key) {
        auto key = hardwareKeyNamed(w[1]);
        if (!key) return "unknown key \"" + std::string(w[1]) + "\" (the keys are " + hardwareKeyNames() + ")";
        action.key = *key;
        return {};
    }
    std::vector<double> values;
    for (size_t i = 1; i < w.size(); ++i) {
        auto v = number(w[i]);
        if (!v) return "\"" + std::string(w[i]) + "\" is not a number (" + usage + ")";
        values.push_back(*v);
    }
    auto checkPoint = [&](Point p) -> std::string {
        // With no screen given, every point passes, negative ones included.
        if (!screen) return {};
        // The script may turn the phone: a point of the screen on its side is a point too.
        auto inside = [&](double width, double height) { return p.x >= 0 && p.y >= 0 && p.x <= width && p.y <= height; };
        // Example: on a 390 × 844 screen, (800, 300) passes as a point of the 844 × 390 landscape
        // screen, but (800, 800) fails both ways.
        if (!inside(screen->width, screen->height) && !inside(screen->height, screen->width))
            return "the point (" + formatNumber(p.x) + ", " + formatNumber(p.y) + ") lies outside the " +
                   formatNumber(screen->width) + " x " + formatNumber(screen->height) + " point screen";
        return {};
    };
    auto checkSeconds = [&](double s) -> std::string {
        // Zero seconds is allowed.
        if (s < 0) return "a time cannot be negative, got " + formatNumber(s) + " seconds";
        return {};
    };
    std::string problem;
    switch (shape->verb) {
        case InputVerb::tap:
            action.point = Point{values[0], values[1]};
            problem = checkPoint(action.point);
            break;
        case InputVerb::drag:
            action.point = Point{values[0], values[1]};
            action.to = Point{values[2], values[3]};
            action.seconds = values[4];
            problem = checkPoint(action.point);
            if (problem.empty()) problem = checkPoint(action.to);
            if (problem.empty()) problem = checkSeconds(action.seconds);
            break;
        case InputVerb::pinch:
            action.point = Point{values[0], values[1]};
            action.scale = values[2];
            action.seconds = values[3];
            problem = checkPoint(action.point);
            // Zero or a negative scale is rejected; 0.5 brings the fingers to half the starting
            // distance.
            if (problem.empty() && action.scale <= 0)
                problem = "a pinch's scale must be above 0, got " + formatNumber(action.scale);
            if (problem.empty()) problem = checkSeconds(action.seconds);
            break;
        case InputVerb::wait:
            action.seconds = values[0];
            problem = checkSeconds(action.seconds);
            break;
        // `quit` ends up here and needs no check; `key` has already returned above.
        default: break;
    }
    return problem;
}

}  // namespace

InputScript InputScript::parse(std::string_view text, std::optional<Size> screen) {
    InputScript script;
    int lineNumber = 0;
    size_t pos = 0;
    // The `<=` lets the text after the last newline be read as a line too; after a trailing
    // newline that line is empty and skipped. Blank and comment lines still count, so the numbers
    // match the file's lines.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        std::string_view content = trimmed(withoutComment(raw));
        if (content.empty()) continue;
        InputAction action;
        action.line = lineNumber;
        std::string problem = parseLine(content, screen, action);
        if (problem.empty()) script.actions.push_back(std::move(action));
        else script.errors.push_back({lineNumber, std::move(problem)});
    }
    return script;
}

InputScript InputScript::load(const std::filesystem::path& file, std::optional<Size> screen) {
    auto failed = [](std::string message) {
        InputScript script;
        script.errors.push_back({0, std::move(message)});
        return script;
    };
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return failed("is a folder, not an input script");
    std::ifstream in(file, std::ios::binary);
    if (!in) return failed("cannot be read (" + std::string(std::strerror(errno)) + ")");
    // A script is a few hundred lines; anything far larger is not one. Read in pieces, so that a
    // pipe works too.
    std::string text;
    char buffer[65536];
    // Continues after a short final read, because gcount still holds the bytes it got.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after every append, so at most one buffer's worth past the limit is ever held.
        if (text.size() > maximumScriptBytes)
            return failed("is larger than an input script may be (" + std::to_string(maximumScriptBytes) + " bytes)");
    }
    // bad() separates a read error from the fail state that the end of the file leaves.
    if (in.bad()) return failed("cannot be read (" + std::string(std::strerror(errno)) + ")");
    return parse(text, screen);
}

std::string InputScript::describeErrors(const std::string& fileName) const {
    std::string out;
    for (auto& e : errors) {
        // Messages quote words of the file, which may be any bytes.
        out += printable(fileName);
        // Example: "moves.txt:3: unknown action …" for a line, and "moves.txt: is a folder, not an
        // input script" for the file.
        if (e.line > 0) out += ":" + std::to_string(e.line);
        out += ": " + printable(e.message) + "\n";
    }
    return out;
}

}  // namespace kit
