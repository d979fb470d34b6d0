// `norva compare`.
#include "host/compare_command.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/class_factory.h"
#include "host/model_command.h"
#include "host/save_command.h"
#include "host/window_model.h"
#include "host/window_play.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace host {

namespace {

// Loads an image as its object is stored now, through an access of its own: the image keeps the
// access it was given (the stored object's, which the save writes through), and that access is
// neither used nor closed by the load.
NRVRC LoadKeepingAccess(CFVObject* image) {
  const NRV_ACCESS_ID access = image->GetAccessId();
  const uint16_t mode = image->GetAccessMode();
  image->SetAccessId(0);
  const NRVRC rc = LoadImage(image);
  image->SetAccessId(access);
  image->SetAccessMode(mode);
  return rc;
}

// Whether the window's domains can be read: every parent named is a domain of the model and no
// domain is its own ancestor. False with the reason.
bool DomainsReadable(const ModelDescription& model, std::string& error) {
  std::unordered_map<std::string, const ModelDomain*> byName;
  for (const ModelDomain& d : model.domains) byName.emplace(Folded(d.name), &d);
  for (const ModelDomain& d : model.domains) {
    size_t steps = 0;
    for (const ModelDomain* at = &d; !at->parent.empty(); ++steps) {
      auto parent = byName.find(Folded(at->parent));
      if (parent == byName.end()) {
        error = "domain " + at->name + ": no domain " + at->parent;
        return false;
      }
      if (steps > model.domains.size()) {
        error = "domain " + d.name + " is its own ancestor";
        return false;
      }
      at = parent->second;
    }
  }
  return true;
}

// A library the comparison makes: the library image of the save is loaded as the first library
// is stored now (giving back the access of that load), and the window's domains (the second
// library's, with the differences kept) are read on top of it; its other objects stay as stored.
class CompareLibraryClient : public HostObjectClient {
 public:
  explicit CompareLibraryClient(std::string& failure) : m_failure(failure) {}
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int) override {
    auto* self = dynamic_cast<CFVLibrary*>(GetFVObject());
    if (self == nullptr) return NRVRC_NOT_FOUND;
    if (!HoldsNothing(self)) return NRVRC_OK;
    if (const NRVRC rc = LoadKeepingAccess(self); rc != NRVRC_OK) return rc;
    const HostWindow* shown = HostWindow::FromHandle(window);
    CFVRepository* repository = CFVObject::m_pCurrentRepository;
    if (shown == nullptr || !shown->m_showsDomains || repository == nullptr) return NRVRC_OK;
    std::string error;
    if (!DomainsReadable(shown->Model(), error)) {
      m_failure = "reading the library's domains: " + error;
      return NRVRC_BAD_VALUE;
    }
    NameAsShown(self, *shown);
    if (!ApplyLibraryModel(*repository, self, shown->Model(), error)) {
      m_failure = "reading the library's domains: " + error;
      return NRVRC_BAD_VALUE;
    }
    return NRVRC_OK;
  }

 private:
  // The domains are read by name: a stored domain the window shows under another name (its
  // rename cancelled, or kept) takes that name first, unless another domain holds it.
  static void NameAsShown(CFVLibrary* library, const HostWindow& window) {
    const ModelDescription& model = window.Model();
    std::unordered_map<uint32_t, CFVDomain*> byId;
    std::unordered_map<std::string, CFVDomain*> byName;
    if (CFVIterator* iterator = library->GetIterator(NRV_ORDER_NO_DIAGRAMS)) {
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
        if (auto* domain = dynamic_cast<CFVDomain*>(o);
            domain != nullptr && o->GetContext() == library && domain->GetLocalTo() == nullptr) {
          if (o->GetId() != 0) byId.emplace(o->GetId(), domain);
          if (o->GetName() != nullptr) byName.emplace(Folded(o->GetName()), domain);
        }
      delete iterator;
    }
    for (size_t i = 0; i < model.domains.size() && i < window.m_domainIds.size(); ++i) {
      auto held = byId.find(window.m_domainIds[i]);
      if (held == byId.end()) continue;
      CFVDomain* domain = held->second;
      const std::string& name = model.domains[i].name;
      const std::string now = domain->GetName() != nullptr ? domain->GetName() : "";
      if (now == name || byName.count(Folded(name)) != 0) continue;
      domain->SetName(name.c_str());
      byName.erase(Folded(now));
      byName.emplace(Folded(name), domain);
    }
  }

  std::string& m_failure;
};

// A diagram the comparison makes: the diagram image of the save is loaded as the first diagram is
// stored now, and the window's model (the second diagram with the differences kept, under the
// first diagram's ids) is read on top of it.
class CompareDiagramClient : public HostDiagramClient {
 public:
  // The diagram shown (the second, under the first's ids) brings its library's domains.
  NRVRC Show(NRV_WINDOW window, int a, int b, int c) override {
    const NRVRC rc = HostDiagramClient::Show(window, a, b, c);
    HostWindow* shown = HostWindow::FromHandle(window);
    CFVObject* self = GetFVObject();
    if (rc == NRVRC_OK && shown != nullptr && self != nullptr) ShowLibraryDomains(*shown, self->GetContext());
    return rc;
  }
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int flag) override {
    CFVObject* self = GetFVObject();
    if (self == nullptr) return NRVRC_NOT_FOUND;
    if (self->GetId() != 0 && HoldsNothing(self)) {
      if (const NRVRC rc = LoadKeepingAccess(self); rc != NRVRC_OK) return rc;
    }
    return HostDiagramClient::RetrieveFromWindow(window, flag);
  }
};

// One comparison while it runs: the choices and output of its reviews, its window, and the client
// objects it gave the libraries and diagrams made for it. The window, close and question
// callbacks find it as the current run.
class CompareRun {
 public:
  CompareRun(std::ostream& out, const CompareOptions& options) : m_out(out), m_options(options) {
    m_factory = dynamic_cast<HostClassFactory*>(UseHostClassFactory());
    if (m_factory != nullptr)
      m_previousWatcher = m_factory->SetContainerWatcher([this](CFVObject* made) { Give(made); });
    m_previousRun = s_current;
    s_current = this;
  }
  ~CompareRun() {
    s_current = m_previousRun;
    if (m_factory != nullptr) m_factory->SetContainerWatcher(std::move(m_previousWatcher));
    m_window.reset();
    for (auto& [handle, client] : m_clients)
      if (CFVObject* o = CFVObject::LiveObject(handle); o != nullptr && o->GetClientObject() == client.get())
        o->SetClientObject(nullptr);
  }
  CompareRun(const CompareRun&) = delete;
  CompareRun& operator=(const CompareRun&) = delete;

  CompareOutcome& Outcome() { return m_outcome; }

  static NRVURC Review(uint32_t container, void* rows, void* otherRows, void* script, void* otherScript, void* user,
                       const char* title, int parallel, uint16_t refusedKinds, int, NRV_REVIEW_APPLY_CALLBACK apply) {
    auto* run = static_cast<CompareRun*>(user);
    if (run == nullptr) return 1;
    CFVObject* object = CFVObject::LiveObject(container);
    const bool library = dynamic_cast<CFVLibrary*>(object) != nullptr;
    const bool difference = parallel != 0;
    const CompareChoices& all = run->m_options.choices;
    const ReviewChoices& choices = difference ? (library ? all.libraryDifferences : all.diagramDifferences)
                                              : (library ? all.librarySave : all.diagramSave);
    if (difference) (library ? run->m_outcome.libraryReviewed : run->m_outcome.diagramReviewed) = true;
    if (difference) run->m_outcome.differences = true;
    if (!difference) run->m_outcome.refused |= refusedKinds;
    const std::string name = object != nullptr && object->GetName() != nullptr ? object->GetName() : "";
    std::string heading = difference ? std::string(title != nullptr ? title : "Differences") + ": " : "Saving ";
    heading += (library ? "library " : "diagram ") + name;
    const NRVURC answer =
        host::Review(run->m_out, choices, static_cast<CFVDisplayList*>(rows), static_cast<CFVDisplayList*>(otherRows),
                     static_cast<CFVUpdateScript*>(script), static_cast<CFVUpdateScript*>(otherScript),
                     heading.c_str(), refusedKinds, apply);
    if (answer != 0) run->m_outcome.abandoned = true;
    // A save review is the last step before its script's execution.
    if (answer == 0 && !difference) (library ? run->m_outcome.librarySaved : run->m_outcome.saved) = true;
    return answer;
  }

  static NRV_WINDOW Window(NRV_HANDLE, NRV_HANDLE library, NRV_HANDLE diagram) {
    CompareRun* run = s_current;
    if (run == nullptr) return 0;
    ModelDescription empty;
    run->m_window = std::make_unique<HostWindow>(std::move(empty));
    // The library's domains are shown in the data-type texts of the first library, which reads them.
    if (CFVObject* first = CFVObject::LiveObject(library)) run->m_window->m_domainsDbms = first->GetDBMSId();
    // The first diagram's objects (and its library's) carry the differences played into the
    // window: they get client objects of the window, found there by their ids.
    AttachWindowClients(*run->m_window, CFVObject::LiveObject(library), false);
    AttachWindowClients(*run->m_window, CFVObject::LiveObject(diagram));
    run->m_outcome.windowShown = true;
    return run->m_window->Handle();
  }

  static void Close(NRV_HANDLE, NRV_HANDLE, NRV_HANDLE) {
    CompareRun* run = s_current;
    if (run == nullptr || run->m_window == nullptr) return;
    if (run->m_options.model) {
      std::string error;
      if (!WriteWindowModel(*run->m_window, *run->m_options.model, error)) run->m_outcome.windowError = error;
    }
    // The window's client objects leave the first diagram's objects before those close.
    run->m_window.reset();
  }

  static int Question(NRV_HANDLE) {
    CompareRun* run = s_current;
    if (run == nullptr) return 2;
    run->m_outcome.questionAsked = true;
    return run->m_options.dryRun ? 2 : 1;
  }

 private:
  void Give(CFVObject* made) {
    if (made->GetClientObject() != nullptr) return;
    std::unique_ptr<CFVClientObject> client;
    if (dynamic_cast<CFVDiagram*>(made) != nullptr)
      client = std::make_unique<CompareDiagramClient>();
    else
      client = std::make_unique<CompareLibraryClient>(m_outcome.readError);
    client->SetFVObject(made);
    made->SetClientObject(client.get());
    m_clients.emplace_back(made->GetHandle(), std::move(client));
  }

  static inline CompareRun* s_current = nullptr;

  std::ostream& m_out;
  const CompareOptions& m_options;
  CompareOutcome m_outcome;
  HostClassFactory* m_factory = nullptr;
  HostClassFactory::Watcher m_previousWatcher;
  CompareRun* m_previousRun = nullptr;
  // Declared before the window, so that the window's clients leave first.
  std::vector<std::pair<uint32_t, std::unique_ptr<CFVClientObject>>> m_clients;
  std::unique_ptr<HostWindow> m_window;
};

std::string RefusedNames(uint16_t kinds) {
  std::string names;
  const std::pair<uint16_t, const char*> known[] = {{1, "create"}, {2, "delete"}, {4, "change"}};
  for (const auto& [bit, name] : known)
    if ((kinds & bit) != 0) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

}  // namespace

bool CheckCompareIds(uint32_t first, uint32_t second, std::string& error) {
  if (first == 0 || second == 0) {
    error = "ID1 and ID2 are the ids of stored diagrams (1 to 4294967295)";
    return false;
  }
  if (first == second) {
    error = "ID1 and ID2 name the same diagram: there is nothing to compare";
    return false;
  }
  return true;
}

CompareOutcome CompareOnOpenRepository(CFVRepository&, const CompareOptions& options, std::ostream& out) {
  CompareRun run(out, options);
  run.Outcome().rc = static_cast<int>(CFVDiagram::Diff(options.first, options.second, &CompareRun::Review,
                                                       &CompareRun::Window, &CompareRun::Close,
                                                       &CompareRun::Question, &run));
  return run.Outcome();
}

int RunCompare(const CompareOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  if (std::string error; !CheckCompareIds(options.first, options.second, error)) {
    err << "norva compare: " << error << '\n';
    return 2;
  }
  UseHostClassFactory();
  return RunOnOpenRepository("compare", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    const CompareOutcome outcome = CompareOnOpenRepository(repository, options, out);
    if (!options.choices.libraryDifferences.toggle.empty() && !outcome.libraryReviewed)
      err << "norva compare: --cancel-library: no library differences were reviewed (the diagrams share their "
             "library, or the libraries do not differ)\n";
    if (!options.choices.diagramDifferences.toggle.empty() && !outcome.diagramReviewed)
      err << "norva compare: --cancel: no diagram differences were reviewed\n";
    int answer = 0;
    const std::string first = std::to_string(options.first);
    if (outcome.rc == static_cast<int>(NRVRC_NOT_FOUND)) {
      err << "norva compare: diagram " << first << " or " << options.second
          << " could not be located (code 15)\n";
      answer = 1;
    } else if (outcome.rc == static_cast<int>(NRVRC_CANCELLED) && outcome.questionAsked && options.dryRun) {
      out << "dry run: the merge was not saved into diagram " << first << '\n';
    } else if (outcome.rc != 0) {
      err << "norva compare: the comparison failed with code " << outcome.rc
          << (outcome.readError.empty() ? "" : " (" + outcome.readError + ")")
          << (outcome.librarySaved ? "; the library's part of the merge may be stored" : "") << '\n';
      answer = 1;
    } else if (outcome.abandoned) {
      err << "norva compare: the review was abandoned; the merge was not saved into diagram " << first
          << (outcome.librarySaved ? " (the library's part of it was)" : "") << '\n';
      answer = 1;
    } else if (outcome.saved) {
      out << "saved the merge into diagram " << first << '\n';
      if (outcome.refused != 0) {
        err << "norva compare: saved without the changes the user may not make (" << RefusedNames(outcome.refused)
            << ")\n";
        answer = static_cast<int>(NRVRC_NOT_PERMITTED);
      }
    } else if (outcome.differences && !outcome.windowShown) {
      out << "no row was cancelled: the differences were only shown\n";
    } else if (!outcome.differences) {
      out << "diagrams " << first << " and " << options.second << " show no differences\n";
    }
    if (!outcome.windowError.empty()) {
      err << "norva compare: " << *options.model << " was not written: " << outcome.windowError << '\n';
      if (answer == 0) answer = 1;
    }
    return answer;
  });
}

}  // namespace host
