#include "kit/foundation/Console.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace kit {
namespace {
std::mutex consoleMutex;
std::vector<ConsoleCapture*> captures;
std::vector<std::string> captured;

void write(const std::string& line, std::FILE* stream) {
    std::lock_guard lock(consoleMutex);
    bool quiet = false;
    for (auto* c : captures) quiet = quiet || c->isQuiet();
    if (!captures.empty()) captured.push_back(line);
    if (!quiet) {
        // The line and its end in one write: standard error is unbuffered, and another process
        // writing to the same file (an app a widget host started) must not land between them.
        const std::string whole = line + '\n';
        std::fwrite(whole.data(), 1, whole.size(), stream);
        std::fflush(stream);
    }
}
}  // namespace

void print(const std::string& line) { write(line, stderr); }
void printResult(const std::string& line) { write(line, stdout); }

ConsoleCapture::ConsoleCapture(bool quiet) : quiet_(quiet) {
    std::lock_guard lock(consoleMutex);
    if (captures.empty()) captured.clear();
    captures.push_back(this);
}

ConsoleCapture::~ConsoleCapture() {
    std::lock_guard lock(consoleMutex);
    captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

std::vector<std::string> ConsoleCapture::lines() const {
    std::lock_guard lock(consoleMutex);
    return captured;
}

bool ConsoleCapture::contains(const std::string& line) const { return count(line) > 0; }

size_t ConsoleCapture::count(const std::string& line) const {
    std::lock_guard lock(consoleMutex);
    return static_cast<size_t>(std::count(captured.begin(), captured.end(), line));
}

void ConsoleCapture::clear() {
    std::lock_guard lock(consoleMutex);
    captured.clear();
}

std::string printable(const std::string& text) {
    std::string out;
    auto escape = [&out](unsigned char c) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c < 32 || c == 127) escape(c);
            else out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence passes, but not the C1 controls (U+0080–U+009F, which some
        // terminals obey like ESC sequences); a byte of no valid sequence is escaped.
        const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        bool valid = length > 0 && i + length <= text.size() && c < 0xF5;
        for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        const bool c1 = valid && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (!valid || c1) {
            const size_t n = valid ? length : 1;
            for (size_t k = 0; k < n; ++k) escape(static_cast<unsigned char>(text[i + k]));
            i += n;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

}  // namespace kit
