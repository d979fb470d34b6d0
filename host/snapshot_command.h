// `norva snapshot REPO LIBRARY DIAGRAM NAME [--description TEXT]`: freezes a stored diagram in a
// new stored diagram (and the library's domains and physical objects in a new library), each of
// whose objects links to the object it was copied from. `snapshot` of `norva session` runs the
// same on the session's open diagram.
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "host/repository_commands.h"

class CFVDiagram;

namespace host {

struct SnapshotOptions {
  RepositoryOptions repository = {};
  std::string library = {};
  std::string diagram = {};
  std::string name = {};
  std::optional<std::string> description = std::nullopt;
};

// The longest description a snapshot keeps whole.
inline constexpr size_t kSnapshotDescriptionLimit = 32765;

// Checks the name and description (a clear reason in error when refused) before anything is
// asked of the server.
bool CheckSnapshotWords(const std::string& name, const std::optional<std::string>& description,
                        std::string& error);

// Takes the snapshot of the open diagram: the new diagram's id (printed to out as "snapshot ID"),
// or 0 with the messages the failure showed joined in error.
unsigned long TakeSnapshot(CFVDiagram* diagram, const std::string& name,
                           const std::optional<std::string>& description, std::ostream& out, std::string& error);

// Opens the library and the diagram and takes the snapshot. Exit code 0; 2 for a refused name
// or description; 1 for any other failure (its messages on err).
int RunSnapshot(const SnapshotOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
