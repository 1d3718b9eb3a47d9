#pragma once
#include <string>
#include <vector>

namespace kit {

// The app's console: every line the app prints goes through here, one call per line, so that the
// exact texts can be captured by tests.
void print(const std::string& line);

// While alive, collects every printed line (from any thread). Lines are still written to stdout
// unless `quiet` is set.
class ConsoleCapture {
public:
    explicit ConsoleCapture(bool quiet = true);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    size_t count(const std::string& line) const;
    void clear();

private:
    friend void print(const std::string& line);
    bool quiet_;
};

}  // namespace kit
