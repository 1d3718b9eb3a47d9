#pragma once
#include <string>
#include <vector>

namespace velmora {

// The `velmora library ...` command, acting on the library in the home folder as the system's
// own tools do (no app authorisation involved). `args` are the words after "library":
//   import [--screenshot] FILE...   adds photographs (JPEG, PNG), RAW + JPEG pairs of the same
//                                   name as one asset, and videos; --screenshot marks them as
//                                   screenshots
//   list                            prints every asset, newest first
//   check                           reads every asset's files whole (photographs decoded) and
//                                   names each asset whose files are missing, cut short or
//                                   unreadable; exit code 1 when there is one
// Each refused file gets one "Not imported: FILE: reason" line and the others still import;
// names in listings have control characters escaped (\n, \t, \xNN, \\) so a record stays one line.
// Returns the process exit code: 0 success, 1 when some file was not imported or the library
// cannot be opened (or, for import, changed), 2 for bad usage.
int runLibraryCommand(const std::vector<std::string>& args);

}  // namespace velmora
