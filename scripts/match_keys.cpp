// The keys of a build's search for tables, columns, indexes, index members, domains and text
// blocks (see match_keys.h). Each class's keys follow from what its identity comparison (and, in
// a build, its second look) requires of a pair that it accepts:
// - an id link (ids or parent ids, the base rule) for a table, a domain and a text block;
// - a table: else twin entities with an id link or the same name;
// - a column: the seeker's attribute's image is the candidate's attribute; both none, an id link;
// - an index: the same type and the same kind of twin (a key group of the same type and name);
// - an index member: columns that the base rule does not tell apart (an id link, or a column
//   without id on either side);
// - a domain: a local one, its owner attribute the image of the seeker's; a shared one, both
//   roots, both right below roots, or the same name;
// - a text block: the same contents (none alike), or the same number of features;
// - an attribute or a relationship, whose classes decide by ids first: when both have ids, an id
//   link; a seeker without id or a candidate without id is left to the comparison.
#include "match_keys.h"

#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/repository.h"

namespace match_keys {

namespace {

enum Kind : uint64_t {
  kLink = 1,         // an id or parent id of the object
  kTwinLink,         // an id or parent id of a table's twin entity
  kTwinName,         // the name of a table's twin entity
  kTwinOther,        // a table's twin of another class
  kAttribute,        // a column's attribute
  kUnattributed,     // an id or parent id of a column without attribute
  kShape,            // an index's type and twin
  kColumnLink,       // an id or parent id of a member's column
  kColumnUnstored,   // a member's column without id
  kOwner,            // a local domain's owner attribute
  kRoot,             // a shared domain without parent
  kBelowRoot,        // a domain whose parent has none
  kName,             // a shared domain's name
  kContents,         // a text block's contents
  kFeatures,         // a text block's number of features
  kUnstored,         // an attribute or relationship without id, tried by every seeker
  kContextLink,      // an id or parent id of the entity holding one without id
  kContextAnyName,   // the name of such an entity without id
  kContextStoredName,  // the name of such an entity with an id
};

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t Key(Kind kind, uint64_t value) { return Mix(Mix(kind) ^ value); }

uint64_t Text(const char* text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c)
    hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  return hash;
}

uint64_t Pointer(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The id and parent id of the object, those that are set.
void Links(Kind kind, const CFVObject* object, std::vector<uint64_t>& out) {
  if (object->GetId() != 0) out.push_back(Key(kind, object->GetId()));
  if (object->GetParentId() != 0) out.push_back(Key(kind, object->GetParentId()));
}

bool Is(const CFVObject* object, uint16_t classId) {
  return classId != 0 && static_cast<uint16_t>(object->GetClass()) == classId;
}

void TableKeys(CFVObject* table, std::vector<uint64_t>& out) {
  Links(kLink, table, out);
  CFVObject* twin = table->GetTwin();
  if (twin == nullptr) return;
  if (!Is(twin, CFVRepository::m_nEntityClass)) {
    out.push_back(Key(kTwinOther, static_cast<uint16_t>(twin->GetClass())));
    return;
  }
  Links(kTwinLink, twin, out);
  out.push_back(Key(kTwinName, Text(twin->GetName())));
}

uint64_t IndexShape(CFVIndex* index) {
  uint64_t shape = Mix(index->GetType());
  CFVObject* twin = index->GetTwin();
  if (twin == nullptr) return shape;
  shape = Mix(shape ^ (0x10000u | static_cast<uint16_t>(twin->GetClass())));
  if (dynamic_cast<CFVAttGroup*>(twin) != nullptr) shape = Mix(shape ^ Mix(twin->GetType()) ^ Text(twin->GetName()));
  return shape;
}

bool MemberKeys(CFVIndexMember* member, bool seeker, std::vector<uint64_t>& out) {
  CFVColumn* column = member->GetColumn();
  if (column == nullptr) return true;  // never the same as any member
  if (column->GetId() == 0) {
    if (seeker) return false;
    out.push_back(Key(kColumnUnstored, 0));
    return true;
  }
  Links(kColumnLink, column, out);
  if (seeker) out.push_back(Key(kColumnUnstored, 0));
  return true;
}

void DomainKeys(CFVDomain* domain, bool seeker, std::vector<uint64_t>& out) {
  if (CFVAttribute* owner = domain->GetLocalTo()) {
    if (!seeker) {
      out.push_back(Key(kOwner, Pointer(owner)));
      return;
    }
    if (CFVObject* image = owner->GetImage()) out.push_back(Key(kOwner, Pointer(image)));
  }
  // A seeker of any kind may be taken by a shared candidate.
  Links(kLink, domain, out);
  CFVDomain* parent = domain->GetParent();
  if (parent == nullptr)
    out.push_back(Key(kRoot, 0));
  else if (parent->GetParent() == nullptr)
    out.push_back(Key(kBelowRoot, 0));
  out.push_back(Key(kName, Text(domain->GetName())));
}

void TextBlockKeys(CFVObject* block, std::vector<uint64_t>& out) {
  Links(kLink, block, out);
  const char* contents = nullptr;
  block->GetTextProp(block->GetPropertyId("Contents"), NRV_DT_TEXTPTR, 0, &contents);
  out.push_back(Key(kContents, Text(contents)));
  out.push_back(Key(kFeatures, block->GetFeatureCount()));
}

// The entity holding an owned object, whose comparison the base rule reads for a candidate
// without id; null for any other.
CFVObject* HoldingEntity(CFVObject* object) {
  CFVObject* context = object->GetContext();
  if (context == nullptr || !object->IsOwned() || !Is(context, CFVRepository::m_nEntityClass)) return nullptr;
  return dynamic_cast<CFVEntity*>(context) != nullptr ? context : nullptr;
}

// Attributes and relationships: two objects that both have ids are the same only through an id
// link, which the base rule reads before anything of the class. A candidate without id held by
// an entity is the same only through its parent id or when the entities are not different: an id
// link between them, or the same name when either has no id.
bool IdKeys(CFVObject* object, bool seeker, std::vector<uint64_t>& out) {
  if (object->GetId() == 0) {
    if (seeker) return false;
    CFVObject* entity = HoldingEntity(object);
    if (entity == nullptr) {
      out.push_back(Key(kUnstored, 0));
      return true;
    }
    if (object->GetParentId() != 0) out.push_back(Key(kLink, object->GetParentId()));
    Links(kContextLink, entity, out);
    out.push_back(Key(entity->GetId() == 0 ? kContextAnyName : kContextStoredName, Text(entity->GetName())));
    return true;
  }
  Links(kLink, object, out);
  if (!seeker) return true;
  out.push_back(Key(kUnstored, 0));
  if (CFVObject* context = object->GetContext(); context != nullptr && Is(context, CFVRepository::m_nEntityClass)) {
    Links(kContextLink, context, out);
    out.push_back(Key(kContextAnyName, Text(context->GetName())));
    if (context->GetId() == 0) out.push_back(Key(kContextStoredName, Text(context->GetName())));
  }
  return true;
}

bool IdKeyed(uint16_t id) { return id == CFVRepository::m_nAttributeClass || id == CFVRepository::m_nRelationshipClass; }

}  // namespace

bool Keyed(const CFVObject* object) {
  if (object == nullptr || object->GetIdentityKeys() != NRV_IDENTITY_WALK) return false;
  const auto id = static_cast<uint16_t>(object->GetClass());
  if (id == 0) return false;
  return id == CFVRepository::m_nTableClass || id == CFVRepository::m_nColumnClass ||
         id == CFVRepository::m_nIndexClass || id == CFVRepository::m_nIndexMemberClass ||
         id == CFVRepository::m_nDomainClass || id == CFVRepository::m_nTextBlockClass || IdKeyed(id);
}

bool Keys(CFVObject* object, bool seeker, std::vector<uint64_t>& out) {
  out.clear();
  const auto id = static_cast<uint16_t>(object->GetClass());
  if (id == CFVRepository::m_nTableClass) {
    TableKeys(object, out);
  } else if (id == CFVRepository::m_nColumnClass) {
    auto* column = dynamic_cast<CFVColumn*>(object);
    if (column == nullptr) return false;
    CFVObject* attribute = column->GetAttribute();
    if (seeker && attribute != nullptr) attribute = attribute->GetImage();
    // Without an attribute on either side only the base rule, an id link, can take the pair:
    // columns without one would otherwise all share one key.
    if (attribute != nullptr)
      out.push_back(Key(kAttribute, Pointer(attribute)));
    else
      Links(kUnattributed, column, out);
  } else if (id == CFVRepository::m_nIndexClass) {
    auto* index = dynamic_cast<CFVIndex*>(object);
    if (index == nullptr) return false;
    out.push_back(Key(kShape, IndexShape(index)));
  } else if (id == CFVRepository::m_nIndexMemberClass) {
    auto* member = dynamic_cast<CFVIndexMember*>(object);
    if (member == nullptr) return false;
    return MemberKeys(member, seeker, out);
  } else if (id == CFVRepository::m_nDomainClass) {
    auto* domain = dynamic_cast<CFVDomain*>(object);
    if (domain == nullptr) return false;
    DomainKeys(domain, seeker, out);
  } else if (id == CFVRepository::m_nTextBlockClass) {
    TextBlockKeys(object, out);
  } else if (id != 0 && IdKeyed(id)) {
    return IdKeys(object, seeker, out);
  } else {
    return false;
  }
  return true;
}

CFVObject* KeyContext(CFVObject* candidate) {
  if (candidate == nullptr || candidate->GetId() != 0 || !IdKeyed(static_cast<uint16_t>(candidate->GetClass())))
    return nullptr;
  CFVObject* entity = HoldingEntity(candidate);
  return entity != nullptr && entity->GetId() == 0 ? entity : nullptr;
}

uint64_t ContextLinkKey(uint32_t id) { return Key(kContextLink, id); }

bool KeyGained(CFVObject* object, CFVObject** dependent, uint64_t* key) {
  if (object == nullptr || object->GetId() == 0 || !Is(object, CFVRepository::m_nEntityClass)) return false;
  CFVObject* table = object->GetTwin();
  if (table == nullptr || !Is(table, CFVRepository::m_nTableClass) || table->GetTwin() != object) return false;
  *dependent = table;
  *key = Key(kTwinLink, object->GetId());
  return true;
}

}  // namespace match_keys
