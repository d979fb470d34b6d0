// `norva save REPO LIBRARY [DIAGRAM] --model FILE.json`: the first save of a stored, still empty
// diagram or library as a whole. A diagram reads the model through its window (entities with
// their attributes, key groups and text properties); a library takes the file's domains and
// physical objects. Either is then written by bulk copy in one pass.
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "host/repository_commands.h"

namespace host {

struct SaveOptions {
  RepositoryOptions repository = {};
  std::string library = {};
  std::optional<std::string> diagram = std::nullopt;  // none: the library's own objects
  std::string model = {};
};

// The exit code of a container that already holds objects: saving its changes is the update
// drive's, not a first save's.
inline constexpr int kExitNotEmpty = 5;

// Reads the model file (refused before connecting: kExitRefusedFile), opens the library (and the
// diagram), fills the container from the model and saves it, printing "saved diagram D of library
// L: N objects" or "saved library L: N objects". Exit code 0; kExitNotEmpty for a container that
// holds objects; 47 for a write the user may not make; 1 for any other failure (its reason on err).
int RunSave(const SaveOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
