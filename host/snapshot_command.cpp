// `norva snapshot` and the snapshot of `norva session`.
#include "host/snapshot_command.h"

#include <sstream>
#include <vector>

#include "host/class_factory.h"
#include "host/connect.h"
#include "host/object_search.h"
#include "platform/ui.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/repository.h"

namespace host {

// Checks the words of a snapshot, takes it on a diagram that is already open, and wraps both in a
// command that opens the library and then the diagram. The words are checked before the repository
// is opened, so a refused name never reaches the server. TakeSnapshot answers with an id or an
// error text and leaves closing to its caller. RunSnapshot closes the diagram before the library
// it was opened under.
bool CheckSnapshotWords(const std::string& name, const std::optional<std::string>& description,
                        std::string& error) {
  if (std::ostringstream err; !CheckNewName("snapshot", "snapshot", name, "nothing was made", err)) {
    // The reason alone, without the command's mark and the line's end: the callers add their own.
    error = err.str();
    const std::string mark = "norva snapshot: ";
    if (error.rfind(mark, 0) == 0) error.erase(0, mark.size());
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  // Both texts are later passed on as C strings, which end at the first NUL, so the rest of the
  // text would be lost without notice.
  if (name.find('\0') != std::string::npos || (description && description->find('\0') != std::string::npos)) {
    error = "the snapshot name and description may not hold a NUL character";
    return false;
  }
  // The size is in bytes: 32765 passes and 32766 is refused.
  if (description && description->size() > kSnapshotDescriptionLimit) {
    error = "the description is too long (at most " + std::to_string(kSnapshotDescriptionLimit) + " characters)";
    return false;
  }
  return true;
}

unsigned long TakeSnapshot(CFVDiagram* diagram, const std::string& name,
                           const std::optional<std::string>& description, std::ostream& out, std::string& error) {
  unsigned long id = 0;
  std::vector<std::string> texts;
  {
    // The boxes are kept instead of shown: the command prints their texts as its own reason.
    platform::RecordingUi ui;
    // A description that was not given goes in as null, one given as empty text goes in as an
    // empty string.
    id = diagram->Snapshot(name.c_str(), description ? description->c_str() : nullptr);
    for (const platform::MessageBoxRequest& box : ui.boxes) texts.push_back(box.text);
  }
  if (id != 0) {
    out << "snapshot " << id << '\n';
    return id;
  }
  error = "the snapshot failed";
  // Comparing addresses finds the first text even when two are equal: "a" and "b" give "the
  // snapshot failed: a; b".
  for (const std::string& text : texts) error += (&text == &texts.front() ? ": " : "; ") + text;
  return 0;
}

int RunSnapshot(const SnapshotOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  std::string error;
  if (!CheckSnapshotWords(options.name, options.description, error)) {
    err << "norva snapshot: " << error << '\n';
    return 2;
  }
  UseHostClassFactory();
  return RunOnOpenRepository("snapshot", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    auto* library = OpenFound<CFVLibrary>("snapshot", repository, "Find Library", kFindLibrary, "%Library_Name",
                                          options.library, &repository, "library", err);
    if (library == nullptr) return 1;
    // Starts as failure, so a diagram that was not found still falls through to the closing of the
    // library.
    int answer = 1;
    auto* diagram = OpenFound<CFVDiagram>("snapshot", repository, "Find Diagram", kFindDiagram, "%Diagram_Name",
                                          options.diagram, library, "diagram", err);
    if (diagram != nullptr) {
      std::string reason;
      if (TakeSnapshot(diagram, options.name, options.description, out, reason) != 0)
        answer = 0;
      else
        err << "norva snapshot: " << reason << '\n';
    }
    if (diagram != nullptr) {
      diagram->Close(0);
      Release(diagram);
    }
    library->Close(0);
    Release(library);
    return answer;
  });
}

}  // namespace host
