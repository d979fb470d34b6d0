// The host's window model and the diagram's client object that reads it back.
#include "host/window_model.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/table.h"
#include "zovev/update_script.h"

namespace host {

namespace {

using nlohmann::ordered_json;

// The objects of the diagram in its walk's order: the entities, each with its attributes and key
// groups, the relationships, and the tables with their columns and indexes, each index with its
// members.
struct DiagramEntities {
  // The lists hold plain pointers and own nothing; the diagram's objects must outlive this struct.
  // An owner without parts has no key in the maps, so a const reader has to use find, while
  // operator[] on a non-const copy adds an empty list.
  std::vector<CFVEntity*> entities;
  std::unordered_map<CFVEntity*, std::vector<CFVAttribute*>> attributes;
  std::unordered_map<CFVEntity*, std::vector<CFVAttGroup*>> groups;
  std::vector<CFVRelationship*> relationships;
  // Holds only pairs where the entity and the table name each other as twins. An entity without an
  // entry is treated as having no table, and a table without such an entity appears nowhere in
  // this struct.
  std::unordered_map<CFVEntity*, CFVTable*> tableOf;
  std::unordered_map<CFVTable*, std::vector<CFVColumn*>> columns;
  std::unordered_map<CFVTable*, std::vector<CFVIndex*>> indexes;
  std::unordered_map<CFVIndex*, std::vector<CFVIndexMember*>> members;
};

// Works in two passes: the walk sorts the objects by class into flat lists, then each part is
// filed under its owner. Because the filing waits for the end of the walk, it does not matter
// whether an owner comes before or after its parts. Parts that report no owner are left out, while
// relationships stay in one flat list.
DiagramEntities Gather(CFVDiagram* diagram) {
  DiagramEntities found;
  std::vector<CFVAttribute*> loose;
  std::vector<CFVAttGroup*> groups;
  std::vector<CFVTable*> tables;
  std::vector<CFVColumn*> columns;
  std::vector<CFVIndex*> indexes;
  std::vector<CFVIndexMember*> members;
  CFVIterator* iterator = diagram->GetIterator(0x40);
  for (CFVObject* o = iterator != nullptr ? iterator->GetFirst(0) : nullptr; o != nullptr; o = iterator->GetNext()) {
    // An object is taken only when its class id and its C++ type agree, so a mismatch is passed
    // over without an error.
    const uint16_t cls = o->GetClass();
    if (cls == CFVRepository::m_nEntityClass) {
      if (auto* entity = dynamic_cast<CFVEntity*>(o)) found.entities.push_back(entity);
    } else if (cls == CFVRepository::m_nAttributeClass) {
      if (auto* attribute = dynamic_cast<CFVAttribute*>(o)) loose.push_back(attribute);
    } else if (cls == CFVRepository::m_nAttGroupClass) {
      if (auto* group = dynamic_cast<CFVAttGroup*>(o)) groups.push_back(group);
    } else if (cls == CFVRepository::m_nRelationshipClass) {
      if (auto* relationship = dynamic_cast<CFVRelationship*>(o)) found.relationships.push_back(relationship);
    } else if (cls == CFVRepository::m_nTableClass) {
      if (auto* table = dynamic_cast<CFVTable*>(o)) tables.push_back(table);
    } else if (cls == CFVRepository::m_nColumnClass) {
      if (auto* column = dynamic_cast<CFVColumn*>(o)) columns.push_back(column);
    } else if (cls == CFVRepository::m_nIndexClass) {
      if (auto* index = dynamic_cast<CFVIndex*>(o)) indexes.push_back(index);
    } else if (cls == CFVRepository::m_nIndexMemberClass) {
      if (auto* member = dynamic_cast<CFVIndexMember*>(o)) members.push_back(member);
    }
  }
  // The iterator belongs to this function. With no iterator the loop did not run, and deleting
  // null does nothing.
  delete iterator;
  // Filing in list order keeps the walk's order within each owner, and the written attributes and
  // groups appear in that order.
  for (CFVAttribute* a : loose)
    if (CFVEntity* entity = a->GetEntity()) found.attributes[entity].push_back(a);
  for (CFVAttGroup* g : groups)
    if (CFVEntity* entity = g->GetEntity()) found.groups[entity].push_back(g);
  // A table is shown with the entity it is the twin of.
  for (CFVTable* t : tables)
    if (auto* entity = dynamic_cast<CFVEntity*>(t->GetTwin());
        entity != nullptr && entity->GetTwin() == t && entity->GetClass() == CFVRepository::m_nEntityClass)
      found.tableOf.emplace(entity, t);
  for (CFVColumn* c : columns)
    if (CFVTable* table = c->GetTable()) found.columns[table].push_back(c);
  for (CFVIndex* x : indexes)
    if (CFVTable* table = x->GetTable()) found.indexes[table].push_back(x);
  for (CFVIndexMember* m : members)
    if (CFVIndex* index = m->GetIndex()) found.members[index].push_back(m);
  // An index's members in the order of their sequence numbers.
  for (auto& [index, list] : found.members)
    std::stable_sort(list.begin(), list.end(),
                     [](CFVIndexMember* a, CFVIndexMember* b) { return a->GetSequence() < b->GetSequence(); });
  return found;
}

// Building a std::string from a null pointer is undefined, so names and owners that may be null
// pass through here before they are compared or stored. A null and an empty text become equal this
// way.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The name of the repository's attribute-group type.
std::string GroupTypeName(CFVAttGroup* group) {
  // The type is resolved by the current repository, not through the group, so m_pCurrentRepository
  // must be set whenever a diagram with key groups is read.
  return Text(CFVObject::m_pCurrentRepository->GetAttGroupTypeName(group->GetType()));
}

// Collects the properties under their names, in the order the object holds them. A property
// without a name is skipped, a null value becomes an empty string, and of two properties with the
// same name the later value wins.
ordered_json TextProps(CFVObject* object) {
  ordered_json props = ordered_json::object();
  for (int i = 0; i < object->GetTextPropIdArraySize(); ++i) {
    const char* name = object->GetPropertyName(object->GetTextPropIdArray(i));
    const char* value = object->GetTextPropValueArray(i);
    if (name != nullptr && *name != '\0') props[name] = value != nullptr ? value : "";
  }
  return props;
}

// Gives a printable name for error messages. Model data uses Text instead, because a "-" there
// would be read back as a real name.
std::string NameOf(CFVObject* object) {
  const char* name = object->GetName();
  return name != nullptr && *name != '\0' ? name : "-";
}

// The registry behind FromHandle. It is created at the first call and holds plain pointers: the
// HostWindow constructor adds its window and the destructor takes it out, so an entry lasts
// exactly as long as its window.
std::map<NRV_WINDOW, HostWindow*>& Windows() {
  static std::map<NRV_WINDOW, HostWindow*> windows;
  return windows;
}

// Sets the object's text properties to those given; the others it holds are emptied.
bool ApplyTextProps(CFVObject* object, const ModelTextProps& props, std::string& error) {
  // The ids are copied first, so that the loop which sets properties does not index into an array
  // it may be changing.
  std::vector<uint16_t> held;
  for (int i = 0; i < object->GetTextPropIdArraySize(); ++i) held.push_back(object->GetTextPropIdArray(i));
  for (uint16_t id : held) {
    bool given = false;
    // The given names are resolved to ids by the object itself and compared as ids. If the object
    // holds A and B and only A is given, B is set to an empty text and A is left to
    // SetModelTextProps.
    for (const auto& p : props) given = given || object->GetPropertyId(p.first.c_str()) == id;
    if (!given) object->SetTextProp(id, NRV_DT_TEXTPTR, 0, "");
  }
  return SetModelTextProps(object, props, error);
}

}  // namespace

// Builds the description from one Gather of the diagram. A caller can pass idOf to number the
// objects its own way; an empty function falls back to the stored ids. The diagram is only read.
ModelDescription ModelOfDiagram(CFVDiagram* diagram, const std::function<uint32_t(CFVObject*)>& idOf) {
  auto id = [&](CFVObject* o) { return idOf ? idOf(o) : o->GetId(); };
  ModelDescription model;
  model.diagram = Text(diagram->GetName());
  // The has flags tell a list that is given but empty from one that is not given.
  // RetrieveFromWindow removes stored objects only from lists that are given, so a description
  // taken from a diagram sets the flags even when nothing is there.
  model.hasRelationships = true;
  const DiagramEntities found = Gather(diagram);
  std::unordered_set<CFVEntity*> written;
  auto textProps = [](CFVObject* object) {
    ModelTextProps props;
    const ordered_json held = TextProps(object);
    // TextProps stores string values only, so the conversion back to std::string cannot fail on a
    // type.
    for (const auto& [name, value] : held.items()) props.emplace_back(name, value.get<std::string>());
    return props;
  };
  for (CFVEntity* entity : found.entities) {
    written.insert(entity);
    // The reference points into model.entities and holds until the next emplace_back on that
    // vector, which comes only with the next entity.
    ModelEntity& e = model.entities.emplace_back();
    e.id = id(entity);
    e.name = Text(entity->GetName());
    e.textProps = textProps(entity);
    e.hasKeyGroups = true;
    if (auto at = found.attributes.find(entity); at != found.attributes.end())
      for (CFVAttribute* a : at->second) {
        ModelAttribute& j = e.attributes.emplace_back();
        j.id = id(a);
        j.name = Text(a->GetName());
        j.key = a->IsPrimaryKey() != 0;
        j.textProps = textProps(a);
      }
    if (auto g = found.groups.find(entity); g != found.groups.end())
      for (CFVAttGroup* group : g->second) {
        ModelKeyGroup& j = e.keyGroups.emplace_back();
        j.id = id(group);
        j.name = Text(group->GetName());
        j.type = GroupTypeName(group);
        for (CFVAttribute* m : group->GetMembers()) j.members.push_back(Text(m->GetName()));
      }
    auto t = found.tableOf.find(entity);
    // The rest of the loop body describes the table, so an entity without one is finished here and
    // its e.table stays as constructed.
    if (t == found.tableOf.end()) continue;
    CFVTable* table = t->second;
    ModelTable& j = e.table;
    j.present = true;
    j.id = id(table);
    j.name = Text(table->GetName());
    // A null owner leaves hasOwner unset and an empty one sets it, so "no owner given" and "owner
    // is empty" stay apart in the written file.
    if (const char* owner = table->GetOwner()) {
      j.owner = owner;
      j.hasOwner = true;
    }
    j.hasColumns = true;
    j.hasIndexes = true;
    if (auto c = found.columns.find(table); c != found.columns.end())
      for (CFVColumn* column : c->second) {
        ModelColumn& cj = j.columns.emplace_back();
        cj.id = id(column);
        cj.name = Text(column->GetName());
        // A domain without a name cannot be named back.
        if (CFVDomain* domain = column->GetDomain()) cj.domain = Text(domain->GetName());
      }
    if (auto x = found.indexes.find(table); x != found.indexes.end())
      for (CFVIndex* index : x->second) {
        ModelIndex& xj = j.indexes.emplace_back();
        xj.id = id(index);
        xj.name = Text(index->GetName());
        // The cast yields null both for an index without a twin and for a twin of another type;
        // either way the index is described without a group.
        if (auto* group = dynamic_cast<CFVAttGroup*>(index->GetTwin())) {
          xj.group = Text(group->GetName());
          xj.hasGroup = true;
        }
        xj.unique = index->IsUnique() != 0;
        xj.hasMembers = true;
        if (auto m = found.members.find(index); m != found.members.end())
          for (CFVIndexMember* member : m->second) {
            // Members are described by their column's name, so one without a column has nothing to
            // show. Descending columns are listed a second time: with A ascending and B
            // descending, members is A, B and descending is B.
            if (member->GetColumn() == nullptr) continue;
            xj.members.push_back(Text(member->GetColumn()->GetName()));
            if (member->GetSortOrder() != 0) xj.descending.push_back(Text(member->GetColumn()->GetName()));
          }
      }
  }
  for (CFVRelationship* r : found.relationships) {
    // A relationship is described only when both ends were gathered. The set never holds null, so
    // this also guarantees that the two GetName calls below have an object to work on.
    if (written.count(r->GetParent()) == 0 || written.count(r->GetChild()) == 0) continue;
    ModelRelationship& j = model.relationships.emplace_back();
    j.id = id(r);
    j.parent = Text(r->GetParent()->GetName());
    j.child = Text(r->GetChild()->GetName());
    j.phrase = r->GetParentPhrase();
    // The two forms exclude each other: a subtype relationship carries a discriminator, possibly
    // none, and only the other kind is asked whether its type is the identifying one.
    if (auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(r)) {
      j.subtype = true;
      if (CFVAttribute* d = subtype->GetDiscriminatorAttr()) j.discriminator = Text(d->GetName());
    } else {
      j.identifying = r->GetType() == CFVRepository::m_nIdRelType;
    }
  }
  return model;
}

namespace {

// Only ids from 1 up to just below kWindowKeyBase are written to the file. An object with any
// other id is written without one and is known by its name alone.
bool StoredId(uint32_t id) { return id != 0 && id < kWindowKeyBase; }

ordered_json PropsJson(const ModelTextProps& props) {
  ordered_json j = ordered_json::object();
  for (const auto& [name, value] : props) j[name] = value;
  return j;
}

}  // namespace

// Builds the whole document in memory and streams it at the end. The keys diagram and entities,
// and each entity's attributes, are written even when empty; most other keys appear only when
// there is something to say, so a reader must take an absent key as not given.
void WriteModelDescription(const ModelDescription& model, std::ostream& out) {
  ordered_json root;
  root["diagram"] = model.diagram;
  if (!model.domains.empty()) {
    ordered_json domains = ordered_json::array();
    for (const ModelDomain& d : model.domains) {
      ordered_json j;
      j["name"] = d.name;
      if (!d.parent.empty()) j["parent"] = d.parent;
      if (!d.datatype.empty()) j["datatype"] = d.datatype;
      domains.push_back(std::move(j));
    }
    root["domains"] = std::move(domains);
  }
  // The entities by name (exactly, else without regard to case), for the relationships' ends.
  std::unordered_map<std::string, const ModelEntity*> byName, byFolded;
  // emplace keeps the first entity of a name. Order and ORDER have an entry each in byName but
  // share one in byFolded, which points to whichever came first. The pointers refer into the
  // model, which does not change here.
  for (const ModelEntity& e : model.entities) {
    byName.emplace(e.name, &e);
    byFolded.emplace(Folded(e.name), &e);
  }
  // The exact name is tried first, so with both Order and ORDER in the model each is found under
  // its own spelling. Only a name such as order, which matches neither exactly, falls back to the
  // folded map.
  auto entityNamed = [&](const std::string& name) -> const ModelEntity* {
    if (auto found = byName.find(name); found != byName.end()) return found->second;
    auto found = byFolded.find(Folded(name));
    return found != byFolded.end() ? found->second : nullptr;
  };
  ordered_json entities = ordered_json::array();
  for (const ModelEntity& entity : model.entities) {
    ordered_json e;
    if (StoredId(entity.id)) e["id"] = entity.id;
    e["name"] = entity.name;
    if (!entity.textProps.empty()) e["properties"] = PropsJson(entity.textProps);
    ordered_json attributes = ordered_json::array();
    for (const ModelAttribute& a : entity.attributes) {
      ordered_json j;
      if (StoredId(a.id)) j["id"] = a.id;
      j["name"] = a.name;
      if (a.key) j["key"] = true;
      if (!a.domain.empty()) j["domain"] = a.domain;
      if (!a.textProps.empty()) j["properties"] = PropsJson(a.textProps);
      attributes.push_back(std::move(j));
    }
    e["attributes"] = std::move(attributes);
    // A given but empty list is written as an empty array, while a list that is neither flagged
    // nor filled is left out. Reading the file back depends on the difference: the first asks for
    // the stored groups to go, the second leaves them alone.
    if (entity.hasKeyGroups || !entity.keyGroups.empty()) {
      ordered_json groups = ordered_json::array();
      for (const ModelKeyGroup& group : entity.keyGroups) {
        ordered_json j;
        if (StoredId(group.id)) j["id"] = group.id;
        j["name"] = group.name;
        j["type"] = group.type;
        j["members"] = group.members;
        groups.push_back(std::move(j));
      }
      e["keyGroups"] = std::move(groups);
    }
    if (const ModelTable& table = entity.table; table.present) {
      ordered_json j;
      if (StoredId(table.id)) j["id"] = table.id;
      j["name"] = table.name;
      // The flag decides here, not the text, so an owner given as empty is still written.
      if (table.hasOwner) j["owner"] = table.owner;
      if (table.hasColumns || !table.columns.empty()) {
        ordered_json columns = ordered_json::array();
        for (const ModelColumn& column : table.columns) {
          ordered_json cj;
          if (StoredId(column.id)) cj["id"] = column.id;
          cj["name"] = column.name;
          if (!column.domain.empty()) cj["domain"] = column.domain;
          columns.push_back(std::move(cj));
        }
        j["columns"] = std::move(columns);
      }
      if (table.hasIndexes || !table.indexes.empty()) {
        ordered_json indexes = ordered_json::array();
        for (const ModelIndex& index : table.indexes) {
          ordered_json xj;
          if (StoredId(index.id)) xj["id"] = index.id;
          xj["name"] = index.name;
          if (index.hasGroup || !index.group.empty()) xj["group"] = index.group;
          if (index.unique) xj["unique"] = true;
          if (index.hasMembers || !index.members.empty()) xj["members"] = index.members;
          if (!index.descending.empty()) xj["descending"] = index.descending;
          indexes.push_back(std::move(xj));
        }
        j["indexes"] = std::move(indexes);
      }
      if (!table.synonyms.empty()) {
        ordered_json synonyms = ordered_json::array();
        for (const ModelSynonym& s : table.synonyms) {
          ordered_json sj;
          sj["name"] = s.name;
          if (s.isPublic) sj["public"] = true;
          synonyms.push_back(std::move(sj));
        }
        j["synonyms"] = std::move(synonyms);
      }
      e["table"] = std::move(j);
    }
    entities.push_back(std::move(e));
  }
  root["entities"] = std::move(entities);
  // Relationships name their entities and discriminator by id, so that a rename keeps them; one
  // without an id by name. One whose ends the model does not hold is left out.
  if (model.hasRelationships || !model.relationships.empty()) {
    ordered_json relationships = ordered_json::array();
    for (const ModelRelationship& r : model.relationships) {
      const ModelEntity* parent = entityNamed(r.parent);
      const ModelEntity* child = entityNamed(r.child);
      if (parent == nullptr || child == nullptr) continue;
      // The JSON type tells the reader which form it has: a stored id 12 is written as the number
      // 12, while an entity without a stored id is written as a string such as "CUSTOMER".
      auto byIdOrName = [](uint32_t id, const std::string& name) {
        return StoredId(id) ? ordered_json(id) : ordered_json(name);
      };
      ordered_json j;
      if (StoredId(r.id)) j["id"] = r.id;
      // The name comes from the entity that was found, not from the relationship. If the
      // relationship says customer and the entity is CUSTOMER, the file gets CUSTOMER.
      j["parent"] = byIdOrName(parent->id, parent->name);
      j["child"] = byIdOrName(child->id, child->name);
      if (!r.phrase.empty()) j["phrase"] = r.phrase;
      if (r.subtype) {
        j["subtype"] = true;
        if (!r.discriminator.empty()) {
          uint32_t id = 0;
          // The name is matched exactly among the parent's attributes, and the first match with an
          // id other than 0 is used. Without a match id stays 0 and the discriminator is written
          // by name.
          for (const ModelAttribute& a : parent->attributes)
            if (a.name == r.discriminator && id == 0) id = a.id;
          j["discriminator"] = byIdOrName(id, r.discriminator);
        }
      } else if (r.identifying) {
        j["identifying"] = true;
      }
      relationships.push_back(std::move(j));
    }
    root["relationships"] = std::move(relationships);
  }
  if (!model.subjectAreas.empty()) {
    ordered_json areas = ordered_json::array();
    for (const ModelSubjectArea& a : model.subjectAreas) {
      ordered_json j;
      j["name"] = a.name;
      if (!a.members.empty()) j["members"] = a.members;
      if (!a.storedDisplays.empty()) j["storedDisplays"] = a.storedDisplays;
      areas.push_back(std::move(j));
    }
    root["subjectAreas"] = std::move(areas);
  }
  if (!model.textBlocks.empty()) {
    ordered_json blocks = ordered_json::array();
    // The inner braces form one key and value pair, so each block becomes an object with a single
    // text key rather than an array of two strings.
    for (const std::string& text : model.textBlocks) blocks.push_back(ordered_json{{"text", text}});
    root["textBlocks"] = std::move(blocks);
  }
  if (!model.physicalObjects.empty()) {
    ordered_json objects = ordered_json::array();
    for (const ModelPhysicalObject& o : model.physicalObjects) {
      ordered_json j;
      j["name"] = o.name;
      if (!o.type.empty()) j["type"] = o.type;
      if (!o.references.empty()) j["references"] = o.references;
      objects.push_back(std::move(j));
    }
    root["physicalObjects"] = std::move(objects);
  }
  // dump produces the complete text before the stream receives any of it. It throws on a string
  // that is not valid UTF-8, in which case out has been given nothing.
  out << root.dump(2) << '\n';
}

void WriteModel(CFVDiagram* diagram, std::ostream& out) { WriteModelDescription(ModelOfDiagram(diagram), out); }

// The entity names are adjusted before the window is registered, so whoever finds it by handle
// sees the adjusted model.
HostWindow::HostWindow(ModelDescription model) : m_model(std::move(model)) {
  NameEntitiesAsShown();
  // Handles count up from 0x10001 and a destroyed window's handle is not given out again, so an
  // old handle finds nothing instead of a newer window. The map keeps the address of this object,
  // which therefore has to stay where it is.
  static NRV_WINDOW next = 0x10000;
  m_handle = ++next;
  Windows()[m_handle] = this;
}

HostWindow::~HostWindow() {
  // Unregistering comes first, so the handle no longer finds a window that is being taken apart.
  // The loop then looks each object up by handle, which avoids touching one that is gone, and
  // clears its client only if it is still the one this window gave; a client set later by someone
  // else stays.
  Windows().erase(m_handle);
  // The objects that still live lose the client objects the window gave them.
  for (auto& [handle, client] : m_clients)
    if (CFVObject* object = CFVObject::LiveObject(handle); object != nullptr && object->GetClientObject() == client.get())
      object->SetClientObject(nullptr);
}

// An unknown handle, including that of a destroyed window, gives null, and callers have to check
// for it.
HostWindow* HostWindow::FromHandle(NRV_WINDOW handle) {
  auto found = Windows().find(handle);
  return found != Windows().end() ? found->second : nullptr;
}

namespace {

// Finds a domain by exact name among the diagram's and then its library's domains.
CFVDomain* FindDomain(CFVDiagram* diagram, const std::string& name) {
  // The diagram is searched before its context, so where both have a domain of the same name the
  // diagram's is returned.
  for (CFVObject* container : {static_cast<CFVObject*>(diagram), diagram->GetContext()}) {
    if (container == nullptr) continue;
    // The anchor is a pointer to the chain's head pointer. Both levels can be null, for a
    // container without a chain of this class and for an empty chain, so both are tested before
    // the walk.
    CFVObject** chain = container->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nDomainClass));
    for (CFVObject* o = chain != nullptr ? *chain : nullptr; o != nullptr; o = o->GetNextInContext())
      if (o->GetName() != nullptr && name == o->GetName())
        if (auto* domain = dynamic_cast<CFVDomain*>(o)) return domain;
  }
  return nullptr;
}

// Null can mean three things: id 0, an id the diagram does not hold, or an id that belongs to an
// object of another type. Where the difference matters, the caller looks into byId as well, as
// keep does in RetrieveFromWindow.
template <typename T>
T* ById(const std::unordered_map<uint32_t, CFVObject*>& byId, uint32_t id) {
  if (id == 0) return nullptr;
  auto found = byId.find(id);
  return found != byId.end() ? dynamic_cast<T*>(found->second) : nullptr;
}

}  // namespace

// Brings the diagram to what the window shows. It first decides what is kept and what leaves, then
// refuses what it cannot do, then creates and changes objects, and drops the leaving ones last.
// The refusals come before the first change; a failure during the changes returns with part of
// them made, so the caller should work on an image it can discard, as DiffAgainstModel does.
// Error() holds the reason after a failure.
NRVRC HostDiagramClient::RetrieveFromWindow(NRV_WINDOW window, int) {
  m_error.clear();
  HostWindow* shown = HostWindow::FromHandle(window);
  auto* diagram = dynamic_cast<CFVDiagram*>(GetFVObject());
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  // A library gets its own message and code; without this test it would fall into the general case
  // below and be reported as no diagram.
  if (shown != nullptr && diagram == nullptr && GetFVObject() != nullptr &&
      GetFVObject()->GetClass() == CFVRepository::m_nLibraryClass) {
    m_error = "the window shows no library objects to read";
    return NRVRC_NOT_SUPPORTED;
  }
  if (shown == nullptr || diagram == nullptr || factory == nullptr) {
    m_error = "no window or diagram to read";
    return NRVRC_NOT_FOUND;
  }
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  // The local copy must stay in place for the whole function, because modelOf, groupModel,
  // entityOf and groupOf hold addresses of its entities and key groups.
  const ModelDescription model = shown->Shown();
  DiagramEntities found = Gather(diagram);
  // Every object the window may name, by id.
  std::unordered_map<uint32_t, CFVObject*> byId;
  for (CFVEntity* e : found.entities) {
    byId.emplace(e->GetId(), e);
    for (CFVAttribute* a : found.attributes[e]) byId.emplace(a->GetId(), a);
    for (CFVAttGroup* g : found.groups[e]) byId.emplace(g->GetId(), g);
  }
  for (CFVRelationship* r : found.relationships) byId.emplace(r->GetId(), r);
  // Only tables paired with an entity are entered. Any other table cannot be named by the window
  // and is neither changed nor removed here.
  for (const auto& [entity, table] : found.tableOf) {
    byId.emplace(table->GetId(), table);
    for (CFVColumn* c : found.columns[table]) byId.emplace(c->GetId(), c);
    for (CFVIndex* x : found.indexes[table]) byId.emplace(x->GetId(), x);
  }
  // Objects without a stored id report 0 and would otherwise be found under it. With the entry
  // gone, id 0 reliably means a new object.
  byId.erase(0);

  // What the model keeps, and what it leaves out of a list it gives; every removal is decided
  // before anything changes, and a stored object named in the wrong place is refused.
  std::unordered_set<uint32_t> kept;
  std::string misplaced;
  // An id of 0, or one the diagram does not hold, stands for a new object and needs no record. A
  // known id must belong to the expected type and, when where is given, sit in that container:
  // column 7 listed under table A while its context is table B is misplaced. Only the first such
  // finding is kept, and it is reported once the loops are done.
  auto keep = [&](uint32_t id, CFVObject* where, CFVObject* object, const std::string& what) {
    if (id == 0 || byId.count(id) == 0) return;
    if (object == nullptr || object->GetId() != id || (where != nullptr && object->GetContext() != where)) {
      if (misplaced.empty())
        misplaced = what + " (id " + std::to_string(id) + ") is another object or belongs elsewhere; moving objects "
                           "is not read from the window";
      return;
    }
    kept.insert(id);
  };
  std::vector<CFVObject*> leaving;
  std::unordered_set<CFVObject*> leavingSet;
  // The vector keeps the order for the checks and messages, the set answers whether an object
  // leaves. An object reported twice is listed once.
  auto leave = [&](CFVObject* o) {
    if (leavingSet.insert(o).second) leaving.push_back(o);
  };
  for (const ModelEntity& e : model.entities) {
    auto* entity = ById<CFVEntity>(byId, e.id);
    keep(e.id, nullptr, entity, "entity " + e.name);
    // An attribute found under another entity is still marked as kept. Otherwise it would count as
    // removed from its old entity and the user would read about a deletion instead of a move. An
    // id that belongs to something other than an attribute goes to keep with null and is recorded
    // as misplaced.
    for (const ModelAttribute& a : e.attributes) {
      if (ById<CFVAttribute>(byId, a.id) != nullptr)
        kept.insert(a.id);  // a move is refused below
      else
        keep(a.id, nullptr, nullptr, "entity " + e.name + ", attribute " + a.name);
    }
    // A new entity cannot own stored key groups, so passing null makes keep record any known group
    // id as misplaced. Groups without a known id are created later.
    if (entity == nullptr) {
      for (const ModelKeyGroup& g : e.keyGroups) keep(g.id, nullptr, nullptr, "key group " + g.name);
      if (e.table.present) {
        m_error = "entity " + e.name + ": a new entity's table is not read from the window";
        return NRVRC_BAD_VALUE;
      }
      continue;
    }
    for (const ModelKeyGroup& g : e.keyGroups) keep(g.id, entity, ById<CFVAttGroup>(byId, g.id), "key group " + g.name);
    if (!e.table.present) continue;
    // The id must name exactly the table paired with this entity. The later steps rely on this
    // check when they call tableOf.at without testing for the entry.
    auto table = found.tableOf.find(entity);
    auto* named = ById<CFVTable>(byId, e.table.id);
    if (e.table.id == 0 || named == nullptr || table == found.tableOf.end() || table->second != named) {
      m_error = "entity " + e.name + ": table " + e.table.name +
                " is not the entity's stored table; making or moving tables is not read from the window";
      return NRVRC_BAD_VALUE;
    }
    for (const ModelColumn& c : e.table.columns)
      keep(c.id, named, ById<CFVColumn>(byId, c.id), "table " + e.table.name + ", column " + c.name);
    for (const ModelIndex& x : e.table.indexes)
      keep(x.id, named, ById<CFVIndex>(byId, x.id), "table " + e.table.name + ", index " + x.name);
  }
  // Each relationship has to be a stored one. After this loop the ById lookups for the model's
  // relationships cannot give null, and the code below dereferences them on that ground.
  for (const ModelRelationship& r : model.relationships) {
    auto* relationship = ById<CFVRelationship>(byId, r.id);
    if (relationship == nullptr) {
      m_error = "relationship " + (r.parent.empty() ? "-" : r.parent) + " to " + (r.child.empty() ? "-" : r.child) +
                " has no stored id; making relationships is not read from the window";
      return NRVRC_BAD_VALUE;
    }
    keep(r.id, nullptr, relationship, "relationship " + r.parent + " to " + r.child);
  }
  // Reported after the loops, so a table or relationship that cannot be read at all is named ahead
  // of a misplaced object.
  if (!misplaced.empty()) {
    m_error = misplaced;
    return NRVRC_BAD_VALUE;
  }
  // The drop lists are separate because the order of dropping matters at the end. They hold less
  // than leaving does: the attributes of a dropped entity and the members of a dropped index are
  // marked as leaving for the reference checks, but only their owner is put on a drop list.
  std::vector<CFVAttribute*> droppedAttributes;
  std::vector<CFVEntity*> droppedEntities;
  std::vector<CFVObject*> droppedOthers;  // relationships, key groups, columns, indexes and members
  std::unordered_map<CFVEntity*, const ModelEntity*> modelOf;
  for (const ModelEntity& e : model.entities)
    if (auto* entity = ById<CFVEntity>(byId, e.id)) modelOf.emplace(entity, &e);
  for (CFVEntity* e : found.entities) {
    // An entity without a stored id cannot be named by the window, so it counts as left out as
    // well.
    if (kept.count(e->GetId()) == 0) {
      droppedEntities.push_back(e);
      leave(e);
      for (CFVAttribute* a : found.attributes[e]) leave(a);
      continue;
    }
    for (CFVAttribute* a : found.attributes[e])
      if (kept.count(a->GetId()) == 0) {
        droppedAttributes.push_back(a);
        leave(a);
      }
    // A kept entity got its mark from a model entity with the same id, so modelOf has an entry and
    // at does not throw.
    const ModelEntity& m = *modelOf.at(e);
    // A list that is not given removes nothing: a file without keyGroups keeps the stored groups,
    // one with an empty keyGroups array asks for all of them to go. Columns, indexes and
    // relationships follow the same rule through their own flags.
    if (m.hasKeyGroups)
      for (CFVAttGroup* g : found.groups[e])
        if (kept.count(g->GetId()) == 0) {
          droppedOthers.push_back(g);
          leave(g);
        }
    auto table = found.tableOf.find(e);
    if (!m.table.present || table == found.tableOf.end()) continue;
    if (m.table.hasColumns)
      for (CFVColumn* c : found.columns[table->second])
        if (kept.count(c->GetId()) == 0) {
          droppedOthers.push_back(c);
          leave(c);
        }
    if (m.table.hasIndexes)
      for (CFVIndex* x : found.indexes[table->second])
        if (kept.count(x->GetId()) == 0) {
          droppedOthers.push_back(x);
          leave(x);
          for (CFVIndexMember* member : found.members[x]) leave(member);
        }
  }
  if (model.hasRelationships)
    for (CFVRelationship* r : found.relationships)
      if (kept.count(r->GetId()) == 0) {
        droppedOthers.push_back(r);
        leave(r);
      }
  // An index's members the window leaves out go; so that a column left out is refused only while
  // a kept member names it, these are decided here too.
  std::vector<CFVIndexMember*> droppedMembers;
  for (const ModelEntity& e : model.entities) {
    auto* entity = ById<CFVEntity>(byId, e.id);
    if (entity == nullptr || !e.table.present) continue;
    // The columns by the names the window gives them.
    std::unordered_map<uint32_t, std::string> columnName;
    // Index members in the window use the new column names. If column 7 is stored as CUST_ID and
    // shown as CUSTOMER_ID, an index listing CUSTOMER_ID must match the stored member on column 7,
    // which this map from id to folded new name makes possible.
    for (const ModelColumn& c : e.table.columns)
      if (c.id != 0) columnName.emplace(c.id, Folded(c.name));
    for (const ModelIndex& x : e.table.indexes) {
      auto* index = ById<CFVIndex>(byId, x.id);
      if (index == nullptr || !x.hasMembers) continue;
      std::unordered_set<std::string> listed;
      for (const std::string& name : x.members) listed.insert(Folded(name));
      for (CFVIndexMember* member : found.members[index]) {
        CFVColumn* column = member->GetColumn();
        bool named = false;
        // A member whose column is null or is itself leaving cannot be named and goes too. A
        // column the window does not list by id is compared under its stored name.
        if (column != nullptr && leavingSet.count(column) == 0) {
          auto renamed = columnName.find(column->GetId());
          named = listed.count(renamed != columnName.end() ? renamed->second : Folded(Text(column->GetName()))) != 0;
        }
        if (!named) {
          droppedMembers.push_back(member);
          leave(member);
        }
      }
    }
  }

  // An object left out that another one refers to (a twin, a relationship's end or the
  // relationship carrying a foreign key, a subtype's discriminator, a group's entity or member,
  // an index member's column, a key or foreign key) would leave that reference dangling: the
  // window is refused before anything changes.
  auto refuse = [&](CFVObject* left, CFVObject* by) {
    m_error = std::string(left->GetClassName()) + " " + NameOf(left) + " (id " + std::to_string(left->GetId()) +
              ") is left out but " + by->GetClassName() + " " + NameOf(by) +
              " refers to it; deleting it is not read from the window";
    return NRVRC_BAD_VALUE;
  };
  // Key attributes are refused without looking for a referring object. leaving also holds the
  // attributes of left-out entities, so an entity with a primary or foreign key attribute cannot
  // be left out either.
  for (CFVObject* left : leaving)
    if (auto* a = dynamic_cast<CFVAttribute*>(left); a != nullptr && (a->IsPrimaryKey() != 0 || a->IsForeignKey() != 0))
      return refuse(a, a->GetEntity() != nullptr ? static_cast<CFVObject*>(a->GetEntity()) : a);
  // The groups the window lists, and the attributes left out by their names, so that a listed
  // group refers to the members it names.
  std::unordered_map<CFVAttGroup*, const ModelKeyGroup*> groupModel;
  // Kept per entity, because two entities may have attributes of the same name and a group only
  // refers to those of its own.
  std::unordered_map<CFVEntity*, std::unordered_map<std::string, CFVAttribute*>> leavingByName;
  for (const ModelEntity& e : model.entities)
    for (const ModelKeyGroup& g : e.keyGroups)
      if (auto* group = ById<CFVAttGroup>(byId, g.id)) groupModel.emplace(group, &g);
  for (CFVAttribute* a : droppedAttributes) leavingByName[a->GetEntity()].emplace(Text(a->GetName()), a);
  // Walks the whole diagram for the first object that stays but refers to one that leaves. Nothing
  // can dangle if nothing leaves, so the walk is skipped then.
  if (!leaving.empty()) {
    CFVIterator* iterator = diagram->GetIterator(0x40);
    CFVObject* left = nullptr;
    CFVObject* by = nullptr;
    for (CFVObject* o = iterator != nullptr ? iterator->GetFirst(0) : nullptr; o != nullptr && by == nullptr;
         o = iterator->GetNext()) {
      // References between leaving objects do not matter: a relationship that is left out together
      // with its child entity does not hold the child back.
      if (leavingSet.count(o) != 0) continue;
      // The getters may return null here; the loop over refers skips those entries.
      std::vector<CFVObject*> refers = {o->GetTwin()};
      if (auto* r = dynamic_cast<CFVRelationship*>(o)) {
        refers.push_back(r->GetParent());
        refers.push_back(r->GetChild());
      }
      if (auto* s = dynamic_cast<CFVSubtypeRelationship*>(o)) refers.push_back(s->GetDiscriminatorAttr());
      if (auto* a = dynamic_cast<CFVAttribute*>(o)) refers.push_back(a->GetCarrierRel());
      if (auto* g = dynamic_cast<CFVAttGroup*>(o)) {
        refers.push_back(g->GetEntity());
        // A group the window lists has the members it names there.
        auto listed = groupModel.find(g);
        // A group the window does not list keeps its stored members, so these count. For a listed
        // group the new list counts: with stored members A and B, leaving out attribute B is
        // accepted if the group now lists only A, and refused if it still lists B.
        if (listed == groupModel.end()) {
          for (CFVAttribute* m : g->GetMembers()) refers.push_back(m);
        } else if (auto names = leavingByName.find(g->GetEntity()); names != leavingByName.end()) {
          for (const std::string& m : listed->second->members)
            if (auto a = names->second.find(m); a != names->second.end()) refers.push_back(a->second);
        }
      }
      if (auto* m = dynamic_cast<CFVIndexMember*>(o)) refers.push_back(m->GetColumn());
      for (CFVObject* r : refers)
        if (r != nullptr && leavingSet.count(r) != 0) {
          left = r;
          by = o;
          break;
        }
    }
    // The iterator is released before the result is looked at, so the refusal below does not leak
    // it.
    delete iterator;
    if (by != nullptr) return refuse(left, by);
  }
  // What the window asks that it cannot read is refused before anything changes too.
  for (const ModelRelationship& r : model.relationships) {
    auto* relationship = ById<CFVRelationship>(byId, r.id);
    const bool subtype = dynamic_cast<CFVSubtypeRelationship*>(relationship) != nullptr;
    auto* parent = relationship->GetParent();
    auto* child = relationship->GetChild();
    // Named by its stored ends: the file may name an end by an id it does not hold.
    const std::string label = "relationship " + (parent != nullptr ? NameOf(parent) : "-") + " to " +
                              (child != nullptr ? NameOf(child) : "-");
    const ModelEntity* parentModel = parent != nullptr && modelOf.count(parent) ? modelOf.at(parent) : nullptr;
    const ModelEntity* childModel = child != nullptr && modelOf.count(child) ? modelOf.at(child) : nullptr;
    // The ends are compared by the names the window gives the entities, without regard to case.
    // Renaming an entity and using the new name in the relationship therefore passes, while naming
    // a different entity is refused.
    if (parentModel == nullptr || childModel == nullptr || Folded(parentModel->name) != Folded(r.parent) ||
        Folded(childModel->name) != Folded(r.child)) {
      m_error = label + ": changing a relationship's entities is not read from the window";
      return NRVRC_BAD_VALUE;
    }
    // The identifying flag is compared only when the stored relationship is not a subtype.
    if (subtype != r.subtype || (!subtype && (relationship->GetType() == CFVRepository::m_nIdRelType) != r.identifying)) {
      m_error = label + ": changing a relationship's form or type is not read from the window";
      return NRVRC_BAD_VALUE;
    }
  }
  for (const ModelRelationship& r : model.relationships) {
    // The discriminator names one of the parent's attributes as the window names them.
    auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(ById<CFVRelationship>(byId, r.id));
    if (subtype == nullptr || r.discriminator.empty()) continue;
    // The loop above returned unless the parent has a model entity, so at finds it.
    const ModelEntity* parentModel = modelOf.at(subtype->GetParent());
    bool found = false;
    for (const ModelAttribute& a : parentModel->attributes) found = found || a.name == r.discriminator;
    if (!found) {
      m_error = "relationship " + r.parent + " to " + r.child + ": no discriminator " + r.discriminator;
      return NRVRC_BAD_VALUE;
    }
  }
  for (const ModelEntity& e : model.entities) {
    auto* stored = ById<CFVEntity>(byId, e.id);
    // For a new entity stored is null, which no stored attribute of the diagram has as its entity,
    // so a stored attribute placed under a new entity is refused here as well.
    for (const ModelAttribute& a : e.attributes)
      if (auto* attribute = ById<CFVAttribute>(byId, a.id); attribute != nullptr && attribute->GetEntity() != stored) {
        m_error = "entity " + e.name + ": attribute " + a.name + " (id " + std::to_string(a.id) +
                  ") belongs to another entity; moving attributes is not read from the window";
        return NRVRC_BAD_VALUE;
      }
    // Key groups: a known type, the stored type kept, members among the attributes the window
    // gives the entity.
    std::unordered_set<std::string> attributeNames;
    for (const ModelAttribute& a : e.attributes) attributeNames.insert(a.name);
    for (const ModelKeyGroup& g : e.keyGroups) {
      const std::string where = "entity " + e.name + ", key group " + g.name;
      auto* group = ById<CFVAttGroup>(byId, g.id);
      // Only a new group needs its type looked up, and 0 means the repository does not know the
      // name. A stored group must come with exactly the type name it already has.
      if (group == nullptr && repository->GetAttGroupTypeId(g.type.c_str()) == 0) {
        m_error = where + ": no key-group type " + g.type;
        return NRVRC_BAD_VALUE;
      }
      if (group != nullptr && g.type != GroupTypeName(group)) {
        m_error = where + ": changing a stored key group's type to " + g.type + " is not read from the window";
        return NRVRC_BAD_VALUE;
      }
      for (const std::string& m : g.members)
        if (attributeNames.count(m) == 0) {
          m_error = where + ": no attribute " + m;
          return NRVRC_BAD_VALUE;
        }
    }
    if (!e.table.present) continue;
    CFVTable* table = found.tableOf.at(stored);
    const std::string where = "table " + e.table.name;
    // Checking the names here means that the lookups made while the columns are written later will
    // find their domain.
    for (const ModelColumn& c : e.table.columns)
      if (!c.domain.empty() && FindDomain(diagram, c.domain) == nullptr) {
        m_error = where + ", column " + c.name + ": no domain " + c.domain;
        return NRVRC_BAD_VALUE;
      }
    // The columns by the names the window gives them.
    std::unordered_set<std::string> columnNames;
    // Without a column list the table keeps its stored columns, so the index members are checked
    // against the stored names. With a list only the names in the list count.
    if (e.table.hasColumns) {
      for (const ModelColumn& c : e.table.columns) columnNames.insert(Folded(c.name));
    } else {
      for (CFVColumn* c : found.columns[table])
        if (!leavingSet.count(c)) columnNames.insert(Folded(Text(c->GetName())));
    }
    for (const ModelIndex& x : e.table.indexes) {
      if (auto* index = ById<CFVIndex>(byId, x.id); index != nullptr && !x.group.empty()) {
        // The key group of a stored index stays; the window shows it under the name it gives it.
        auto* twin = dynamic_cast<CFVAttGroup*>(index->GetTwin());
        std::string shown = twin != nullptr ? Text(twin->GetName()) : std::string();
        // If the twin is itself renamed in this window, the index must use the new name. With a
        // group stored as AK1 and shown as AK_MAIN, an index naming AK_MAIN passes and one still
        // naming AK1 is refused. An empty group name skips the whole check.
        if (twin != nullptr)
          if (auto listed = groupModel.find(twin); listed != groupModel.end()) shown = listed->second->name;
        if (twin == nullptr || x.group != shown) {
          m_error = where + ", index " + x.name + ": changing a stored index's key group to " + x.group +
                    " is not read from the window";
          return NRVRC_BAD_VALUE;
        }
      }
      // A stored index without a member list keeps its members, so there is nothing to check.
      if (!x.hasMembers && x.id != 0) continue;
      for (const std::string& m : x.members)
        if (columnNames.count(Folded(m)) == 0) {
          m_error = where + ", index " + x.name + ": no column " + m;
          return NRVRC_BAD_VALUE;
        }
    }
  }

  // Entities and attributes first: key groups and index members then name them as the window
  // shows them.
  std::unordered_map<const ModelEntity*, CFVEntity*> entityOf;
  // Creates or renames, and calls a setter for the name only when it differs. entityOf then leads
  // from each model entity to its object, new ones included, which byId cannot do because it was
  // filled before they existed.
  for (const ModelEntity& e : model.entities) {
    CFVEntity* entity = ById<CFVEntity>(byId, e.id);
    if (entity == nullptr) {
      entity = factory->CreateEntity(e.name.c_str(), diagram, 0);
      if (entity == nullptr) {
        m_error = "out of memory";
        return NRVRC_INTERNAL;
      }
    } else if (e.name != Text(entity->GetName())) {
      entity->SetName(e.name.c_str());
    }
    entityOf.emplace(&e, entity);
    if (!ApplyTextProps(entity, e.textProps, m_error)) {
      m_error = "entity " + e.name + ": " + m_error;
      return NRVRC_BAD_VALUE;
    }
    for (const ModelAttribute& a : e.attributes) {
      auto* attribute = ById<CFVAttribute>(byId, a.id);
      if (attribute == nullptr) {
        attribute = factory->CreateAttribute(a.name.c_str(), entity, 0);
        if (attribute == nullptr) {
          m_error = "out of memory";
          return NRVRC_INTERNAL;
        }
      } else if (a.name != Text(attribute->GetName())) {
        attribute->SetName(a.name.c_str());
      }
      // IsPrimaryKey returns a number, so it is reduced to a truth value before the comparison;
      // SetPrimary runs only on a real change.
      if ((attribute->IsPrimaryKey() != 0) != a.key) attribute->SetPrimary(a.key ? 1 : 0);
      if (!ApplyTextProps(attribute, a.textProps, m_error)) {
        m_error = "entity " + e.name + ", attribute " + a.name + ": " + m_error;
        return NRVRC_BAD_VALUE;
      }
    }
  }
  // The entity's attributes by the names the window gives them.
  auto attributesOf = [](CFVEntity* entity) {
    // Reads the entity's context chain instead of the gathered lists, because those do not hold
    // the attributes created a moment ago. Attributes that are leaving are still on the chain at
    // this point, so the caller has to filter them out. Of two with the same name the first on the
    // chain is used.
    std::unordered_map<std::string, CFVAttribute*> named;
    CFVObject** chain = entity->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nAttributeClass));
    for (CFVObject* o = chain != nullptr ? *chain : nullptr; o != nullptr; o = o->GetNextInContext())
      if (auto* a = dynamic_cast<CFVAttribute*>(o); a != nullptr && a->GetName() != nullptr) named.emplace(a->GetName(), a);
    return named;
  };

  // Key groups: names and members (those left out leave first, the new ones join at the end).
  // Each model group's group, for the indexes below.
  std::unordered_map<const ModelKeyGroup*, CFVAttGroup*> groupOf;
  for (const ModelEntity& e : model.entities) {
    CFVEntity* entity = entityOf.at(&e);
    // An entity that lists no groups needs no work here; stored groups it leaves out are on a drop
    // list already.
    if (e.keyGroups.empty()) continue;
    const std::unordered_map<std::string, CFVAttribute*> named = attributesOf(entity);
    for (const ModelKeyGroup& g : e.keyGroups) {
      auto* group = ById<CFVAttGroup>(byId, g.id);
      if (group == nullptr) {
        group = factory->CreateAttGroup(g.name.c_str(), entity, g.type.c_str());
        if (group == nullptr) {
          m_error = "out of memory";
          return NRVRC_INTERNAL;
        }
      } else if (g.name != Text(group->GetName())) {
        group->SetName(g.name.c_str());
      }
      groupOf.emplace(&g, group);
      // The check above found every member among the entity's attributes.
      std::vector<CFVAttribute*> wanted;
      for (const std::string& m : g.members)
        if (auto a = named.find(m); a != named.end() && leavingSet.count(a->second) == 0) wanted.push_back(a->second);
      const std::unordered_set<CFVAttribute*> wantedSet(wanted.begin(), wanted.end());
      // The members to remove are collected first, because Remove changes the membership that
      // GetMembers is being walked over.
      std::vector<CFVAttribute*> leavingMembers;
      for (CFVAttribute* m : group->GetMembers())
        if (wantedSet.count(m) == 0) leavingMembers.push_back(m);
      for (CFVAttribute* m : leavingMembers) group->Remove(m);
      // Members that stay are not enrolled again. With stored members A, B, C and a window listing
      // C, A, D, first B is removed and then D is enrolled; A and C are not touched.
      for (CFVAttribute* m : wanted)
        if (group->IsMember(m) == 0) group->Enroll(m);
    }
  }

  // Tables: names and owners; their columns; their indexes with their members.
  for (const ModelEntity& e : model.entities) {
    if (!e.table.present) continue;
    CFVEntity* entity = entityOf.at(&e);
    CFVTable* table = found.tableOf.at(entity);
    const std::string where = "table " + e.table.name;
    if (e.table.name != Text(table->GetName())) table->SetName(e.table.name.c_str());
    // Text turns a null stored owner into an empty string, so a window that gives an empty owner
    // does not cause a change on a table without one.
    if (e.table.hasOwner && e.table.owner != Text(table->GetOwner())) table->SetOwner(e.table.owner.c_str());
    std::unordered_map<std::string, CFVColumn*> columnByName;
    // These stored names serve the indexes when the window gives no column list. When it does, the
    // map is emptied and refilled under the window's names, new columns included.
    for (CFVColumn* c : found.columns[table])
      if (!leavingSet.count(c)) columnByName.emplace(Folded(Text(c->GetName())), c);
    if (e.table.hasColumns) {
      columnByName.clear();
      for (const ModelColumn& c : e.table.columns) {
        auto* column = ById<CFVColumn>(byId, c.id);
        // A column keeps its own domain while the window gives its name (a diagram's and a
        // library's domain may share one), or gives none for one without a name.
        CFVDomain* own = column != nullptr ? column->GetDomain() : nullptr;
        // Three cases: the window repeats the column's own domain name, so that very object stays;
        // the window gives none, so the result is null and a stored column loses its domain below;
        // any other name is looked up, the diagram first. A column on the library's NAME thus
        // keeps it even if the diagram also has a NAME, which FindDomain alone would return.
        CFVDomain* domain = own != nullptr && c.domain == Text(own->GetName()) ? own
                            : c.domain.empty()                                  ? nullptr
                                                                                : FindDomain(diagram, c.domain);
        if (column == nullptr) {
          column = domain != nullptr
                       ? factory->CreateColumn(c.name.c_str(), table, domain, 0, CFVRepository::m_nColumnClass)
                       : factory->CreateColumn(c.name.c_str(), table, 0, CFVRepository::m_nColumnClass);
          if (column == nullptr) {
            m_error = "out of memory";
            return NRVRC_INTERNAL;
          }
        } else {
          if (c.name != Text(column->GetName())) column->SetName(c.name.c_str());
          // Compared as objects, not by name, so an equal result leaves the column untouched. A
          // null domain here takes the column's domain away.
          if (column->GetDomain() != domain) column->SetDomain(domain);
        }
        columnByName.emplace(Folded(c.name), column);
      }
    }
    for (const ModelIndex& x : e.table.indexes) {
      auto* index = ById<CFVIndex>(byId, x.id);
      if (index == nullptr) {
        index = factory->CreateIndex(x.name.c_str(), table, 0);
        if (index == nullptr) {
          m_error = "out of memory";
          return NRVRC_INTERNAL;
        }
        // The key group of a new index: one of the entity's by name, else found by its kind's naming.
        CFVAttGroup* group = nullptr;
        // Compares with the names the window gives, so a group created or renamed in this same
        // read is found. groupOf has an entry for each listed group by now, so at does not throw.
        for (const ModelKeyGroup& g : e.keyGroups)
          if (g.name == x.group) group = groupOf.at(&g);
        if (group != nullptr) {
          const std::string type = GroupTypeName(group);
          index->SetTwin(group);
          // The index type follows the group's type name: Alternate Key and Primary Key map to the
          // index types of the same name, and every other group type gives an Inversion index.
          index->SetType(repository->GetIndexTypeId(type == "Alternate Key" ? "Alternate Key"
                                                    : type == "Primary Key" ? "Primary Key"
                                                                            : "Inversion"));
        } else if (index->FindTwin(entity, x.group.c_str()) != 0) {
          m_error = where + ", index " + x.name + ": no key group " + x.group;
          return NRVRC_BAD_VALUE;
        }
      } else {
        // The key group of a stored index stays (checked above).
        if (x.name != Text(index->GetName())) index->SetName(x.name.c_str());
      }
      if ((index->IsUnique() != 0) != x.unique) index->SetUnique(x.unique ? 1 : 0);
      if (!x.hasMembers && x.id != 0) continue;
      std::unordered_set<std::string> descending;
      for (const std::string& d : x.descending) descending.insert(Folded(d));
      // Existing members are found by their column and reused, so a change of order or direction
      // alters the stored member instead of replacing it.
      std::unordered_map<CFVColumn*, CFVIndexMember*> memberOf;
      for (CFVIndexMember* m : found.members[index])
        if (!leavingSet.count(m) && m->GetColumn() != nullptr) memberOf.emplace(m->GetColumn(), m);
      for (size_t k = 0; k < x.members.size(); ++k) {
        // The check above found every member among the columns.
        auto column = columnByName.find(Folded(x.members[k]));
        if (column == columnByName.end()) continue;
        CFVIndexMember* member = memberOf.count(column->second) ? memberOf.at(column->second) : nullptr;
        if (member == nullptr) {
          member = factory->CreateIndexMember(index, column->second, 0);
          if (member == nullptr) {
            m_error = "out of memory";
            return NRVRC_INTERNAL;
          }
        }
        // Sequence numbers count from 1 in the window's order. If A is stored as 1 and B as 2 and
        // the window lists B, A, then B gets 1 and A gets 2. Gather sorts by these numbers, so the
        // next read shows the new order.
        const auto sequence = static_cast<int16_t>(k + 1);
        if (member->GetSequence() != sequence) member->SetSequence(sequence);
        const int sortOrder = descending.count(Folded(x.members[k])) != 0 ? 1 : 0;
        // Only ascending against descending is compared, so a stored order that is any other
        // non-zero value is not rewritten as 1.
        if ((member->GetSortOrder() != 0) != (sortOrder != 0)) member->SetSortOrder(sortOrder);
      }
    }
  }

  // Relationships: a parent's phrase, a subtype's discriminator.
  for (const ModelRelationship& r : model.relationships) {
    auto* relationship = ById<CFVRelationship>(byId, r.id);
    if (r.phrase != relationship->GetParentPhrase()) relationship->SetParentPhrase(r.phrase.c_str());
    if (auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(relationship)) {
      // The attributes were renamed earlier in this function, so a discriminator that was only
      // renamed already has the name the window shows and needs no change here. No discriminator
      // and an empty name count as equal.
      CFVAttribute* now = subtype->GetDiscriminatorAttr();
      if (r.discriminator != (now != nullptr ? Text(now->GetName()) : std::string())) {
        subtype->SetDiscriminatorName(r.discriminator.c_str());
        // Setting the name alone does not finish the job: SetDiscriminator is called next, and a
        // result of 0 is reported as no such attribute. An empty name is set without that step.
        if (!r.discriminator.empty() && subtype->SetDiscriminator() == 0) {
          m_error = "relationship " + r.parent + " to " + r.child + ": no discriminator " + r.discriminator;
          return NRVRC_BAD_VALUE;
        }
      }
    }
  }

  // Objects are dropped before those they refer to: index members first, then indexes and
  // relationships, then key groups and columns, then attributes, and entities last. Another order
  // would leave an object pointing at something already gone for a while.
  for (CFVIndexMember* m : droppedMembers) m->DropFromContextChain();
  for (CFVObject* o : droppedOthers)
    if (dynamic_cast<CFVIndex*>(o) != nullptr || dynamic_cast<CFVRelationship*>(o) != nullptr) o->DropFromContextChain();
  for (CFVObject* o : droppedOthers)
    if (dynamic_cast<CFVIndex*>(o) == nullptr && dynamic_cast<CFVRelationship*>(o) == nullptr) o->DropFromContextChain();
  for (CFVAttribute* a : droppedAttributes) a->DropFromContextChain();
  for (CFVEntity* e : droppedEntities) e->DropFromContextChain();
  // The window shows no parent occurrence, so the image keeps none of what it was loaded with:
  // its objects are matched with the stored ones by id. (Siblings that shared a parent id, as
  // repositories written before the parent link stopped naming containers have them, would
  // otherwise compare as the same object and be paired by position.)
  if (CFVIterator* iterator = diagram->GetIterator(0x40)) {
    // The walk runs after the drops, so it covers just what remains, including objects created
    // above. SetParent is called only where a parent id or relationship id is set.
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      if (o->GetParentId() != 0 || o->GetParentRelId() != 0) o->SetParent(0, 0);
    delete iterator;
  }
  // What was read can be played into the window.
  AttachWindowClients(*shown, diagram);
  return NRVRC_OK;
}

namespace {

// Whether the stored diagram holds everything the file names without holding it (an entity or an
// attribute by id, a key-group member as an attribute of its entity); the reason of the first it
// lacks otherwise.
bool HoldsWhatTheFileLacks(CFVDiagram* stored, const ModelDescription& model, std::string& reason) {
  if (model.outside.empty()) return true;
  DiagramEntities found = Gather(stored);
  std::unordered_set<uint32_t> entities, attributes;
  std::unordered_map<uint32_t, std::unordered_set<std::string>> attributeNames;
  for (CFVEntity* e : found.entities) {
    // Ids of 0 are not entered, because an outside reference uses 0 to say that it names an
    // attribute by entity and name instead.
    if (e->GetId() != 0) entities.insert(e->GetId());
    for (CFVAttribute* a : found.attributes[e]) {
      if (a->GetId() != 0) attributes.insert(a->GetId());
      if (e->GetId() != 0) attributeNames[e->GetId()].insert(Text(a->GetName()));
    }
  }
  for (const ModelOutside& o : model.outside) {
    // With an id, the entity flag picks the set to search. Without one, the attribute name must
    // match exactly among the attributes of entityId; for an unknown entity operator[] makes an
    // empty set, so the count is 0 and the reference is reported as not held.
    const bool held = o.id != 0 ? (o.entity ? entities : attributes).count(o.id) != 0
                                : attributeNames[o.entityId].count(o.attribute) != 0;
    if (!held) {
      reason = o.reason;
      return false;
    }
  }
  return true;
}

}  // namespace

// The server side is closed whether or not Open succeeded, and the caller gets the code of Open,
// not that of the close.
NRVRC LoadImage(CFVObject* image) {
  const NRVRC rc = image->Open(0);
  image->ServerClose(0);
  return rc;
}

// Asks only for the first object and stops there. A container that gives no iterator counts as
// empty.
bool HoldsNothing(CFVObject* container) {
  CFVIterator* iterator = container->GetIterator(NRV_ORDER_NO_DIAGRAMS);
  if (iterator == nullptr) return true;
  const bool empty = iterator->GetFirst(0) == nullptr;
  delete iterator;
  return empty;
}

// Reads the window's model into a window image of the stored diagram (made in the library with
// the stored diagram's id and loaded as the window shows it), builds the script from the stored
// image to it and reviews its change lines. Exit code 0 or 1.
int DiffAgainstModel(CFVLibrary* library, CFVDiagram* stored, const ModelDescription& model, const ReviewChoices& choices,
                std::ostream& out, std::ostream& err, NRV_REVIEW_CALLBACK review) {
  // Done before the image is allocated, so this refusal has nothing to undo. It returns
  // kExitRefusedFile and not the 1 used for the other failures.
  if (std::string reason; !HoldsWhatTheFileLacks(stored, model, reason)) {
    err << "norva diff: " << reason << '\n';
    return kExitRefusedFile;
  }
  CFVObject* made = stored->AllocateSimilar(static_cast<uint16_t>(stored->GetClass()), stored->GetSubclassId(),
                                            stored->GetName(), library, stored->GetId(), 0);
  auto* image = dynamic_cast<CFVDiagram*>(made);
  if (image == nullptr) {
    // An object that was allocated but is no diagram is taken off the library's chain again before
    // giving up.
    if (made != nullptr) made->DropFromContextChain();
    err << "norva diff: allocating the window image failed\n";
    return 1;
  }
  int answer = 0;
  // The image starts out with the stored contents and the window's model is then applied to it, so
  // the differences the script finds are those the window made.
  NRVRC rc = image->Open(0);
  // The window and the client live on this stack while the image points to the client. The cleanup
  // at the end therefore detaches the client and drops the image before these two are destroyed.
  // From here on failures set answer and do not return, so that the cleanup is reached.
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
    // The script refers to both diagrams and ends with this block, before the image is closed and
    // dropped.
    CFVUpdateScript script(stored);
    rc = script.Build(stored, image, 0, 0, 0);
    if (rc != NRVRC_OK) {
      err << "norva diff: building the script failed with code " << rc << '\n';
      answer = 1;
    } else {
      CFVDisplayList* rows = script.GetEnglish();
      // The session is not passed to the callback, but it has to exist while the callback runs, so
      // it is declared ahead of the call.
      ReviewSession session(out, choices);
      const NRV_REVIEW_CALLBACK callback = review != nullptr ? review : &ReviewCallback;
      const NRVURC reviewed = callback(0, rows, nullptr, &script, nullptr, nullptr, nullptr, 0, 0, 0,
                                       &CFVUpdateScript::ApplyReviewCallback);
      // The rows are released here after the review, whatever its result was.
      CFVUpdateScript::DeleteDisplay(rows);
      if (reviewed != 0) answer = 1;
    }
  }
  image->SetClientObject(nullptr);
  // Open may have failed, so the image is closed only if it really is open.
  if (image->IsOpen()) image->Close(0);
  image->DropFromContextChain();
  return answer;
}

// ---- The subject area a child diagram is made from ----

NRVRC HostDiagramClient::RetrieveSubjectAreaByName(NRV_WINDOW window, const char* name, CFVSubjectArea*& out) {
  // Success does not mean that an area was found: the function also returns NRVRC_OK with out
  // still null when there is no diagram, factory, name or area. Callers have to test out as well
  // as the code.
  out = nullptr;
  auto* diagram = dynamic_cast<CFVDiagram*>(GetFVObject());
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (diagram == nullptr || factory == nullptr || name == nullptr) return NRVRC_OK;
  std::vector<std::string> members;
  bool found = false;
  // The window's list of members wins over the stored one. The stored area supplies the members
  // only when there is no such window or it shows no area of exactly this name.
  if (HostWindow* shown = HostWindow::FromHandle(window)) {
    for (const ModelSubjectArea& area : shown->Model().subjectAreas)
      if (area.name == name) {
        members = area.members;
        found = true;
        break;
      }
  }
  // Looked up even when the window has the area, because its id, its other members and its
  // properties are still needed for the new one.
  CFVSubjectArea* stored = diagram->GetSubjectAreaByName(name);
  if (!found && stored != nullptr) {
    for (CFVObject* member : stored->GetMembers())
      if (member->GetClass() == CFVRepository::m_nEntityClass) members.emplace_back(member->GetName());
    found = true;
  }
  if (!found) return NRVRC_OK;
  // The new area takes the stored area's id, so that the two can be matched; 0 marks one that has
  // no stored counterpart.
  CFVSubjectArea* area = factory->CreateSubjectArea(name, nullptr, stored != nullptr ? stored->GetId() : 0);
  if (area == nullptr) return NRVRC_INTERNAL;
  // The window shows an area's entities only: everything else of a stored area is taken as it is
  // stored, so that bringing the stored area up to this one changes its entities and nothing else.
  if (stored != nullptr) {
    for (CFVObject* member : stored->GetMembers())
      if (member->GetClass() != CFVRepository::m_nEntityClass) area->AddMember(member);
    area->CopyFeaturesFrom(stored);
    area->CopyPhysicalPropsFrom(stored);
    // The ids and values are two parallel arrays with their own sizes, so the loop stops at the
    // shorter one.
    for (int i = 0; i < stored->GetTextPropIdArraySize() && i < stored->GetTextPropValueArraySize(); ++i)
      area->SetTextProp(stored->GetTextPropIdArray(i), NRV_DT_TEXTPTR, 0, stored->GetTextPropValueArray(i));
    for (int i = 0; i < stored->GetProfileAssignmentCount(); ++i) {
      RTM_ROW row = 0;
      NRV_HANDLE user = 0, profile = 0;
      if (stored->GetProfileAssignment(i, row, user, profile) != 0) area->SetProfileAssignment(user, profile);
    }
  }
  std::unordered_set<std::string> wanted;
  // Member names are matched against the diagram's entities without regard to case. A name that
  // fits no entity is passed over without an error, and two entities whose names differ only in
  // case are both added.
  for (const std::string& member : members) wanted.insert(Folded(member));
  if (CFVIterator* iterator = diagram->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
      if (wanted.count(Folded(o->GetName())) != 0) area->AddMember(o);
    delete iterator;
  }
  // Set only when the area is complete, so out is still null on the earlier failure return. From
  // here the caller holds the only pointer this function hands out.
  out = area;
  return NRVRC_OK;
}

}  // namespace host
