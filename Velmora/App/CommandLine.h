#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The velmora executable's options.
struct CommandLine {
    std::optional<std::string> home;
    bool headless = false;
    std::vector<std::string> deviceOverrides;  // --device key=value
    std::optional<std::string> camera;         // --camera synthetic | file:PATH | v4l2:/dev/videoN
    std::optional<std::string> intent;         // --intent NAME
    std::map<std::string, std::string> intentParameters;  // --exposure-time 5 -> {"exposure-time", "5"}
    std::optional<std::string> screenshot;     // --screenshot FILE.png
    std::optional<std::string> input;          // --input FILE: an input script to play
    std::optional<int> expose;                 // --expose N
    bool help = false;
    std::vector<std::string> command;          // a sub-command and its arguments ("library" ...)

    // Parses argv[1...]; on bad input returns nullopt and sets `error`.
    static std::optional<CommandLine> parse(const std::vector<std::string>& args, std::string& error);
    static std::string usage();
};

}  // namespace velmora
