// `norva snapshot` and the snapshot of `norva session`.
#include "host/snapshot_command.h"

#include <vector>

#include "host/class_factory.h"
#include "host/connect.h"
#include "host/object_search.h"
#include "platform/ui.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/repository.h"

namespace host {

namespace {

// While it lives, the message boxes are kept instead of shown: the command prints their texts
// as its own reason.
class HeldBoxes {
 public:
  HeldBoxes() {
    m_previous = platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      texts.push_back(request.text);
      return static_cast<int>(platform::IDOK);
    });
  }
  ~HeldBoxes() { platform::SetMessageBoxHook(std::move(m_previous)); }
  HeldBoxes(const HeldBoxes&) = delete;
  HeldBoxes& operator=(const HeldBoxes&) = delete;

  std::vector<std::string> texts;

 private:
  platform::MessageBoxHook m_previous;
};

// The stored container of the name, allocated in context and opened with its contents; null
// after the reason went to err.
CFVObject* OpenFound(CFVRepository& repository, const char* query, const char* sql, const char* keyword,
                     const std::string& name, CFVObject* context, const std::string& what, std::ostream& err) {
  const Found found = FindByName(repository, query, sql, keyword, name, context == &repository ? nullptr : context);
  if (found.tooLong) {
    err << "norva snapshot: the " << what << " name " << Shown(name) << " is too long\n";
    return nullptr;
  }
  if (found.rc != NRVRC_OK) {
    err << "norva snapshot: finding the " << what << " " << Shown(name) << " failed with code " << found.rc << '\n';
    return nullptr;
  }
  if (found.id == 0) {
    err << "norva snapshot: there is no " << what << " " << Shown(name) << '\n';
    return nullptr;
  }
  CFVObject* made = nullptr;
  NRVRC rc = repository.Allocate(found.id, context, made, nullptr);
  if (rc != NRVRC_OK || made == nullptr) {
    Release(made);
    err << "norva snapshot: allocating the " << what << " " << Shown(name) << " failed with code "
        << (rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND) << '\n';
    return nullptr;
  }
  rc = made->Open(0);
  if (rc != NRVRC_OK) {
    made->Close(0);
    Release(made);
    err << "norva snapshot: opening the " << what << " " << Shown(name) << " failed with code " << rc << '\n';
    return nullptr;
  }
  return made;
}

}  // namespace

bool CheckSnapshotWords(const std::string& name, const std::optional<std::string>& description,
                        std::string& error) {
  if (name.empty()) {
    error = "the snapshot needs a name";
    return false;
  }
  if (name.size() > static_cast<size_t>(CFVObject::kNameLimit)) {
    error = "the snapshot name " + Shown(name) + " is too long (at most " + std::to_string(CFVObject::kNameLimit) +
            " characters)";
    return false;
  }
  if (name.find('\0') != std::string::npos || (description && description->find('\0') != std::string::npos)) {
    error = "the snapshot name and description may not hold a NUL character";
    return false;
  }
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
    HeldBoxes boxes;
    id = diagram->Snapshot(name.c_str(), description ? description->c_str() : nullptr);
    texts = std::move(boxes.texts);
  }
  if (id != 0) {
    out << "snapshot " << id << '\n';
    return id;
  }
  error = "the snapshot failed";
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
    CFVObject* library = OpenFound(repository, "Find Library", kFindLibrary, "%Library_Name", options.library,
                                   &repository, "library", err);
    if (library == nullptr) return 1;
    int answer = 1;
    CFVObject* diagram = OpenFound(repository, "Find Diagram", kFindDiagram, "%Diagram_Name", options.diagram, library,
                                   "diagram", err);
    if (auto* open = dynamic_cast<CFVDiagram*>(diagram); open != nullptr) {
      std::string reason;
      if (TakeSnapshot(open, options.name, options.description, out, reason) != 0)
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
