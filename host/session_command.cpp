// `norva session`, `norva refresh` and `norva review`.
#include "host/session_command.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "host/model_command.h"
#include "host/object_search.h"
#include "host/show_print.h"
#include "host/window_model.h"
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

  Outcome Open(const std::string& libraryName, const std::string* diagramName) {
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
    if (m_diagram != nullptr) {
      m_client.SetFVObject(m_diagram);
      m_diagram->SetClientObject(&m_client);
    }
    if (m_diagram != nullptr) ShowStored();
    return {};
  }

  // Shows the stored image of the diagram in a new window bound to it.
  void ShowStored() {
    BindWindow(std::make_unique<HostWindow>(ModelDescription{}));
    m_client.Show(m_window->Handle(), 1, 0, 0);
  }

  // The window now shows the model; the diagram is bound to it.
  void BindWindow(std::unique_ptr<HostWindow> window) {
    if (m_diagram != nullptr) m_diagram->SetWindow(0);
    m_window = std::move(window);
    if (m_diagram != nullptr && m_window != nullptr) m_diagram->SetWindow(m_window->Handle());
  }

  // Binds the diagram to the window again after a drive left it unbound.
  void Rebind() {
    if (m_diagram != nullptr && m_window != nullptr) m_diagram->SetWindow(m_window->Handle());
  }

  Outcome Close() {
    NRVRC rc = NRVRC_OK;
    if (m_diagram != nullptr) {
      m_diagram->SetWindow(0);
      if (m_diagram->GetClientObject() == &m_client) m_diagram->SetClientObject(nullptr);
      m_client.SetFVObject(nullptr);
      // The window's client objects leave the diagram's objects before they close.
      m_window.reset();
      rc = m_diagram->Close(0);
      Release(m_diagram);
      m_diagram = nullptr;
    }
    m_window.reset();
    if (m_library != nullptr) {
      const NRVRC closed = m_library->Close(0);
      if (rc == NRVRC_OK) rc = closed;
      Release(m_library);
      m_library = nullptr;
    }
    if (rc != NRVRC_OK) return Outcome::Error(static_cast<int>(rc), "closing failed");
    return {};
  }

 private:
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
  CFVLibrary* m_library = nullptr;
  CFVDiagram* m_diagram = nullptr;
  std::unique_ptr<HostWindow> m_window;
  // The diagram's client object, which shows it in the window and reads the window back.
  HostDiagramClient m_client;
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
    } else if (w == "--no") {
      result.choices.abandon = true;
    } else if (w == "--cancel") {
      if (i + 1 >= words.size()) return Outcome::Error(2, "--cancel needs N[,N...]");
      std::string error;
      if (!ParseRowNumbers(words[++i], result.choices.toggle, error)) return Outcome::Error(2, "--cancel: " + error);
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
      m_model.BindWindow(std::make_unique<HostWindow>(std::move(model)));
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
    return Outcome::Error(2, "there is no command " + Shown(command));
  }

  NRVRC RunDrive(bool refresh, const DriveWords& parsed) {
    ReviewSession session(m_out, parsed.choices);
    CFVDiagram* diagram = m_model.Diagram();
    const NRV_WINDOW window = m_model.Window()->Handle();
    const NRVRC rc = refresh ? diagram->Refresh(window, &ReviewCallback, parsed.merge ? 1 : 0)
                             : diagram->Review(window, &ReviewCallback);
    // A refresh leaves the diagram unbound; the host binds it to its window again.
    m_model.Rebind();
    return rc;
  }

  OpenModel& Model() { return m_model; }

 private:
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
    session.Model().BindWindow(std::make_unique<HostWindow>(std::move(model)));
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

int RunRefresh(const DriveOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  return RunOneShot("refresh", options, true, out, err, interactive);
}

int RunReviewDrive(const DriveOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  return RunOneShot("review", options, false, out, err, interactive);
}

}  // namespace host
