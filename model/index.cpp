// The index, its members and their iterators.
#include "zovev/index.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "script_insert.h"
#include "create_order.h"
#include "model/property_values.h"
#include "rowset/rtm.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/column.h"
#include "zovev/entity.h"
#include "zovev/nrv_item.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/table.h"

// Models an index as a chain of members, each tying a column to a sequence number and a sort
// order, and compares, copies, scripts and reports it. The index's type and twin say what it
// stands for: a primary key, a relationship or an attribute group. FindTwin sets them from a group
// name, GetGroupName turns them back into one, and the comparisons and the index-attribute
// iterator read them. Members keep the index's member count up to date themselves through
// SetCountedIn. They also hold a use on their column until they are destroyed.
CFVObject* CFVIndex::m_pFirst = nullptr;
CFVObject* CFVIndexMember::m_pFirst = nullptr;

namespace {

// The property getters, setters and TransformTo share these names and compare them exactly, so
// each property has just one spelling.
constexpr const char* kClusteredProperty = "Clustered";
constexpr const char* kUniqueProperty = "Unique";
constexpr const char* kGeneratedProperty = "Generated";
constexpr const char* kSortOrderProperty = "Sort Order";
constexpr const char* kSequenceNumberProperty = "Sequence Number";

// A null name matches no property, so such a call ends up in the base class.
bool Is(const char* name, const char* property) { return name != nullptr && std::strcmp(name, property) == 0; }

// Null is treated as an empty text, so two nulls are equal and null equals "".
bool SameNoCase(const char* a, const char* b) {
  return ::strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// Without a repository every name gives 0, so two ids of 0 that agree do not prove a type.
uint16_t IndexTypeId(const char* name) {
  return CFVObject::m_pCurrentRepository != nullptr ? CFVObject::m_pCurrentRepository->GetIndexTypeId(name) : 0;
}

// An integer property value of 1, 2 or 4 bytes; false for any buffer that cannot be read (no
// buffer, another width, another type), which must change nothing.
bool ReadInteger(NRV_DATATYPE type, uint16_t size, const void* value, int32_t& out) {
  if (type != NRV_DT_INTEGER || value == nullptr || (size != 1 && size != 2 && size != 4)) return false;
  const uint32_t raw = IntegerFromPropertyBuffer(type, size, value);
  // The value is cut to its width and then widened with its sign: a one-byte 0xFF is read as -1,
  // not 255.
  switch (size) {
    case 1: out = static_cast<int8_t>(raw); break;
    case 2: out = static_cast<int16_t>(raw); break;
    default: out = static_cast<int32_t>(raw); break;
  }
  return true;
}

// Whether a "Sort Order" text says descending.
bool IsDescendingText(uint16_t size, const void* value) {
  // Only the word DESC means descending, in either case. Any other text, ASC or an empty one
  // included, counts as ascending and is not refused.
  return SameNoCase(model_props::BoundedText(value, size).c_str(), "DESC");
}

// The refusal of a value that cannot be written: code 28 with the owner's name.
NRVRC RefuseWrite(const char* owner, const char* property) {
  // The owner's name goes into a %s, which must not be given a null pointer.
  CFVObject::ReportError(NRVRC_BAD_VALUE, 16, "Bad value for Index %s '%s' property", owner != nullptr ? owner : "",
                         property);
  return NRVRC_BAD_VALUE;
}


}  // namespace

// ---- The index ----

CFVIndex::CFVIndex(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nIndexClass, name, context, id) {
  // Identical indexes need share neither id nor name (type and twin decide).
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  AddObject(this, sizeof(CFVIndex));
}

CFVIndex::~CFVIndex() { DeleteObject(this, sizeof(CFVIndex)); }

// Links the index to its image and, for other types than primary and foreign key, the twins to
// each other in the same way. A foreign key's twin is a relationship, whose image is not set from
// here. A null image clears the links.
void CFVIndex::SetImageFromDBMS(CFVObject* image) {
  if (m_nIndexType != IndexTypeId("Primary Key") && m_nIndexType != IndexTypeId("Foreign Key")) {
    if (CFVObject* twin = GetTwin()) twin->SetImage(image != nullptr ? image->GetTwin() : nullptr);
  }
  SetImage(image);
}

NRVRC CFVIndex::TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) {
  // The member order is a request of its own, not a stored property, so it is handled here and
  // does not reach TransformTo. Without a script it does nothing.
  if (!Is(property, "Index Member Order")) {
    TransformTo(target, property, script);
    return NRVRC_OK;
  }
  // The member order: one sequence update per member with an image, in chain order, unasked.
  if (script != nullptr)
    for (CFVObject* member = m_pFirstMember; member != nullptr; member = member->GetNextInContext())
      if (CFVObject* image = member->GetImage())
        model_script::InsertSetProperty(script, member, image, kSequenceNumberProperty);
  return NRVRC_OK;
}

NRVRC CFVIndex::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVIndex*>(target);
  if (other != nullptr && other != this) {
    // Each property is handed on with whether it has to change, its name and the way to copy it. A
    // property has to change when the two values differ and the caller's property argument covers
    // it.
    auto take = [&](bool differs, const char* name, auto copy) {
      model_script::UpdateOrCopy(script, this, other, differs && model_props::Takes(property, name), name, copy);
    };
    take(IsClustered() != other->IsClustered(), kClusteredProperty, [&] { SetClustered(other->IsClustered()); });
    take(IsUnique() != other->IsUnique(), kUniqueProperty, [&] { SetUnique(other->IsUnique()); });
    take(GetSortOrder() != other->GetSortOrder(), kSortOrderProperty, [&] { SetSortOrder(other->GetSortOrder()); });
    take(m_nGenerated != other->m_nGenerated, kGeneratedProperty, [&] { m_nGenerated = other->m_nGenerated; });
    // The type and the twin are taken by a whole copy only.
    if (script == nullptr && property == nullptr) {
      m_nIndexType = other->m_nIndexType;
      // A twin of this index's diagram (or none) is taken over, linked both ways; the previous
      // twin no longer names this index.
      CFVObject* theirTwin = other->GetTwin();
      // A twin in another diagram is not taken, and this index then keeps the one it has. A null
      // twin is taken and clears the link.
      if (theirTwin == nullptr || theirTwin->GetDiagram() == GetDiagram()) {
        CFVObject* mine = GetTwin();
        // The old twin is released only if it still points back here, since it may by now belong
        // to another index.
        if (mine != nullptr && mine != theirTwin && mine->GetTwin() == this) mine->SetTwin(nullptr);
        SetTwin(theirTwin);
      }
    }
  }
  // Runs even when the target is no index or is this same object, so the base always sees the
  // request.
  return CFVObject::TransformTo(target, property, script);
}

void CFVIndex::AssignTo(CFVObject* target) {
  auto* other = dynamic_cast<CFVIndex*>(target);
  // Assigning an index to itself must stop here, because the steps below would first drop the
  // members they are about to move.
  if (other == nullptr || other == this) {
    CFVObject::AssignTo(target);
    return;
  }
  // The target lets go of its own members, then takes this index's chain and count; each moved
  // member is counted in the target from now on.
  other->DropContents(nullptr);
  other->m_pFirstMember = m_pFirstMember;
  // Cleared at once, so that the members never hang on two indexes.
  m_pFirstMember = nullptr;
  for (CFVObject* o = other->m_pFirstMember; o != nullptr; o = o->GetNextInContext()) {
    auto* member = dynamic_cast<CFVIndexMember*>(o);
    // Moves one count from this index to the target. With three members moved, this index goes
    // from 3 to 0 and the target gains 3. Members counted elsewhere are left alone.
    if (member != nullptr && member->GetCountedIn() == this) member->SetCountedIn(other);
  }
  CFVObject::AssignTo(target);
}

// The base can rule a match out but not settle it; type and twin do that. The answer is never
// undecided.
NRVCOMP CFVIndex::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVObject::CompareIdentity(other);
  if (result == NRVCOMP_DIFFERENT) return result;
  auto* theirs = dynamic_cast<CFVIndex*>(other);
  if (theirs == nullptr || m_nIndexType != theirs->m_nIndexType) return NRVCOMP_DIFFERENT;
  CFVObject* twin = GetTwin();
  CFVObject* theirTwin = theirs->GetTwin();
  // Having a twin on one side only is already a difference. Two indexes without twins, such as
  // primary keys, match by type alone.
  if ((twin == nullptr) != (theirTwin == nullptr)) return NRVCOMP_DIFFERENT;
  // Twins that cannot be decided count as the same.
  if (twin != nullptr && twin->CompareIdentity(theirTwin) == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  return NRVCOMP_IDENTICAL;
}

// Compares what the indexes look like in the database: their size and the column at each sequence
// number. Index names play no part.
NRVCOMP CFVIndex::ComparePhysicalIdentity(CFVObject* other) {
  auto* theirs = dynamic_cast<CFVIndex*>(other);
  if (theirs == nullptr || GetSize() != theirs->GetSize()) return NRVCOMP_DIFFERENT;
  // A foreign key and an inversion may stand for each other. A foreign key and an alternate key
  // may not.
  if (m_nIndexType != theirs->m_nIndexType) {
    const uint16_t fk = IndexTypeId("Foreign Key");
    const uint16_t ie = IndexTypeId("Inversion");
    const bool pair = (m_nIndexType == fk && theirs->m_nIndexType == ie) ||
                      (m_nIndexType == ie && theirs->m_nIndexType == fk);
    if (!pair) return NRVCOMP_DIFFERENT;
  }
  NRVCOMP result = NRVCOMP_IDENTICAL;
  // Built once, so that each member below needs a single lookup instead of another walk along the
  // other chain.
  const std::unordered_map<int16_t, CFVIndexMember*> bySequence = theirs->MembersBySequence();
  for (CFVObject* o = m_pFirstMember; o != nullptr && result == NRVCOMP_IDENTICAL; o = o->GetNextInContext()) {
    auto* member = dynamic_cast<CFVIndexMember*>(o);
    if (member == nullptr) continue;
    // Each round starts as different and has to earn its match. The continue for a missing column
    // or partner therefore also ends the loop with that answer.
    result = NRVCOMP_DIFFERENT;
    auto found = bySequence.find(static_cast<int16_t>(member->GetSequence()));
    CFVIndexMember* match = found != bySequence.end() ? found->second : nullptr;
    CFVColumn* column = member->GetColumn();
    CFVColumn* otherColumn = match != nullptr ? match->GetColumn() : nullptr;
    if (column == nullptr || otherColumn == nullptr) continue;
    void* item = column->GetNrvItem();
    void* otherItem = otherColumn->GetNrvItem();
    // Linked host items match even when the columns have different names. Without such a link the
    // names decide, without regard to case.
    if ((item != nullptr && otherItem != nullptr && NrvItemGetLinkedItem(item) == otherItem) ||
        SameNoCase(column->GetName(), otherColumn->GetName()))
      result = NRVCOMP_IDENTICAL;
  }
  return result;
}

// Checks the same four properties that TransformTo copies, plus the name, before the base looks at
// the rest. Anything that is not an index counts as modified.
int CFVIndex::IsModified(CFVObject* other) {
  auto* theirs = dynamic_cast<CFVIndex*>(other);
  if (theirs == nullptr) return 1;
  if (std::strcmp(GetName(), theirs->GetName()) != 0) return 1;
  if (IsClustered() != theirs->IsClustered() || IsUnique() != theirs->IsUnique() ||
      GetSortOrder() != theirs->GetSortOrder() || m_nGenerated != theirs->m_nGenerated)
    return 1;
  return CFVObject::IsModified(other);
}

CFVObject** CFVIndex::GetContextChainAnchor(int16_t classId) {
  const auto id = static_cast<uint16_t>(classId);
  // An id of 0 must not match, since the member class id is itself 0 until it is loaded.
  if (id != 0 && id == CFVRepository::m_nIndexMemberClass) return &m_pFirstMember;
  return CFVObject::GetContextChainAnchor(classId);
}

// The caller must delete the iterator, and gets null when there is no class factory.
CFVIterator* CFVIndex::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateIndexIterator(this, order) : nullptr;
}

NRVRC CFVIndex::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  const bool clustered = Is(name, kClusteredProperty);
  const bool unique = Is(name, kUniqueProperty);
  const bool generated = Is(name, kGeneratedProperty);
  const bool sortOrder = Is(name, kSortOrderProperty);
  // Names that the index does not know are left to the base, with the value untouched.
  if (!clustered && !unique && !generated && !sortOrder) return CFVObject::SetProperty(name, type, size, value);
  // Sort order is the one property here that also takes a text. A string given for any of the
  // others is refused below.
  if (sortOrder && type == NRV_DT_STRING && value != nullptr) {
    SetSortOrder(IsDescendingText(size, value) ? 1 : 0);
    return NRVRC_OK;
  }
  int32_t number = 0;
  // The value is read in full before anything is set, so a refused one changes nothing.
  if (!ReadInteger(type, size, value, number)) return RefuseWrite(GetName(), name);
  if (clustered) SetClustered(number);
  if (unique) SetUnique(number);
  if (sortOrder) SetSortOrder(number);
  if (generated) m_nGenerated = static_cast<int16_t>(number);
  return NRVRC_OK;
}

NRVRC CFVIndex::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  int32_t value = 0;
  if (Is(name, kClusteredProperty))
    value = IsClustered();
  else if (Is(name, kUniqueProperty))
    value = IsUnique();
  else if (Is(name, kGeneratedProperty))
    value = m_nGenerated;
  else if (Is(name, kSortOrderProperty))
    value = GetSortOrder();
  else
    return CFVObject::GetProperty(name, type, size, buffer);
  // The four properties are given out as integers only. The check comes after the name is
  // recognized, so a request for another property still reaches the base with whatever type it
  // asks for.
  if (type != NRV_DT_INTEGER) return model_props::Refuse(NRVRC_BAD_VALUE, name, buffer, size);
  // A null buffer is no error: the call then just confirms that the property can be read.
  if (buffer != nullptr) IntegerToPropertyBuffer(static_cast<uint32_t>(value), type, size, buffer);
  return NRVRC_OK;
}

void CFVIndex::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  if (withClass) {
    out += GetClassName();
    out += ' ';
  }
  if (bold) out += "{\\b";
  CFVObject* twin = GetTwin();
  // An index without a name borrows that of its twin: with a twin named AK1 it is shown as AK1.
  // The placeholder is used when both are empty.
  if (GetName()[0] != '\0')
    out += GetName();
  else if (twin != nullptr && twin->GetName()[0] != '\0')
    out += twin->GetName();
  else
    out += "[Unnamed]";
  if (bold) out += "\\}";
}

// An index is omitted along with its table, or when none of its members has a column that is still
// in use. One without members therefore answers 1.
int CFVIndex::IsOmitted() {
  CFVTable* table = GetTable();
  if (table != nullptr && table->IsOmitted()) return 1;
  for (CFVObject* o = m_pFirstMember; o != nullptr; o = o->GetNextInContext()) {
    auto* member = dynamic_cast<CFVIndexMember*>(o);
    CFVColumn* column = member != nullptr ? member->GetColumn() : nullptr;
    if (column != nullptr && !column->IsOmitted()) return 0;
  }
  return 1;
}

// Null when the index has no context or its context is not a table.
CFVTable* CFVIndex::GetTable() const { return dynamic_cast<CFVTable*>(GetContext()); }

CFVIterator* CFVIndex::GetAttIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateIndexAttIterator(this, order) : nullptr;
}

// Returns the first match in chain order. For many lookups in a row, MembersBySequence avoids
// walking the chain each time.
CFVIndexMember* CFVIndex::GetMemberWithSequence(int16_t sequence) {
  for (CFVObject* o = m_pFirstMember; o != nullptr; o = o->GetNextInContext()) {
    auto* member = dynamic_cast<CFVIndexMember*>(o);
    if (member != nullptr && member->GetSequence() == sequence) return member;
  }
  return nullptr;
}

// When two members share a sequence number, try_emplace keeps the one met first, the same one that
// GetMemberWithSequence finds. The map holds plain pointers, so it is good only while the members
// exist.
std::unordered_map<int16_t, CFVIndexMember*> CFVIndex::MembersBySequence() {
  std::unordered_map<int16_t, CFVIndexMember*> members;
  for (CFVObject* o = m_pFirstMember; o != nullptr; o = o->GetNextInContext())
    if (auto* member = dynamic_cast<CFVIndexMember*>(o)) members.try_emplace(member->GetSequence(), member);
  return members;
}

// Looks for this very column object, so a column of the same name in another diagram is not found;
// HasColumnMember compares names instead. A null column finds a member that has none.
CFVIndexMember* CFVIndex::FindMember(CFVColumn* column) {
  CFVIterator* iterator = GetIterator(NRV_ORDER_RELEASE);
  if (iterator == nullptr) return nullptr;
  CFVIndexMember* found = nullptr;
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr && found == nullptr; o = iterator->GetNext()) {
    auto* member = dynamic_cast<CFVIndexMember*>(o);
    if (member != nullptr && member->GetColumn() == column) found = member;
  }
  delete iterator;
  return found;
}

int CFVIndex::HasColumnMember(const char* name) {
  for (CFVObject* o = m_pFirstMember; o != nullptr; o = o->GetNextInContext()) {
    auto* member = dynamic_cast<CFVIndexMember*>(o);
    CFVColumn* column = member != nullptr ? member->GetColumn() : nullptr;
    if (column != nullptr && SameNoCase(column->GetName(), name)) return 1;
  }
  return 0;
}

// Tells whether no member lies outside the primary key, not whether the key is complete: an index
// on A alone answers 1 for a key of A and B. Members without a column or attribute are passed
// over, so an empty index also answers 1.
int CFVIndex::HasAllPKMembers() {
  for (CFVObject* o = m_pFirstMember; o != nullptr; o = o->GetNextInContext()) {
    auto* member = dynamic_cast<CFVIndexMember*>(o);
    CFVColumn* column = member != nullptr ? member->GetColumn() : nullptr;
    CFVAttribute* attribute = column != nullptr ? column->GetAttribute() : nullptr;
    if (attribute != nullptr && !attribute->IsPrimaryKey()) return 0;
  }
  return 1;
}

// Reads the type from the start of the group name, ignoring case: empty is a primary key, IF a
// foreign key, A an alternate key and IE an inversion. All but the primary key must also find
// their twin, or the call fails. The type is set before that search and stays set if it fails.
NRVRC CFVIndex::FindTwin(CFVEntity* entity, const char* groupName) {
  const char* name = groupName != nullptr ? groupName : "";
  const char* entityName = entity != nullptr ? entity->GetName() : "";
  // A second character of '\0' means that only the first one is compared. The name's second
  // character is read only when it has a first.
  auto starts = [name](char first, char second) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(name[0]) == first && (second == '\0' || (name[0] != '\0' && upper(name[1]) == second));
  };
  if (name[0] == '\0') {
    m_nIndexType = IndexTypeId("Primary Key");
    return NRVRC_OK;
  }
  if (starts('I', 'F')) {
    m_nIndexType = IndexTypeId("Foreign Key");
    // The digits after IF are a host relationship id, so if12 looks for relationship 12. Without
    // digits the id is 0.
    const long number = std::strtol(name + 2, nullptr, 10);
    CFVObject* found = nullptr;
    if (entity != nullptr) {
      if (CFVIterator* iterator = entity->GetIterator(0)) {
        for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nRelationshipClass); o != nullptr && found == nullptr;
             o = iterator->GetNext()) {
          CFVClientObject* client = o->GetClientObject();
          if (client != nullptr && client->GetNrvRelId() == number) found = o;
        }
        delete iterator;
      }
    }
    // A missing entity or iterator ends up here too, as does an id that no relationship of the
    // entity has.
    if (found == nullptr) {
      ReportError(NRVRC_INTERNAL, 16,
                  "Internal error. No relationship found corresponding to '%s' attribute group in entity '%s'", name,
                  entityName);
      return NRVRC_INTERNAL;
    }
    SetTwin(found);
    return NRVRC_OK;
  }
  // One letter is enough for an alternate key, while an inversion needs both, because IF also
  // begins with I.
  const bool alternate = starts('A', '\0');
  const bool inversion = !alternate && starts('I', 'E');
  if (!alternate && !inversion) {
    ReportError(NRVRC_INTERNAL, 16, "Unknown attribute-group type '%s' found in entity '%s'", name, entityName);
    return NRVRC_INTERNAL;
  }
  m_nIndexType = IndexTypeId(alternate ? "Alternate Key" : "Inversion");
  // The index type and the group type have different names for an inversion: "Inversion" for the
  // index and "Inversion Entry" for the group.
  CFVAttGroup* group =
      entity != nullptr ? entity->FindAttGroup(name, alternate ? "Alternate Key" : "Inversion Entry") : nullptr;
  if (group == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. Attribute group '%s' not found for entity '%s'", name,
                entityName);
    return NRVRC_INTERNAL;
  }
  SetTwin(group);
  return NRVRC_OK;
}

// Builds the name from type and twin. A primary key gives PK, although FindTwin expects an empty
// name for it, so the result cannot be fed back there unchanged. Other types without a twin give
// an empty name, except the foreign key.
void CFVIndex::GetGroupName(std::string& out) {
  out.clear();
  CFVObject* twin = GetTwin();
  if (m_nIndexType == IndexTypeId("Primary Key")) {
    out = "PK";
  } else if (m_nIndexType == IndexTypeId("Foreign Key")) {
    CFVClientObject* client = twin != nullptr ? twin->GetClientObject() : nullptr;
    // A foreign key whose twin is missing or has no client object is named IF0.
    const long number = client != nullptr ? static_cast<long>(client->GetNrvRelId()) : 0;
    // Large enough for any value: two letters, up to 20 characters for a 64-bit number with its
    // sign, and the final zero make 23.
    char text[32];
    std::snprintf(text, sizeof text, "IF%ld", number);
    out = text;
  } else if (twin != nullptr) {
    out = twin->GetName();
  }
}

// Fills up to two tables: one row describing the index, and a list of its key members. Each is
// made only if its pointer is given, and its handle stays 0 when the table cannot be created.
void CFVIndex::GetRtms(NRV_WINDOW, RTM_HANDLE* indexRows, RTM_HANDLE* keyRows, CFVIndexMember* member) {
  if (indexRows != nullptr) {
    *indexRows = 0;
    const RTM_HANDLE rows = RtmCreateTable("Index", 1, 7);
    if (rows != 0) {
      // The cells below use a pointer into this string, so it has to live until the row is filled.
      std::string group;
      GetGroupName(group);
      auto text = [this](const char* property) {
        const char* value = nullptr;
        // A failed read is turned back into null, so the cell never shows a value left by a
        // property that could not be read.
        if (GetProperty(property, NRV_DT_TEXTPTR, sizeof value, &value) != NRVRC_OK) value = nullptr;
        return value;
      };
      auto textProp = [this](const char* property) {
        const char* value = nullptr;
        // An id of 0 means that the property is not known, and the value then stays null.
        const uint16_t id = GetPropertyId(property);
        if (id != 0) GetTextProp(id, NRV_DT_TEXTPTR, sizeof value, &value);
        return value;
      };
      auto flagProp = [this](const char* property) {
        int32_t value = 0;
        const uint16_t id = GetPropertyId(property);
        if (id != 0) GetTextProp(id, NRV_DT_INTEGER, sizeof value, &value);
        return value;
      };
      // Name, type and value of a column stand together, so the loops that add columns and set
      // values cannot get out of step.
      struct Cell {
        const char* column;
        int type;
        RTM_VAL value;
      };
      const Cell cells[] = {
          {"AttGroup Name", RTM_STRING, RTM_VAL(group.c_str())},
          {"Name", RTM_STRING, RTM_VAL(GetName())},
          {"Columns", RTM_SHORT, RTM_VAL(static_cast<int>(m_nMemberCount))},
          {"Unique", RTM_SHORT, RTM_VAL(IsUnique())},
          {"Sort Order", RTM_SHORT, RTM_VAL(GetSortOrder())},
          {"Clustered", RTM_SHORT, RTM_VAL(IsClustered())},
          {"Key Expression", RTM_STRING, RTM_VAL(text("Key Expression"))},
          {"MDX", RTM_STRING, RTM_VAL(text("MDX"))},
          {"File Name", RTM_STRING, RTM_VAL(text("File Name"))},
          {"For Expression", RTM_STRING, RTM_VAL(text("For Expression"))},
          {"Generated", RTM_SHORT, RTM_VAL(static_cast<int>(m_nGenerated))},
          {"Logical Only", RTM_SHORT, RTM_VAL(flagProp("Logical Only"))},
          {"Logical Name", RTM_STRING, RTM_VAL(textProp("Logical Name"))},
          {"Physical Only", RTM_SHORT, RTM_VAL(flagProp("Physical Only"))},
          {"Definition", RTM_STRING, RTM_VAL(textProp("Definition"))},
          {"Comment", RTM_STRING, RTM_VAL(textProp("Comment"))},
          {"Note", RTM_STRING, RTM_VAL(textProp("Note"))},
      };
      for (const Cell& cell : cells) RtmAddColumn(rows, cell.type, cell.column);
      const RTM_ROW row = RtmAddRow(rows);
      // The cell's position doubles as the column number, which holds because the columns were
      // added in the same order.
      for (int i = 0; i < static_cast<int>(sizeof cells / sizeof cells[0]); ++i)
        RtmSetValue(rows, row, i, cells[i].value);
      *indexRows = rows;
    }
  }
  if (keyRows != nullptr) {
    *keyRows = 0;
    const RTM_HANDLE rows = RtmCreateTable("Key List", 2, 3);
    if (rows != 0) {
      RtmAddColumn(rows, RTM_LONG, "EA Nv1 Handle");
      RtmAddColumn(rows, RTM_SHORT, "Position");
      RtmAddColumn(rows, RTM_SHORT, "Sort Order");
      // A member gets a row only if its column has an attribute with a client handle. The list can
      // thus be shorter than the index.
      auto addRow = [rows](CFVIndexMember* m) {
        CFVColumn* column = m->GetColumn();
        CFVAttribute* attribute = column != nullptr ? column->GetAttribute() : nullptr;
        if (attribute == nullptr) return;
        uintptr_t handle = attribute->GetClientHandle();
        // The search is made only when the attribute does not already have its handle.
        if (handle == 0) handle = attribute->FindClientHandle();
        if (handle == 0) return;
        const RTM_ROW row = RtmAddRow(rows);
        RtmSetValue(rows, row, 0, RTM_VAL(static_cast<int64_t>(handle)));
        RtmSetValue(rows, row, 1, RTM_VAL(m->GetSequence()));
        RtmSetValue(rows, row, 2, RTM_VAL(m->GetSortOrder()));
      };
      // A given member is listed alone. Otherwise, or when the index has no members, the iterator
      // decides what is listed.
      if (member != nullptr && m_pFirstMember != nullptr) {
        addRow(member);
      } else if (CFVIterator* iterator = GetIterator(0)) {
        for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
          if (auto* m = dynamic_cast<CFVIndexMember*>(o)) addRow(m);
        delete iterator;
      }
      *keyRows = rows;
    }
  }
}

// ---- The index member ----

CFVIndexMember::CFVIndexMember(CFVIndex* index, CFVColumn* column, uint32_t id)
    : CFVObject(CFVRepository::m_nIndexMemberClass, "", index, id), m_pColumn(column) {
  // Identical members need share neither id nor name (their columns decide).
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  // The use is given back in the destructor, so the column is held for as long as the member
  // points to it.
  if (m_pColumn != nullptr) m_pColumn->Use();
  SetCountedIn(index);
  AddObject(this, sizeof(CFVIndexMember));
}

CFVIndexMember::CFVIndexMember(CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nIndexMemberClass, "", context, id) {
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  // This form has no column yet; TransformTo can supply one later. If the context is no index, the
  // member is counted nowhere.
  SetCountedIn(dynamic_cast<CFVIndex*>(context));
  AddObject(this, sizeof(CFVIndexMember));
}

CFVIndexMember::~CFVIndexMember() {
  // Does nothing when DropFromContextChain has already counted the member out, since no index is
  // recorded then. The count is thus never lowered twice.
  SetCountedIn(nullptr);
  if (m_pColumn != nullptr) m_pColumn->Drop();
  m_pColumn = nullptr;
  DeleteObject(this, sizeof(CFVIndexMember));
}

NRVRC CFVIndexMember::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVIndexMember*>(target);
  if (other != nullptr && other != this) {
    auto take = [&](bool differs, const char* name, auto copy) {
      model_script::UpdateOrCopy(script, this, other, differs && model_props::Takes(property, name), name, copy);
    };
    take(m_nSequence != other->m_nSequence, kSequenceNumberProperty, [&] { m_nSequence = other->m_nSequence; });
    take(GetSortOrder() != other->GetSortOrder(), kSortOrderProperty, [&] { SetSortOrder(other->GetSortOrder()); });
    // A member allocated without a column (a copy) takes one by a whole copy: the other's column
    // in this diagram, else that column's image when it is a column of this member's table.
    if (script == nullptr && property == nullptr && m_pColumn == nullptr && other->m_pColumn != nullptr) {
      CFVColumn* column = other->m_pColumn;
      // Within one diagram both members may share the column. Across diagrams only the image can
      // be used, and only if it belongs to the table that holds this index; otherwise the member
      // stays without a column.
      if (column->GetDiagram() != GetDiagram()) {
        CFVObject* index = GetContext();
        auto* image = dynamic_cast<CFVColumn*>(column->GetImage());
        column = image != nullptr && index != nullptr && image->GetContext() == index->GetContext() ? image : nullptr;
      }
      if (column != nullptr) {
        // Balances the Drop in the destructor. No earlier use has to be given back, because this
        // branch requires that the member had no column.
        column->Use();
        m_pColumn = column;
      }
    }
  }
  return CFVObject::TransformTo(target, property, script);
}

// The columns decide, and undecided columns count as the same. A member without a column matches
// nothing, not even another one without.
NRVCOMP CFVIndexMember::CompareIdentity(CFVObject* other) {
  if (CFVObject::CompareIdentity(other) == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  auto* theirs = dynamic_cast<CFVIndexMember*>(other);
  if (theirs == nullptr || m_pColumn == nullptr) return NRVCOMP_DIFFERENT;
  CFVColumn* column = theirs->m_pColumn;
  if (column == nullptr) return NRVCOMP_DIFFERENT;
  return m_pColumn->CompareIdentity(column) == NRVCOMP_DIFFERENT ? NRVCOMP_DIFFERENT : NRVCOMP_IDENTICAL;
}

// Compares sequence and sort order but not the column, which belongs to identity and is checked in
// CompareIdentity.
int CFVIndexMember::IsModified(CFVObject* other) {
  auto* theirs = dynamic_cast<CFVIndexMember*>(other);
  if (theirs == nullptr) return 1;
  if (m_nSequence != theirs->m_nSequence || GetSortOrder() != theirs->GetSortOrder()) return 1;
  return CFVObject::IsModified(other);
}

NRVRC CFVIndexMember::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  const bool sequence = Is(name, kSequenceNumberProperty);
  const bool sortOrder = Is(name, kSortOrderProperty);
  if (!sequence && !sortOrder) return CFVObject::SetProperty(name, type, size, value);
  // As for the index, only the sort order may come as a text; a sequence number given as one is
  // refused.
  if (sortOrder && type == NRV_DT_STRING && value != nullptr) {
    SetSortOrder(IsDescendingText(size, value) ? 1 : 0);
    return NRVRC_OK;
  }
  int32_t number = 0;
  if (!ReadInteger(type, size, value, number)) return RefuseWrite(GetName(), name);
  if (sequence)
    m_nSequence = static_cast<int16_t>(number);
  else
    SetSortOrder(number);
  return NRVRC_OK;
}

// Works like the index's getter: unknown names go to the base, the two properties here are given
// as integers only, and a null buffer is accepted.
NRVRC CFVIndexMember::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  int32_t value = 0;
  if (Is(name, kSequenceNumberProperty))
    value = m_nSequence;
  else if (Is(name, kSortOrderProperty))
    value = GetSortOrder();
  else
    return CFVObject::GetProperty(name, type, size, buffer);
  if (type != NRV_DT_INTEGER) return model_props::Refuse(NRVRC_BAD_VALUE, name, buffer, size);
  if (buffer != nullptr) IntegerToPropertyBuffer(static_cast<uint32_t>(value), type, size, buffer);
  return NRVRC_OK;
}

void CFVIndexMember::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  if (withClass) {
    out += GetClassName();
    out += ' ';
  }
  if (bold) out += "{\\b";
  // The name is made of index and column, as in INDEX.COLUMN. Without an index the part before the
  // dot is empty, and without a column the member's own name or a placeholder follows it.
  CFVIndex* index = GetIndex();
  out += index != nullptr ? index->GetName() : "";
  out += '.';
  out += m_pColumn != nullptr ? m_pColumn->GetName() : NameOrUnnamed();
  if (bold) out += "\\}";
}

// The index is asked first, and it looks at the columns rather than at its members, so the two
// methods do not call each other in a circle. A member without a column is omitted only with its
// index.
int CFVIndexMember::IsOmitted() {
  CFVIndex* index = GetIndex();
  if (index != nullptr && index->IsOmitted()) return 1;
  return m_pColumn != nullptr && m_pColumn->IsOmitted() ? 1 : 0;
}

uint16_t CFVIndexMember::GetCreateOrder() {
  // Without a column there is nothing to wait for, so the fixed order is used. Otherwise the
  // member's order is worked out from that of its column.
  if (m_pColumn == nullptr) return 513;
  return model_order::OrderAfter(this, m_pColumn->GetCreateOrder(), 513);
}

CFVIndex* CFVIndexMember::GetIndex() const { return dynamic_cast<CFVIndex*>(GetContext()); }

void CFVIndexMember::DropFromContextChain() {
  // Counted out before the base drops the chain's use, which may release the member.
  if (GetContext() != nullptr) SetCountedIn(nullptr);
  CFVObject::DropFromContextChain();
}

// The index is remembered by handle and looked up each time, so the member does not keep a pointer
// to an index that may be gone.
CFVIndex* CFVIndexMember::GetCountedIn() const {
  return m_nCountedIn != 0 ? dynamic_cast<CFVIndex*>(LiveObject(m_nCountedIn)) : nullptr;
}

void CFVIndexMember::SetCountedIn(CFVIndex* index) {
  // The old index loses its count before the new one gains it. Moving a member from an index of 3
  // to one of 1 leaves 2 and 2, and naming the same index again changes nothing in the end.
  if (CFVIndex* old = GetCountedIn()) old->AddMemberCount(-1);
  m_nCountedIn = index != nullptr ? index->GetHandle() : 0;
  if (index != nullptr) index->AddMemberCount(1);
}

// ---- The index iterator ----

CFVIndexIterator::CFVIndexIterator(CFVIndex* index, uint16_t order) : CFVIterator(index, order) {
  AddObject(this, sizeof(CFVIndexIterator));
  // Called here because the base constructor cannot reach this class's version.
  CFVIndexIterator::Initialize(m_nSelect);
}

CFVIndexIterator::~CFVIndexIterator() { DeleteObject(this, sizeof(CFVIndexIterator)); }

void CFVIndexIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  // A negative selection keeps just what the base has set up.
  if (select < 0 || m_pObject == nullptr) return;
  // The member chain, for the member class and for everything alike.
  if (select == 0 || static_cast<uint16_t>(select) == CFVRepository::m_nIndexMemberClass) {
    CFVObject** anchor = m_pObject->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nIndexMemberClass));
    if (anchor != nullptr) {
      SetChainWalk(anchor);
      return;
    }
  }
  // Reached for any other class, and also when the member class has no chain to walk.
  SetNothing();
}

int CFVIndexIterator::Yields(uint16_t classId) {
  return classId != 0 && classId == CFVRepository::m_nIndexMemberClass ? 1 : 0;
}

// The walk is set up as a chain walk or as nothing in Initialize, so this class has no objects of
// its own to add.
CFVObject* CFVIndexIterator::Get() { return nullptr; }

// ---- The index-attribute iterator ----

CFVIndexAttIterator::CFVIndexAttIterator(CFVIndex* index, uint16_t order) : CFVIterator(index, order) {
  AddObject(this, sizeof(CFVIndexAttIterator));
  CFVIndexAttIterator::Initialize(m_nSelect);
}

CFVIndexAttIterator::~CFVIndexAttIterator() {
  // The iterator behind this one is owned here, and deleting it is harmless when none was made.
  delete m_pSubIterator;
  m_pSubIterator = nullptr;
  DeleteObject(this, sizeof(CFVIndexAttIterator));
}

void CFVIndexAttIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  auto* index = dynamic_cast<CFVIndex*>(m_pObject);
  // The flag is set even if no iterator results, so a later Initialize with another class does not
  // try again. A change of the index's type after this point goes unnoticed.
  if (!m_bSubIteratorMade && index != nullptr) {
    // The walk behind the index is chosen once, by the index's type.
    m_bSubIteratorMade = true;
    const uint16_t type = index->GetType();
    CFVObject* walked = nullptr;
    if (type == IndexTypeId("Primary Key")) {
      m_nKind = 1;
      // From the index to its table and on to the table's entity, whose attributes are then
      // filtered down to the primary key.
      walked = index->GetContext() != nullptr ? index->GetContext()->GetTwin() : nullptr;
    } else if (type == IndexTypeId("Foreign Key")) {
      m_nKind = 2;
      auto* relationship = dynamic_cast<CFVRelationship*>(index->GetTwin());
      // The attributes of a foreign key are found in the child entity of the relationship.
      walked = relationship != nullptr ? relationship->GetChild() : nullptr;
    } else if (type == IndexTypeId("Alternate Key") || type == IndexTypeId("Inversion")) {
      m_nKind = 3;
      // The group is itself the list of attributes, so Get applies no further filter to this kind.
      walked = index->GetTwin();
    }
    // Without a repository the type names all give 0, so an index of type 0 would have passed as a
    // primary key above. Kind 0 makes the walk yield nothing.
    if (type == 0) m_nKind = 0;
    if (walked != nullptr) m_pSubIterator = walked->GetIterator(m_nOrder);
  }
  // Only the attribute class may be selected.
  if (select != 0 && (select < 0 || static_cast<uint16_t>(select) != CFVRepository::m_nAttributeClass)) {
    // A negative selection returns without this call, leaving the state that the base set up.
    if (select > 0) SetNothing();
    return;
  }
  if (m_pSubIterator == nullptr || m_nKind == 0) SetNothing();
}

int CFVIndexAttIterator::Yields(uint16_t classId) {
  return classId != 0 && classId == CFVRepository::m_nAttributeClass ? 1 : 0;
}

CFVObject* CFVIndexAttIterator::Get() {
  if (m_pSubIterator == nullptr || m_nKind == 0) return nullptr;
  auto* index = dynamic_cast<CFVIndex*>(m_pObject);
  // No current object means that the walk is just beginning, so the inner iterator is started;
  // otherwise it is moved on by one.
  for (CFVObject* o = m_pCurrent == nullptr ? m_pSubIterator->GetFirst(CFVRepository::m_nAttributeClass)
                                            : m_pSubIterator->GetNext();
       o != nullptr; o = m_pSubIterator->GetNext()) {
    auto* attribute = dynamic_cast<CFVAttribute*>(o);
    if (attribute == nullptr) continue;
    if (m_nKind == 1 && !attribute->IsPrimaryKey()) continue;
    // The child may carry keys of several relationships. Only foreign key attributes whose carrier
    // is the index's own twin belong to this index.
    if (m_nKind == 2 && (index == nullptr || !attribute->IsForeignKey() ||
                         static_cast<CFVObject*>(attribute->GetCarrierRel()) != index->GetTwin()))
      continue;
    return attribute;
  }
  return nullptr;
}
