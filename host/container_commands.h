// `norva library create|delete`, `norva diagram create|delete` and `norva rename`: libraries and
// diagrams created and deleted, and any stored object renamed, through the library's
// permission-checked writers.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "host/repository_commands.h"
#include "zovev/types.h"

namespace host {

// The exit code of a write the server's permission question refused: the refusal's code.
inline constexpr int kRefusedExit = NRVRC_NOT_PERMITTED;

struct LibraryOptions {
  RepositoryOptions repository = {};
  bool create = true;  // else delete
  std::string name = {};
};

struct DiagramOptions {
  RepositoryOptions repository = {};
  bool create = true;  // else delete
  std::string library = {};
  std::string name = {};
};

struct RenameOptions {
  RepositoryOptions repository = {};
  uint32_t id = 0;
  std::string name = {};
};

// Creates a library of the name ("library NAME id N version V"), or deletes the library of the
// name with everything it holds ("deleted library NAME id N version V"). Exit code 0; 47 when the
// user may not (the refusal's message shown); 1 for any other failure.
int RunLibrary(const LibraryOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// The same for a diagram of a library: "diagram NAME of library LIBRARY id N version V" and
// "deleted diagram NAME of library LIBRARY id N version V".
int RunDiagram(const DiagramOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// Renames the stored object of the id: "renamed CLASS OLD to NEW id N version V". Exit codes as
// above.
int RunRename(const RenameOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
