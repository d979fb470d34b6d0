// `norva show REPO LIBRARY [DIAGRAM]`: opens a stored library (and one of its diagrams) and
// prints what it loaded.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "host/model_command.h"
#include "host/repository_commands.h"
#include "host/review.h"

namespace host {

struct ShowOptions {
  RepositoryOptions repository = {};
  std::string library = {};
  std::optional<std::string> diagram = {};  // a diagram of the library to open and print
  bool timing = false;  // print the laps of the open
  std::optional<std::string> modelOut = {};  // a file to write the opened diagram to as a model
  std::optional<std::string> subjectArea = {};  // open the diagram through this subject area
  std::optional<uint32_t> archive = {};  // an archive to open and print instead (host/archive_show.h)
};

// `norva diff REPO LIBRARY DIAGRAM --model FILE.json [--cancel N[,N...]] [--no]`.
struct DiffOptions {
  RepositoryOptions repository = {};
  std::string library = {};
  std::string diagram = {};
  std::string model = {};  // the window's model file
  ReviewChoices choices = {};
  NRV_REVIEW_CALLBACK review = nullptr;  // takes the place of the host's review of the change lines
};

// Finds the library by name, allocates it by id, opens it and prints one line per object,
// indented by depth: the class name, the name, the id and the version, then what loaded (a
// domain's parent, type and values; a physical object's type and system; physical properties
// and text previews on lines of their own). With a diagram, finds it by name among the
// library's diagrams, opens it and prints it under the library (host/show_print.h); a name no
// diagram of the library has is an error. Closes what it opened. Exit code 0, or 1 after the
// failing step and its code went to err.
// With modelOut, the diagram is also written to that file as a model file (host/window_model.h).
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// Reads the model file (refused with kExitRefusedFile before connecting), opens the library and
// the diagram (the stored image), reads the model into a window image of the diagram through the
// diagram's client object, builds the script from the stored image to the window image, and
// shows its change lines through the review callback with the choices. Writes nothing to the
// server. Exit code 0, 1 after a failure, or 1 when the review is abandoned.
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
