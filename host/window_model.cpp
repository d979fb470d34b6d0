// The host's window model and the diagram's client object that reads it back.
#include "host/window_model.h"

#include <map>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace host {

namespace {

using nlohmann::ordered_json;

// The entities of the diagram in its walk's order, each with its attributes in that order.
struct DiagramEntities {
  std::vector<CFVEntity*> entities;
  std::unordered_map<CFVEntity*, std::vector<CFVAttribute*>> attributes;
};

DiagramEntities Gather(CFVDiagram* diagram) {
  DiagramEntities found;
  std::vector<CFVAttribute*> loose;
  CFVIterator* iterator = diagram->GetIterator(0x40);
  for (CFVObject* o = iterator != nullptr ? iterator->GetFirst(0) : nullptr; o != nullptr; o = iterator->GetNext()) {
    if (o->GetClass() == CFVRepository::m_nEntityClass) {
      if (auto* entity = dynamic_cast<CFVEntity*>(o)) found.entities.push_back(entity);
    } else if (o->GetClass() == CFVRepository::m_nAttributeClass) {
      if (auto* attribute = dynamic_cast<CFVAttribute*>(o)) loose.push_back(attribute);
    }
  }
  delete iterator;
  for (CFVAttribute* a : loose)
    if (CFVEntity* entity = a->GetEntity()) found.attributes[entity].push_back(a);
  return found;
}

ordered_json TextProps(CFVObject* object) {
  ordered_json props = ordered_json::object();
  for (int i = 0; i < object->GetTextPropIdArraySize(); ++i) {
    const char* name = object->GetPropertyName(object->GetTextPropIdArray(i));
    const char* value = object->GetTextPropValueArray(i);
    if (name != nullptr && *name != '\0') props[name] = value != nullptr ? value : "";
  }
  return props;
}

std::string NameOf(CFVObject* object) {
  const char* name = object->GetName();
  return name != nullptr && *name != '\0' ? name : "-";
}

std::map<NRV_WINDOW, HostWindow*>& Windows() {
  static std::map<NRV_WINDOW, HostWindow*> windows;
  return windows;
}

// Sets the object's text properties to those given; the others it holds are emptied.
bool ApplyTextProps(CFVObject* object, const ModelTextProps& props, std::string& error) {
  std::vector<uint16_t> held;
  for (int i = 0; i < object->GetTextPropIdArraySize(); ++i) held.push_back(object->GetTextPropIdArray(i));
  for (uint16_t id : held) {
    bool given = false;
    for (const auto& p : props) given = given || object->GetPropertyId(p.first.c_str()) == id;
    if (!given) object->SetTextProp(id, NRV_DT_TEXTPTR, 0, "");
  }
  return SetModelTextProps(object, props, error);
}

}  // namespace

void WriteModel(CFVDiagram* diagram, std::ostream& out) {
  ordered_json model;
  model["diagram"] = diagram->GetName() != nullptr ? diagram->GetName() : "";
  ordered_json entities = ordered_json::array();
  const DiagramEntities found = Gather(diagram);
  for (CFVEntity* entity : found.entities) {
    ordered_json e;
    e["id"] = entity->GetId();
    e["name"] = entity->GetName() != nullptr ? entity->GetName() : "";
    ordered_json props = TextProps(entity);
    if (!props.empty()) e["properties"] = std::move(props);
    ordered_json attributes = ordered_json::array();
    auto at = found.attributes.find(entity);
    if (at != found.attributes.end())
      for (CFVAttribute* a : at->second) {
        ordered_json j;
        j["id"] = a->GetId();
        j["name"] = a->GetName() != nullptr ? a->GetName() : "";
        if (a->IsPrimaryKey() != 0) j["key"] = true;
        ordered_json aprops = TextProps(a);
        if (!aprops.empty()) j["properties"] = std::move(aprops);
        attributes.push_back(std::move(j));
      }
    e["attributes"] = std::move(attributes);
    entities.push_back(std::move(e));
  }
  model["entities"] = std::move(entities);
  out << model.dump(2) << '\n';
}

HostWindow::HostWindow(ModelDescription model) : m_model(std::move(model)) {
  static NRV_WINDOW next = 0x10000;
  m_handle = ++next;
  Windows()[m_handle] = this;
}

HostWindow::~HostWindow() { Windows().erase(m_handle); }

HostWindow* HostWindow::FromHandle(NRV_WINDOW handle) {
  auto found = Windows().find(handle);
  return found != Windows().end() ? found->second : nullptr;
}

NRVRC HostDiagramClient::RetrieveFromWindow(NRV_WINDOW window, int) {
  m_error.clear();
  HostWindow* shown = HostWindow::FromHandle(window);
  auto* diagram = dynamic_cast<CFVDiagram*>(GetFVObject());
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (shown == nullptr || diagram == nullptr || factory == nullptr) {
    m_error = "no window or diagram to read";
    return NRVRC_NOT_FOUND;
  }
  const ModelDescription& model = shown->Model();
  DiagramEntities found = Gather(diagram);
  std::unordered_map<uint32_t, CFVEntity*> entityById;
  std::unordered_map<uint32_t, CFVAttribute*> attributeById;
  for (CFVEntity* e : found.entities) {
    entityById.emplace(e->GetId(), e);
    for (CFVAttribute* a : found.attributes[e]) attributeById.emplace(a->GetId(), a);
  }
  // What the model keeps; every removal is decided before anything changes.
  std::unordered_map<uint32_t, bool> kept;
  for (const ModelEntity& e : model.entities) {
    if (e.id != 0 && entityById.count(e.id) != 0) kept[e.id] = true;
    for (const ModelAttribute& a : e.attributes)
      if (a.id != 0 && attributeById.count(a.id) != 0) kept[a.id] = true;
  }
  std::vector<CFVAttribute*> droppedAttributes;
  std::vector<CFVEntity*> droppedEntities;
  for (CFVEntity* e : found.entities) {
    if (kept.count(e->GetId()) == 0) {
      droppedEntities.push_back(e);
      continue;
    }
    for (CFVAttribute* a : found.attributes[e])
      if (kept.count(a->GetId()) == 0) droppedAttributes.push_back(a);
  }

  // An object left out that another one refers to (a twin, a relationship's end, a group's entity
  // or member, a key or foreign key) would leave that reference dangling: the
  // window is refused before anything changes.
  std::unordered_map<CFVObject*, bool> leaving;
  for (CFVEntity* e : droppedEntities) {
    leaving[e] = true;
    for (CFVAttribute* a : found.attributes[e]) leaving[a] = true;
  }
  for (CFVAttribute* a : droppedAttributes) leaving[a] = true;
  auto refuse = [&](CFVObject* left, CFVObject* by) {
    m_error = std::string(left->GetClassName()) + " " + NameOf(left) + " (id " +
              std::to_string(left->GetId()) + ") is left out but " + by->GetClassName() + " " + NameOf(by) +
              " refers to it; deleting it is not read from the window";
    return NRVRC_BAD_VALUE;
  };
  for (const auto& [left, yes] : leaving)
    if (auto* a = dynamic_cast<CFVAttribute*>(left); a != nullptr && (a->IsPrimaryKey() != 0 || a->IsForeignKey() != 0))
      return refuse(a, a->GetEntity() != nullptr ? static_cast<CFVObject*>(a->GetEntity()) : a);
  if (!leaving.empty()) {
    CFVIterator* iterator = diagram->GetIterator(0x40);
    CFVObject* left = nullptr;
    CFVObject* by = nullptr;
    for (CFVObject* o = iterator != nullptr ? iterator->GetFirst(0) : nullptr; o != nullptr && by == nullptr;
         o = iterator->GetNext()) {
      if (leaving.count(o) != 0) continue;
      std::vector<CFVObject*> refers = {o->GetTwin()};
      if (auto* r = dynamic_cast<CFVRelationship*>(o)) {
        refers.push_back(r->GetParent());
        refers.push_back(r->GetChild());
      }
      if (auto* g = dynamic_cast<CFVAttGroup*>(o)) {
        refers.push_back(g->GetEntity());
        for (CFVAttribute* m : g->GetMembers()) refers.push_back(m);
      }
      for (CFVObject* r : refers)
        if (r != nullptr && leaving.count(r) != 0) {
          left = r;
          by = o;
          break;
        }
    }
    delete iterator;
    if (by != nullptr) return refuse(left, by);
  }

  for (const ModelEntity& e : model.entities) {
    CFVEntity* entity = e.id != 0 && entityById.count(e.id) != 0 ? entityById.at(e.id) : nullptr;
    if (entity == nullptr) {
      entity = factory->CreateEntity(e.name.c_str(), diagram, 0);
      if (entity == nullptr) {
        m_error = "out of memory";
        return NRVRC_INTERNAL;
      }
    } else if (e.name != (entity->GetName() != nullptr ? entity->GetName() : "")) {
      entity->SetName(e.name.c_str());
    }
    if (!ApplyTextProps(entity, e.textProps, m_error)) {
      m_error = "entity " + e.name + ": " + m_error;
      return NRVRC_BAD_VALUE;
    }
    for (const ModelAttribute& a : e.attributes) {
      CFVAttribute* attribute = a.id != 0 && attributeById.count(a.id) != 0 ? attributeById.at(a.id) : nullptr;
      if (attribute != nullptr && attribute->GetEntity() != entity) {
        m_error = "entity " + e.name + ": attribute " + a.name + " (id " + std::to_string(a.id) +
                  ") belongs to another entity; moving attributes is not read from the window";
        return NRVRC_BAD_VALUE;
      }
      if (attribute == nullptr) {
        attribute = factory->CreateAttribute(a.name.c_str(), entity, 0);
        if (attribute == nullptr) {
          m_error = "out of memory";
          return NRVRC_INTERNAL;
        }
      } else if (a.name != (attribute->GetName() != nullptr ? attribute->GetName() : "")) {
        attribute->SetName(a.name.c_str());
      }
      if ((attribute->IsPrimaryKey() != 0) != a.key) attribute->SetPrimary(a.key ? 1 : 0);
      if (!ApplyTextProps(attribute, a.textProps, m_error)) {
        m_error = "entity " + e.name + ", attribute " + a.name + ": " + m_error;
        return NRVRC_BAD_VALUE;
      }
    }
  }
  for (CFVAttribute* a : droppedAttributes) a->DropFromContextChain();
  for (CFVEntity* e : droppedEntities) e->DropFromContextChain();
  return NRVRC_OK;
}

// Reads the window's model into a window image of the stored diagram (made in the library with
// the stored diagram's id and loaded as the window shows it), builds the script from the stored
// image to it and reviews its change lines. Exit code 0 or 1.
int DiffAgainstModel(CFVLibrary* library, CFVDiagram* stored, const ModelDescription& model, const ReviewChoices& choices,
                std::ostream& out, std::ostream& err) {
  CFVObject* made = stored->AllocateSimilar(static_cast<uint16_t>(stored->GetClass()), stored->GetSubclassId(),
                                            stored->GetName(), library, stored->GetId(), 0);
  auto* image = dynamic_cast<CFVDiagram*>(made);
  if (image == nullptr) {
    if (made != nullptr) made->DropFromContextChain();
    err << "norva diff: allocating the window image failed\n";
    return 1;
  }
  int answer = 0;
  NRVRC rc = image->Open(0);
  HostWindow window(model);
  HostDiagramClient client;
  if (rc != NRVRC_OK) {
    err << "norva diff: loading the window image failed with code " << rc << '\n';
    answer = 1;
  } else {
    client.SetFVObject(image);
    image->SetClientObject(&client);
    rc = client.RetrieveFromWindow(window.Handle(), 0);
    if (rc != NRVRC_OK) {
      err << "norva diff: reading the window: " << client.Error() << '\n';
      answer = 1;
    }
  }
  if (answer == 0) {
    CFVUpdateScript script(stored);
    rc = script.Build(stored, image, 0, 0, 0);
    if (rc != NRVRC_OK) {
      err << "norva diff: building the script failed with code " << rc << '\n';
      answer = 1;
    } else {
      CFVDisplayList* rows = script.GetEnglish();
      ReviewSession session(out, choices);
      const NRVURC reviewed = ReviewCallback(0, rows, nullptr, &script, nullptr, nullptr, nullptr, 0, 0, 0,
                                             &CFVUpdateScript::ApplyReviewCallback);
      CFVUpdateScript::DeleteDisplay(rows);
      if (reviewed != 0) answer = 1;
    }
  }
  image->SetClientObject(nullptr);
  if (image->IsOpen()) image->Close(0);
  image->DropFromContextChain();
  return answer;
}

}  // namespace host
