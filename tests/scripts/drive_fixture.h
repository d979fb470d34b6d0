// Recording doubles for the refresh and review drives: a class factory that gives every library,
// diagram and entity it makes a client object labelled by its role (the roles of the images a
// drive makes are given in the order the drive makes them), client objects that record the
// window calls and fill a window image through a function the test gives, and a review callback
// that records its arguments and answers (and cancels rows) as told.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace drive_test {

constexpr NRV_WINDOW kWindow = 77;

class DriveFactory;

// The names of the entities a diagram holds, in its walk, joined by ",".
inline std::string EntityNames(CFVObject* diagram) {
  std::string names;
  if (diagram == nullptr) return names;
  CFVIterator* iterator = diagram->GetIterator(0);
  if (iterator == nullptr) return names;
  for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
    names += (names.empty() ? "" : ",") + std::string(o->GetName());
  delete iterator;
  return names;
}

// How a window image is filled when the drive reads the window: the read's code.
using Fill = std::function<NRVRC(CFVObject*)>;

// A fill of entities by name and id.
inline Fill Entities(std::vector<std::pair<std::string, uint32_t>> entities) {
  return [entities](CFVObject* image) {
    for (const auto& [name, id] : entities) CFVObject::m_pClassFactory->CreateEntity(name.c_str(), image, id);
    return NRVRC_OK;
  };
}

// A read that fails with rc and fills nothing.
inline Fill Fails(NRVRC rc) {
  return [rc](CFVObject*) { return rc; };
}

class DriveClient : public CFVClientObject {
 public:
  DriveClient(DriveFactory& factory, std::string label) : m_factory(factory), m_label(std::move(label)) {}
  const std::string& Label() const { return m_label; }

  NRVRC RetrieveFromWindow(NRV_WINDOW window, int flag) override;
  NRVRC Show(NRV_WINDOW window, int a, int b, int c) override;
  void WindowSetEmpty(NRV_WINDOW window, int) override { Log("WindowSetEmpty", window); }
  NRVRC WindowRefresh(NRV_WINDOW window, int, int, int, int) override { return Log("WindowRefresh", window); }
  NRVRC WindowCreate(NRV_WINDOW window) override { return Log("WindowCreate", window); }
  NRVRC WindowDelete(NRV_WINDOW window) override {
    CFVClientObject::WindowDelete(window);
    return Log("WindowDelete", window);
  }
  NRVRC WindowSetProperty(NRV_WINDOW window, CFVObject* object, const char* name, int) override {
    return Log(std::string("WindowSetProperty(") + (object != nullptr ? object->GetName() : "null") + " " +
                   (name != nullptr ? name : "null") + ")",
               window);
  }

 private:
  NRVRC Log(const std::string& what, NRV_WINDOW window);
  DriveFactory& m_factory;
  std::string m_label;
};

// Containers that answer the permission questions of their contents themselves when told to:
// everything is allowed but a change of the object named `refused`.
struct PermissionRule {
  bool decide = false;
  std::string refused;
  int Answer(CFVObject* target) const { return target != nullptr && refused == target->GetName() ? 0 : 1; }
};

// A library or diagram whose permission questions the test's rule answers when it decides.
template <class Container>
class Ruled : public Container {
 public:
  Ruled(const char* name, CFVObject* context, uint32_t id, const PermissionRule& rule)
      : Container(name, context, id), m_rule(rule) {}
  int HasPermission(CFVObject* target, uint16_t action, CFVUpdate* update) override {
    return m_rule.decide ? m_rule.Answer(target) : Container::HasPermission(target, action, update);
  }
  using Container::HasPermission;

 private:
  const PermissionRule& m_rule;
};
using RuledLibrary = Ruled<CFVLibrary>;
using RuledDiagram = Ruled<CFVDiagram>;

class DriveFactory : public CFVClassFactory {
 public:
  // How the libraries and diagrams made answer permission questions (the repository's rows
  // unless told otherwise).
  PermissionRule permissions;
  // Labels of the next libraries and diagrams made, in order; made without one, a library is
  // "library" and a diagram "diagram".
  std::deque<std::string> libraryRoles, diagramRoles;
  // How each role's client reads the window into its object (none: it reads nothing and answers 0).
  std::map<std::string, Fill> fills;
  // What each role's Show answers (0 when not given).
  std::map<std::string, NRVRC> showAnswers;
  // What other window calls answer, by their log line without the window (0 when not given).
  std::map<std::string, NRVRC> answers;
  // Every window call, "label.Call" (with "@window" when another window was named).
  std::vector<std::string> log;

  CFVLibrary* CreateLibrary(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(new RuledLibrary(name, context, id, permissions), Next(libraryRoles, "library"));
  }
  CFVDiagram* CreateDiagram(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(new RuledDiagram(name, context, id, permissions), Next(diagramRoles, "diagram"));
  }
  CFVEntity* CreateEntity(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(CFVClassFactory::CreateEntity(name, context, id), std::string("entity ") + name);
  }
  // Gives the object a client of the label (the object's earlier client is no longer used).
  template <class T>
  T* Attach(T* object, std::string label) {
    if (object == nullptr) return nullptr;
    m_clients.push_back(std::make_unique<DriveClient>(*this, std::move(label)));
    m_clients.back()->SetFVObject(object);
    object->SetClientObject(m_clients.back().get());
    return object;
  }
  // The label of an object's client; its name when it has none of ours.
  static std::string LabelOf(CFVObject* object) {
    if (object == nullptr) return "null";
    auto* client = dynamic_cast<DriveClient*>(object->GetClientObject());
    return client != nullptr ? client->Label() : object->GetName();
  }

 private:
  static std::string Next(std::deque<std::string>& roles, const char* plain) {
    if (roles.empty()) return plain;
    std::string role = roles.front();
    roles.pop_front();
    return role;
  }
  std::vector<std::unique_ptr<DriveClient>> m_clients;
};

inline NRVRC DriveClient::Log(const std::string& what, NRV_WINDOW window) {
  const std::string call = m_label + "." + what;
  m_factory.log.push_back(call + (window == kWindow ? "" : "@" + std::to_string(window)));
  auto answer = m_factory.answers.find(call);
  return answer != m_factory.answers.end() ? answer->second : NRVRC_OK;
}

inline NRVRC DriveClient::RetrieveFromWindow(NRV_WINDOW window, int) {
  Log("RetrieveFromWindow", window);
  auto fill = m_factory.fills.find(m_label);
  return fill != m_factory.fills.end() && fill->second ? fill->second(GetFVObject()) : NRVRC_OK;
}

inline NRVRC DriveClient::Show(NRV_WINDOW window, int a, int b, int c) {
  Log("Show(" + EntityNames(GetFVObject()) + ")" +
          (a == 1 && b == 0 && c == 0 ? "" : " " + std::to_string(a) + std::to_string(b) + std::to_string(c)),
      window);
  auto answer = m_factory.showAnswers.find(m_label);
  return answer != m_factory.showAnswers.end() ? answer->second : NRVRC_OK;
}

// The review callback's record and its answers. Only one reviewer is installed at a time.
struct Reviewer {
  // One line per call: the arguments in the callback's order.
  std::vector<std::string> calls;
  // The change lines shown in each call (the first list, then the second).
  std::vector<std::vector<std::string>> lines;
  // Answers of the calls in order (0 once none is left).
  std::deque<NRVURC> answers;
  // Rows whose text holds this are toggled and the apply callback is called.
  std::string cancel;
  // Called with the first script of the first call.
  std::function<void(CFVUpdateScript*)> inspect;

  static Reviewer*& Current() {
    static Reviewer* current = nullptr;
    return current;
  }
  Reviewer() { Current() = this; }
  ~Reviewer() { Current() = nullptr; }
  Reviewer(const Reviewer&) = delete;
  Reviewer& operator=(const Reviewer&) = delete;

  static std::string ScriptKind(void* script) {
    auto* s = static_cast<CFVUpdateScript*>(script);
    if (s == nullptr) return "null";
    const char* kind = dynamic_cast<CFVSingleScript*>(s) != nullptr     ? "single"
                       : dynamic_cast<CFVParallelScript*>(s) != nullptr ? "parallel"
                                                                        : "plain";
    return std::string(kind) + " of " + DriveFactory::LabelOf(s->GetContainer());
  }
  static std::string Rows(void* rows) {
    return rows != nullptr ? std::to_string(static_cast<CFVDisplayList*>(rows)->size()) + " rows" : "null";
  }

  static NRVURC Callback(uint32_t handle, void* rows, void* otherRows, void* script, void* otherScript, void* user,
                         const char* title, int parallel, uint16_t kinds, int extra,
                         NRV_REVIEW_APPLY_CALLBACK apply) {
    Reviewer* self = Current();
    if (self == nullptr) return 0;
    const std::string applyName = apply == nullptr                                ? "null"
                                  : apply == &CFVUpdateScript::ApplyReviewCallback ? "apply"
                                                                                   : "other";
    self->calls.push_back(DriveFactory::LabelOf(CFVObject::Deref(handle, NRV_ANY_CLASS)) + " | " + Rows(rows) + " | " +
                          Rows(otherRows) + " | " + ScriptKind(script) + " | " + ScriptKind(otherScript) + " | " +
                          (user == nullptr ? "null" : "user") + " | " + (title != nullptr ? title : "null") + " | " +
                          std::to_string(parallel) + " | " + std::to_string(kinds) + " | " + std::to_string(extra) +
                          " | " + applyName);
    if (self->inspect && self->calls.size() == 1) self->inspect(static_cast<CFVUpdateScript*>(script));
    std::vector<std::string> texts;
    bool toggled = false;
    if (rows != nullptr)
      for (CFVUpdateDisplay* row : *static_cast<CFVDisplayList*>(rows)) {
        const std::string text = row->GetText() != nullptr ? row->GetText() : "";
        texts.push_back(text);
        if (!self->cancel.empty() && text.find(self->cancel) != std::string::npos) {
          row->SetProp(NRV_UPDATE_COLUMN_TOGGLE, 1);
          toggled = true;
        }
      }
    if (otherRows != nullptr)
      for (CFVUpdateDisplay* row : *static_cast<CFVDisplayList*>(otherRows))
        texts.push_back(row->GetText() != nullptr ? row->GetText() : "");
    self->lines.push_back(texts);
    if (toggled && apply != nullptr) apply(rows, script, otherRows, otherScript);
    if (self->answers.empty()) return 0;
    const NRVURC answer = self->answers.front();
    self->answers.pop_front();
    return answer;
  }
};

}  // namespace drive_test
