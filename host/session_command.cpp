// `norva session`, `norva refresh` and `norva review`.
#include "host/session_command.h"

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "host/child_command.h"
#include "host/class_factory.h"
#include "host/model_command.h"
#include "host/object_search.h"
#include "host/save_command.h"
#include "host/show_print.h"
#include "host/snapshot_command.h"
#include "host/window_model.h"
#include "host/window_play.h"
#include "zovev/iterator.h"
#include "zovev/object_link.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace host {

bool SplitSessionLine(const std::string& line, std::vector<std::string>& words, std::string& error) {
  std::vector<std::string> found;
  size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      const char c = line[i++];
      if (c != '"') {
        word += c;
      } else if (quoted && i < line.size() && line[i] == '"') {
        word += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    }
    if (quoted) {
      error = "a quote is not closed";
      return false;
    }
    found.push_back(std::move(word));
  }
  words = std::move(found);
  return true;
}

namespace {

// The outcome of one command: 0, or its code with the message of the error line.
struct Outcome {
  int code = 0;
  std::string message;
  static Outcome Error(int code, std::string message) { return {code, std::move(message)}; }
};

// The library and diagram the session's window was opened on, as loaded: a drive's images of
// the window start from them.
struct WindowSource {
  uint32_t library = 0;
  uint32_t diagram = 0;
  // While a save runs: the library images take the window's domains and physical objects, and a
  // diagram emptied by the drive (or made without an id) is loaded as stored before the window is
  // read on top.
  bool saving = false;
  std::string failure;  // why the last read of a save failed
};

// Sets the saving mark while it lives.
class Saving {
 public:
  explicit Saving(WindowSource& source) : m_source(source) {
    m_source.saving = true;
    m_source.failure.clear();
  }
  ~Saving() { m_source.saving = false; }
  Saving(const Saving&) = delete;
  Saving& operator=(const Saving&) = delete;

 private:
  WindowSource& m_source;
};

// The window's model of a save's library read: the file's domains and physical objects.
NRVRC ApplyWindowLibrary(CFVObject* self, NRV_WINDOW window, WindowSource& source) {
  auto* library = dynamic_cast<CFVLibrary*>(self);
  const HostWindow* shown = HostWindow::FromHandle(window);
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  if (library == nullptr || shown == nullptr || repository == nullptr) return NRVRC_OK;
  std::string error;
  if (!ApplyLibraryModel(*repository, library, shown->Model(), error)) {
    source.failure = "reading the library's objects: " + error;
    return NRVRC_BAD_VALUE;
  }
  return NRVRC_OK;
}

// Moves the diagram's contents as stored now into the empty diagram self: an image of it is
// loaded (and gives back its server access) and assigned to self, which keeps its window.
NRVRC LoadStoredInto(CFVDiagram* self, CFVDiagram* stored) {
  CFVObject* made = stored->AllocateSimilar(static_cast<uint16_t>(stored->GetClass()),
                                            CFVRepository::m_nSubjectAreaClass, stored->GetName(),
                                            stored->GetContext(), stored->GetId(), stored->GetSubObjectId());
  auto* image = dynamic_cast<CFVDiagram*>(made);
  if (image == nullptr) {
    if (made != nullptr) made->DropFromContextChain();
    return NRVRC_NOT_FOUND;
  }
  const NRVRC rc = LoadImage(image);
  if (rc == NRVRC_OK) {
    const NRV_WINDOW window = self->GetWindow();
    image->AssignTo(self);
    if (window != 0 && self->GetWindow() != window) self->SetWindow(window);
  }
  // Empty now; its client object is let go with the others.
  Release(image);
  return rc;
}

// A library image of the window: the window shows none of the library's own objects, so it reads
// them as they are stored. It keeps the server access of its load until a diagram image is read
// in it.
class ImageLibraryClient : public HostObjectClient {
 public:
  explicit ImageLibraryClient(WindowSource& source) : m_source(source) {}
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int) override {
    CFVObject* self = GetFVObject();
    CFVObject* loaded = CFVObject::LiveObject(m_source.library);
    if (self == nullptr || loaded == nullptr) return NRVRC_NOT_FOUND;
    if (self == loaded) {
      // A save's first save of the library takes the window's objects into it.
      return m_source.saving && HoldsNothing(self) ? ApplyWindowLibrary(self, window, m_source) : NRVRC_OK;
    }
    if (!HoldsNothing(self)) return NRVRC_OK;
    if (!m_source.saving) {
      // The access stays until the diagram image is read in it.
      return self->Open(0);
    }
    // A save's image of the library: as stored, with the window's objects on top; no diagram
    // image is read in it, so its access goes at once.
    if (const NRVRC rc = LoadImage(self); rc != NRVRC_OK) return rc;
    return ApplyWindowLibrary(self, window, m_source);
  }

 private:
  WindowSource& m_source;
};

// A diagram image of the window: an empty one a drive made is loaded as stored, and the window's
// model is read on top of that.
class ImageDiagramClient : public HostDiagramClient {
 public:
  explicit ImageDiagramClient(WindowSource& source) : m_source(source) {}
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int flag) override {
    CFVObject* self = GetFVObject();
    CFVObject* loaded = CFVObject::LiveObject(m_source.diagram);
    auto* selfDiagram = dynamic_cast<CFVDiagram*>(self);
    auto* loadedDiagram = dynamic_cast<CFVDiagram*>(loaded);
    if (m_source.saving && selfDiagram != nullptr && loadedDiagram != nullptr &&
        (self == loaded || self->GetId() == 0) && HoldsNothing(self)) {
      // The save drive emptied the diagram into its stored image, or made its window image
      // without an id: the objects the window does not show come as stored.
      const NRVRC rc = LoadStoredInto(selfDiagram, loadedDiagram);
      if (rc != NRVRC_OK) {
        m_source.failure = "loading the stored diagram failed with code " + std::to_string(rc);
        return rc;
      }
      const NRVRC read = HostDiagramClient::RetrieveFromWindow(window, flag);
      if (read != NRVRC_OK) m_source.failure = "reading the window: " + Error();
      return read;
    }
    if (self != nullptr && loaded != nullptr && self != loaded && HoldsNothing(self)) {
      const NRVRC rc = LoadImage(self);
      // A library image gives back its access once its diagram is read.
      CFVObject* home = self->GetContext();
      if (home != nullptr && home != CFVObject::LiveObject(m_source.library)) home->ServerClose(0);
      if (rc != NRVRC_OK) return rc;
    }
    return HostDiagramClient::RetrieveFromWindow(window, flag);
  }

 private:
  WindowSource& m_source;
};

// While it lives, every library and diagram the host's factory makes gets a client object of the
// session's, which it owns; those of objects gone are let go as the list grows, the rest at the end.
class ImageClients {
 public:
  ImageClients() {
    m_factory = dynamic_cast<HostClassFactory*>(UseHostClassFactory());
    if (m_factory != nullptr) m_previous = m_factory->SetContainerWatcher([this](CFVObject* made) { Give(made); });
  }
  ~ImageClients() {
    if (m_factory != nullptr) m_factory->SetContainerWatcher(std::move(m_previous));
    for (auto& [handle, client] : m_clients)
      if (CFVObject* o = CFVObject::LiveObject(handle); o != nullptr && o->GetClientObject() == client.get())
        o->SetClientObject(nullptr);
  }
  ImageClients(const ImageClients&) = delete;
  ImageClients& operator=(const ImageClients&) = delete;

  WindowSource& Source() { return m_source; }

 private:
  void Give(CFVObject* made) {
    if (made->GetClientObject() != nullptr) return;
    if (m_clients.size() >= 2 * m_kept + 16) LetGo();
    std::unique_ptr<CFVClientObject> client;
    if (dynamic_cast<CFVDiagram*>(made) != nullptr)
      client = std::make_unique<ImageDiagramClient>(m_source);
    else
      client = std::make_unique<ImageLibraryClient>(m_source);
    client->SetFVObject(made);
    made->SetClientObject(client.get());
    m_clients.emplace_back(made->GetHandle(), std::move(client));
  }
  void LetGo() {
    std::vector<std::pair<uint32_t, std::unique_ptr<CFVClientObject>>> kept;
    for (auto& entry : m_clients)
      if (CFVObject* o = CFVObject::LiveObject(entry.first); o != nullptr && o->GetClientObject() == entry.second.get())
        kept.push_back(std::move(entry));
    m_clients = std::move(kept);
    m_kept = m_clients.size();
  }

  HostClassFactory* m_factory = nullptr;
  HostClassFactory::Watcher m_previous;
  WindowSource m_source;
  std::vector<std::pair<uint32_t, std::unique_ptr<CFVClientObject>>> m_clients;
  size_t m_kept = 0;
};

// A library, and maybe one of its diagrams, opened for the session, with the window that shows
// the diagram.
class OpenModel {
 public:
  explicit OpenModel(CFVRepository& repository) : m_repository(repository) {}
  ~OpenModel() { Close(); }
  OpenModel(const OpenModel&) = delete;
  OpenModel& operator=(const OpenModel&) = delete;

  bool HasLibrary() const { return m_library != nullptr; }
  CFVLibrary* Library() const { return m_library; }
  CFVDiagram* Diagram() const { return m_diagram; }
  HostWindow* Window() const { return m_window.get(); }
  WindowSource& Source() { return m_images.Source(); }
  CFVRepository& Repository() const { return m_repository; }

  // Opens the library (and the diagram, shown in a new window).
  Outcome Open(const std::string& libraryName, const std::string* diagramName) {
    Outcome outcome = Load(libraryName, diagramName);
    if (outcome.code == 0 && m_diagram != nullptr) {
      m_window = std::make_unique<HostWindow>(ModelDescription{});
      if (auto* client = dynamic_cast<HostDiagramClient*>(m_diagram->GetClientObject()); client != nullptr)
        client->Show(m_window->Handle(), 1, 0, 0);
      else
        BindWindow(*m_window, m_diagram);
    }
    return outcome;
  }

  // The window now shows the model; the diagram is bound to it.
  void ShowInWindow(std::unique_ptr<HostWindow> window) {
    if (m_diagram != nullptr) m_diagram->SetWindow(0);
    m_window = std::move(window);
    if (m_diagram != nullptr && m_window != nullptr) BindWindow(*m_window, m_diagram);
  }

  // Loads the library and the diagram again as they are stored now and binds the window to them:
  // after a refresh the window shows the stored version, and later changes are the user's.
  Outcome Reload() {
    const std::string library = m_libraryName;
    const std::string diagram = m_diagramName;
    const bool withDiagram = m_diagram != nullptr;
    std::unique_ptr<HostWindow> window = std::move(m_window);
    Close();
    Outcome outcome = Load(library, withDiagram ? &diagram : nullptr);
    if (outcome.code == 0)
      ShowInWindow(std::move(window));
    return outcome;
  }

  // The window shows a child made of the diagram: the child is the open diagram from now on, and
  // the parent is closed.
  Outcome Adopt(CFVDiagram* child, std::unique_ptr<CFVClientObject> client) {
    CFVDiagram* parent = m_diagram;
    std::unique_ptr<CFVClientObject> parentClient = std::move(m_childClient);
    m_diagram = child;
    m_childClient = std::move(client);
    m_diagramName = child->GetName() != nullptr ? child->GetName() : "";
    m_images.Source().diagram = child->GetHandle();
    const NRVRC rc = parent->Close(0);
    // A parent kept alive by another use must not point at the client object let go here.
    if (parentClient != nullptr && parent->GetClientObject() == parentClient.get()) parent->SetClientObject(nullptr);
    Release(parent);
    if (rc != NRVRC_OK) return Outcome::Error(static_cast<int>(rc), "closing the parent diagram failed");
    return {};
  }

  Outcome Close() {
    NRVRC rc = NRVRC_OK;
    if (m_diagram != nullptr) {
      m_diagram->SetWindow(0);
      // The window's client objects leave the diagram's objects before they close.
      m_window.reset();
      rc = m_diagram->Close(0);
      if (m_childClient != nullptr && m_diagram->GetClientObject() == m_childClient.get())
        m_diagram->SetClientObject(nullptr);
      Release(m_diagram);
      m_diagram = nullptr;
      m_childClient.reset();
    }
    m_window.reset();
    if (m_library != nullptr) {
      const NRVRC closed = m_library->Close(0);
      if (rc == NRVRC_OK) rc = closed;
      Release(m_library);
      m_library = nullptr;
    }
    m_images.Source().library = 0;
    m_images.Source().diagram = 0;
    if (rc != NRVRC_OK) return Outcome::Error(static_cast<int>(rc), "closing failed");
    return {};
  }

 private:
  Outcome Load(const std::string& libraryName, const std::string* diagramName) {
    CFVLibrary* library = nullptr;
    Outcome outcome = OpenLibrary(libraryName, library);
    if (outcome.code != 0) return outcome;
    CFVDiagram* diagram = nullptr;
    if (diagramName != nullptr) {
      outcome = OpenDiagram(library, *diagramName, diagram);
      if (outcome.code != 0) {
        library->Close(0);
        Release(library);
        return outcome;
      }
    }
    m_library = library;
    m_diagram = diagram;
    m_libraryName = libraryName;
    m_diagramName = diagramName != nullptr ? *diagramName : std::string();
    m_images.Source().library = library->GetHandle();
    m_images.Source().diagram = diagram != nullptr ? diagram->GetHandle() : 0;
    return {};
  }

  Outcome OpenLibrary(const std::string& name, CFVLibrary*& out) {
    const Found found = FindByName(m_repository, "Find Library", kFindLibrary, "%Library_Name", name, nullptr);
    if (found.tooLong) return Outcome::Error(2, "the library name " + Shown(name) + " is too long");
    if (found.rc != NRVRC_OK) return Outcome::Error(static_cast<int>(found.rc), "finding the library " + name + " failed");
    if (found.id == 0) return Outcome::Error(static_cast<int>(NRVRC_NOT_FOUND), "the repository has no library " + name);
    CFVObject* made = nullptr;
    NRVRC rc = m_repository.Allocate(found.id, &m_repository, made, nullptr);
    auto* library = dynamic_cast<CFVLibrary*>(made);
    if (rc != NRVRC_OK || library == nullptr) {
      Release(made);
      return Outcome::Error(static_cast<int>(rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND), "allocating the library " + name + " failed");
    }
    rc = library->Open(0);
    if (rc != NRVRC_OK) {
      library->Close(0);
      Release(library);
      return Outcome::Error(static_cast<int>(rc), "opening the library " + name + " failed");
    }
    out = library;
    return {};
  }

  Outcome OpenDiagram(CFVLibrary* library, const std::string& name, CFVDiagram*& out) {
    const Found found = FindByName(m_repository, "Find Diagram", kFindDiagram, "%Diagram_Name", name, library);
    if (found.tooLong) return Outcome::Error(2, "the diagram name " + Shown(name) + " is too long");
    if (found.rc != NRVRC_OK) return Outcome::Error(static_cast<int>(found.rc), "finding the diagram " + name + " failed");
    if (found.id == 0)
      return Outcome::Error(static_cast<int>(NRVRC_NOT_FOUND),
                            "the library " + std::string(library->GetName() ? library->GetName() : "") +
                                " has no diagram " + name);
    CFVObject* made = nullptr;
    NRVRC rc = m_repository.Allocate(found.id, library, made, nullptr);
    auto* diagram = dynamic_cast<CFVDiagram*>(made);
    if (rc != NRVRC_OK || diagram == nullptr) {
      Release(made);
      return Outcome::Error(static_cast<int>(rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND), "allocating the diagram " + name + " failed");
    }
    rc = diagram->Open(0);
    if (rc != NRVRC_OK) {
      diagram->Close(0);
      Release(diagram);
      return Outcome::Error(static_cast<int>(rc), "opening the diagram " + name + " failed");
    }
    out = diagram;
    return {};
  }

  CFVRepository& m_repository;
  // Declared before what it serves, so that it outlives the objects it gives client objects.
  ImageClients m_images;
  CFVLibrary* m_library = nullptr;
  CFVDiagram* m_diagram = nullptr;
  std::string m_libraryName, m_diagramName;
  std::unique_ptr<HostWindow> m_window;
  std::unique_ptr<CFVClientObject> m_childClient;  // the client of a child made in the session
};

// Writes the window's model to the file in the export format. Empty, or the reason.
std::string WriteWindowFile(const HostWindow& window, const std::string& path) {
  std::string error;
  return WriteWindowModel(window, path, error) ? std::string() : error;
}

// The window's model as the export format writes it.
std::string ModelText(const HostWindow& window) {
  std::ostringstream text;
  WriteModelDescription(window.Shown(), text);
  return text.str();
}

// After a save the window shows what was saved, with the ids the objects got; the parts of the
// model the diagram does not hold (the library's objects, subject areas, text blocks) stay as
// they were.
void ShowSaved(HostWindow& window, CFVDiagram* diagram, const ModelDescription& before) {
  ModelDescription saved = ModelOfDiagram(diagram);
  saved.domains = before.domains;
  saved.physicalObjects = before.physicalObjects;
  saved.subjectAreas = before.subjectAreas;
  saved.textBlocks = before.textBlocks;
  window.SetModel(std::move(saved));
}

// The review's choices among a command's options: --no, and --cancel N[,N...] (i then moves past
// the list). False when words[i] is neither; error set when it is not well formed.
bool ParseChoiceWord(const std::vector<std::string>& words, size_t& i, ReviewChoices& choices, std::string& error) {
  if (words[i] == "--no") {
    choices.abandon = true;
  } else if (words[i] == "--cancel") {
    if (i + 1 >= words.size()) {
      error = "--cancel needs N[,N...]";
    } else if (std::string wrong; !ParseRowNumbers(words[++i], choices.toggle, wrong)) {
      error = "--cancel: " + wrong;
    }
  } else {
    return false;
  }
  return true;
}

// The options after the command word of save.
Outcome ParseSaveWords(const std::vector<std::string>& words, SaveHow& parsed) {
  SaveHow result;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--review") {
      result.review = true;
    } else if (std::string error; ParseChoiceWord(words, i, result.choices, error)) {
      if (!error.empty()) return Outcome::Error(2, error);
    } else {
      return Outcome::Error(2, "save takes no argument " + Shown(w));
    }
  }
  std::string error;
  if (!CheckSaveHow(result, true, error)) return Outcome::Error(2, error);
  parsed = std::move(result);
  return {};
}

// The options after the command word of refresh and review.
struct DriveWords {
  bool merge = false;
  ReviewChoices choices;
};

Outcome ParseDriveWords(const std::vector<std::string>& words, bool allowMerge, DriveWords& parsed) {
  DriveWords result;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (allowMerge && w == "--merge") {
      result.merge = true;
    } else if (std::string error; ParseChoiceWord(words, i, result.choices, error)) {
      if (!error.empty()) return Outcome::Error(2, error);
    } else {
      return Outcome::Error(2, words[0] + " takes no argument " + Shown(w));
    }
  }
  parsed = std::move(result);
  return {};
}

class Session {
 public:
  Session(CFVRepository& repository, std::ostream& out) : m_model(repository), m_out(out) {}

  // Runs one command; quit is answered by the caller.
  Outcome Run(const std::vector<std::string>& words) {
    const std::string& command = words[0];
    const size_t args = words.size() - 1;
    if (command == "open") {
      if (args < 1 || args > 2) return Outcome::Error(2, "open takes LIBRARY [DIAGRAM]");
      if (m_model.HasLibrary()) return Outcome::Error(2, "a library is open: close it first");
      return m_model.Open(words[1], args == 2 ? &words[2] : nullptr);
    }
    if (command == "close") {
      if (args != 0) return Outcome::Error(2, "close takes no argument");
      if (!m_model.HasLibrary()) return Outcome::Error(2, "nothing is open");
      return m_model.Close();
    }
    if (command == "show") {
      if (args != 0) return Outcome::Error(2, "show takes no argument");
      if (!m_model.HasLibrary()) return Outcome::Error(2, "nothing is open");
      PrintLibrary(m_model.Library(), m_out);
      if (m_model.Diagram() != nullptr) PrintDiagram(m_model.Diagram(), 1, m_out);
      return {};
    }
    if (command == "window") {
      if (args != 1) return Outcome::Error(2, "window takes FILE.json");
      if (m_model.Diagram() == nullptr) return Outcome::Error(2, "no diagram is open");
      ModelDescription model;
      std::string error;
      if (!ReadModelFile(words[1], model, error)) return Outcome::Error(kExitRefusedFile, words[1] + ": " + error);
      m_model.ShowInWindow(std::make_unique<HostWindow>(std::move(model)));
      return {};
    }
    if (command == "write") {
      if (args != 1) return Outcome::Error(2, "write takes FILE.json");
      if (m_model.Window() == nullptr) return Outcome::Error(2, "no diagram is open");
      const std::string error = WriteWindowFile(*m_model.Window(), words[1]);
      if (!error.empty()) return Outcome::Error(1, error);
      return {};
    }
    if (command == "diff") {
      if (args != 0) return Outcome::Error(2, "diff takes no argument");
      if (m_model.Diagram() == nullptr) return Outcome::Error(2, "no diagram is open");
      std::ostringstream err;
      const int answer =
          DiffAgainstModel(m_model.Library(), m_model.Diagram(), m_model.Window()->Model(), {}, m_out, err);
      if (answer != 0) return Outcome::Error(answer, LastLine(err.str(), "diff"));
      return {};
    }
    if (command == "refresh" || command == "review") {
      const bool refresh = command == "refresh";
      if (m_model.Diagram() == nullptr) return Outcome::Error(2, "no diagram is open");
      DriveWords parsed;
      Outcome outcome = ParseDriveWords(words, refresh, parsed);
      if (outcome.code != 0) return outcome;
      NRVRC rc = RunDrive(refresh, parsed);
      if (rc != NRVRC_OK) return Outcome::Error(static_cast<int>(rc), command + " answered " + std::to_string(rc));
      return {};
    }
    if (command == "child") {
      if (m_model.Diagram() == nullptr || m_model.Window() == nullptr) return Outcome::Error(2, "no diagram is open");
      if (args < 1) return Outcome::Error(2, "child takes CHILD [--subject-area S] [--relationship REL]");
      std::string area, relationship;
      for (size_t i = 2; i < words.size(); ++i) {
        if ((words[i] == "--subject-area" || words[i] == "--relationship") && i + 1 < words.size())
          (words[i] == "--subject-area" ? area : relationship) = words[i + 1], ++i;
        else
          return Outcome::Error(2, "child takes no argument " + Shown(words[i]));
      }
      if (std::ostringstream err; !CheckNewName("child", "child diagram", words[1], "nothing was made", err))
        return Outcome::Error(2, LastLine(err.str(), "child"));
      CFVDiagram* child = nullptr;
      std::unique_ptr<CFVClientObject> client;
      std::string error;
      const NRVRC rc = MakeChildDiagram(m_model.Diagram(), words[1], area, relationship, child, client, m_out, error);
      if (rc != NRVRC_OK) return Outcome::Error(static_cast<int>(rc), error);
      return m_model.Adopt(child, std::move(client));
    }
    if (command == "save") {
      if (m_model.Diagram() == nullptr) return Outcome::Error(2, "no diagram is open");
      SaveHow how;
      Outcome outcome = ParseSaveWords(words, how);
      if (outcome.code != 0) return outcome;
      std::string failure;
      const NRVRC rc = Save(how, *m_model.Window(), failure);
      if (rc != NRVRC_OK) return Outcome::Error(static_cast<int>(rc), failure);
      return {};
    }
    if (command == "snapshot") {
      std::optional<std::string> description;
      if (args == 3 && words[2] == "--description") description = words[3];
      if (args != 1 && !description) return Outcome::Error(2, "snapshot takes NAME [--description TEXT]");
      if (m_model.Diagram() == nullptr) return Outcome::Error(2, "no diagram is open");
      std::string error;
      if (!CheckSnapshotWords(words[1], description, error)) return Outcome::Error(2, error);
      if (TakeSnapshot(m_model.Diagram(), words[1], description, m_out, error) == 0) return Outcome::Error(1, error);
      return {};
    }
    return Outcome::Error(2, "there is no command " + Shown(command));
  }

  // Saves the library's objects the window shows and then the open diagram (when one is open)
  // from the window: the library's drive with the deferred flag when the diagram's follows, then
  // the diagram's, against the other diagram of a merge. The window stays bound to the diagram.
  // The drive's answer, with the reason in failure.
  NRVRC Save(const SaveHow& how, HostWindow& window, std::string& failure) {
    CFVLibrary* library = m_model.Library();
    CFVDiagram* diagram = m_model.Diagram();
    m_savedWithRefusals = false;
    m_mergedInWindow = false;
    // The other diagram of a merge first: a bad id changes nothing.
    CFVDiagram* other = nullptr;
    if (diagram != nullptr && how.merge) {
      const NRVRC opened = OpenOther(*how.merge, other, failure);
      if (opened != NRVRC_OK) return opened;
    } else if (diagram != nullptr && how.twoWay) {
      other = CFVObject::m_pClassFactory->CreateDiagram(diagram->GetName(), library, 0);
      if (other == nullptr) {
        failure = "making the empty diagram of the two-way merge failed";
        return NRVRC_INTERNAL;
      }
    }
    Saving saving(m_model.Source());
    // Unshown reviews still tell which kinds of change were refused for want of a permission.
    SaveReviews reviews(m_out, {}, how.review);
    const NRV_REVIEW_CALLBACK callback = how.reviewHook != nullptr ? how.reviewHook : &SaveReviews::Callback;
    // With a diagram the rows to cancel are the diagram's: the library's review takes only --no.
    reviews.NextDrive(diagram != nullptr ? ReviewChoices{{}, how.choices.abandon} : how.choices);
    // Without the deferred flag the drive leaves out the changes of the library objects'
    // properties, so a save of the library alone keeps it too.
    NRVRC rc = library->Update(window.Handle(), 0, callback, 1, diagram == nullptr || how.deferred ? 1 : 0, 0, 0);
    if (rc != NRVRC_OK) {
      Release(other);
      failure = !m_model.Source().failure.empty() ? m_model.Source().failure
                : rc == 1 ? "the library's save was cancelled"
                          : "saving the library answered " + std::to_string(rc);
      return rc;
    }
    if (diagram == nullptr) {
      // No diagram's save follows to run the deletes the library left for it.
      if (library->DeletesToProcess() != 0) {
        failure = "the library was saved, but its deletes were left for a diagram's save: save a diagram of it";
        return 1;
      }
      return Refusals(reviews.Refused(), failure);
    }

    reviews.NextDrive(how.choices);
    const ModelDescription before = window.Model();
    rc = diagram->Update(window.Handle(), other != nullptr ? other->GetHandle() : 0, callback, 1, 0, 0, 0);
    Release(other);
    // A two-way merge the repository does not take to the target stays in the window, and nothing
    // is stored: the window keeps showing the merge.
    CFVRepository* repository = CFVObject::m_pCurrentRepository;
    m_mergedInWindow = rc == NRVRC_OK && how.twoWay && (repository == nullptr || repository->IsMergeToTarget() == 0);
    if (rc == NRVRC_OK && !m_mergedInWindow) ShowSaved(window, diagram, before);
    if (m_model.Diagram() != nullptr && m_model.Window() != nullptr) BindWindow(*m_model.Window(), m_model.Diagram());
    if (rc != NRVRC_OK) {
      failure = !m_model.Source().failure.empty() ? m_model.Source().failure
                : rc == 1 ? "the diagram's save was cancelled or failed; the window shows the model as before"
                          : "saving the diagram answered " + std::to_string(rc);
      return rc;
    }
    return Refusals(reviews.Refused(), failure);
  }

  // Whether the last save stored what it was permitted but refused more.
  bool SavedWithRefusals() const { return m_savedWithRefusals; }
  // Whether the last save was a two-way merge left in the window, with nothing stored.
  bool MergedInWindow() const { return m_mergedInWindow; }

  // A save that stored what it was permitted: the kinds refused make it 47.
  NRVRC Refusals(uint16_t kinds, std::string& failure) {
    if (kinds == 0) return NRVRC_OK;
    m_savedWithRefusals = true;
    std::string names;
    const std::pair<uint16_t, const char*> known[] = {{1, "create"}, {2, "delete"}, {4, "change"}};
    for (const auto& [bit, name] : known)
      if ((kinds & bit) != 0) names += (names.empty() ? "" : ", ") + std::string(name);
    failure = "saved without the changes the user may not make (" + names +
              "); the window shows what was saved";
    return NRVRC_NOT_PERMITTED;
  }

  NRVRC RunDrive(bool refresh, const DriveWords& parsed) {
    ReviewSession session(m_out, parsed.choices);
    CFVDiagram* diagram = m_model.Diagram();
    const NRV_WINDOW window = m_model.Window()->Handle();
    const NRVRC rc = refresh ? diagram->Refresh(window, &ReviewCallback, parsed.merge ? 1 : 0)
                             : diagram->Review(window, &ReviewCallback);
    // A refresh leaves the diagram unbound, the window showing the stored version: the host
    // loads what is stored now and binds it to the window again.
    if (refresh && rc == NRVRC_OK) {
      const Outcome reloaded = m_model.Reload();
      if (reloaded.code != 0) return static_cast<NRVRC>(reloaded.code);
    } else {
      if (m_model.Diagram() != nullptr && m_model.Window() != nullptr) BindWindow(*m_model.Window(), m_model.Diagram());
    }
    return rc;
  }

  OpenModel& Model() { return m_model; }

 private:
  // The stored diagram of a merge, opened by its id in the open library.
  NRVRC OpenOther(uint32_t id, CFVDiagram*& other, std::string& failure) {
    if (id == m_model.Diagram()->GetId()) {
      failure = "--merge names the diagram being saved";
      return NRVRC_BAD_VALUE;
    }
    CFVObject* made = nullptr;
    NRVRC rc = m_model.Repository().Allocate(id, m_model.Library(), made, nullptr);
    auto* diagram = dynamic_cast<CFVDiagram*>(made);
    if (rc != NRVRC_OK || diagram == nullptr || diagram->GetContext() != m_model.Library()) {
      Release(made);
      failure = "object " + std::to_string(id) + " is not a diagram of the library";
      return rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND;
    }
    rc = diagram->Open(0);
    if (rc != NRVRC_OK) {
      Release(diagram);
      failure = "opening the diagram " + std::to_string(id) + " failed with code " + std::to_string(rc);
      return rc;
    }
    other = diagram;
    return NRVRC_OK;
  }

  // The last line of a command's error text, without its "norva COMMAND: " mark.
  static std::string LastLine(const std::string& text, const std::string& command) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    const size_t cut = line.rfind('\n');
    if (cut != std::string::npos) line = line.substr(cut + 1);
    const std::string mark = "norva " + command + ": ";
    if (line.rfind(mark, 0) == 0) line = line.substr(mark.size());
    return line.empty() ? command + " failed" : line;
  }

  OpenModel m_model;
  std::ostream& m_out;
  bool m_savedWithRefusals = false;
  bool m_mergedInWindow = false;
};

}  // namespace

int RunSession(const RepositoryOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
               bool interactive) {
  return RunOnOpenRepository("session", options, out, err, interactive, [&](CFVRepository& repository) {
    Session session(repository, out);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> words;
      std::string error;
      Outcome outcome;
      if (!SplitSessionLine(line, words, error)) {
        outcome = Outcome::Error(2, error);
      } else if (words.empty()) {
        continue;
      } else if (words[0] == "quit" && words.size() == 1) {
        break;
      } else {
        outcome = session.Run(words);
      }
      if (outcome.code == 0)
        out << "ok\n";
      else
        out << "error " << outcome.code << ": " << outcome.message << '\n';
      out.flush();
    }
    session.Model().Close();
    return 0;
  });
}

namespace {

int RunOneShot(const char* command, const DriveOptions& options, bool refresh, std::ostream& out, std::ostream& err,
               bool interactive) {
  ModelDescription model;
  std::string error;
  if (!ReadModelFile(options.model, model, error)) {
    err << "norva " << command << ": " << options.model << ": " << error << '\n';
    return kExitRefusedFile;
  }
  return RunOnOpenRepository(command, options.repository, out, err, interactive, [&](CFVRepository& repository) {
    Session session(repository, out);
    Outcome outcome = session.Model().Open(options.library, &options.diagram);
    if (outcome.code != 0) {
      err << "norva " << command << ": " << outcome.message << '\n';
      return 1;
    }
    session.Model().ShowInWindow(std::make_unique<HostWindow>(std::move(model)));
    DriveWords parsed;
    parsed.merge = options.merge;
    parsed.choices = options.choices;
    const std::string before = ModelText(*session.Model().Window());
    const NRVRC rc = session.RunDrive(refresh, parsed);
    int answer = static_cast<int>(rc);
    // The file is written back only when the drive rebuilt the window.
    if (rc == NRVRC_OK && ModelText(*session.Model().Window()) != before) {
      const std::string written = WriteWindowFile(*session.Model().Window(), options.model);
      if (!written.empty()) {
        err << "norva " << command << ": " << written << '\n';
        answer = 1;
      }
    } else if (rc != NRVRC_OK) {
      err << "norva " << command << ": the " << command << " answered " << rc << '\n';
    }
    const Outcome closed = session.Model().Close();
    if (answer == 0 && closed.code != 0) {
      err << "norva " << command << ": " << closed.message << '\n';
      answer = 1;
    }
    return answer;
  });
}

}  // namespace

int SaveOnOpenRepository(CFVRepository& repository, const SaveOptions& options, ModelDescription model,
                         std::ostream& out, std::ostream& err) {
  Session session(repository, out);
  const std::string* diagramName = options.diagram ? &*options.diagram : nullptr;
  Outcome outcome = session.Model().Open(options.library, diagramName);
  if (outcome.code != 0) {
    err << "norva save: " << outcome.message << '\n';
    return 1;
  }
  std::unique_ptr<HostWindow> own;
  HostWindow* window = nullptr;
  if (diagramName != nullptr) {
    session.Model().ShowInWindow(std::make_unique<HostWindow>(std::move(model)));
    window = session.Model().Window();
  } else {
    // The library's objects are read from a window of their own.
    own = std::make_unique<HostWindow>(std::move(model));
    window = own.get();
  }
  const std::string before = ModelText(*window);
  std::string failure;
  const NRVRC rc = session.Save(options.how, *window, failure);
  int answer = 0;
  if (rc != NRVRC_OK) {
    err << "norva save: " << failure << '\n';
    answer = rc == NRVRC_NOT_PERMITTED ? static_cast<int>(NRVRC_NOT_PERMITTED) : 1;
  }
  // A save that left out refused changes stored the rest.
  const bool stored = rc == NRVRC_OK || session.SavedWithRefusals();
  if (stored && diagramName != nullptr) {
    if (session.MergedInWindow())
      out << "merged into the window of diagram " << *diagramName
          << ": the repository does not merge to the target, so nothing of the diagram was stored\n";
    else
      out << "saved diagram " << *diagramName << " of library " << options.library << ": "
          << CountObjects(session.Model().Diagram()) << " objects\n";
    // The file is the window: it takes what the window shows now, ids included.
    if (ModelText(*window) != before) {
      const std::string written = WriteWindowFile(*window, options.model);
      if (!written.empty()) {
        err << "norva save: the diagram was saved, but " << options.model << " was not rewritten: " << written
            << '\n';
        answer = 1;
      }
    }
  } else if (stored) {
    out << "saved library " << options.library << ": " << CountObjects(session.Model().Library()) << " objects\n";
  }
  const Outcome closed = session.Model().Close();
  if (answer == 0 && closed.code != 0) {
    err << "norva save: " << closed.message << '\n';
    answer = 1;
  }
  return answer;
}

int RunRefresh(const DriveOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  return RunOneShot("refresh", options, true, out, err, interactive);
}

int RunReviewDrive(const DriveOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  return RunOneShot("review", options, false, out, err, interactive);
}

}  // namespace host
