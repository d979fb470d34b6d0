// `norva model`.
#include "host/model_command.h"

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "host/class_factory.h"
#include "host/connect.h"
#include "host/status.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/migrator.h"
#include "zovev/object.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"

namespace host {

namespace {

using nlohmann::json;

// The most entities one walk line names: a graph of many paths to one entity can make a walk
// far longer than the model.
constexpr size_t kMaxWalkLine = 10000;

std::string Folded(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The deepest nesting of arrays and objects in text, strings skipped; parsing stops beyond
// limit.
size_t NestingDepth(const std::string& text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// A name: a string of 1 to kMaxModelName bytes without control characters.
bool GetName(const json& object, const char* key, const std::string& where, std::string& out,
             std::string& error) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    error = where + ": \"" + key + "\" must be a string";
    return false;
  }
  out = it->get<std::string>();
  if (out.empty() || out.size() > kMaxModelName) {
    error = where + ": \"" + key + "\" must be 1 to " + std::to_string(kMaxModelName) + " bytes long";
    return false;
  }
  for (unsigned char c : out)
    if (c < 0x20 || c == 0x7f) {
      error = where + ": \"" + key + "\" holds a control character";
      return false;
    }
  return true;
}

bool GetFlag(const json& object, const char* key, const std::string& where, bool& out, std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_boolean()) {
    error = where + ": \"" + key + "\" must be true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

// An optional array member; false with a reason when it is there but no array of objects.
bool GetObjects(const json& object, const char* key, const std::string& where, const json*& out,
                std::string& error) {
  out = nullptr;
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_array()) {
    error = where + ": \"" + key + "\" must be an array";
    return false;
  }
  for (const json& member : *it)
    if (!member.is_object()) {
      error = where + ": every member of \"" + key + "\" must be an object";
      return false;
    }
  out = &*it;
  return true;
}

// Holds the library while the model is built and printed, then frees it with the diagram and
// everything in it.
struct LibraryHold {
  CFVLibrary* library = nullptr;
  void Set(CFVLibrary* made) {
    library = made;
    if (library != nullptr) library->Use();
  }
  ~LibraryHold() {
    if (library == nullptr) return;
    library->DropContents(nullptr);
    library->DropFromContextChain();
    library->Drop();
  }
};

// The entity's attributes in logical order (an order linked into a loop ends where it repeats).
std::vector<CFVAttribute*> LogicalOrder(CFVEntity* entity) {
  std::vector<CFVAttribute*> order;
  std::unordered_set<CFVAttribute*> seen;
  for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && seen.insert(a).second;
       a = a->GetNextLogical())
    order.push_back(a);
  return order;
}

// Copies each key attribute of the relationship's parent, in its logical order, into the child:
// a new attribute carried by the relationship, migrated from the parent's, a key attribute of the
// child when asked.
void MigrateKeys(CFVClassFactory* factory, CFVRelationship* relationship, bool asKey) {
  CFVEntity* parent = relationship->GetParent();
  CFVEntity* child = relationship->GetChild();
  if (parent == nullptr || child == nullptr) return;
  std::vector<CFVAttribute*> keys;
  for (CFVAttribute* a : LogicalOrder(parent))
    if (a->IsPrimaryKey()) keys.push_back(a);
  for (CFVAttribute* key : keys) {
    CFVAttribute* copy = factory->CreateAttribute(key->GetName(), child, 0);
    if (copy == nullptr) continue;
    copy->SetCarrierRel(relationship);
    key->MakeChild(copy);
    if (asKey) copy->SetPrimary(1);
  }
}

}  // namespace

bool ParseModel(const std::string& text, ModelDescription& description, std::string& error) {
  description = ModelDescription{};
  if (NestingDepth(text, kMaxModelDepth) > kMaxModelDepth) {
    error = "nested deeper than " + std::to_string(kMaxModelDepth) + " levels";
    return false;
  }
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    error = "not valid JSON";
    return false;
  }
  if (!root.is_object()) {
    error = "the model must be a JSON object";
    return false;
  }
  if (!GetName(root, "diagram", "the model", description.diagram, error)) return false;

  auto entities = root.find("entities");
  if (entities == root.end() || !entities->is_array()) {
    error = "the model: \"entities\" must be an array";
    return false;
  }
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < entities->size(); ++i) {
    const json& e = (*entities)[i];
    const std::string where = "entity " + std::to_string(i + 1);
    if (!e.is_object()) {
      error = where + ": must be an object";
      return false;
    }
    ModelEntity entity;
    if (!GetName(e, "name", where, entity.name, error)) return false;
    if (!byName.emplace(Folded(entity.name), i).second) {
      error = "entity " + entity.name + " is named twice";
      return false;
    }
    const json* attributes = nullptr;
    if (!GetObjects(e, "attributes", "entity " + entity.name, attributes, error)) return false;
    std::unordered_map<std::string, size_t> attributeNames;
    for (size_t j = 0; attributes != nullptr && j < attributes->size(); ++j) {
      const std::string whereAttribute = "entity " + entity.name + ", attribute " + std::to_string(j + 1);
      ModelAttribute attribute;
      if (!GetName((*attributes)[j], "name", whereAttribute, attribute.name, error) ||
          !GetFlag((*attributes)[j], "key", whereAttribute, attribute.key, error))
        return false;
      if (!attributeNames.emplace(Folded(attribute.name), j).second) {
        error = "entity " + entity.name + ": attribute " + attribute.name + " is named twice";
        return false;
      }
      entity.attributes.push_back(std::move(attribute));
    }
    description.entities.push_back(std::move(entity));
  }

  const json* relationships = nullptr;
  if (!GetObjects(root, "relationships", "the model", relationships, error)) return false;
  for (size_t i = 0; relationships != nullptr && i < relationships->size(); ++i) {
    const json& r = (*relationships)[i];
    const std::string where = "relationship " + std::to_string(i + 1);
    ModelRelationship relationship;
    if (!GetName(r, "parent", where, relationship.parent, error) ||
        !GetName(r, "child", where, relationship.child, error) ||
        !GetFlag(r, "identifying", where, relationship.identifying, error) ||
        !GetFlag(r, "subtype", where, relationship.subtype, error))
      return false;
    if (r.contains("phrase") && !GetName(r, "phrase", where, relationship.phrase, error)) return false;
    if (r.contains("discriminator") && !GetName(r, "discriminator", where, relationship.discriminator, error))
      return false;
    for (const std::string* name : {&relationship.parent, &relationship.child})
      if (byName.find(Folded(*name)) == byName.end()) {
        error = where + ": no entity " + *name;
        return false;
      }
    if (!relationship.discriminator.empty()) {
      if (!relationship.subtype) {
        error = where + ": only a subtype relationship has a discriminator";
        return false;
      }
      // The discriminator is looked up by its exact name among the parent's attributes.
      const ModelEntity& parent = description.entities[byName.at(Folded(relationship.parent))];
      bool found = false;
      for (const ModelAttribute& a : parent.attributes) found = found || a.name == relationship.discriminator;
      if (!found) {
        error = where + ": entity " + parent.name + " has no attribute " + relationship.discriminator;
        return false;
      }
    }
    description.relationships.push_back(std::move(relationship));
  }
  return true;
}

bool ReadModelFile(const std::string& path, ModelDescription& description, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a readable file";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxModelFile) {
    error = "larger than " + std::to_string(kMaxModelFile) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "not a readable file";
    return false;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxModelFile) {
      error = "larger than " + std::to_string(kMaxModelFile) + " bytes";
      return false;
    }
  }
  return ParseModel(text, description, error);
}

int BuildAndPrintModel(const ModelDescription& description, std::ostream& out, std::ostream& err) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (factory == nullptr || CFVObject::m_pCurrentRepository == nullptr) {
    err << "norva model: no repository is open\n";
    return 1;
  }
  if (CFVRepository::m_nEntityClass == 0 || CFVRepository::m_nAttributeClass == 0 ||
      CFVRepository::m_nRelationshipClass == 0 || CFVRepository::m_nIdRelType == 0 ||
      CFVRepository::m_nNonIdRelType == 0) {
    err << "norva model: the repository's system tables lack the entity, attribute or relationship "
           "class or the \"Identifying\" or \"Non-identifying\" type\n";
    return 1;
  }
  if (CFVRepository::m_nAttGroupClass == 0 || CFVObject::m_pCurrentRepository->GetAttGroupTypeId("Primary Key") == 0) {
    err << "norva model: the repository's system tables lack the attribute-group class or the \"Primary Key\" "
           "group type\n";
    return 1;
  }
  for (const ModelRelationship& r : description.relationships)
    if (r.subtype && CFVRepository::m_nCompleteRelType == 0) {
      err << "norva model: the repository's system tables lack the \"Complete Subtype\" type\n";
      return 1;
    }

  LibraryHold hold;
  hold.Set(factory->CreateLibrary(description.diagram.c_str(), nullptr, 0));
  CFVDiagram* diagram = hold.library != nullptr ? factory->CreateDiagram(description.diagram.c_str(), hold.library, 0) : nullptr;
  if (diagram == nullptr) {
    err << "norva model: out of memory\n";
    return 1;
  }
  // Chains keep their newest member first: the model is built from the end of the file, so that
  // the diagram's walks meet entities and relationships in the file's order.
  const size_t entityCount = description.entities.size();
  std::vector<CFVEntity*> entities(entityCount, nullptr);
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = entityCount; i-- > 0;) {
    const ModelEntity& e = description.entities[i];
    CFVEntity* entity = factory->CreateEntity(e.name.c_str(), diagram, 0);
    if (entity == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    for (const ModelAttribute& a : e.attributes) {
      CFVAttribute* attribute = factory->CreateAttribute(a.name.c_str(), entity, 0);
      if (attribute == nullptr) {
        err << "norva model: out of memory\n";
        return 1;
      }
      if (a.key) attribute->SetPrimary(1);
    }
    byName.emplace(Folded(e.name), i);
    entities[i] = entity;
  }

  // Relationships, in the file's order; each names entities of the file (ParseModel saw to it).
  const size_t relationshipCount = description.relationships.size();
  std::vector<CFVRelationship*> relationships(relationshipCount, nullptr);
  std::vector<size_t> parentOf(relationshipCount), childOf(relationshipCount);
  for (size_t i = relationshipCount; i-- > 0;) {
    const ModelRelationship& r = description.relationships[i];
    const size_t parent = byName.at(Folded(r.parent));
    const size_t child = byName.at(Folded(r.child));
    CFVRelationship* relationship = nullptr;
    if (r.subtype) {
      CFVSubtypeRelationship* subtype = factory->CreateSubtypeRelationship(entities[parent], entities[child], 0);
      if (subtype != nullptr) {
        subtype->SetType(CFVRepository::m_nCompleteRelType);
        if (!r.discriminator.empty()) subtype->SetDiscriminatorName(r.discriminator.c_str());
      }
      relationship = subtype;
    } else {
      // The type is a first guess: the relationship determines its own from what it carries.
      relationship = factory->CreateDependencyRelationship(entities[parent], entities[child], 0);
      if (relationship != nullptr)
        relationship->SetType(r.identifying ? CFVRepository::m_nIdRelType : CFVRepository::m_nNonIdRelType);
    }
    if (relationship == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    relationship->SetParentPhrase(r.phrase.c_str());
    relationships[i] = relationship;
    parentOf[i] = parent;
    childOf[i] = child;
  }

  // A subtype's and an identifying relationship's keys migrate as key attributes of the child.
  auto asKey = [&](size_t i) { return description.relationships[i].subtype || description.relationships[i].identifying; };
  // Keys migrate parents first, so that a key migrated into an entity migrates on from it: an
  // entity's outgoing relationships are taken once all its incoming ones are done. Those left on
  // a cycle follow in the file's order.
  {
    const size_t n = entities.size();
    std::vector<size_t> incoming(n, 0);
    std::vector<std::vector<size_t>> outgoing(n);
    for (size_t i = 0; i < relationships.size(); ++i) {
      outgoing[parentOf[i]].push_back(i);
      if (parentOf[i] != childOf[i]) ++incoming[childOf[i]];
    }
    std::vector<bool> done(relationships.size(), false);
    std::deque<size_t> ready;
    for (size_t e = 0; e < n; ++e)
      if (incoming[e] == 0) ready.push_back(e);
    while (!ready.empty()) {
      const size_t e = ready.front();
      ready.pop_front();
      for (size_t i : outgoing[e]) {
        MigrateKeys(factory, relationships[i], asKey(i));
        done[i] = true;
        if (childOf[i] != e && --incoming[childOf[i]] == 0) ready.push_back(childOf[i]);
      }
    }
    for (size_t i = 0; i < relationships.size(); ++i)
      if (!done[i]) MigrateKeys(factory, relationships[i], asKey(i));
  }

  // Each entity's key attributes, in logical order, form its primary-key group.
  std::vector<CFVAttGroup*> groups;
  for (CFVEntity* entity : entities) {
    std::vector<CFVAttribute*> keys;
    for (CFVAttribute* a : LogicalOrder(entity))
      if (a->IsPrimaryKey()) keys.push_back(a);
    if (keys.empty()) continue;
    const std::string name = std::string("PK_") + entity->GetName();
    CFVAttGroup* group = entity->GetAttGroup(name.c_str(), "Primary Key");
    if (group == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    for (CFVAttribute* key : keys) group->Enroll(key);
    groups.push_back(group);
  }
  diagram->SetDiscriminators();
  diagram->DetermineRelTypes();

  for (CFVEntity* entity : entities) {
    out << "entity " << entity->GetName() << '\n';
    for (CFVAttribute* a : LogicalOrder(entity)) {
      out << "  " << a->GetName() << ": " << (a->IsPrimaryKey() ? "key" : "non-key") << ", create order "
          << a->GetCreateOrder();
      if (CFVAttribute* from = a->GetParentAttribute()) {
        CFVEntity* owner = from->GetEntity();
        out << ", from " << (owner != nullptr ? owner->GetName() : "?") << '.' << from->GetName();
      }
      out << '\n';
    }
  }
  for (CFVRelationship* relationship : relationships) {
    std::string name;
    relationship->GetScriptName(name, 0, 0);
    out << "relationship " << name << ": " << relationship->GetTypeName();
    if (auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(relationship))
      if (CFVAttribute* discriminator = subtype->GetDiscriminatorAttr())
        out << ", discriminator " << discriminator->GetName();
    out << '\n';
  }
  for (CFVAttGroup* group : groups) {
    CFVRepository* repository = CFVObject::m_pCurrentRepository;
    const char* type = repository->GetAttGroupTypeName(group->GetType());
    CFVEntity* entity = group->GetEntity();
    out << "key group " << (entity != nullptr ? entity->GetName() : "?") << '.' << group->GetName() << " ("
        << (type != nullptr ? type : "") << "):";
    for (int i = 0; i < group->GetSize(); ++i) out << (i == 0 ? " " : ", ") << group->GetMember(i)->GetName();
    out << ", order " << group->GetCreateOrder() << '\n';
  }
  CFVMigrator* walker = diagram->GetMigrator();
  for (CFVEntity* entity : entities) {
    out << "walk down from " << entity->GetName() << ':';
    if (walker != nullptr) {
      walker->StartAt(entity, 0);
      size_t count = 0;
      for (CFVObject* o = walker->GetNext(NRV_MIGRATE_DOWN); o != nullptr; o = walker->GetNext(NRV_MIGRATE_DOWN)) {
        if (++count > kMaxWalkLine) {
          out << " ...";
          break;
        }
        out << (count == 1 ? " " : ", ") << o->GetName();
      }
      walker->Abandon();
    }
    out << '\n';
  }
  return 0;
}

int RunModel(const ModelOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  ModelDescription description;
  std::string error;
  if (!ReadModelFile(options.file, description, error)) {
    err << "norva model: " << options.file << ": " << error << '\n';
    return 1;
  }
  return RunOnOpenRepository("model", options.repository, out, err, interactive,
                             [&](CFVRepository&) { return BuildAndPrintModel(description, out, err); });
}

}  // namespace host
