// `norva show REPO LIBRARY [DIAGRAM]`: opens a stored library (and one of its diagrams) and
// prints what it loaded.
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "host/repository_commands.h"

namespace host {

struct ShowOptions {
  RepositoryOptions repository = {};
  std::string library = {};
  std::optional<std::string> diagram = {};  // a diagram of the library to open and print
  bool timing = false;  // print the laps of the open
};

// Finds the library by name, allocates it by id, opens it and prints one line per object,
// indented by depth: the class name, the name, the id and the version, then what loaded (a
// domain's parent, type and values; a physical object's type and system; physical properties
// and text previews on lines of their own). With a diagram, finds it by name among the
// library's diagrams, opens it and prints it under the library (host/show_print.h); a name no
// diagram of the library has is an error. Closes what it opened. Exit code 0, or 1 after the
// failing step and its code went to err.
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
