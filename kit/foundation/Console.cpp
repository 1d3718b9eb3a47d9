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
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fputc('\n', stream);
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

}  // namespace kit
