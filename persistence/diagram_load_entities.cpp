// The diagram's first phases: entities, text blocks and both kinds of relationship, and the
// diagram's report of a row naming an object the open has not loaded.
#include <cstdint>
#include <cstring>
#include <string>

#include "rowset/rtm.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/object_open.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/text_block.h"

namespace {

constexpr NRVRC kColumnsMissing = 34;

// The enumerators index both the name table below and the work area's column slots, so the two
// lists must keep the same order. Is_Hidden, for instance, stands at index 3 as kEntityHidden
// does, and LoadEntityRow passes on work->nColumn[3] for it. A column added to one list alone
// shifts the cells read after it, or leaves a null name at the end of the table.
enum EntityColumn {
  kEntityId, kEntityVersion, kEntityName, kEntityHidden, kEntityDerived, kEntityOccurrence, kEntityRelationship,
  kEntityColumnCount
};
const char* const kEntityColumns[kEntityColumnCount] = {
    "Entity_Id", "Version", "Object_Name", "Is_Hidden", "Is_Derived", "Parent_Container_Occurrence",
    "Parent_Container_Relationship"};

// Text block rows carry no name column, so their loader reports trouble with an empty name and the
// id alone.
enum TextBlockColumn { kBlockId, kBlockVersion, kBlockOccurrence, kBlockRelationship, kBlockColumnCount };
const char* const kTextBlockColumns[kBlockColumnCount] = {"Object_Id", "Version", "Parent_Container_Occurrence",
                                                          "Parent_Container_Relationship"};

// The six rule columns must stay adjacent and in the order of kRuleProperties, because
// LoadDependencyRow reaches them by adding 0 to 5 to kDepParentUpdate.
enum DependencyColumn {
  kDepId, kDepVersion, kDepType, kDepParent, kDepChild, kDepCardinality, kDepParentPhrase, kDepChildPhrase,
  kDepParentUpdate, kDepParentInsert, kDepParentDelete, kDepChildUpdate, kDepChildInsert, kDepChildDelete,
  kDepNulls, kDepOccurrence, kDepRelationship, kDependencyColumnCount
};
const char* const kDependencyColumns[kDependencyColumnCount] = {
    "Relationship_Id",    "Version",           "Relationship_Type_Id", "Parent_Id",
    "Child_Id",           "Child_Cardinality", "Parent_Child_Verb_Phrase", "Child_Parent_Verb_Phrase",
    "Parent_Update_Rule", "Parent_Insert_Rule", "Parent_Delete_Rule",  "Child_Update_Rule",
    "Child_Insert_Rule",  "Child_Delete_Rule", "Nulls_Allowed",        "Parent_Container_Occurrence",
    "Parent_Container_Relationship"};

// Here too the rule columns form one run in the order of kRuleProperties, starting at
// kSubParentUpdate. The run starts at 6 here and at 8 in the dependency rows, so the two enums
// can't stand in for each other.
enum SubtypeColumn {
  kSubId, kSubVersion, kSubType, kSubParent, kSubChild, kSubDiscriminator, kSubParentUpdate, kSubParentInsert,
  kSubParentDelete, kSubChildUpdate, kSubChildInsert, kSubChildDelete, kSubOccurrence, kSubRelationship,
  kSubtypeColumnCount
};
const char* const kSubtypeColumns[kSubtypeColumnCount] = {
    "Relationship_Id",    "Version",            "Relationship_Type_Id", "Parent_Id",
    "Child_Id",           "Discriminator_Id",   "Parent_Update_Rule",   "Parent_Insert_Rule",
    "Parent_Delete_Rule", "Child_Update_Rule",  "Child_Insert_Rule",    "Child_Delete_Rule",
    "Parent_Container_Occurrence", "Parent_Container_Relationship"};

// The six rule properties, in the order they are set.
const char* const kRuleProperties[6] = {"Parent Update Rule", "Parent Insert Rule", "Parent Delete Rule",
                                        "Child Update Rule",  "Child Insert Rule",  "Child Delete Rule"};

// The entity the open holds under an id; null when none or when the object is of another class.
CFVEntity* FindEntity(OBJECT_OPEN_WORKAREA* work, uint32_t id) {
  // The class id is checked before the cast, so an id that belongs to, say, a text block answers
  // null just as an unknown id does. Callers can't tell the two apart and report both as a missing
  // entity.
  CFVObject* object = OpenFindObject(work, id);
  return OpenIsOfClass(object, CFVRepository::m_nEntityClass) ? dynamic_cast<CFVEntity*>(object) : nullptr;
}

// The first-row work common to the loaders: resolves the columns and, when one is missing,
// reports the loader's message once. Answers whether the row is to be read.
bool ColumnsReady(OBJECT_OPEN_WORKAREA* work, unsigned long row, const char* const* names, int count,
                  const char* message) {
  // Taken before the columns are resolved, so that the report depends on the state in which the
  // row found the work area. A later row of the same faulty result arrives with hRowSet set, fails
  // quietly and is skipped.
  const bool first = work->hRowSet == 0;
  if (OpenResolveColumns(work, row, names, count)) return true;
  if (first) CFVObject::ReportError(kColumnsMissing, 16, message, OpenNameOf(work->pContainer));
  return false;
}

// Whether the row's key repeats the previous row's; otherwise the key becomes the last key.
bool IsRepeat(OBJECT_OPEN_WORKAREA* work, uint32_t key) {
  // Only neighbouring rows are compared: for the keys 7, 7, 9 the second 7 is dropped and 9 is
  // read, but a 7 after the 9 would be read again. Rows of one object must therefore arrive
  // together. The key is remembered before the row is checked further, so the repeats of a refused
  // row are skipped too and bring no second report.
  if (key == work->nLastKey) return true;
  work->nLastKey = key;
  return false;
}

// On refresh, the object the open already holds under the key. An object of another class
// under it is reported like a missing one and the row is skipped (*skip set).
CFVObject* FindExisting(OBJECT_OPEN_WORKAREA* work, uint32_t key, uint16_t classId, const char* className,
                        const char* name, bool* skip) {
  *skip = false;
  // A first load answers null here without a lookup, so its rows build new objects. The same null
  // on refresh means that the object was not held before.
  if (!work->bRefresh || work->pIdMap == nullptr) return nullptr;
  auto found = work->pIdMap->find(key);
  if (found == work->pIdMap->end() || found->second == nullptr) return nullptr;
  if (OpenIsOfClass(found->second, classId)) return found->second;
  // The class name is passed twice, as the class being loaded and as the class that was not found
  // under the id. Null is returned here as well, so the caller has to look at *skip to tell this
  // case from a new object.
  work->pContainer->HandleMissingObject(className, name, work->pContainer, key, className);
  *skip = true;
  return nullptr;
}

// The end of every row: an existing object takes the temporary's values and gives back its
// properties for the later phases, and the temporary goes; a new one takes its version and
// parent and enters the id map.
void Commit(OBJECT_OPEN_WORKAREA* work, CFVObject* existing, CFVObject* made, uint32_t key, uint32_t version,
            uint32_t occurrence, uint16_t relationship) {
  // On refresh the object already held stays the one in the id map, and pointers to it remain
  // good; the temporary merely carries the row's values to it. The occurrence and relationship
  // arguments go unused in this branch.
  if (existing != nullptr) {
    existing->TransformTo(made, nullptr, nullptr);
    existing->SetVersion(version);
    existing->ClearProperties();
    // The temporary must not be touched after this call. Callers therefore set whatever the
    // existing object is to receive before they call Commit.
    made->Drop();
    return;
  }
  // This branch also serves a refresh whose row names an object not held before. Nothing is
  // dropped here: the object stays, and its map entry lets later phases find it, as relationships
  // do with their entities.
  made->SetVersion(version);
  made->SetParent(occurrence, relationship);
  if (work->pIdMap != nullptr) (*work->pIdMap)[key] = made;
}

// A null text is written as an empty string, so a refresh can blank a property that had a value.
// The length excludes the terminating zero: "abc" is passed with 3.
void SetText(CFVObject* object, const char* property, const char* text) {
  text = OpenTextOr(text);
  object->SetProperty(property, NRV_DT_STRING, static_cast<uint16_t>(std::strlen(text)), const_cast<char*>(text));
}

// The value is narrowed into a local 16-bit cell because SetProperty takes an address and a byte
// count, which must agree; the count is 2 here.
void SetShort(CFVObject* object, const char* property, int64_t value) {
  int16_t cell = static_cast<int16_t>(value);
  object->SetProperty(property, NRV_DT_INTEGER, sizeof cell, &cell);
}

// Rows carry a type id while the "Type" property takes a name. Without a current repository, or
// without a name for the id, the answer is an empty string and never null.
const char* RelationshipTypeName(int64_t typeId) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  return repository != nullptr ? OpenTextOr(repository->GetRelationshipTypeName(static_cast<uint16_t>(typeId))) : "";
}

// The parent and the child entity of a relationship row; a missing one is reported (the parent's
// id when both are missing) and answers false.
bool FindEnds(OBJECT_OPEN_WORKAREA* work, uint32_t parentId, uint32_t childId, const char* className,
              const char* name, CFVEntity** parent, CFVEntity** child) {
  *parent = FindEntity(work, parentId);
  *child = FindEntity(work, childId);
  // Both outputs are filled in before this test, so after a false answer one of them may still
  // point to an entity; callers drop the row and use neither. With parent 5 and child 9 both
  // missing, the one report names 5.
  if (*parent != nullptr && *child != nullptr) return true;
  work->pContainer->HandleMissingObject(className, name, work->pContainer, *parent == nullptr ? parentId : childId,
                                        "Entity");
  return false;
}

}  // namespace

// ---- Query operations ----

NRVRC CFVDiagram::QueryEntities(OBJECT_OPEN_WORKAREA* work) {
  // The refresh flag picks the query, but the row loader is the same for both; it tells new
  // objects from held ones through FindExisting. This phase has to come before the two
  // relationship phases, whose rows look up their ends among the entities loaded here.
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Entities" : "Diagram Get Entities", work,
                      LoadEntityRow);
}

NRVRC CFVDiagram::QueryTextBlocks(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Text Blocks" : "Diagram Get Text Blocks", work,
                      LoadTextBlockRow);
}

NRVRC CFVDiagram::QueryDependencies(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(
      work->bRefresh ? "Diagram Get Modified Dependency Relationships" : "Diagram Get Dependency Relationships",
      work, LoadDependencyRow);
}

NRVRC CFVDiagram::QuerySubtypes(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(
      work->bRefresh ? "Diagram Get Modified Subtype Relationships" : "Diagram Get Subtype Relationships", work,
      LoadSubtypeRow);
}

// ---- Container hooks ----

NRVRC CFVDiagram::HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                                      const char* missingClass) {
  // The owner may be unknown (a pending object without context): its class and name read empty.
  const char* ownerClass = owner != nullptr ? OpenTextOr(owner->GetClassName()) : "";
  // The format puts the missing class first, unlike the parameter order. A dependency row with the
  // phrase "owns" and an unknown parent 42 reads "Bad Entity id 42 in Dependency Relationship
  // 'owns' on" followed by the owner's class and name. The row loaders ignore the returned code
  // and go on with the next row.
  ReportError(NRVRC_NOT_FOUND, 16, "Bad %s id %ld in %s '%s' on %s %s", OpenTextOr(missingClass),
              static_cast<long>(id), OpenTextOr(className), OpenTextOr(name), ownerClass, OpenNameOf(owner));
  return NRVRC_NOT_FOUND;
}

void CFVDiagram::ProcessHiddenFlag(unsigned int column, unsigned long row, CFVEntity* entity) {
  if (entity == nullptr) return;
  // The column arrives unsigned; turned back into an int, a negative slot number shows as negative
  // again and is refused below before any cell is read.
  const auto cell = static_cast<int>(column);
  const auto handle = static_cast<RTM_ROW>(row);
  if (cell < 0 || row == 0 || RtmIsNull(cell, handle)) return;
  // The flag can hide an entity but never shows one: a zero or null cell leaves the visibility as
  // it was.
  if (RtmGetValue(cell, handle).lValue != 0) entity->SetVisible(0);
}

// ---- Row loaders ----

int CFVDiagram::LoadEntityRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  // Row 0 is no data row. The attribute group loader uses it to finish its pending group; nothing
  // is pending here, so it is ignored. This loader answers 0 on all paths, so a refused row is not
  // signalled through the result.
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  if (!ColumnsReady(work, row, kEntityColumns, kEntityColumnCount, "Error retrieving entities in diagram %s"))
    return 0;
  const auto key = static_cast<uint32_t>(OpenCellInt(work, kEntityId, row));
  // The key can be read only once the columns are resolved, which is why this test follows
  // ColumnsReady.
  if (IsRepeat(work, key)) return 0;

  const char* name = OpenTextOr(OpenCellText(work, kEntityName, row));
  bool skip = false;
  CFVObject* existing = FindExisting(work, key, CFVRepository::m_nEntityClass, "Entity", name, &skip);
  if (skip) return 0;
  // An entity is built even when one is already held; it then serves as the temporary that Commit
  // empties into the held one. Without a class factory the row is passed over with no report.
  CFVEntity* entity = m_pClassFactory != nullptr ? m_pClassFactory->CreateEntity(name, work->pContainer, key) : nullptr;
  if (entity == nullptr) return 0;
  if (auto* diagram = dynamic_cast<CFVDiagram*>(work->pContainer))
    diagram->ProcessHiddenFlag(static_cast<unsigned int>(work->nColumn[kEntityHidden]), row, entity);
  // The temporary carries the row's derived bit too, so that a refresh follows the row.
  const int derived = OpenCellInt(work, kEntityDerived, row) != 0 ? 1 : 0;
  // Set before Commit for a held entity, since the temporary is gone afterwards.
  if (existing != nullptr) entity->SetFlag(CFVEntity::kDerived, derived);
  Commit(work, existing, entity, key, static_cast<uint32_t>(OpenCellInt(work, kEntityVersion, row)),
         static_cast<uint32_t>(OpenCellInt(work, kEntityOccurrence, row)),
         static_cast<uint16_t>(OpenCellInt(work, kEntityRelationship, row)));
  // Only a new entity is still usable at this point; on refresh the pointer refers to the dropped
  // temporary.
  if (existing == nullptr) entity->SetFlag(CFVEntity::kDerived, derived);
  return 0;
}

int CFVDiagram::LoadTextBlockRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  if (!ColumnsReady(work, row, kTextBlockColumns, kBlockColumnCount, "Error retrieving text blocks in diagram %s"))
    return 0;
  const auto key = static_cast<uint32_t>(OpenCellInt(work, kBlockId, row));
  if (IsRepeat(work, key)) return 0;

  // Unlike an entity, a text block needs a diagram as its container, so rows for any other
  // container are ignored.
  auto* diagram = dynamic_cast<CFVDiagram*>(work->pContainer);
  if (diagram == nullptr) return 0;
  bool skip = false;
  CFVObject* existing = FindExisting(work, key, CFVRepository::m_nTextBlockClass, "Text Block", "", &skip);
  if (skip) return 0;
  CFVTextBlock* block = m_pClassFactory != nullptr ? m_pClassFactory->CreateTextBlock(diagram, key) : nullptr;
  if (block == nullptr) return 0;
  Commit(work, existing, block, key, static_cast<uint32_t>(OpenCellInt(work, kBlockVersion, row)),
         static_cast<uint32_t>(OpenCellInt(work, kBlockOccurrence, row)),
         static_cast<uint16_t>(OpenCellInt(work, kBlockRelationship, row)));
  return 0;
}

int CFVDiagram::LoadDependencyRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  if (!ColumnsReady(work, row, kDependencyColumns, kDependencyColumnCount,
                    "Error retrieving relationships in diagram %s"))
    return 0;
  const auto key = static_cast<uint32_t>(OpenCellInt(work, kDepId, row));
  if (IsRepeat(work, key)) return 0;

  // A relationship row has no name column; the parent-to-child phrase takes its place in the
  // reports.
  const char* phrase = OpenTextOr(OpenCellText(work, kDepParentPhrase, row));
  CFVEntity* parent = nullptr;
  CFVEntity* child = nullptr;
  // The ends are checked before the held relationship is looked up, so on refresh a row with a
  // missing end leaves that relationship as it was.
  if (!FindEnds(work, static_cast<uint32_t>(OpenCellInt(work, kDepParent, row)),
                static_cast<uint32_t>(OpenCellInt(work, kDepChild, row)), "Dependency Relationship", phrase, &parent,
                &child))
    return 0;
  bool skip = false;
  CFVObject* held = FindExisting(work, key, CFVRepository::m_nRelationshipClass, "Dependency Relationship", phrase,
                                 &skip);
  // Both forms share the relationship class: a subtype relationship under the key is another kind.
  CFVObject* existing = dynamic_cast<CFVDependencyRelationship*>(held);
  // Reached when the key holds a relationship of the other form. When FindExisting has already
  // reported a foreign class, held is null and this test is passed over, so the row is reported
  // once.
  if (held != nullptr && existing == nullptr) {
    work->pContainer->HandleMissingObject("Dependency Relationship", phrase, work->pContainer, key,
                                          "Dependency Relationship");
    return 0;
  }
  if (skip) return 0;
  CFVDependencyRelationship* relationship =
      m_pClassFactory != nullptr ? m_pClassFactory->CreateDependencyRelationship(parent, child, key) : nullptr;
  if (relationship == nullptr) return 0;

  // All properties are set before Commit, which on refresh hands them to the held relationship and
  // drops this one.
  SetText(relationship, "Type", RelationshipTypeName(OpenCellInt(work, kDepType, row)));
  SetText(relationship, "Child Cardinality", OpenCellText(work, kDepCardinality, row));
  SetText(relationship, "Parent-Child Verb Phrase", phrase);
  SetText(relationship, "Child-Parent Verb Phrase", OpenCellText(work, kDepChildPhrase, row));
  // With kDepParentUpdate at 8, i = 0 reads Parent_Update_Rule and i = 4 reads slot 12,
  // Child_Insert_Rule, for "Child Insert Rule".
  for (int i = 0; i < 6; ++i) SetShort(relationship, kRuleProperties[i], OpenCellInt(work, kDepParentUpdate + i, row));
  // This property is passed as a 4-byte integer, while the rules above go out as 2 bytes.
  int32_t nulls = static_cast<int32_t>(OpenCellInt(work, kDepNulls, row));
  relationship->SetProperty("Nulls Allowed", NRV_DT_INTEGER, sizeof nulls, &nulls);

  Commit(work, existing, relationship, key, static_cast<uint32_t>(OpenCellInt(work, kDepVersion, row)),
         static_cast<uint32_t>(OpenCellInt(work, kDepOccurrence, row)),
         static_cast<uint16_t>(OpenCellInt(work, kDepRelationship, row)));
  return 0;
}

int CFVDiagram::LoadSubtypeRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  if (!ColumnsReady(work, row, kSubtypeColumns, kSubtypeColumnCount, "Error retrieving relationships in diagram %s"))
    return 0;
  const auto key = static_cast<uint32_t>(OpenCellInt(work, kSubId, row));
  if (IsRepeat(work, key)) return 0;

  CFVEntity* parent = nullptr;
  CFVEntity* child = nullptr;
  if (!FindEnds(work, static_cast<uint32_t>(OpenCellInt(work, kSubParent, row)),
                static_cast<uint32_t>(OpenCellInt(work, kSubChild, row)), "Subtype Relationship", "", &parent, &child))
    return 0;
  bool skip = false;
  CFVObject* held =
      FindExisting(work, key, CFVRepository::m_nRelationshipClass, "Subtype Relationship", "", &skip);
  // The cast of a null stays null, so a row with nothing held under its key passes the test below
  // and builds a new relationship.
  CFVObject* existing = dynamic_cast<CFVSubtypeRelationship*>(held);
  if (held != nullptr && existing == nullptr) {
    work->pContainer->HandleMissingObject("Subtype Relationship", "", work->pContainer, key, "Subtype Relationship");
    return 0;
  }
  if (skip) return 0;
  CFVSubtypeRelationship* relationship =
      m_pClassFactory != nullptr ? m_pClassFactory->CreateSubtypeRelationship(parent, child, key) : nullptr;
  if (relationship == nullptr) return 0;

  // The attribute is resolved by id once the attributes are loaded.
  relationship->SetDiscriminatorId(static_cast<uint32_t>(OpenCellInt(work, kSubDiscriminator, row)));
  SetText(relationship, "Type", RelationshipTypeName(OpenCellInt(work, kSubType, row)));
  // The run starts at slot 6 here, so i = 5 reads slot 11, Child_Delete_Rule.
  for (int i = 0; i < 6; ++i) SetShort(relationship, kRuleProperties[i], OpenCellInt(work, kSubParentUpdate + i, row));

  // The discriminator id and the properties must already be on the relationship here, because on
  // refresh it does not outlive this call.
  Commit(work, existing, relationship, key, static_cast<uint32_t>(OpenCellInt(work, kSubVersion, row)),
         static_cast<uint32_t>(OpenCellInt(work, kSubOccurrence, row)),
         static_cast<uint16_t>(OpenCellInt(work, kSubRelationship, row)));
  return 0;
}
