// `norva child` and the child diagrams of `norva session`.
#include "host/child_command.h"

#include "host/class_factory.h"
#include "host/model_command.h"
#include "host/object_search.h"
#include "host/show_print.h"
#include "host/window_model.h"
#include "host/window_play.h"
#include "scripts/drive_steps.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The client of a child diagram: an empty child without id first takes the parent's objects as
// they are stored (an image of the parent loaded from the server, whose contents pass to the
// child), so that it holds what the window was loaded with; then it reads the window on top.
class ChildDiagramClient : public HostDiagramClient {
 public:
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int flag) override {
    auto* child = dynamic_cast<CFVDiagram*>(GetFVObject());
    CFVDiagram* parent = CFVDiagram::DiagramFromWindow(window);
    if (child != nullptr && parent != nullptr && parent != child && child->GetId() == 0 && HoldsNothing(child)) {
      const NRVRC rc = LoadParent(parent, child);
      if (rc != NRVRC_OK) return rc;
    }
    return HostDiagramClient::RetrieveFromWindow(window, flag);
  }

 private:
  static NRVRC LoadParent(CFVDiagram* parent, CFVDiagram* child) {
    CFVDiagram* image = drive_steps::DiagramImage(parent, parent->GetContext());
    if (image == nullptr) return NRVRC_INTERNAL;
    const NRVRC rc = LoadImage(image);
    if (rc == NRVRC_OK) {
      image->AssignTo(child);
      // The contents came with the parent's id and version; the child is a new diagram.
      child->SetId(0);
      child->SetVersion(0);
    }
    Release(image);
    return rc;
  }
};

// The text of the last message logged since serial; empty when none.
std::string LastMessage(uint32_t serial) {
  std::string text;
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr && m->GetSerial() >= serial && m->GetMessageText() != nullptr) text = m->GetMessageText();
  return text;
}

}  // namespace

NRVRC MakeChildDiagram(CFVDiagram* parent, const std::string& name, const std::string& subjectArea,
                       const std::string& relationship, CFVDiagram*& child,
                       std::unique_ptr<CFVClientObject>& client, std::ostream& out, std::string& error) {
  child = nullptr;
  auto* factory = dynamic_cast<HostClassFactory*>(UseHostClassFactory());
  if (parent == nullptr || parent->GetWindow() == 0 || factory == nullptr) {
    error = "no diagram is shown in a window";
    return NRVRC_INTERNAL;
  }
  // The first diagram made from here on is the child: it gets the child's client; anything else
  // made goes to the watcher in place before.
  auto own = std::make_unique<ChildDiagramClient>();
  bool given = false;
  HostClassFactory::Watcher previous;
  previous = factory->SetContainerWatcher([&](CFVObject* made) {
    if (!given && dynamic_cast<CFVDiagram*>(made) != nullptr && made->GetClientObject() == nullptr) {
      given = true;
      own->SetFVObject(made);
      made->SetClientObject(own.get());
      return;
    }
    if (previous) previous(made);
  });
  const uint32_t serial = CMessage::GetNextSerial();
  CFVDiagram* made = nullptr;
  const NRVRC rc = parent->CreateChild(subjectArea.c_str(), name.c_str(), relationship.c_str(), made);
  factory->SetContainerWatcher(std::move(previous));
  if (rc != NRVRC_OK || made == nullptr) {
    error = LastMessage(serial);
    if (error.empty()) error = "making the child diagram answered " + std::to_string(rc);
    return rc != NRVRC_OK ? rc : NRVRC_INTERNAL;
  }
  if (made->GetClientObject() != own.get()) own.reset();
  client = std::move(own);
  child = made;
  PrintDiagram(child, 0, out);
  return NRVRC_OK;
}

namespace {

int Failed(const std::string& what, std::ostream& err) {
  err << "norva child: " << what << '\n';
  return 1;
}

}  // namespace

int RunChild(const ChildOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  ModelDescription model;
  if (options.model) {
    std::string error;
    if (!ReadModelFile(*options.model, model, error)) {
      err << "norva child: " << *options.model << ": " << error << '\n';
      return kExitRefusedFile;
    }
  }
  if (!CheckNewName("child", "child diagram", options.child, "nothing was made", err)) return kExitRefusedFile;
  UseHostClassFactory();
  return RunOnOpenRepository("child", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    auto* library = OpenFound<CFVLibrary>("child", repository, "Find Library", kFindLibrary, "%Library_Name",
                                          options.library, &repository, "library", err);
    if (library == nullptr) return 1;
    auto* parent = OpenFound<CFVDiagram>("child", repository, "Find Diagram", kFindDiagram, "%Diagram_Name",
                                         options.diagram, library, "diagram", err);
    int answer = 0;
    if (parent == nullptr) {
      answer = 1;
    } else {
      auto window = std::make_unique<HostWindow>(std::move(model));
      HostDiagramClient parentClient;
      parentClient.SetFVObject(parent);
      parent->SetClientObject(&parentClient);
      if (options.model)
        BindWindow(*window, parent);
      else
        parentClient.Show(window->Handle(), 1, 0, 0);
      CFVDiagram* child = nullptr;
      std::unique_ptr<CFVClientObject> childClient;
      std::string error;
      const NRVRC rc = MakeChildDiagram(parent, options.child, options.subjectArea, options.relationship, child,
                                        childClient, out, error);
      if (rc != NRVRC_OK) answer = Failed(error, err);
      if (child != nullptr) {
        child->SetWindow(0);
        const NRVRC closed = child->Close(0);
        child->SetClientObject(nullptr);
        Release(child);
        if (answer == 0 && closed != NRVRC_OK)
          answer = Failed("closing the child failed with code " + std::to_string(closed), err);
      }
      parent->SetWindow(0);
      window.reset();
      parent->SetClientObject(nullptr);
      parent->Close(0);
      Release(parent);
    }
    library->Close(0);
    Release(library);
    return answer;
  });
}

}  // namespace host
