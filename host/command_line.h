// The command line of `norva`.
#pragma once
#include <ostream>

namespace host {

// Parses the command line and runs the command it names; answers the exit code: the command's
// (0, 1, or 2 for a refused input file), or CLI11's own for a command line it refuses (0 after
// --help). Without a command, or with a word that names none, the message names it and lists
// the commands. Results and help go to out, errors to err; interactive draws progress in place.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
