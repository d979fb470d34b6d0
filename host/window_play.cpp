// The host's client objects playing changes into a window's model, the window's places and
// client objects, and the diagram's client object showing a diagram in the window.
#include "host/window_play.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <unordered_set>

#include "host/window_model.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/table.h"

namespace host {

// ---- The window's places, sequences and client objects ----

void HostWindow::SetModel(ModelDescription model) {
  // Every lookup table that hangs off the model is dropped with it: places, ends and areas are
  // marked stale and rebuilt when next asked for. The sequences are cleared outright, because they
  // are keyed by the old model's index ids and could otherwise be taken for those of a new index
  // under the same key.
  m_model = std::move(model);
  m_placesValid = false;
  m_endsValid = false;
  m_removed = false;
  m_areasValid = false;
  m_sequences.clear();
  // Runs last, since it matches names against the entities of the model just taken in.
  NameEntitiesAsShown();
}

// Makes relationship ends and area members spell an entity exactly as its entry does, wherever the
// Folded forms agree. The later lookups (Ends, AreaMembers, the rename and delete steps) compare
// exact strings, so an end spelled differently would be missed by them.
void HostWindow::NameEntitiesAsShown() {
  std::unordered_map<std::string, const std::string*> byName;
  // emplace keeps the first entity when two fold to the same text, so the earlier entry's spelling
  // wins. The map points into the entities' own names, which this method leaves alone.
  for (const ModelEntity& e : m_model.entities) byName.emplace(Folded(e.name), &e.name);
  auto own = [&](std::string& name) {
    if (auto found = byName.find(Folded(name)); found != byName.end()) name = *found->second;
  };
  for (ModelRelationship& r : m_model.relationships) {
    own(r.parent);
    own(r.child);
  }
  for (ModelSubjectArea& area : m_model.subjectAreas)
    for (std::string& member : area.members) own(member);
}

// Gives the (area, member) positions at which an entity's name stands, from a map built on first
// use after it went stale. The pointer leads into that map and is lost once the entity's entry is
// erased.
std::vector<std::pair<size_t, size_t>>* HostWindow::AreaMembers(const std::string& entity) {
  if (!m_areasValid) {
    m_areas.clear();
    m_areasValid = true;
    for (size_t a = 0; a < m_model.subjectAreas.size(); ++a)
      for (size_t m = 0; m < m_model.subjectAreas[a].members.size(); ++m)
        m_areas[m_model.subjectAreas[a].members[m]].emplace_back(a, m);
  }
  auto found = m_areas.find(entity);
  return found != m_areas.end() ? &found->second : nullptr;
}

void HostWindow::AreaMembersRenamed(const std::string& from, const std::string& to) {
  if (from == to) return;
  auto* at = AreaMembers(from);
  if (at == nullptr) return;
  // The list is taken out before its map entry is erased, as `at` points into that entry.
  std::vector<std::pair<size_t, size_t>> moved = std::move(*at);
  m_areas.erase(from);
  for (auto [a, m] : moved) m_model.subjectAreas[a].members[m] = to;
  // The new name may already have positions of its own, so the moved ones are appended instead of
  // replacing them.
  auto& list = m_areas[to];
  list.insert(list.end(), moved.begin(), moved.end());
}

void HostWindow::AreaMembersRemoved(const std::string& entity) {
  auto* at = AreaMembers(entity);
  if (at == nullptr) return;
  // Emptied in place (positions stay) and dropped with the removed entries.
  for (auto [a, m] : *at) m_model.subjectAreas[a].members[m].clear();
  // Erased only after the loop, which still reads the list through `at`. Setting m_removed then
  // makes Compact take out the emptied names, even if no entry with an id was removed.
  m_areas.erase(entity);
  m_removed = true;
}

// Returns the positions of the relationships that touch the entity, as a copy, so a caller can
// change the model or the ends map while looping. The list can hold a position twice, or one whose
// relationship has since changed its ends, so callers compare the names again before they change
// anything.
std::vector<size_t> HostWindow::Ends(const std::string& entity) {
  if (!m_endsValid) {
    m_ends.clear();
    // Set before the loop because NoteEnds returns at once while the map is marked stale; set
    // afterwards, the map would stay empty.
    m_endsValid = true;
    for (size_t i = 0; i < m_model.relationships.size(); ++i) NoteEnds(i);
  }
  auto found = m_ends.find(entity);
  return found != m_ends.end() ? found->second : std::vector<size_t>{};
}

void HostWindow::NoteEnds(size_t relationship) {
  if (!m_endsValid) return;  // made again when next asked
  const ModelRelationship& r = m_model.relationships[relationship];
  m_ends[r.parent].push_back(relationship);
  // A relationship from an entity to itself is filed once, so a loop over the entity's ends meets
  // it once from this call.
  if (r.child != r.parent) m_ends[r.child].push_back(relationship);
}

void HostWindow::EndsRenamed(const std::string& from, const std::string& to) {
  // A stale map needs no change here: it is rebuilt from the names the relationships hold by then.
  if (!m_endsValid || from == to) return;
  auto found = m_ends.find(from);
  if (found == m_ends.end()) return;
  std::vector<size_t> moved = std::move(found->second);
  m_ends.erase(found);
  std::vector<size_t>& list = m_ends[to];
  list.insert(list.end(), moved.begin(), moved.end());
}

// Takes an entry out without moving its neighbours. The id becomes kRemoved and the entry stays in
// its vector until Compact, so the positions kept in the places, ends and areas maps still point
// at the right entries. For a relationship, place.entity is the position in the relationships and
// not in the entities.
void HostWindow::Remove(const Place& place) {
  if (place.kind == Place::kRelationship) {
    ModelRelationship& r = m_model.relationships[place.entity];
    m_places.erase(r.id);
    r.id = kRemoved;
    m_removed = true;
    return;
  }
  ModelEntity& e = m_model.entities[place.entity];
  // The key leaves the map before the id is overwritten, since the id is what finds it.
  auto drop = [&](uint32_t& id) {
    m_places.erase(id);
    id = kRemoved;
  };
  // An entity has a single table held by value, so the table can be reset on the spot: no
  // positions shift. The keys of its columns and indexes must go first, while their ids can still
  // be read.
  auto dropTable = [&](ModelTable& table) {
    for (ModelColumn& c : table.columns) drop(c.id);
    for (ModelIndex& x : table.indexes) {
      m_sequences.erase(x.id);
      drop(x.id);
    }
    m_places.erase(table.id);
    table = ModelTable{};
  };
  switch (place.kind) {
    case Place::kEntity:
      // What the entity holds loses its keys too, otherwise Find would still lead to an attribute
      // or column inside a removed entity.
      for (ModelAttribute& a : e.attributes) drop(a.id);
      for (ModelKeyGroup& g : e.keyGroups) drop(g.id);
      if (e.table.present) dropTable(e.table);
      drop(e.id);
      break;
    case Place::kAttribute: drop(e.attributes[place.item].id); break;
    case Place::kKeyGroup: drop(e.keyGroups[place.item].id); break;
    case Place::kTable: dropTable(e.table); return;  // nothing waits
    case Place::kColumn: drop(e.table.columns[place.item].id); break;
    case Place::kIndex:
      // The sequences go first, because drop overwrites the id they are filed under.
      m_sequences.erase(e.table.indexes[place.item].id);
      drop(e.table.indexes[place.item].id);
      break;
    default: break;
  }
  m_removed = true;
}

// Erases the entries that Remove marked and the area members that were emptied. Erasing shifts
// positions, so the three position maps become stale; the sequences are keyed by index id and stay
// good. Pointers into the model's vectors taken before this call must not be used after it.
void HostWindow::Compact() const {
  if (!m_removed) return;
  auto removed = [](const auto& entry) { return entry.id == kRemoved; };
  auto dropFrom = [&](auto& list) { list.erase(std::remove_if(list.begin(), list.end(), removed), list.end()); };
  dropFrom(m_model.entities);
  for (ModelEntity& e : m_model.entities) {
    dropFrom(e.attributes);
    dropFrom(e.keyGroups);
    dropFrom(e.table.columns);
    dropFrom(e.table.indexes);
  }
  dropFrom(m_model.relationships);
  // Area members have no id to mark, so an empty string is their sign of removal.
  for (ModelSubjectArea& area : m_model.subjectAreas) std::erase(area.members, std::string());
  m_removed = false;
  m_placesValid = false;
  m_endsValid = false;
  m_ends.clear();
  m_areasValid = false;
}

// Gives a copy of the model fit to show outside: removed entries are gone, and keys that only the
// window knows read as 0, leaving just the stored ids. The window's own model keeps its keys,
// which later callbacks need to find their entries.
ModelDescription HostWindow::Shown() const {
  Compact();
  ModelDescription shown = m_model;
  auto clear = [](uint32_t& id) {
    if (id >= kWindowKeyBase) id = 0;
  };
  for (ModelEntity& e : shown.entities) {
    clear(e.id);
    for (ModelAttribute& a : e.attributes) clear(a.id);
    for (ModelKeyGroup& g : e.keyGroups) clear(g.id);
    clear(e.table.id);
    for (ModelColumn& c : e.table.columns) clear(c.id);
    for (ModelIndex& x : e.table.indexes) clear(x.id);
  }
  for (ModelRelationship& r : shown.relationships) clear(r.id);
  return shown;
}

// Looks a key up among the entries, building the map first when it is stale. The pointer leads
// into the map, so callers that go on to remove or rekey an entry must copy the Place or finish
// with it first.
const HostWindow::Place* HostWindow::Find(uint32_t key) {
  if (key == 0) return nullptr;
  if (!m_placesValid) {
    m_places.clear();
    for (size_t e = 0; e < m_model.entities.size(); ++e) {
      const ModelEntity& entity = m_model.entities[e];
      // emplace keeps the first place when two entries share an id, so the order of this walk
      // decides which one is found.
      m_places.emplace(entity.id, Place{Place::kEntity, e, 0});
      for (size_t i = 0; i < entity.attributes.size(); ++i)
        m_places.emplace(entity.attributes[i].id, Place{Place::kAttribute, e, i});
      for (size_t i = 0; i < entity.keyGroups.size(); ++i)
        m_places.emplace(entity.keyGroups[i].id, Place{Place::kKeyGroup, e, i});
      if (!entity.table.present) continue;
      m_places.emplace(entity.table.id, Place{Place::kTable, e, 0});
      for (size_t i = 0; i < entity.table.columns.size(); ++i)
        m_places.emplace(entity.table.columns[i].id, Place{Place::kColumn, e, i});
      for (size_t i = 0; i < entity.table.indexes.size(); ++i)
        m_places.emplace(entity.table.indexes[i].id, Place{Place::kIndex, e, i});
    }
    for (size_t r = 0; r < m_model.relationships.size(); ++r)
      m_places.emplace(m_model.relationships[r].id, Place{Place::kRelationship, r, 0});
    // Entries without an id were all filed under 0 and removed ones under kRemoved; neither may be
    // found. Removing them once after the walk saves a test at every emplace.
    m_places.erase(0);
    m_places.erase(kRemoved);
    m_placesValid = true;
  }
  auto found = m_places.find(key);
  return found != m_places.end() ? &found->second : nullptr;
}

void HostWindow::Added(uint32_t key, Place place) {
  // When the map is stale there is nothing to add: the entry already carries its key, and the next
  // Find files it.
  if (m_placesValid && key != 0) m_places[key] = place;
}

// Moves what is filed under a window key to the stored id: the place, and for an index its
// sequence numbers. Without the second step, the index would be numbered afresh from 1 at its next
// member change.
void HostWindow::Rekeyed(uint32_t key, uint32_t id) {
  if (key == id) return;
  if (m_placesValid)
    if (auto found = m_places.find(key); found != m_places.end()) {
      // Copied before the erase, which ends the life of what `found` refers to.
      const Place place = found->second;
      m_places.erase(found);
      m_places[id] = place;
    }
  if (auto found = m_sequences.find(key); found != m_sequences.end()) {
    std::vector<int> sequences = std::move(found->second);
    m_sequences.erase(found);
    m_sequences[id] = std::move(sequences);
  }
}

// Gives the sequence numbers that run alongside an index's member names, position for position.
// When the lengths differ the whole list is renumbered: with three members and no numbers yet, the
// result is 1, 2, 3. So callers pass the member count as it is before their change, and then
// insert or erase at the same position in both lists.
std::vector<int>& HostWindow::Sequences(uint32_t indexKey, size_t memberCount) {
  std::vector<int>& sequences = m_sequences[indexKey];
  if (sequences.size() != memberCount) {
    sequences.resize(memberCount);
    std::iota(sequences.begin(), sequences.end(), 1);
  }
  return sequences;
}

void HostWindow::Attach(CFVObject* object, std::unique_ptr<CFVClientObject> client) {
  // A long-lived window serves many images in turn: the client objects of objects that went (or
  // took another client object) go once the list has doubled.
  if (m_clients.size() >= m_pruneAt) {
    std::erase_if(m_clients, [](const auto& held) {
      // The list holds handles and not pointers, so an object that has gone can be told from a
      // live one before it is used.
      CFVObject* served = CFVObject::LiveObject(held.first);
      return served == nullptr || served->GetClientObject() != held.second.get();
    });
    // The next sweep waits until the list has doubled, but not below 64: with 20 clients left the
    // limit is 64, with 40 left it is 80. The cost of sweeping is thus spread over many
    // attachments.
    m_pruneAt = std::max<size_t>(64, 2 * m_clients.size());
  }
  // The window owns the client object and the CFVObject gets a bare pointer, so that pointer must
  // be handed over before the unique_ptr is moved into the list.
  client->SetFVObject(object);
  object->SetClientObject(client.get());
  m_clients.emplace_back(object->GetHandle(), std::move(client));
}

// Gives the container and what its iterator yields a client object that plays into this window.
// Calling it again for the same window changes nothing for objects already served, because attach
// leaves them as they are.
void AttachWindowClients(HostWindow& window, CFVObject* container, bool withDiagrams) {
  if (container == nullptr) return;
  // A client object another window gave is replaced: the object is shown here now, and keeps
  // its client object when that window goes.
  auto attach = [&](CFVObject* object) {
    if (CFVClientObject* held = object->GetClientObject()) {
      // An existing client object stays if it is of some other type, has no owner, or belongs to
      // this window already. One owned by a different window gives way.
      auto* ours = dynamic_cast<HostObjectClient*>(held);
      if (ours == nullptr || ours->Owner() == 0 || ours->Owner() == window.Handle()) return;
    }
    // One client type serves diagrams and other objects alike; HostDiagramClient tests which it
    // has and hands ordinary property changes to its base class.
    auto client = std::make_unique<HostDiagramClient>();
    client->SetOwner(window.Handle());
    window.Attach(object, std::move(client));
  };
  attach(container);
  // Diagrams are put aside and handled after the iterator is deleted, so the recursive call starts
  // its own walk when this one is over.
  std::vector<CFVObject*> diagrams;
  if (CFVIterator* iterator = container->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) {
      if (o != container && dynamic_cast<CFVDiagram*>(o) != nullptr) {
        if (withDiagrams) diagrams.push_back(o);  // attached with what it holds
        continue;
      }
      attach(o);
    }
    delete iterator;
  }
  // A library's walk passes over what its diagrams hold.
  for (CFVObject* diagram : diagrams) AttachWindowClients(window, diagram);
}

// Ties the diagram to the window and attaches client objects to it and to the library it belongs
// to. The library is walked with diagrams left out, so the other diagrams in it do not start
// playing into this window.
void BindWindow(HostWindow& window, CFVDiagram* diagram) {
  if (diagram == nullptr) return;
  diagram->SetWindow(window.Handle());
  AttachWindowClients(window, diagram);
  if (CFVObject* library = diagram->GetContext();
      library != nullptr && library->GetClass() == CFVRepository::m_nLibraryClass)
    AttachWindowClients(window, library, false);
}

bool WriteWindowModel(const HostWindow& window, const std::string& path, std::string& error) {
  // Opening truncates, so the former contents of the path are lost even if the writing then fails.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  WriteModelDescription(window.Model(), out);
  // Forces buffered text out while the stream state can still be tested. Left to the destructor, a
  // failure at this stage would go unreported.
  out.flush();
  if (!out) {
    error = "writing " + path + " failed";
    return false;
  }
  return true;
}

namespace {

using Place = HostWindow::Place;

// Names and properties come as C strings that may be null, and building a std::string from null is
// undefined; null becomes empty here.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

bool Is(CFVObject* object, uint16_t cls) { return object != nullptr && object->GetClass() == cls; }

// A library's own domain (not an attribute's local one); null for another object.
CFVDomain* LibraryDomain(CFVObject* object) {
  auto* domain = dynamic_cast<CFVDomain*>(object);
  if (domain == nullptr || domain->GetLocalTo() != nullptr) return nullptr;
  CFVObject* home = domain->GetContext();
  return home != nullptr && home->GetClass() == CFVRepository::m_nLibraryClass ? domain : nullptr;
}

// The domain as the window shows it: its name, its parent's name and its own data-type text for
// the DBMS (none when inherited or unset).
ModelDomain DomainShown(CFVDomain* domain, uint16_t dbms) {
  ModelDomain shown;
  shown.name = Text(domain->GetName());
  if (CFVDomain* parent = domain->GetParent()) shown.parent = Text(parent->GetName());
  int inherited = 0;
  if (domain->GetDataType(&inherited) != 0 && inherited == 0) domain->GetDescriptor(dbms, shown.datatype);
  return shown;
}

// The id or window key that finds the object's entry; 0 for none.
uint32_t KeyOf(CFVObject* object) {
  if (object == nullptr) return 0;
  // A stored id takes precedence over the window key. From the moment an object has an id, this
  // function no longer gives its window key, even if the entry is still filed under it;
  // SetObjectId closes that gap.
  if (object->GetId() != 0) return object->GetId();
  const uintptr_t handle = object->GetClientHandle();
  // Ids and window keys share one 32-bit range, split at kWindowKeyBase. A handle below the base,
  // or too large for 32 bits, is no window key and must not be narrowed into one.
  return handle >= kWindowKeyBase && handle <= UINT32_MAX ? static_cast<uint32_t>(handle) : 0;
}

// The key a new entry of the object takes: its id, else a new window key kept as its handle.
uint32_t TakeKey(HostWindow& window, CFVObject* object) {
  if (uint32_t key = KeyOf(object); key != 0) return key;
  // The key is written back to the object as its client handle, so KeyOf gives the same value at
  // the next callback.
  const uint32_t key = window.NewKey();
  object->SetClientHandle(key);
  return key;
}

// The entity an entity-class object of a diagram is; null otherwise.
CFVEntity* ShownEntity(CFVObject* object) {
  auto* entity = dynamic_cast<CFVEntity*>(object);
  return entity != nullptr && entity->GetClass() == CFVRepository::m_nEntityClass ? entity : nullptr;
}

// The entity whose table the window shows this table as.
CFVEntity* EntityOfTable(CFVTable* table) {
  if (table == nullptr) return nullptr;
  CFVEntity* entity = ShownEntity(table->GetTwin());
  // The link must hold both ways. A table that names an entity whose own twin is a different table
  // is not the one shown.
  return entity != nullptr && entity->GetTwin() == table ? entity : nullptr;
}

// Whether the object is of a kind the window shows (whether or not the model holds it now).
bool OfShownKind(CFVObject* object) {
  // Lets callers tell two failures apart when no entry is found: an object the window never shows
  // is passed over with NRVRC_OK, while one it should be showing is reported as an error. What
  // belongs to an entity or table counts only if its owner does.
  if (object == nullptr) return false;
  const uint16_t cls = object->GetClass();
  if (cls == CFVRepository::m_nEntityClass) return ShownEntity(object) != nullptr;
  if (cls == CFVRepository::m_nAttributeClass) {
    auto* a = dynamic_cast<CFVAttribute*>(object);
    return a != nullptr && ShownEntity(a->GetEntity()) != nullptr;
  }
  if (cls == CFVRepository::m_nAttGroupClass) {
    auto* g = dynamic_cast<CFVAttGroup*>(object);
    return g != nullptr && ShownEntity(g->GetEntity()) != nullptr;
  }
  if (cls == CFVRepository::m_nTableClass) return EntityOfTable(dynamic_cast<CFVTable*>(object)) != nullptr;
  if (cls == CFVRepository::m_nColumnClass) {
    auto* c = dynamic_cast<CFVColumn*>(object);
    return c != nullptr && EntityOfTable(c->GetTable()) != nullptr;
  }
  if (cls == CFVRepository::m_nIndexClass) {
    auto* x = dynamic_cast<CFVIndex*>(object);
    return x != nullptr && EntityOfTable(x->GetTable()) != nullptr;
  }
  if (cls == CFVRepository::m_nIndexMemberClass) {
    auto* m = dynamic_cast<CFVIndexMember*>(object);
    return m != nullptr && m->GetIndex() != nullptr && EntityOfTable(m->GetIndex()->GetTable()) != nullptr;
  }
  if (cls == CFVRepository::m_nRelationshipClass) {
    auto* r = dynamic_cast<CFVRelationship*>(object);
    return r != nullptr && ShownEntity(r->GetParent()) != nullptr && ShownEntity(r->GetChild()) != nullptr;
  }
  return false;
}

std::string GroupTypeName(CFVAttGroup* group) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  return repository != nullptr ? Text(repository->GetAttGroupTypeName(group->GetType())) : std::string();
}

// The object's text property of that id; empty when it holds none.
std::string TextPropOf(CFVObject* object, uint16_t id) {
  char* text = nullptr;
  if (!object->GetTextProp(id, NRV_DT_TEXTPTR, 0, &text) || text == nullptr) return {};
  return text;
}

ModelTextProps TextPropsOf(CFVObject* object) {
  ModelTextProps props;
  // Properties without a name or with an empty value are left out. If a name comes twice, the
  // later value replaces the earlier one in its place: A=x, B=y, A=z gives A=z, B=y.
  for (int i = 0; i < object->GetTextPropIdArraySize(); ++i) {
    const std::string name = Text(object->GetPropertyName(object->GetTextPropIdArray(i)));
    const char* value = object->GetTextPropValueArray(i);
    if (name.empty() || value == nullptr || *value == '\0') continue;
    auto same = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == name; });
    if (same != props.end())
      same->second = value;
    else
      props.emplace_back(name, value);
  }
  return props;
}

void SetTextProp(ModelTextProps& props, const std::string& name, const std::string& value) {
  auto same = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == name; });
  // An empty value removes the entry, which keeps the rule of TextPropsOf that the list holds no
  // empty values.
  if (value.empty()) {
    if (same != props.end()) props.erase(same);
  } else if (same != props.end()) {
    same->second = value;
  } else {
    props.emplace_back(name, value);
  }
}

void Rename(std::vector<std::string>& names, const std::string& from, const std::string& to) {
  for (std::string& name : names)
    if (name == from) name = to;
}

void Erase(std::vector<std::string>& names, const std::string& name) {
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

// The window's work on one callback: the window, its model and the entries' places.
class Play {
 public:
  explicit Play(HostWindow& window) : m_window(window), m_model(window.Playing()) {}

  ModelEntity* Entity(CFVObject* object) {
    // The returned pointer leads into the entities vector, so it must not be kept across the
    // creation of another entity, which may move them all.
    const Place* p = m_window.Find(KeyOf(object));
    return p != nullptr && p->kind == Place::kEntity ? &m_model.entities[p->entity] : nullptr;
  }
  // The entry of the object of that kind, with its entity; null when the model holds none.
  template <typename T>
  T* Item(CFVObject* object, Place::Kind kind, ModelEntity** entity = nullptr) {
    const Place* p = m_window.Find(KeyOf(object));
    if (p == nullptr || p->kind != kind) return nullptr;
    ModelEntity& e = m_model.entities[p->entity];
    if (entity != nullptr) *entity = &e;
    // The entry passes through a void pointer, so the compiler cannot check that T fits the kind:
    // a caller must pair ModelColumn with kColumn, and so on. Kinds not listed give null.
    void* item = nullptr;
    switch (kind) {
      case Place::kAttribute: item = &e.attributes[p->item]; break;
      case Place::kKeyGroup: item = &e.keyGroups[p->item]; break;
      case Place::kTable: item = &e.table; break;
      case Place::kColumn: item = &e.table.columns[p->item]; break;
      case Place::kIndex: item = &e.table.indexes[p->item]; break;
      default: break;
    }
    return static_cast<T*>(item);
  }
  ModelRelationship* Relationship(CFVObject* object) {
    const Place* p = m_window.Find(KeyOf(object));
    return p != nullptr && p->kind == Place::kRelationship ? &m_model.relationships[p->entity] : nullptr;
  }
  // The name the window shows the object under, else its own.
  std::string NameOf(CFVObject* object, Place::Kind kind) {
    // References inside the model are by name, as the window shows it. An object may already have
    // a new name whose change has not been played yet, so comparing with its own name would miss
    // the entry; the shown name matches.
    if (object == nullptr) return {};
    switch (kind) {
      case Place::kEntity:
        if (ModelEntity* e = Entity(object)) return e->name;
        break;
      case Place::kAttribute:
        if (auto* a = Item<ModelAttribute>(object, kind)) return a->name;
        break;
      case Place::kKeyGroup:
        if (auto* g = Item<ModelKeyGroup>(object, kind)) return g->name;
        break;
      case Place::kColumn:
        if (auto* c = Item<ModelColumn>(object, kind)) return c->name;
        break;
      default:
        break;
    }
    return Text(object->GetName());
  }
  // Plain pointer subtraction, so e must point into this model's entities.
  size_t Position(const ModelEntity* e) const { return static_cast<size_t>(e - m_model.entities.data()); }

  // ---- Creates ----

  NRVRC Create(CFVObject* o) {
    if (m_window.m_showsDomains) {
      if (CFVDomain* domain = LibraryDomain(o)) {
        // Domains are known by name alone. A second one with a name already shown is accepted
        // without a new entry.
        if (Domain(Text(domain->GetName())) == nullptr) {
          m_model.domains.push_back(DomainShown(domain, m_window.m_domainsDbms));
          // m_domainIds runs parallel to the domains, with 0 for one whose id is not known. With
          // three domains after the push and only one id recorded, the resize pads to two and the
          // push makes three.
          m_window.m_domainIds.resize(m_model.domains.size() - 1, 0);
          m_window.m_domainIds.push_back(domain->GetId());
        }
        return NRVRC_OK;
      }
    }
    if (m_window.Find(KeyOf(o)) != nullptr) return NRVRC_OK;  // shown already
    const uint16_t cls = o->GetClass();
    if (cls == CFVRepository::m_nEntityClass) {
      ModelEntity e;
      e.name = Text(o->GetName());
      e.textProps = TextPropsOf(o);
      // Marks the list of key groups as known, though it is still empty. WindowRefresh drops an
      // index's reference to an unknown group only when this flag is set.
      e.hasKeyGroups = true;
      e.id = TakeKey(m_window, o);
      // The entry has been moved from after this, so its id is read back from the vector.
      m_model.entities.push_back(std::move(e));
      m_window.Added(m_model.entities.back().id, Place{Place::kEntity, m_model.entities.size() - 1, 0});
      return NRVRC_OK;
    }
    if (cls == CFVRepository::m_nAttributeClass) {
      auto* a = dynamic_cast<CFVAttribute*>(o);
      ModelEntity* e = a != nullptr ? Entity(a->GetEntity()) : nullptr;
      // The owner's entry must be there first, so an entity has to be created before its
      // attributes, and likewise a table before its columns and indexes. Otherwise the change is
      // reported as not applied.
      if (e == nullptr) return NRVRC_WINDOW_NOT_APPLIED;
      ModelAttribute& j = e->attributes.emplace_back();
      j.name = Text(a->GetName());
      j.key = a->IsPrimaryKey() != 0;
      j.textProps = TextPropsOf(a);
      j.id = TakeKey(m_window, a);
      m_window.Added(j.id, Place{Place::kAttribute, Position(e), e->attributes.size() - 1});
      return NRVRC_OK;
    }
    if (cls == CFVRepository::m_nAttGroupClass) {
      auto* g = dynamic_cast<CFVAttGroup*>(o);
      ModelEntity* e = g != nullptr ? Entity(g->GetEntity()) : nullptr;
      if (e == nullptr) return NRVRC_WINDOW_NOT_APPLIED;
      ModelKeyGroup j;
      j.name = Text(g->GetName());
      j.type = GroupTypeName(g);
      // A new key group comes with its members.
      for (CFVAttribute* m : g->GetMembers()) j.members.push_back(NameOf(m, Place::kAttribute));
      j.id = TakeKey(m_window, g);
      e->hasKeyGroups = true;
      e->keyGroups.push_back(std::move(j));
      m_window.Added(e->keyGroups.back().id, Place{Place::kKeyGroup, Position(e), e->keyGroups.size() - 1});
      return NRVRC_OK;
    }
    if (cls == CFVRepository::m_nTableClass) {
      auto* t = dynamic_cast<CFVTable*>(o);
      CFVEntity* owner = EntityOfTable(t);
      if (owner == nullptr) return NRVRC_OK;  // a table of no entity is not shown
      ModelEntity* e = Entity(owner);
      // An entity has room for one table; a second create while one is present is refused, not
      // merged.
      if (e == nullptr || e->table.present) return NRVRC_WINDOW_NOT_APPLIED;
      ModelTable& j = e->table;
      j = ModelTable{};
      j.present = true;
      j.name = Text(t->GetName());
      // hasOwner keeps a table without an owner apart from one whose owner is an empty string.
      if (const char* tableOwner = t->GetOwner()) {
        j.owner = tableOwner;
        j.hasOwner = true;
      }
      j.hasColumns = true;
      j.hasIndexes = true;
      j.id = TakeKey(m_window, t);
      m_window.Added(j.id, Place{Place::kTable, Position(e), 0});
      return NRVRC_OK;
    }
    if (cls == CFVRepository::m_nColumnClass) {
      auto* c = dynamic_cast<CFVColumn*>(o);
      ModelEntity* e = nullptr;
      // A column whose table belongs to no shown entity is passed over as success. Once the table
      // is one the window shows, a missing entry for it is a failure. Indexes follow the same rule
      // below.
      if (c == nullptr || EntityOfTable(c->GetTable()) == nullptr) return NRVRC_OK;
      if (Item<ModelTable>(c->GetTable(), Place::kTable, &e) == nullptr) return NRVRC_WINDOW_NOT_APPLIED;
      ModelColumn& j = e->table.columns.emplace_back();
      j.name = Text(c->GetName());
      if (CFVDomain* domain = c->GetDomain()) j.domain = Text(domain->GetName());
      j.id = TakeKey(m_window, c);
      m_window.Added(j.id, Place{Place::kColumn, Position(e), e->table.columns.size() - 1});
      return NRVRC_OK;
    }
    if (cls == CFVRepository::m_nIndexClass) {
      auto* x = dynamic_cast<CFVIndex*>(o);
      ModelEntity* e = nullptr;
      if (x == nullptr || EntityOfTable(x->GetTable()) == nullptr) return NRVRC_OK;
      if (Item<ModelTable>(x->GetTable(), Place::kTable, &e) == nullptr) return NRVRC_WINDOW_NOT_APPLIED;
      ModelIndex& j = e->table.indexes.emplace_back();
      j.name = Text(x->GetName());
      // If the group has no entry yet, NameOf falls back to the group's own name; Complete takes
      // the shown name again once the update is done.
      if (auto* group = dynamic_cast<CFVAttGroup*>(x->GetTwin())) {
        j.group = NameOf(group, Place::kKeyGroup);
        j.hasGroup = true;
      }
      j.unique = x->IsUnique() != 0;
      j.hasMembers = true;  // the members come with their own creates
      j.id = TakeKey(m_window, x);
      m_window.Added(j.id, Place{Place::kIndex, Position(e), e->table.indexes.size() - 1});
      return NRVRC_OK;
    }
    if (cls == CFVRepository::m_nIndexMemberClass) {
      auto* m = dynamic_cast<CFVIndexMember*>(o);
      if (m == nullptr || !OfShownKind(m)) return NRVRC_OK;
      auto* x = Item<ModelIndex>(m->GetIndex(), Place::kIndex);
      if (x == nullptr || m->GetColumn() == nullptr) return NRVRC_WINDOW_NOT_APPLIED;
      const std::string column = NameOf(m->GetColumn(), Place::kColumn);
      // A column appears in an index at most once, so a repeated create leaves the list alone.
      if (std::find(x->members.begin(), x->members.end(), column) != x->members.end()) return NRVRC_OK;
      // Asked for with the count before the insertion. One call must grow both lists, or the next
      // call to Sequences would see unequal lengths and renumber everything.
      std::vector<int>& sequences = m_window.Sequences(KeyOf(m->GetIndex()), x->members.size());
      const int sequence = m->GetSequence();
      // The numbers are kept in ascending order, which this search relies on. With 1, 2, 4
      // present, a member numbered 3 goes in at position 2 of both lists. A member with an equal
      // number goes after those already there.
      const auto at = std::upper_bound(sequences.begin(), sequences.end(), sequence) - sequences.begin();
      sequences.insert(sequences.begin() + at, sequence);
      x->members.insert(x->members.begin() + at, column);
      if (m->GetSortOrder() != 0) x->descending.push_back(column);
      return NRVRC_OK;
    }
    if (cls == CFVRepository::m_nRelationshipClass) {
      auto* r = dynamic_cast<CFVRelationship*>(o);
      if (r == nullptr || !OfShownKind(r)) return NRVRC_OK;
      ModelRelationship j;
      j.id = TakeKey(m_window, r);
      m_model.relationships.push_back(std::move(j));
      m_model.hasRelationships = true;
      m_window.Added(m_model.relationships.back().id, Place{Place::kRelationship, m_model.relationships.size() - 1, 0});
      // Derive fills in the names of the ends, so it must come before NoteEnds, which files the
      // relationship under those names.
      Derive(m_model.relationships.back(), r);
      m_window.NoteEnds(m_model.relationships.size() - 1);
      return NRVRC_OK;
    }
    return NRVRC_OK;  // the window shows nothing of other classes
  }

  // A relationship as the window shows it: its ends and discriminator by the names shown.
  void Derive(ModelRelationship& j, CFVRelationship* r) {
    j.parent = NameOf(r->GetParent(), Place::kEntity);
    j.child = NameOf(r->GetChild(), Place::kEntity);
    j.phrase = r->GetParentPhrase();
    if (auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(r)) {
      j.subtype = true;
      // A subtype relationship is shown by its own flag and never as identifying, whatever its
      // type says. Both branches set both flags, because Derive also runs on existing entries
      // whose type may have changed.
      j.identifying = false;
      CFVAttribute* d = subtype->GetDiscriminatorAttr();
      j.discriminator = d != nullptr ? NameOf(d, Place::kAttribute) : std::string();
    } else {
      j.subtype = false;
      j.identifying = r->GetType() == CFVRepository::m_nIdRelType;
    }
  }

  // After every update: what a create names that was made later in the same script.
  NRVRC Complete(CFVObject* o) {
    if (m_window.m_showsDomains) {
      // A new domain's parent may have been made after it.
      if (CFVDomain* domain = LibraryDomain(o)) {
        if (ModelDomain* shown = Domain(Text(domain->GetName()))) DomainParent(*shown, domain);
        return NRVRC_OK;
      }
    }
    if (auto* r = dynamic_cast<CFVRelationship*>(o)) {
      if (ModelRelationship* j = Relationship(r)) {
        const std::string phrase = j->phrase;
        Derive(*j, r);
        j->phrase = phrase;  // a phrase set by its own update stays
        // The ends may have other names now than at the create, so the position is filed again. It
        // can then stand twice in a list, as in 5, 5, which the users of Ends allow for.
        m_window.NoteEnds(static_cast<size_t>(j - m_model.relationships.data()));
      }
    } else if (auto* x = dynamic_cast<CFVIndex*>(o)) {
      if (auto* j = Item<ModelIndex>(x, Place::kIndex))
        if (auto* group = dynamic_cast<CFVAttGroup*>(x->GetTwin())) {
          j->group = NameOf(group, Place::kKeyGroup);
          j->hasGroup = true;
        }
    }
    return NRVRC_OK;
  }

  // ---- Deletes ----

  NRVRC Delete(CFVObject* o) {
    if (!OfShownKind(o)) return NRVRC_OK;
    const Place* p = m_window.Find(KeyOf(o));
    const uint16_t cls = o->GetClass();
    if (cls == CFVRepository::m_nIndexMemberClass) {
      auto* m = dynamic_cast<CFVIndexMember*>(o);
      // An index member has no entry of its own: it is a column name in the index's list. So it is
      // found through its index and column, and the general lookup further down does not apply to
      // it.
      auto* x = Item<ModelIndex>(m->GetIndex(), Place::kIndex);
      if (x == nullptr) return NRVRC_NOT_FOUND;
      const std::string column = NameOf(m->GetColumn(), Place::kColumn);
      auto at = std::find(x->members.begin(), x->members.end(), column);
      // The delete of its column took it out already.
      if (at == x->members.end()) return Item<ModelColumn>(m->GetColumn(), Place::kColumn) == nullptr ? NRVRC_OK : NRVRC_NOT_FOUND;
      // As with the insertion, the number at the same position goes with the name, and the count
      // passed is the one before the erase.
      std::vector<int>& sequences = m_window.Sequences(KeyOf(m->GetIndex()), x->members.size());
      sequences.erase(sequences.begin() + (at - x->members.begin()));
      x->members.erase(at);
      Erase(x->descending, column);
      return NRVRC_OK;
    }
    if (p == nullptr) return NRVRC_NOT_FOUND;
    // Copied, because the pointer leads into the map from which Remove is about to erase this
    // entry.
    const Place place = *p;
    if (place.kind != Place::kRelationship) {
      ModelEntity& e = m_model.entities[place.entity];
      if (place.kind == Place::kEntity) {
        // Only the area members are let go with the entity. Relationships that name it are not
        // touched here; they have deletes of their own.
        m_window.AreaMembersRemoved(e.name);
      } else if (place.kind == Place::kKeyGroup) {
        const std::string& name = e.keyGroups[place.item].name;
        for (ModelIndex& x : e.table.indexes)
          if (x.hasGroup && x.group == name) {
            // Flag and name change together: an index without a group has hasGroup false and an
            // empty name.
            x.group.clear();
            x.hasGroup = false;
          }
      } else if (place.kind == Place::kAttribute) {
        // What names the attribute lets go of it.
        const std::string& name = e.attributes[place.item].name;
        for (ModelKeyGroup& g : e.keyGroups) Erase(g.members, name);
        // A discriminator is an attribute of the parent, and attribute names are unique to no more
        // than their entity. So a relationship in which this entity is the child keeps its
        // discriminator, even when that has the same name.
        for (size_t i : m_window.Ends(e.name))
          if (ModelRelationship& r = m_model.relationships[i]; r.parent == e.name && r.discriminator == name)
            r.discriminator.clear();
      } else if (place.kind == Place::kColumn) {
        const std::string& name = e.table.columns[place.item].name;
        for (ModelIndex& x : e.table.indexes) {
          if (auto at = std::find(x.members.begin(), x.members.end(), name); at != x.members.end()) {
            // The numbers of the remaining members are kept: deleting the column numbered 2 from
            // 1, 2, 3 leaves 1, 3. Without this erase, the lengths would differ and the next use
            // would make it 1, 2.
            std::vector<int>& sequences = m_window.Sequences(x.id, x.members.size());
            sequences.erase(sequences.begin() + (at - x.members.begin()));
            x.members.erase(at);
          }
          Erase(x.descending, name);
        }
      }
    }
    // Comes last, since the steps above read the entry's name and some of them go through the
    // entity.
    m_window.Remove(place);
    return NRVRC_OK;
  }

  // ---- Properties ----

  NRVRC SetProperty(CFVObject* to, CFVObject* object, const std::string& name) {
    if (m_window.m_showsDomains) DomainProperty(to, object, name);
    // Done even when the window lists no domains, because columns show the name of their domain
    // either way.
    if (Is(to, CFVRepository::m_nDomainClass) && name == "Name") return DomainRenamed(to, object);
    if (!OfShownKind(to)) return NRVRC_OK;
    // The entry may be filed under the key of either object, so the second one is tried when the
    // first finds nothing. Only the lookup uses it; new values are read from `to`.
    CFVObject* keyed = m_window.Find(KeyOf(to)) != nullptr ? to : object;
    const uint16_t cls = to->GetClass();
    // Handled before the general lookup, which would report an index member as not found because
    // it has no place.
    if (cls == CFVRepository::m_nIndexMemberClass) return SetMemberProperty(dynamic_cast<CFVIndexMember*>(to), object, name);
    const Place* p = m_window.Find(KeyOf(keyed));
    if (p == nullptr) return NRVRC_NOT_FOUND;
    const Place place = *p;
    if (place.kind == Place::kRelationship) {
      ModelRelationship& r = m_model.relationships[place.entity];
      auto* relationship = dynamic_cast<CFVRelationship*>(to);
      if (name == "Parent-Child Verb Phrase") {
        r.phrase = relationship->GetParentPhrase();
      } else if (name == "Type" || name == "Discriminator") {
        // Derive reads the phrase along with the ends. The shown phrase is put back, because a
        // phrase changes in the window only through its own property.
        const std::string phrase = r.phrase;
        Derive(r, relationship);
        r.phrase = phrase;
        m_window.NoteEnds(place.entity);
      }
      return NRVRC_OK;
    }
    ModelEntity& e = m_model.entities[place.entity];
    // The kinds left after the relationship branch all have a name, so shownName is set by the
    // time it is used. Only entities and attributes carry text properties, so props stays null for
    // the rest.
    std::string* shownName = nullptr;
    ModelTextProps* props = nullptr;
    switch (place.kind) {
      case Place::kEntity: shownName = &e.name; props = &e.textProps; break;
      case Place::kAttribute: shownName = &e.attributes[place.item].name; props = &e.attributes[place.item].textProps; break;
      case Place::kKeyGroup: shownName = &e.keyGroups[place.item].name; break;
      case Place::kTable: shownName = &e.table.name; break;
      case Place::kColumn: shownName = &e.table.columns[place.item].name; break;
      case Place::kIndex: shownName = &e.table.indexes[place.item].name; break;
      default: break;
    }
    if (name == "Name") {
      // The old name is copied before the entry is overwritten, as Renamed needs it to find what
      // refers to the entry.
      const std::string from = *shownName;
      const std::string now = Text(to->GetName());
      *shownName = now;
      Renamed(place, e, from, now);
      return NRVRC_OK;
    }
    if (props != nullptr) {
      CFVRepository* repository = CFVObject::m_pCurrentRepository;
      // Text properties are recognised through the repository and not by a list of names here. A
      // name it does not know, or a property of another type, falls through to the cases below.
      const uint16_t id = to->GetPropertyId(name.c_str());
      if (repository != nullptr && id != 0 && repository->IsTextProperty(id)) {
        SetTextProp(*props, name, TextPropOf(to, id));
        return NRVRC_OK;
      }
    }
    if (place.kind == Place::kAttribute && name == "Is Primary Key") {
      if (auto* a = dynamic_cast<CFVAttribute*>(to)) e.attributes[place.item].key = a->IsPrimaryKey() != 0;
    } else if (place.kind == Place::kTable && name == "Owner") {
      auto* t = dynamic_cast<CFVTable*>(to);
      const char* owner = t != nullptr ? t->GetOwner() : nullptr;
      e.table.hasOwner = owner != nullptr;
      e.table.owner = Text(owner);
    } else if (place.kind == Place::kColumn && name == "Domain") {
      auto* c = dynamic_cast<CFVColumn*>(to);
      CFVDomain* domain = c != nullptr ? c->GetDomain() : nullptr;
      e.table.columns[place.item].domain = domain != nullptr ? Text(domain->GetName()) : std::string();
    } else if (place.kind == Place::kIndex && name == "Unique") {
      if (auto* x = dynamic_cast<CFVIndex*>(to)) e.table.indexes[place.item].unique = x->IsUnique() != 0;
    }
    return NRVRC_OK;  // what else the window shows nothing of
  }

  // ---- Library domains ----

  ModelDomain* Domain(const std::string& name) {
    for (ModelDomain& d : m_model.domains)
      if (d.name == name) return &d;
    return nullptr;
  }

  // The entry takes the domain's parent when the window shows one of its name; otherwise it keeps
  // its own, so that every parent named is an entry.
  void DomainParent(ModelDomain& shown, CFVDomain* domain) {
    // A domain naming itself as parent is passed over as well, and the entry then keeps the parent
    // it had.
    CFVDomain* parent = domain->GetParent();
    if (parent == nullptr) {
      shown.parent.clear();
    } else if (const std::string name = Text(parent->GetName()); name != shown.name && Domain(name) != nullptr) {
      shown.parent = name;
    }
  }

  // A changed library domain: its entry is found by its new name, or (its rename not played) by
  // the name it had.
  void DomainProperty(CFVObject* to, CFVObject* object, const std::string& name) {
    CFVDomain* domain = LibraryDomain(to);
    if (domain == nullptr) return;
    ModelDomain* shown = Domain(Text(to->GetName()));
    if (shown == nullptr && object != nullptr && object != to) shown = Domain(Text(object->GetName()));
    if (shown == nullptr) return;
    if (name == "Name") {
      // Domains refer to their parents by name, so those with the renamed one as parent must
      // follow, or they would name a parent that has no entry.
      const std::string from = shown->name;
      const std::string now = Text(to->GetName());
      shown->name = now;
      for (ModelDomain& d : m_model.domains)
        if (d.parent == from) d.parent = now;
    } else if (name == "Parent Domain") {
      DomainParent(*shown, domain);
    } else if (name == "Data Type" || name == "Data Length" || name == "Precision" || name == "Data Type Override") {
      shown->datatype = DomainShown(domain, m_window.m_domainsDbms).datatype;
    }
  }

  // The columns of the diagram bound to the window that have the domain (in either image) show
  // its new name.
  NRVRC DomainRenamed(CFVObject* to, CFVObject* object) {
    // The columns are found through the live diagram, because a column's entry holds just the name
    // of its domain, and the name alone does not tell which domain object is meant. With no
    // diagram bound to the window there is nothing to update.
    CFVDiagram* diagram = CFVDiagram::DiagramFromWindow(m_window.Handle());
    if (diagram == nullptr) return NRVRC_OK;
    const std::string now = Text(to->GetName());
    if (CFVIterator* iterator = diagram->GetIterator(0x40)) {
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) {
        auto* column = dynamic_cast<CFVColumn*>(o);
        if (column == nullptr || column->GetDomain() == nullptr) continue;
        CFVObject* domain = column->GetDomain();
        if (domain != to && domain != object) continue;
        if (auto* shown = Item<ModelColumn>(column, Place::kColumn)) shown->domain = now;
      }
      delete iterator;
    }
    return NRVRC_OK;
  }

  // What names the renamed entry by its name follows it.
  void Renamed(const Place& place, ModelEntity& e, const std::string& from, const std::string& now) {
    if (from == now) return;
    switch (place.kind) {
      case Place::kEntity:
        // Looked up under the old name, as the ends map is moved only after the loop. The two ends
        // are tested separately, so a relationship from the entity to itself has both of them
        // renamed.
        for (size_t i : m_window.Ends(from)) {
          ModelRelationship& r = m_model.relationships[i];
          if (r.parent == from) r.parent = now;
          if (r.child == from) r.child = now;
        }
        m_window.EndsRenamed(from, now);
        m_window.AreaMembersRenamed(from, now);
        break;
      case Place::kAttribute:
        for (ModelKeyGroup& g : e.keyGroups) Rename(g.members, from, now);
        // As in Delete, the discriminator follows only where this entity is the parent.
        for (size_t i : m_window.Ends(e.name))
          if (ModelRelationship& r = m_model.relationships[i]; r.parent == e.name && r.discriminator == from)
            r.discriminator = now;
        break;
      case Place::kKeyGroup:
        for (ModelIndex& x : e.table.indexes)
          if (x.hasGroup && x.group == from) x.group = now;
        break;
      case Place::kColumn:
        for (ModelIndex& x : e.table.indexes) {
          // The descending list repeats member names, so both lists must change together.
          Rename(x.members, from, now);
          Rename(x.descending, from, now);
        }
        break;
      default:
        break;
    }
  }

  NRVRC SetMemberProperty(CFVIndexMember* to, CFVObject* object, const std::string& name) {
    auto* from = dynamic_cast<CFVIndexMember*>(object);
    CFVIndex* index = to->GetIndex();
    auto* x = Item<ModelIndex>(index, Place::kIndex);
    // When the index is found through the second object, `index` is switched as well, so that the
    // numbers fetched below belong to the same index as the members.
    if (x == nullptr && from != nullptr) x = Item<ModelIndex>(index = from->GetIndex(), Place::kIndex);
    CFVColumn* column = to->GetColumn() != nullptr ? to->GetColumn() : from != nullptr ? from->GetColumn() : nullptr;
    if (x == nullptr || column == nullptr) return NRVRC_NOT_FOUND;
    const std::string shown = NameOf(column, Place::kColumn);
    auto at = std::find(x->members.begin(), x->members.end(), shown);
    if (at == x->members.end()) return NRVRC_NOT_FOUND;
    if (name == "Sequence Number") {
      std::vector<int>& sequences = m_window.Sequences(KeyOf(index), x->members.size());
      // The new number is written in place and both lists are then sorted by it. With members a,
      // b, c numbered 1, 2, 3, setting c to 1 gives 1, 2, 1 and the order a, c, b with 1, 1, 2.
      // The sort is stable, so a stays before c. Sorted numbers are what the insertion in Create
      // depends on.
      sequences[static_cast<size_t>(at - x->members.begin())] = to->GetSequence();
      std::vector<size_t> order(x->members.size());
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sequences[a] < sequences[b]; });
      std::vector<std::string> members;
      std::vector<int> sorted;
      for (size_t i : order) {
        members.push_back(x->members[i]);
        sorted.push_back(sequences[i]);
      }
      x->members = std::move(members);
      // `sequences` is a reference to the window's own list, so this assignment stores the new
      // order there.
      sequences = std::move(sorted);
    } else if (name == "Sort Order") {
      // Taken out first in either case, so setting a descending order twice does not list the
      // column twice.
      Erase(x->descending, shown);
      if (to->GetSortOrder() != 0) x->descending.push_back(shown);
    }
    return NRVRC_OK;
  }

  // ---- Stored ids ----

  // The object shown under a window key got its stored id: its entry takes the id.
  NRVRC SetObjectId(CFVObject* o) {
    const uint32_t id = o->GetId();
    if (id == 0) return OfShownKind(o) ? NRVRC_NOT_FOUND : NRVRC_OK;
    if (m_window.Find(id) != nullptr) return NRVRC_OK;  // found by it already
    // The handle is read directly because KeyOf would now return the stored id, which has just
    // been found to lead nowhere.
    const uintptr_t handle = o->GetClientHandle();
    const uint32_t key = handle >= kWindowKeyBase && handle <= UINT32_MAX ? static_cast<uint32_t>(handle) : 0;
    const Place* p = m_window.Find(key);
    if (p == nullptr) return OfShownKind(o) ? NRVRC_NOT_FOUND : NRVRC_OK;
    // The entry takes its id before Rekeyed runs, since Rekeyed erases the map entry p points to.
    if (uint32_t* shown = IdAt(*p)) *shown = id;
    m_window.Rekeyed(key, id);
    return NRVRC_OK;
  }

  uint32_t* IdAt(const Place& p) {
    // Tested before the entity is fetched: for a relationship the position counts relationships,
    // and using it on the entities could run past their end.
    if (p.kind == Place::kRelationship) return &m_model.relationships[p.entity].id;
    ModelEntity& e = m_model.entities[p.entity];
    switch (p.kind) {
      case Place::kEntity: return &e.id;
      case Place::kAttribute: return &e.attributes[p.item].id;
      case Place::kKeyGroup: return &e.keyGroups[p.item].id;
      case Place::kTable: return &e.table.id;
      case Place::kColumn: return &e.table.columns[p.item].id;
      case Place::kIndex: return &e.table.indexes[p.item].id;
      default: return nullptr;
    }
  }

  // ---- Members ----

  NRVRC Member(CFVObject* o, CFVObject* member, bool add) {
    if (!Is(o, CFVRepository::m_nAttGroupClass) || !OfShownKind(o)) return NRVRC_OK;  // only key groups show members
    ModelEntity* e = nullptr;
    auto* g = Item<ModelKeyGroup>(o, Place::kKeyGroup, &e);
    if (g == nullptr || member == nullptr) return NRVRC_NOT_FOUND;
    const std::string name = NameOf(member, Place::kAttribute);
    // Adding a member already held succeeds without a second entry, so a key group lists an
    // attribute once however often it is added.
    const bool held = std::find(g->members.begin(), g->members.end(), name) != g->members.end();
    if (add && !held) g->members.push_back(name);
    if (!add) {
      // The delete of the attribute took it out already.
      if (!held) return Item<ModelAttribute>(member, Place::kAttribute) == nullptr ? NRVRC_OK : NRVRC_NOT_FOUND;
      Erase(g->members, name);
    }
    return NRVRC_OK;
  }

 private:
  HostWindow& m_window;
  ModelDescription& m_model;
};

}  // namespace

// ---- The client object's callbacks ----

NRVRC HostObjectClient::WindowCreate(NRV_WINDOW window) {
  HostWindow* shown = HostWindow::FromHandle(window);
  CFVObject* object = GetFVObject();
  if (shown == nullptr || object == nullptr) return NRVRC_NOT_FOUND;
  const NRVRC rc = Play(*shown).Create(object);
  // The base class is told only when the change reached the model, so a failed create returns its
  // code without going further. WindowDelete keeps to the same order.
  if (rc == NRVRC_OK) CFVClientObject::WindowCreate(window);
  return rc;
}

NRVRC HostObjectClient::PostWindowCreate(NRV_WINDOW window) {
  HostWindow* shown = HostWindow::FromHandle(window);
  CFVObject* object = GetFVObject();
  if (shown == nullptr || object == nullptr) return NRVRC_NOT_FOUND;
  return Play(*shown).Complete(object);
}

NRVRC HostObjectClient::WindowDelete(NRV_WINDOW window) {
  HostWindow* shown = HostWindow::FromHandle(window);
  CFVObject* object = GetFVObject();
  if (shown == nullptr || object == nullptr) return NRVRC_NOT_FOUND;
  const NRVRC rc = Play(*shown).Delete(object);
  if (rc != NRVRC_OK) return rc;
  return CFVClientObject::WindowDelete(window);
}

NRVRC HostObjectClient::WindowSetProperty(NRV_WINDOW window, CFVObject* object, const char* name, int) {
  HostWindow* shown = HostWindow::FromHandle(window);
  CFVObject* to = GetFVObject();
  if (shown == nullptr || to == nullptr) return NRVRC_NOT_FOUND;
  // Without a second object the changed one stands in for it, so SetProperty can use both without
  // testing for null.
  return Play(*shown).SetProperty(to, object != nullptr ? object : to, Text(name));
}

NRVRC HostObjectClient::WindowAddMember(NRV_WINDOW window, CFVObject* member) {
  HostWindow* shown = HostWindow::FromHandle(window);
  if (shown == nullptr || GetFVObject() == nullptr) return NRVRC_NOT_FOUND;
  return Play(*shown).Member(GetFVObject(), member, true);
}

NRVRC HostObjectClient::WindowRemoveMember(NRV_WINDOW window, CFVObject* member) {
  HostWindow* shown = HostWindow::FromHandle(window);
  if (shown == nullptr || GetFVObject() == nullptr) return NRVRC_NOT_FOUND;
  return Play(*shown).Member(GetFVObject(), member, false);
}

NRVRC HostObjectClient::WindowSetObjectId(NRV_WINDOW window) {
  HostWindow* shown = HostWindow::FromHandle(window);
  CFVObject* object = GetFVObject();
  if (shown == nullptr || object == nullptr) return NRVRC_NOT_FOUND;
  return Play(*shown).SetObjectId(object);
}

// Display features are not shown; an index the object has no feature at is a broken call.
NRVRC HostObjectClient::Feature(NRV_WINDOW window, int featureIndex) {
  CFVObject* object = GetFVObject();
  if (HostWindow::FromHandle(window) == nullptr || object == nullptr) return NRVRC_NOT_FOUND;
  return featureIndex >= 0 && featureIndex < object->GetFeatureCount() ? NRVRC_OK : NRVRC_BAD_VALUE;
}

NRVRC HostObjectClient::WindowSetFeature(NRV_WINDOW window, int featureIndex) { return Feature(window, featureIndex); }

NRVRC HostObjectClient::WindowClearFeature(NRV_WINDOW window, int featureIndex) { return Feature(window, featureIndex); }

// Physical properties are not shown; setting one the object does not hold is a broken call.
NRVRC HostObjectClient::WindowSetPhysicalProp(NRV_WINDOW window, uint16_t property, int, int) {
  CFVObject* object = GetFVObject();
  if (HostWindow::FromHandle(window) == nullptr || object == nullptr) return NRVRC_NOT_FOUND;
  return object->FindPhysicalProp(property) >= 0 ? NRVRC_OK : NRVRC_BAD_VALUE;
}

NRVRC HostObjectClient::WindowClearPhysicalProp(NRV_WINDOW window, uint16_t, int) {
  // Unlike setting, clearing does not check that the object holds the property.
  if (HostWindow::FromHandle(window) == nullptr || GetFVObject() == nullptr) return NRVRC_NOT_FOUND;
  return NRVRC_OK;
}

void ShowLibraryDomains(HostWindow& window, CFVObject* library) {
  ModelDescription& model = window.Playing();
  // Switched on even when there is no library, so that library domains created later are still
  // played into the window.
  window.m_showsDomains = true;
  // Domains already in the model get id 0, which brings the two lists to equal length before more
  // are added.
  window.m_domainIds.assign(model.domains.size(), 0);
  if (library == nullptr) return;
  // The domains are collected first and entered after the walk, so the iterator is finished with
  // before the model is filled. Those without a name are left out, as entries are found by name.
  std::vector<CFVDomain*> found;
  if (CFVIterator* iterator = library->GetIterator(NRV_ORDER_NO_DIAGRAMS)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      if (CFVDomain* domain = LibraryDomain(o); domain != nullptr && domain->GetContext() == library &&
                                                 domain->GetName() != nullptr)
        found.push_back(domain);
    delete iterator;
  }
  std::unordered_set<std::string> names;
  for (CFVDomain* domain : found)
    if (names.insert(Text(domain->GetName())).second) {
      model.domains.push_back(DomainShown(domain, window.m_domainsDbms));
      // Keeps the ids level with the domains, as in Create. If several domains share a name, the
      // first one found supplies both entry and id.
      window.m_domainIds.resize(model.domains.size() - 1, 0);
      window.m_domainIds.push_back(domain->GetId());
    }
  // A parent outside the library's own domains is not shown.
  for (ModelDomain& d : model.domains)
    if (!d.parent.empty() && names.count(d.parent) == 0) d.parent.clear();
}

// ---- The diagram's client object ----

NRVRC HostDiagramClient::Show(NRV_WINDOW window, int, int, int) {
  auto* diagram = dynamic_cast<CFVDiagram*>(GetFVObject());
  HostWindow* shown = HostWindow::FromHandle(window);
  if (diagram == nullptr) return NRVRC_NOT_SUPPORTED;
  if (shown == nullptr) return NRVRC_NOT_FOUND;
  // Binding clears the client handles the objects had; objects without an id get a window key.
  BindWindow(*shown, diagram);
  // Must follow the binding, since the keys are kept in the client handles. It must also come
  // before the sequence numbers are filled in below, because SetModel clears them.
  shown->SetModel(ModelOfDiagram(diagram, [shown](CFVObject* o) { return TakeKey(*shown, o); }));
  // Each index's members keep their sequence numbers.
  std::unordered_map<CFVObject*, std::vector<CFVIndexMember*>> membersOf;
  if (CFVIterator* iterator = diagram->GetIterator(0x40)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      if (auto* member = dynamic_cast<CFVIndexMember*>(o); member != nullptr && member->GetColumn() != nullptr)
        membersOf[member->GetIndex()].push_back(member);
    delete iterator;
  }
  for (auto& [index, members] : membersOf) {
    // Iterator order says nothing about member order, so each index's members are sorted. The
    // numbers stored must ascend for later insertions to find their position.
    std::stable_sort(members.begin(), members.end(),
                     [](CFVIndexMember* a, CFVIndexMember* b) { return a->GetSequence() < b->GetSequence(); });
    std::vector<int>& sequences = shown->Sequences(KeyOf(index), members.size());
    // The real numbers replace the 1, 2, 3 that Sequences starts with. For members numbered 10,
    // 20, 30, a later one numbered 15 then goes between the first two; with 1, 2, 3 it would land
    // at the end.
    for (size_t i = 0; i < members.size(); ++i) sequences[i] = members[i]->GetSequence();
  }
  return NRVRC_OK;
}

void HostDiagramClient::WindowSetEmpty(NRV_WINDOW window, int) {
  HostWindow* shown = HostWindow::FromHandle(window);
  if (shown == nullptr || dynamic_cast<CFVDiagram*>(GetFVObject()) == nullptr) return;
  // Only the diagram's name is carried over into the empty model.
  ModelDescription empty;
  empty.diagram = shown->Model().diagram;
  shown->SetModel(std::move(empty));
}

NRVRC HostDiagramClient::WindowRefresh(NRV_WINDOW window, int, int, int, int) {
  HostWindow* shown = HostWindow::FromHandle(window);
  // Other objects have nothing to refresh and succeed, even when the window is unknown.
  if (dynamic_cast<CFVDiagram*>(GetFVObject()) == nullptr) return NRVRC_OK;
  if (shown == nullptr) return NRVRC_NOT_FOUND;
  // Brings the model back in line with itself: names that no longer lead to an entry are dropped
  // from key groups, indexes and relationships. It works on the model alone and does not read the
  // diagram's objects again.
  ModelDescription& m = shown->EditModel();
  std::unordered_set<std::string> entities;
  for (ModelEntity& e : m.entities) {
    entities.insert(e.name);
    std::unordered_set<std::string> attributes, columns;
    for (const ModelAttribute& a : e.attributes) attributes.insert(a.name);
    for (ModelKeyGroup& g : e.keyGroups)
      g.members.erase(std::remove_if(g.members.begin(), g.members.end(),
                                     [&](const std::string& n) { return attributes.count(n) == 0; }),
                      g.members.end());
    for (const ModelColumn& c : e.table.columns) columns.insert(c.name);
    std::unordered_set<std::string> groups;
    for (const ModelKeyGroup& g : e.keyGroups) groups.insert(g.name);
    for (ModelIndex& x : e.table.indexes) {
      // Both flags matter: when the entity's key groups are not known, a missing group proves
      // nothing and the reference stays.
      if (x.hasGroup && e.hasKeyGroups && groups.count(x.group) == 0) {
        x.group.clear();
        x.hasGroup = false;
      }
      // Fetched with the count before filtering, then filtered in step with the members, so each
      // remaining column keeps its number. For a, b, c numbered 1, 2, 3 with b gone, the result is
      // a, c with 1, 3.
      std::vector<int>& sequences = shown->Sequences(x.id, x.members.size());
      std::vector<std::string> members;
      std::vector<int> kept;
      for (size_t i = 0; i < x.members.size(); ++i)
        if (columns.count(x.members[i]) != 0 || !e.table.hasColumns) {
          members.push_back(x.members[i]);
          kept.push_back(sequences[i]);
        }
      x.members = std::move(members);
      sequences = std::move(kept);
      // Tested against the members just filtered, so this has to follow their replacement.
      x.descending.erase(std::remove_if(x.descending.begin(), x.descending.end(),
                                        [&](const std::string& n) {
                                          return std::find(x.members.begin(), x.members.end(), n) == x.members.end();
                                        }),
                         x.descending.end());
    }
  }
  // Runs after the loop, when the set holds every entity's name. One missing end is enough to drop
  // a relationship.
  m.relationships.erase(std::remove_if(m.relationships.begin(), m.relationships.end(),
                                       [&](const ModelRelationship& r) {
                                         return entities.count(r.parent) == 0 || entities.count(r.child) == 0;
                                       }),
                        m.relationships.end());
  return NRVRC_OK;
}

NRVRC HostDiagramClient::WindowSetProperty(NRV_WINDOW window, CFVObject* object, const char* name, int flag) {
  // This client type is also attached to objects that are not diagrams; their changes go to the
  // base class, which plays them into the entries.
  if (dynamic_cast<CFVDiagram*>(GetFVObject()) == nullptr)
    return HostObjectClient::WindowSetProperty(window, object, name, flag);
  HostWindow* shown = HostWindow::FromHandle(window);
  if (shown == nullptr) return NRVRC_NOT_FOUND;
  if (Text(name) == "Name") shown->EditModel().diagram = Text(GetFVObject()->GetName());
  return NRVRC_OK;
}

}  // namespace host
