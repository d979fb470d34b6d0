// `norva child REPO LIBRARY DIAGRAM CHILD [--subject-area S] [--relationship REL] [--model FILE.json]`
// and the session's `child`: a child diagram of a diagram shown in a window, made of a subject
// area (or the visible entities) and what their keys need, stored and shown in the window.
#pragma once
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/repository_commands.h"
#include "zovev/client_object.h"
#include "zovev/diagram.h"

namespace host {

struct ChildOptions {
  RepositoryOptions repository = {};
  std::string library = {};
  std::string diagram = {};
  std::string child = {};                     // the new diagram's name
  std::string subjectArea = {};               // empty: the visible entities
  std::string relationship = {};              // the macro relationship to the parent, may be empty
  std::optional<std::string> model = {};      // what the window shows; none: the stored diagram
};

// Makes the child of the parent bound to its window (CFVDiagram::CreateChild) and prints it as
// `norva show` prints a diagram. The child reads the window on top of the parent as stored, through
// a client object that client receives (the caller keeps it while the child lives). 0 with the
// child, else the code with the reason in error and no child.
NRVRC MakeChildDiagram(CFVDiagram* parent, const std::string& name, const std::string& subjectArea,
                       const std::string& relationship, CFVDiagram*& child,
                       std::unique_ptr<CFVClientObject>& client, std::ostream& out, std::string& error);

// Opens the library and the diagram, shows the model (or the stored diagram) in a window, makes
// the child and prints it; closes everything. Exit code 0; kExitRefusedFile for a model file that
// is refused (before connecting); 1 after a failure (its reason on err).
int RunChild(const ChildOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
