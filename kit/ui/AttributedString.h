#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kit/graphics/Color.h"
#include "kit/ui/Font.h"

namespace kit {

// Attributes of a run of text; unset attributes take the label's or button's own.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<double> kern;  // extra spacing between characters, in points
    bool underline = false;
    bool operator==(const TextAttributes&) const = default;
};

// Text (UTF-8) with attributes over byte ranges.
struct AttributedString {
    struct Run {
        size_t start = 0;   // byte offset
        size_t length = 0;  // bytes
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };
    std::string string;
    std::vector<Run> runs;

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {}) { append(std::move(text), attributes); }
    void append(std::string text, TextAttributes attributes = {}) {
        runs.push_back({string.size(), text.size(), attributes});
        string += text;
    }
    bool operator==(const AttributedString&) const = default;
};

}  // namespace kit
