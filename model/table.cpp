// The table and its iterator.
#include "zovev/table.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

#include "script_insert.h"
#include "platform/strings.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"

// Models a database table that holds chains of columns and indexes and relies on its twin entity
// to decide whether it is derived, visible or identical to another table. Columns can also be
// found by name through a map of handles. DeterminePKIndex chooses the primary key index, and
// UpdateLogicalOrderUsingPKIndex carries that index's member order back to the attributes. The
// iterator walks the columns and then the indexes, handing over to an index sub-iterator after
// each index so that its contents follow it. SetDefaultTriggers turns a row set into trigger
// objects attached to the table.
CFVObject* CFVTable::m_pFirst = nullptr;

namespace {

// Null counts as an empty name, so null and an empty string are equal.
bool SameNoCase(const char* a, const char* b) {
  return ::strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// A name with its ASCII letters in lower case: two names are equal so folded exactly when
// SameNoCase holds.
std::string Folded(const char* name) {
  std::string out = name != nullptr ? name : "";
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

uint16_t IndexTypeId(const char* name) {
  return CFVObject::m_pCurrentRepository != nullptr ? CFVObject::m_pCurrentRepository->GetIndexTypeId(name) : 0;
}

}  // namespace

CFVTable::CFVTable(const char* name, CFVObject* context, uint32_t id, uint16_t classId)
    : CFVObject(classId, name, context, id) {
  // Identical tables need share neither id nor name (their twin entities decide).
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  AddObject(this, sizeof(CFVTable));
}

CFVTable::~CFVTable() { DeleteObject(this, sizeof(CFVTable)); }

void CFVTable::SetImageFromDBMS(CFVObject* image) {
  // The entity's image is set along with the table's, so that both sides refer to the same
  // imported pair. A null image clears both.
  if (CFVObject* twin = GetTwin()) twin->SetImage(image != nullptr ? image->GetTwin() : nullptr);
  SetImage(image);
}

NRVRC CFVTable::TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) {
  if (property == nullptr || std::strcmp(property, "Column Order") != 0) {
    TransformTo(target, property, script);
    return NRVRC_OK;
  }
  // The column order: one sequence update per column with an image, in chain order, unasked.
  if (script != nullptr)
    for (CFVObject* column = m_pFirstColumn; column != nullptr; column = column->GetNextInContext())
      if (CFVObject* image = column->GetImage())
        model_script::InsertSetProperty(script, column, image, "Sequence Number");
  return NRVRC_OK;
}

NRVCOMP CFVTable::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVObject::CompareIdentity(other);
  if (result != NRVCOMP_UNDECIDED) return result;
  CFVObject* twin = GetTwin();
  CFVObject* theirs = other != nullptr ? other->GetTwin() : nullptr;
  // Without an entity on both sides there is nothing to decide by, so the result stays undecided
  // for the caller.
  if (twin == nullptr || theirs == nullptr) return NRVCOMP_UNDECIDED;
  const NRVCOMP twins = twin->CompareIdentity(theirs);
  // An entity that was merely modified is still the same entity, so for the table this counts as
  // identical.
  return twins == NRVCOMP_MODIFIED ? NRVCOMP_IDENTICAL : twins;
}

NRVCOMP CFVTable::ComparePhysicalIdentity(CFVObject* other) {
  auto* theirs = dynamic_cast<CFVTable*>(other);
  if (theirs == nullptr) return NRVCOMP_DIFFERENT;
  // A view never matches a plain table, even under the same name. Once both are of one kind the
  // name decides without regard to case, so EMP matches emp. Unlike CompareIdentity, this does not
  // compare the entities.
  if ((IsDerived() != 0) != (theirs->IsDerived() != 0)) return NRVCOMP_DIFFERENT;
  return SameNoCase(GetName(), theirs->GetName()) ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

CFVObject** CFVTable::GetContextChainAnchor(int16_t classId) {
  // The parameter is signed but class ids are unsigned 16-bit values; the cast restores an id
  // above 32767 that arrived as a negative number.
  const auto id = static_cast<uint16_t>(classId);
  // Zero is excluded so that it cannot match a class id that is itself still zero. The result is
  // the address of the chain's head pointer, not the first element, so a caller can tell an empty
  // chain from an unsupported class.
  if (id != 0) {
    if (id == CFVRepository::m_nColumnClass) return &m_pFirstColumn;
    if (id == CFVRepository::m_nIndexClass) return &m_pFirstIndex;
  }
  return CFVObject::GetContextChainAnchor(classId);
}

CFVIterator* CFVTable::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateTableIterator(this, order) : nullptr;
}

void CFVTable::GetScriptName(std::string& out, int bold, int withClass) {
  // Only a derived table needs its own wording, since it is shown as a database view. Any other
  // table uses the base class form.
  if (!IsDerived()) {
    CFVObject::GetScriptName(out, bold, withClass);
    return;
  }
  // The caller's string is replaced, not appended to.
  out.clear();
  if (withClass) {
    out += platform::LoadString(4002, "Database View");
    out += ' ';
  }
  if (bold) out += "{\\b";
  out += NameOrUnnamed();
  if (bold) out += "\\}";
}

int CFVTable::IsOmitted() {
  // The table's own flag is enough; failing that, an invisible entity omits its table as well. A
  // table without an entity is omitted only by the flag.
  if (m_nTableFlags & kOmitted) return 1;
  CFVEntity* entity = GetEntity();
  return entity != nullptr && !entity->IsVisible() ? 1 : 0;
}

void CFVTable::SetFlag(uint16_t flags, int on) {
  // Several bits can be given at once and the others keep their state: with flags at 3, switching
  // off 1 leaves 2.
  m_nTableFlags = static_cast<uint16_t>(on != 0 ? (m_nTableFlags | flags) : (m_nTableFlags & ~flags));
}

int CFVTable::IsDerived() {
  CFVEntity* entity = GetEntity();
  return entity != nullptr && entity->IsDerived() ? 1 : 0;
}

// A twin of another type gives null, so callers treat such a table as one without an entity.
CFVEntity* CFVTable::GetEntity() const { return dynamic_cast<CFVEntity*>(GetTwin()); }

// A null column removes the name, and mapping a name again replaces its earlier entry. A handle is
// stored in place of a pointer, so the map itself never holds the address of a released column.
void CFVTable::MapColumn(const char* name, CFVColumn* column) {
  if (name == nullptr) return;
  if (column == nullptr)
    m_ColumnMap.erase(name);
  else
    m_ColumnMap[name] = column->GetHandle();
}

CFVColumn* CFVTable::FindColumn(const char* name) {
  if (name == nullptr) return nullptr;
  auto found = m_ColumnMap.find(name);
  if (found == m_ColumnMap.end()) return nullptr;
  // The handle is resolved at each lookup. An entry can therefore exist and still give null, and
  // callers must check the result.
  return dynamic_cast<CFVColumn*>(LiveObject(found->second));
}

CFVColumn* CFVTable::AlreadyHasColumnInModel(const char* name) {
  for (CFVObject* o = m_pFirstColumn; o != nullptr; o = o->GetNextInContext()) {
    auto* column = dynamic_cast<CFVColumn*>(o);
    if (column == nullptr || !SameNoCase(column->GetName(), name)) continue;
    CFVAttribute* attribute = column->GetAttribute();
    // A matching name is not enough: the column or its attribute must also carry a client handle.
    // A match without one does not end the search, so a later column of the same name can still be
    // returned.
    if (column->GetClientHandle() != 0 || (attribute != nullptr && attribute->GetClientHandle() != 0)) return column;
  }
  return nullptr;
}

void CFVTable::SetOwner(const char* owner) {
  if (owner != nullptr) {
    m_strOwner = owner;
    // The flag keeps an empty owner apart from no owner: an empty string sets it, null clears it,
    // and the stored text is empty in both cases.
    m_bHasOwner = true;
  } else {
    m_strOwner.clear();
    m_bHasOwner = false;
  }
  // The generic property store keeps the same value.
  const auto length = static_cast<uint16_t>(owner != nullptr ? std::strlen(owner) : 0);
  SetProperty("Owner", NRV_DT_STRING, length, const_cast<char*>(owner));
}

void CFVTable::SetLastTblName(const char* name) {
  // Null leaves the last recorded name in place; it does not clear it.
  if (name == nullptr) return;
  m_pLastName = std::make_unique<std::string>(name);
}

CFVIndex* CFVTable::GetPKIndex() {
  const uint16_t pk = IndexTypeId("Primary Key");
  for (CFVObject* o = m_pFirstIndex; o != nullptr; o = o->GetNextInContext()) {
    auto* index = dynamic_cast<CFVIndex*>(o);
    // The first index of this type in chain order wins, which matters if more than one carries it.
    if (index != nullptr && index->GetType() == pk) return index;
  }
  return nullptr;
}

CFVIndex* CFVTable::GetNamedAKIndex(const char* name) {
  if (name == nullptr) return nullptr;
  for (CFVObject* o = m_pFirstIndex; o != nullptr; o = o->GetNextInContext()) {
    auto* index = dynamic_cast<CFVIndex*>(o);
    // The match is by exact, case-sensitive name alone. The index type is not tested, so an index
    // of any type can be returned.
    if (index != nullptr && std::strcmp(index->GetName(), name) == 0) return index;
  }
  return nullptr;
}

// Looks for an existing unique index that covers the entity's key and makes it the primary key
// index in place of a missing one or one named PK. Order matters: the candidate is found first,
// then its twin is detached, then its type is changed, and the old index is removed last.
void CFVTable::DeterminePKIndex() {
  CFVIndex* old = GetPKIndex();
  // A primary key index with any other name is kept as it is; only one named exactly PK may be
  // replaced.
  if (old != nullptr && std::strcmp(old->GetName(), "PK") != 0) return;
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return;

  // The names of the key attributes' columns (a key attribute without column gives an empty
  // name, which no member's column can carry).
  std::vector<std::string> keyColumns;
  CFVObject** attributes = entity->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nAttributeClass));
  for (CFVObject* o = attributes != nullptr ? *attributes : nullptr; o != nullptr; o = o->GetNextInContext()) {
    auto* attribute = dynamic_cast<CFVAttribute*>(o);
    if (attribute == nullptr || !attribute->IsPrimaryKey()) continue;
    CFVObject* column = attribute->GetTwin();
    keyColumns.emplace_back(column != nullptr ? column->GetName() : "");
  }

  CFVIndex* found = nullptr;
  // The first suitable index in chain order is taken. Names are compared as a set, so member order
  // does not matter: key columns Dept_No and Emp_No are covered by members EMP_NO and DEPT_NO.
  for (CFVObject* o = m_pFirstIndex; o != nullptr && found == nullptr; o = o->GetNextInContext()) {
    auto* index = dynamic_cast<CFVIndex*>(o);
    // The old index is excluded, since it would otherwise be chosen as its own replacement and
    // then be released.
    if (index == nullptr || index == old || !index->IsUnique() || !index->HasAllPKMembers()) continue;
    // The members' column names, case folded, as HasColumnMember compares them: one walk of the
    // members for all the key's names.
    std::unordered_set<std::string> memberColumns;
    CFVObject** members = index->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nIndexMemberClass));
    for (CFVObject* m = members != nullptr ? *members : nullptr; m != nullptr; m = m->GetNextInContext())
      if (auto* member = dynamic_cast<CFVIndexMember*>(m))
        if (CFVColumn* column = member->GetColumn()) memberColumns.insert(Folded(column->GetName()));
    bool all = true;
    for (const std::string& name : keyColumns)
      if (name.empty() || memberColumns.count(Folded(name.c_str())) == 0) {
        all = false;
        break;
      }
    if (all) found = index;
  }
  // Nothing has been changed up to this point, so without a match the table keeps its old primary
  // key index, if it had one.
  if (found == nullptr) return;

  if (CFVObject* twin = found->GetTwin()) {
    // The index and its twin are unlinked both ways first, so neither keeps a pointer to a
    // released object.
    found->SetTwin(nullptr);
    if (twin->GetTwin() == found) twin->SetTwin(nullptr);
    if (dynamic_cast<CFVAttGroup*>(twin) != nullptr) {
      // The key group the index stood for goes: it leaves its entity's chain once and is
      // released when no one else holds it. Any other twin (a relationship) stays in the model.
      twin->Use();
      twin->Close(0);
      twin->DropFromContextChain();
      // The use taken above keeps the group alive through the closing and unlinking. This gives it
      // back and may destroy the group, so twin must not be used afterwards.
      twin->Drop();
    }
  }
  // The old index was looked up at the start because from here on two indexes can have this type,
  // and GetPKIndex would return whichever comes first in the chain.
  found->SetType(IndexTypeId("Primary Key"));

  if (old != nullptr) {
    // The old index lets go of its members (which hold it as their context) and leaves the
    // table's chain once; it is released at once, or, while a use is held elsewhere (an
    // iterator, the host), by its last holder.
    old->Use();
    old->Close(0);
    old->DropContents(nullptr);
    old->DropFromContextChain();
    old->Drop();
  }
}

// Index members count from 1 and attributes from 0, so members 1 and 2 give their attributes
// sequences 0 and 1. Without a primary key index nothing changes, so DeterminePKIndex has to run
// first if one is still to be chosen.
void CFVTable::UpdateLogicalOrderUsingPKIndex() {
  CFVIndex* pk = GetPKIndex();
  if (pk == nullptr) return;
  const std::unordered_map<int16_t, CFVIndexMember*> members = pk->MembersBySequence();
  // The test for a positive sequence ends the loop if the 16-bit counter wraps after 32767.
  for (int16_t sequence = 1; sequence > 0; ++sequence) {
    auto found = members.find(sequence);
    // The walk stops at the first gap: with members 1, 2 and 4, the attribute of member 4 keeps
    // its old sequence.
    if (found == members.end()) break;
    CFVIndexMember* member = found->second;
    CFVColumn* column = member->GetColumn();
    CFVAttribute* attribute = column != nullptr ? column->GetAttribute() : nullptr;
    // A column without an attribute is skipped but still uses up its number, so the attributes
    // after it keep their place in the index.
    if (attribute != nullptr) attribute->SetSequence(static_cast<int16_t>(sequence - 1));
  }
}

// ---- The table iterator ----

namespace {

// Must equal the number of cases in TableStageClass. Stage 0 is the columns and stage 1 the
// indexes, and the iterator tests for stage 1 by number.
constexpr int kTableStages = 2;

uint16_t TableStageClass(int stage) {
  switch (stage) {
    case 0: return CFVRepository::m_nColumnClass;
    case 1: return CFVRepository::m_nIndexClass;
    default: return 0;
  }
}

int TableStageOf(int classId) {
  if (classId <= 0) return -1;
  for (int stage = 0; stage < kTableStages; ++stage)
    if (TableStageClass(stage) != 0 && TableStageClass(stage) == static_cast<uint16_t>(classId)) return stage;
  return -1;
}

}  // namespace

CFVTableIterator::CFVTableIterator(CFVTable* table, uint16_t order) : CFVIterator(table, order) {
  // The sub-iterator starts without an index; Get hands it one index after another. This iterator
  // owns it and deletes it in the destructor.
  if (m_pClassFactory != nullptr) m_pIndexIterator = m_pClassFactory->CreateIndexIterator(nullptr, order);
  AddObject(this, sizeof(CFVTableIterator));
  // This must follow the creation of the sub-iterator, because Initialize resets it and asks it
  // which classes it yields. The base constructor could not do this part, since the derived
  // members did not exist yet.
  CFVTableIterator::Initialize(m_nSelect);
}

CFVTableIterator::~CFVTableIterator() {
  // The base destructor's reset must not reach the sub-iterator once it is gone.
  m_pActiveIterator = nullptr;
  m_pChainIterator = nullptr;
  delete m_pIndexIterator;
  m_pIndexIterator = nullptr;
  DeleteObject(this, sizeof(CFVTableIterator));
}

CFVObject** CFVTableIterator::StageAnchor(int stage) const {
  const uint16_t classId = TableStageClass(stage);
  if (m_pObject == nullptr || classId == 0) return nullptr;
  return m_pObject->GetContextChainAnchor(static_cast<int16_t>(classId));
}

// A select of 0 or less leaves the full walk through all stages in place. A column or index class
// walks just that chain, a class found beneath indexes walks the index chain through the
// sub-iterator, and any other class yields nothing.
void CFVTableIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  ResetStages();
  // A restarted walk gives back the index the sub-iterator was walking.
  if (m_pIndexIterator != nullptr) m_pIndexIterator->IterateOver(nullptr);
  if (select <= 0 || m_pObject == nullptr) return;
  if (CFVObject** anchor = StageAnchor(TableStageOf(select))) {
    SetChainWalk(anchor);
    return;
  }
  if (m_pIndexIterator != nullptr && m_pIndexIterator->Yields(static_cast<uint16_t>(select))) {
    SetChainWalk(StageAnchor(1), m_pIndexIterator);
    return;
  }
  SetNothing();
}

// Includes what the sub-iterator can reach, so a class found only beneath an index is reported as
// yielded too.
int CFVTableIterator::Yields(uint16_t classId) {
  if (TableStageOf(classId) >= 0) return 1;
  return m_pIndexIterator != nullptr && m_pIndexIterator->Yields(classId) ? 1 : 0;
}

void CFVTableIterator::SetOrder(uint16_t order) {
  CFVIterator::SetOrder(order);
  // The sub-iterator has an order of its own and must be kept the same, or the contents of an
  // index would come in a different order from the rest.
  if (m_pIndexIterator != nullptr) m_pIndexIterator->SetOrder(order);
}

// For a table with columns C1 and C2 and an index I1 with members M1 and M2, successive calls give
// C1, C2, I1, M1, M2 and then null. An index is returned before its members, because its
// sub-iterator is only set up here and drained by later calls.
CFVObject* CFVTableIterator::Get() {
  for (;;) {
    // The members of the index yielded (or passed over) last.
    if (m_pActiveIterator != nullptr) {
      if (CFVObject* object = m_pActiveIterator->GetNext()) return object;
      // The sub-iterator is used up, so it lets go of the index before the stages move on.
      m_pActiveIterator->IterateOver(nullptr);
      m_pActiveIterator = nullptr;
    }
    CFVObject* candidate = NextInStages(kTableStages);
    if (candidate == nullptr) return nullptr;
    const bool skipped = candidate->IsSkipped() && !WithSkipped();
    // A skipped index is passed over, but its members are still walked.
    if (m_nStage == 1 && m_pIndexIterator != nullptr) {
      // Select 0 asks for everything beneath the index, and it is set before the index is handed
      // over.
      m_pIndexIterator->SetSelect(0);
      m_pIndexIterator->IterateOver(candidate);
      m_pActiveIterator = m_pIndexIterator;
    }
    if (!skipped) return candidate;
  }
}

// ---- Default triggers ----

NRVRC CFVTable::SetDefaultTriggers(short rowSet) {
  const auto rows = static_cast<RTM_HANDLE>(rowSet);
  // An empty row set succeeds at once, before its columns or the repository are looked at.
  if (RtmGetRow(rows, 0) == 0) return NRVRC_OK;
  enum { kName, kSystem, kHandle, kId, kCode, kType, kOld, kNew, kDisabled, kFire, kScope, kColumns };
  // The names stand in the order of the enum above, because each enum value indexes both this
  // array and the column positions. A new entry must go to the same place in both.
  static constexpr const char* kNames[kColumns] = {"Name", "System", "Nv1 Handle", "KTV Id", "Code", "Type",
                                                   "Old", "New", "Disabled", "Fire", "Scope"};
  int column[kColumns] = {};
  for (int c = 0; c < kColumns; ++c) {
    column[c] = RtmGetColumnIndex(rows, kNames[c]);
    // A row set of another layout would make triggers of the wrong values: none is made.
    if (column[c] < 0) {
      ReportError(2, 12, "Internal error. Trigger row set has no column '%s'", kNames[c]);
      return 2;
    }
  }
  CFVRepository* repository = m_pCurrentRepository;
  uint16_t propertyId = 0;
  int isNumber = 0, isString = 0, isObject = 0;
  uint16_t valueClass = 0;
  // The property is looked up before the loop so that a failure leaves no triggers created but
  // unattached.
  if (repository == nullptr ||
      repository->GetPhysicalPropInfo("Table Trigger", 0, propertyId, isNumber, isString, isObject, valueClass) == 0) {
    ReportError(2, 12, "Internal error. Physical property '%s' not defined for system [generic]", "Table Trigger");
    return 2;
  }
  CFVClassFactory* factory = m_pClassFactory;
  if (factory == nullptr) return NRVRC_OK;
  // A null cell becomes an empty string here and 0 in the number helper below, so the loop needs
  // no null checks of its own.
  auto text = [&](int c, RTM_ROW row) -> std::string {
    const char* value = RtmIsNull(column[c], row) ? nullptr : RtmGetValue(column[c], row).pszValue;
    return value != nullptr ? value : "";
  };
  auto number = [&](int c, RTM_ROW row) -> int32_t {
    return RtmIsNull(column[c], row) ? 0 : static_cast<int32_t>(RtmGetValue(column[c], row).lValue);
  };
  for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row)) {
    const std::string system = text(kSystem, row);
    // An empty system name gives id 0 without asking the repository.
    const uint16_t systemId = system.empty() ? 0 : repository->GetSystemId(system.c_str());
    const std::string name = text(kName, row);
    // The trigger is created in the diagram's context, not the table's. Its tie to the table is
    // the physical property set at the end of the loop.
    CFVTableTrigger* trigger = factory->CreateTableTrigger(name.c_str(), systemId, CFVRepository::m_nTableTriggerType,
                                                           GetDiagram(), static_cast<uint32_t>(number(kId, row)));
    // A trigger that cannot be created costs only its own row; the remaining rows are still
    // processed.
    if (trigger == nullptr) continue;
    // The handle is read directly and not through the number helper, which would narrow it to 32
    // bits.
    trigger->SetClientHandle(static_cast<uintptr_t>(RtmIsNull(column[kHandle], row)
                                                        ? 0
                                                        : RtmGetValue(column[kHandle], row).lValue));
    auto setText = [&](const char* property, int c) {
      std::string value = text(c, row);
      // The property size has 16 bits, so longer text is cut: 70000 bytes become 65535, where a
      // plain cast would leave 4464.
      const size_t size = value.size() < 0xFFFF ? value.size() : 0xFFFF;
      trigger->SetProperty(property, NRV_DT_STRING, static_cast<uint16_t>(size), value.data());
    };
    auto setNumber = [&](const char* property, int c) {
      int32_t value = number(c, row);
      trigger->SetProperty(property, NRV_DT_INTEGER, 4, &value);
    };
    setText("Trigger Code", kCode);
    setNumber("Trigger Type", kType);
    setText("Trigger Old", kOld);
    setText("Trigger New", kNew);
    setNumber("Trigger Disabled", kDisabled);
    setNumber("Trigger Fire", kFire);
    setNumber("Trigger Scope", kScope);
    // The trigger is attached only after its properties are filled in. Each row uses the same
    // property id, so the table gets one value of this property per trigger.
    SetPhysicalProp(propertyId, trigger, -1);
  }
  return NRVRC_OK;
}
