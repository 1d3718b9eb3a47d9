#pragma once
#include <string>
#include <vector>

namespace kit {

// The app's console: every line the app prints goes through here, one call per line, so that the
// exact texts can be captured by tests. The app's own lines (what it is doing, what went wrong) go
// to standard error; the results a person asked for on the command line (what was saved, a
// listing) go to standard output, so that they can be piped on their own.
void print(const std::string& line);
void printResult(const std::string& line);

// `text` (a file name, a word or bytes quoted from a file) made safe to print as part of one line:
// a backslash, newline, tab or other control character (ESC, DEL and the C1 controls included)
// and every byte that is not part of valid UTF-8 is written as an escape (`\\`, `\n`, `\t`,
// `\xNN`), so what comes from outside can neither split the line nor drive the terminal.
std::string printable(const std::string& text);

// While alive, collects every line printed either way (from any thread). Lines are still written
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
    bool isQuiet() const { return quiet_; }

private:
    bool quiet_;
};

}  // namespace kit
