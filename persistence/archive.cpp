// The archive and diff forms of libraries and diagrams.
#include "zovev/archive.h"

CFVLibraryArchive::CFVLibraryArchive(const char* name, CFVObject* context, uint32_t id)
    : CFVLibrary(name, context, id) {}

CFVObject* CFVLibraryArchive::AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                              CFVObject* context, uint32_t id, uint32_t subObjectId) {
  return CFVLibrary::AllocateSimilar(classId, subclassId, name, context, id, subObjectId);
}
int CFVLibraryArchive::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  return CFVLibrary::Eval(keyword, out, objectId);
}
int32_t CFVLibraryArchive::GetReferenceId(CFVObject* other) { return CFVLibrary::GetReferenceId(other); }
NRVRC CFVLibraryArchive::QueryDomains(OBJECT_OPEN_WORKAREA* work) { return CFVLibrary::QueryDomains(work); }
NRVRC CFVLibraryArchive::QueryPhysicalObjects(int16_t* table, int refresh) {
  return CFVLibrary::QueryPhysicalObjects(table, refresh);
}
NRVRC CFVLibraryArchive::QueryTextProps(OBJECT_OPEN_WORKAREA* work) { return CFVLibrary::QueryTextProps(work); }
NRVRC CFVLibraryArchive::QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work) {
  return CFVLibrary::QueryPhysicalProps(work);
}

CFVDiagramArchive::CFVDiagramArchive(const char* name, CFVObject* context, uint32_t id)
    : CFVDiagram(name, context, id) {}

CFVObject* CFVDiagramArchive::AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                              CFVObject* context, uint32_t id, uint32_t subObjectId) {
  return CFVDiagram::AllocateSimilar(classId, subclassId, name, context, id, subObjectId);
}
int CFVDiagramArchive::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  return CFVDiagram::Eval(keyword, out, objectId);
}
int32_t CFVDiagramArchive::GetReferenceId(CFVObject* other) { return CFVDiagram::GetReferenceId(other); }
NRVRC CFVDiagramArchive::HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                                             const char* missingClass) {
  return CFVDiagram::HandleMissingObject(className, name, owner, id, missingClass);
}
uint32_t CFVDiagramArchive::GetDanglingSuccessorId(CFVAttribute* attribute) {
  return CFVDiagram::GetDanglingSuccessorId(attribute);
}
int CFVDiagramArchive::DiscardDuplicateObject(uint32_t id, CFVIdMap* idMap) {
  return CFVDiagram::DiscardDuplicateObject(id, idMap);
}
NRVRC CFVDiagramArchive::QueryEntities(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryEntities(work); }
NRVRC CFVDiagramArchive::QueryTextBlocks(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryTextBlocks(work); }
NRVRC CFVDiagramArchive::QueryDependencies(OBJECT_OPEN_WORKAREA* work) {
  return CFVDiagram::QueryDependencies(work);
}
NRVRC CFVDiagramArchive::QuerySubtypes(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QuerySubtypes(work); }
NRVRC CFVDiagramArchive::QueryDomains(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryDomains(work); }
NRVRC CFVDiagramArchive::QueryPhysicalObjects(int16_t* table, int refresh) {
  return CFVDiagram::QueryPhysicalObjects(table, refresh);
}
NRVRC CFVDiagramArchive::QueryAttributes(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryAttributes(work); }
NRVRC CFVDiagramArchive::QueryAttributeGroups(OBJECT_OPEN_WORKAREA* work) {
  return CFVDiagram::QueryAttributeGroups(work);
}
NRVRC CFVDiagramArchive::QueryTables(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryTables(work); }
NRVRC CFVDiagramArchive::QuerySynonyms(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QuerySynonyms(work); }
NRVRC CFVDiagramArchive::QueryColumns(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryColumns(work); }
NRVRC CFVDiagramArchive::QueryIndexes(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryIndexes(work); }
NRVRC CFVDiagramArchive::QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work) {
  return CFVDiagram::QuerySubjectAreas(work);
}
NRVRC CFVDiagramArchive::QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work) {
  return CFVDiagram::QueryStoredDisplays(work);
}
NRVRC CFVDiagramArchive::QueryTextProps(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryTextProps(work); }
NRVRC CFVDiagramArchive::QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work) {
  return CFVDiagram::QueryPhysicalProps(work);
}
NRVRC CFVDiagramArchive::QueryFeatures(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryFeatures(work); }
NRVRC CFVDiagramArchive::QueryReports(int16_t* table, int refresh, uint32_t hint) {
  return CFVDiagram::QueryReports(table, refresh, hint);
}

CFVDiffDiagram::CFVDiffDiagram(const char* name, CFVObject* context, uint32_t id) : CFVDiagram(name, context, id) {}
CFVObject* CFVDiffDiagram::AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                           CFVObject* context, uint32_t id, uint32_t subObjectId) {
  return CFVDiagram::AllocateSimilar(classId, subclassId, name, context, id, subObjectId);
}

CFVDiffDiagramArchive::CFVDiffDiagramArchive(const char* name, CFVObject* context, uint32_t id)
    : CFVDiagramArchive(name, context, id) {}
CFVObject* CFVDiffDiagramArchive::AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                                  CFVObject* context, uint32_t id, uint32_t subObjectId) {
  return CFVDiagramArchive::AllocateSimilar(classId, subclassId, name, context, id, subObjectId);
}
