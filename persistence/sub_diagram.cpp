// The sub-diagram: a diagram opened through one of its subject areas.
#include "zovev/sub_diagram.h"

#include "zovev/subject_area.h"

CFVSubDiagram::CFVSubDiagram(const char* name, CFVObject* context, uint32_t id, uint32_t subjectAreaId)
    : CFVDiagram(name, context, id), m_nSubjectAreaId(subjectAreaId) {}

CFVSubDiagram::~CFVSubDiagram() = default;

NRVRC CFVSubDiagram::Open(uint16_t mode) { return CFVDiagram::Open(mode); }
NRVRC CFVSubDiagram::Close(uint16_t mode) { return CFVDiagram::Close(mode); }
NRVRC CFVSubDiagram::QueryEntities(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryEntities(work); }
NRVRC CFVSubDiagram::QueryTextBlocks(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryTextBlocks(work); }
NRVRC CFVSubDiagram::QueryAttributes(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryAttributes(work); }
NRVRC CFVSubDiagram::QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QuerySubjectAreas(work); }
NRVRC CFVSubDiagram::QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work) {
  return CFVDiagram::QueryStoredDisplays(work);
}
NRVRC CFVSubDiagram::QueryIndexes(OBJECT_OPEN_WORKAREA* work) { return CFVDiagram::QueryIndexes(work); }
void CFVSubDiagram::ProcessHiddenFlag(unsigned int column, unsigned long row, CFVEntity* entity) {
  CFVDiagram::ProcessHiddenFlag(column, row, entity);
}
void CFVSubDiagram::ExtractSubDiagram(CFVIdMap*) {}
NRVRC CFVSubDiagram::HandleMissingParentAtt(CFVAttribute* attribute, CFVIdMap* idMap) {
  return CFVDiagram::HandleMissingParentAtt(attribute, idMap);
}
NRVRC CFVSubDiagram::HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                                         const char* missingClass) {
  return CFVDiagram::HandleMissingObject(className, name, owner, id, missingClass);
}
int CFVSubDiagram::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  return CFVDiagram::Eval(keyword, out, objectId);
}
void CFVSubDiagram::SetIncomplete(CFVObject*) {}
