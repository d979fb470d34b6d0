// Schema generation: the creates that an object made in the database needs, for itself and for
// the objects it depends on. Model objects go into the script, validation rules, defaults,
// display formats, stored-procedure templates and most objects named by physical properties into
// the physical script. Every object goes in once: its in-script flag is set when its create goes
// in, and an object whose flag is set is passed over.
#include <cstdint>

#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/physical_obj.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/table.h"
#include "zovev/update_script.h"
#include "script_insert.h"

namespace {

// Inserts the object's schema create once; false when it was handled already (or cannot be).
bool CreateOnce(CFVObject* object, CFVUpdateScript* script) {
  if (object == nullptr || object->IsInScript()) return false;
  if (!model_script::InsertDBMSCreate(script, object)) return false;
  object->SetInScriptFlag(1);
  return true;
}

// Every object that a physical property of the object names (a value of type 1 that is set).
template <typename Visit>
void ForEachObjectValue(CFVObject* object, Visit visit) {
  const int count = object->GetPhysicalPropCount();
  for (int i = 0; i < count; ++i) {
    const int values = object->GetPhysicalPropValueCount(i);
    for (int j = 0; j < values; ++j)
      if (object->GetPhysicalPropType(i, j) == 1)
        if (auto* value = static_cast<CFVObject*>(object->GetPhysicalPropValue(i, j).pValue)) visit(value);
  }
}

// The object that the first value of the named physical property (system 0) names; null when
// the property is missing or holds no object.
CFVObject* FirstObjectValue(CFVObject* object, const char* name) {
  const int i = object->FindPhysicalProp(name, 0);
  if (i < 0 || object->GetPhysicalPropValueCount(i) < 1 || object->GetPhysicalPropType(i, 0) != 1) return nullptr;
  return static_cast<CFVObject*>(object->GetPhysicalPropValue(i, 0).pValue);
}

// The objects of one class on a container's context chain, in chain order.
template <typename Visit>
void ForEachOnChain(CFVObject* container, uint16_t classId, Visit visit) {
  if (container == nullptr || classId == 0) return;
  CFVObject** head = container->GetContextChainAnchor(static_cast<int16_t>(classId));
  if (head == nullptr) return;
  for (CFVObject* object = *head; object != nullptr;) {
    CFVObject* next = object->GetNextInContext();
    visit(object);
    object = next;
  }
}

void GenerateTable(CFVTable* table, CFVUpdateScript* script, CFVUpdateScript* physical) {
  auto* entity = dynamic_cast<CFVEntity*>(table->GetTwin());
  if (entity != nullptr) {
    entity->SetFlag(CFVEntity::kScriptCreate, 1);
    CreateOnce(entity, script);
  }
  CreateOnce(table, script);
  ForEachOnChain(table, CFVRepository::m_nColumnClass,
                 [&](CFVObject* column) { column->GenerateScriptActions(script, physical); });
  ForEachOnChain(table, CFVRepository::m_nIndexClass,
                 [&](CFVObject* index) { index->GenerateScriptActions(script, physical); });
  if (entity != nullptr)
    ForEachOnChain(entity, CFVRepository::m_nSynonymClass,
                   [&](CFVObject* synonym) { synonym->GenerateScriptActions(script, physical); });
  ForEachObjectValue(table, [&](CFVObject* value) { CreateOnce(value, physical); });
  if (entity != nullptr)
    ForEachOnChain(entity, CFVRepository::m_nRelationshipClass,
                   [&](CFVObject* relationship) { CreateOnce(relationship, script); });
}

void GenerateColumn(CFVColumn* column, CFVUpdateScript* script, CFVUpdateScript* physical) {
  if (CFVObject* twin = column->GetTwin()) twin->GenerateScriptActions(script, physical);
  CreateOnce(column, script);
  if (CFVDomain* domain = column->GetDomain()) domain->GenerateScriptActions(script, physical);
}

void GenerateIndex(CFVIndex* index, CFVUpdateScript* script, CFVUpdateScript* physical) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const uint16_t foreignKey = repository != nullptr ? repository->GetIndexTypeId("Foreign Key") : 0;
  if (index->GetType() != foreignKey || foreignKey == 0)
    if (CFVObject* twin = index->GetTwin()) CreateOnce(twin, script);
  CreateOnce(index, script);
  if (CFVIterator* iterator = index->GetIterator(0)) {
    for (CFVObject* member = iterator->GetFirst(CFVRepository::m_nIndexMemberClass); member != nullptr;
         member = iterator->GetNext())
      CreateOnce(member, script);
    delete iterator;
  }
  ForEachObjectValue(index, [&](CFVObject* value) { CreateOnce(value, physical); });
}

void GenerateDomain(CFVDomain* domain, CFVUpdateScript* script, CFVUpdateScript* physical) {
  CreateOnce(domain, script);
  CreateOnce(domain->GetParent(), physical);
  for (const char* name : {"Domain Server Validation", "Domain Default", "Domain Server Display Format"})
    CreateOnce(FirstObjectValue(domain, name), physical);
}

}  // namespace

void CFVObject::GenerateScriptActions(CFVUpdateScript* script, CFVUpdateScript* physicalScript) {
  // The classes' own rules, kept together here; any other object is created in the script.
  if (auto* table = dynamic_cast<CFVTable*>(this)) return GenerateTable(table, script, physicalScript);
  if (auto* column = dynamic_cast<CFVColumn*>(this)) return GenerateColumn(column, script, physicalScript);
  if (auto* index = dynamic_cast<CFVIndex*>(this)) return GenerateIndex(index, script, physicalScript);
  if (auto* domain = dynamic_cast<CFVDomain*>(this)) return GenerateDomain(domain, script, physicalScript);
  if (dynamic_cast<CFVEditStyle*>(this) != nullptr) {
    CreateOnce(this, script);
    CreateOnce(FirstObjectValue(this, "Valid Values"), physicalScript);
    return;
  }
  if (dynamic_cast<CFVRelationship*>(this) != nullptr) {
    CreateOnce(this, script);
    CreateOnce(FirstObjectValue(this, "Parent Synonym"), script);
    return;
  }
  if (dynamic_cast<CFVValidationRule*>(this) != nullptr || dynamic_cast<CFVDefault*>(this) != nullptr ||
      dynamic_cast<CFVDisplayFormat*>(this) != nullptr || dynamic_cast<CFVStoredProcTemplate*>(this) != nullptr) {
    CreateOnce(this, physicalScript);
    return;
  }
  CreateOnce(this, script);
}
