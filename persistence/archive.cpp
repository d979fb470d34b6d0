// The archive and diff forms of libraries and diagrams.
//
// An archive loads through the "Delta-Archive Get" queries with the row loaders of its base, for
// its own handle: the queries find the archive's rows by %Parent_Object_Id (and
// %Parent_Diagram_Id), the source the archive hangs from. Every id in those rows is the negative
// of the source object's id, so an archive names the objects of another container by the
// negative of their parent id as well (GetReferenceId). Allocating "like" one of these forms
// passes the form's snapshot and diff flags to the repository, which makes the same form again.
#include <cstdio>

#include "zovev/archive.h"
#include "zovev/attribute.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

namespace {

// The physical objects' and reports' row hints, as in the plain queries.
constexpr uint32_t kPhysicalObjectHint = 700;
constexpr uint32_t kReportHint = 5;

// The archive's parent occurrence in unsigned decimal.
int EvalParent(CFVObject* self, std::string& out) {
  char text[24];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(self->GetParentId()));
  out = text;
  return 1;
}

// Minus the other's parent id, or minus its own id when it has none; 0 for no object.
int32_t NegativeReference(CFVObject* other) {
  if (other == nullptr) return 0;
  const uint32_t id = other->GetParentId() != 0 ? other->GetParentId() : other->GetId();
  return -static_cast<int32_t>(id);
}

uint32_t Negated(uint32_t id) { return static_cast<uint32_t>(-static_cast<int32_t>(id)); }

}  // namespace

// ---- Library archive ----

CFVLibraryArchive::CFVLibraryArchive(const char* name, CFVObject* context, uint32_t id)
    : CFVLibrary(name, context, id) {}

CFVObject* CFVLibraryArchive::AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                              CFVObject* context, uint32_t id, uint32_t subObjectId) {
  SNAPSHOT_INFO info(GetParentRelId(), 1, 0);
  return AllocateLike(classId, subclassId, name, context, id, subObjectId, &info);
}

int CFVLibraryArchive::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  if (keyword == QP_PARENT_OBJECT_ID) return EvalParent(this, out);
  return CFVLibrary::Eval(keyword, out, objectId);
}

int32_t CFVLibraryArchive::GetReferenceId(CFVObject* other) { return NegativeReference(other); }

NRVRC CFVLibraryArchive::QueryDomains(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Domains", work, LoadDomainRow);
}

NRVRC CFVLibraryArchive::QueryPhysicalObjects(int16_t* table, int) {
  return ServerExecuteQuery("Delta-Archive Get Physical Objects", nullptr, table, kPhysicalObjectHint, GetHandle(),
                            m_pCurrentRepository, nullptr, nullptr, nullptr);
}

NRVRC CFVLibraryArchive::QueryTextProps(OBJECT_OPEN_WORKAREA* work) {
  return CFVObject::QueryTextProps(work, "Delta-Archive Get Member Text Properties");
}

NRVRC CFVLibraryArchive::QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work) {
  return CFVObject::QueryPhysicalProps(work, "Delta-Archive Get Object Physical Properties",
                                       "Delta-Archive Get Member Physical Properties");
}

// ---- Diagram archive ----

CFVDiagramArchive::CFVDiagramArchive(const char* name, CFVObject* context, uint32_t id)
    : CFVDiagram(name, context, id) {}

CFVObject* CFVDiagramArchive::AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                              CFVObject* context, uint32_t id, uint32_t subObjectId) {
  SNAPSHOT_INFO info(GetParentRelId(), 1, 0);
  return AllocateLike(classId, subclassId, name, context, id, subObjectId, &info);
}

int CFVDiagramArchive::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  if (keyword == QP_PARENT_OBJECT_ID || keyword == QP_PARENT_DIAGRAM_ID) return EvalParent(this, out);
  return CFVDiagram::Eval(keyword, out, objectId);
}

int32_t CFVDiagramArchive::GetReferenceId(CFVObject* other) { return NegativeReference(other); }

NRVRC CFVDiagramArchive::HandleMissingObject(const char*, const char*, CFVObject*, uint32_t, const char*) {
  return NRVRC_OK;
}

// The successor is kept under the id the archive refers to the attribute by, and answered as the
// id of the object it stands for.
uint32_t CFVDiagramArchive::GetDanglingSuccessorId(CFVAttribute* attribute) {
  if (attribute == nullptr) return 0;
  return Negated(DanglingSuccessorOf(Negated(static_cast<uint32_t>(GetReferenceId(attribute)))));
}

int CFVDiagramArchive::DiscardDuplicateObject(uint32_t id, CFVIdMap* idMap) {
  return idMap != nullptr && idMap->count(id) != 0 ? 1 : 0;
}

NRVRC CFVDiagramArchive::QueryEntities(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Entities", work, LoadEntityRow);
}

NRVRC CFVDiagramArchive::QueryTextBlocks(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Text Blocks", work, LoadTextBlockRow);
}

NRVRC CFVDiagramArchive::QueryDependencies(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Dependency Relationships", work, LoadDependencyRow);
}

NRVRC CFVDiagramArchive::QuerySubtypes(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Subtype Relationships", work, LoadSubtypeRow);
}

NRVRC CFVDiagramArchive::QueryDomains(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Domains", work, LoadDomainRow);
}

NRVRC CFVDiagramArchive::QueryPhysicalObjects(int16_t* table, int) {
  return ServerExecuteQuery("Delta-Archive Get Physical Objects", nullptr, table, kPhysicalObjectHint, GetHandle(),
                            m_pCurrentRepository, nullptr, nullptr, nullptr);
}

// The archive's rows come in no logical order, and every domain of the archive loads: the
// attribute phase records no domain use. A refresh does not sort: only the attributes it reloads
// carry successor ids, and the open puts those back in front of their successors, while a sort
// would lose the order of every entity it did not reload.
NRVRC CFVDiagramArchive::QueryAttributes(OBJECT_OPEN_WORKAREA* work) {
  if (work->pDomainUseMap != nullptr) work->pDomainUseMap->clear();
  work->pDomainUseMap = nullptr;
  const NRVRC rc = OpenRunQuery("Delta-Archive Get Attributes", work, LoadAttributeRow);
  if (!work->bRefresh) SortAttributesByLogicalOrder(work->pIdMap);
  return rc;
}

NRVRC CFVDiagramArchive::QueryAttributeGroups(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Attribute Groups", work, LoadAttGroupRow);
}

NRVRC CFVDiagramArchive::QueryTables(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Tables", work, LoadTableRow);
}

NRVRC CFVDiagramArchive::QuerySynonyms(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Synonyms", work, LoadSynonymRow);
}

NRVRC CFVDiagramArchive::QueryColumns(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Columns", work, LoadColumnRow);
}

NRVRC CFVDiagramArchive::QueryIndexes(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Indexes", work, LoadIndexRow);
}

NRVRC CFVDiagramArchive::QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Subject Areas", work, LoadSubjectAreaRow);
}

NRVRC CFVDiagramArchive::QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery("Delta-Archive Get Stored Displays", work, LoadStoredDisplayRow);
}

NRVRC CFVDiagramArchive::QueryTextProps(OBJECT_OPEN_WORKAREA* work) {
  return CFVObject::QueryTextProps(work, "Delta-Archive Get Member Text Properties");
}

NRVRC CFVDiagramArchive::QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work) {
  return CFVObject::QueryPhysicalProps(work, "Delta-Archive Get Object Physical Properties",
                                       "Delta-Archive Get Member Physical Properties");
}

NRVRC CFVDiagramArchive::QueryFeatures(OBJECT_OPEN_WORKAREA* work) {
  return CFVObject::QueryFeatures(work, "Delta-Archive Get Member Features");
}

NRVRC CFVDiagramArchive::QueryReports(int16_t* table, int refresh, uint32_t) {
  return ServerExecuteQuery(refresh ? "Delta-Archive Get Modified Reports" : "Delta-Archive Get Reports", nullptr,
                            table, kReportHint, GetHandle(), nullptr, nullptr, nullptr, nullptr);
}

// ---- Diff forms ----

CFVDiffDiagram::CFVDiffDiagram(const char* name, CFVObject* context, uint32_t id) : CFVDiagram(name, context, id) {}

CFVObject* CFVDiffDiagram::AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                           CFVObject* context, uint32_t id, uint32_t subObjectId) {
  SNAPSHOT_INFO info(GetParentRelId(), 0, 1);
  return AllocateLike(classId, subclassId, name, context, id, subObjectId, &info);
}

CFVDiffDiagramArchive::CFVDiffDiagramArchive(const char* name, CFVObject* context, uint32_t id)
    : CFVDiagramArchive(name, context, id) {}

CFVObject* CFVDiffDiagramArchive::AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                                  CFVObject* context, uint32_t id, uint32_t subObjectId) {
  SNAPSHOT_INFO info(GetParentRelId(), 1, 1);
  return AllocateLike(classId, subclassId, name, context, id, subObjectId, &info);
}
