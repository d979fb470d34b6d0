// The feature load of a diagram: the diagram's own display features, then those of its members,
// one query per class, each streamed into the diagram's feature loader.
#include "zovev/diagram.h"
#include "zovev/object.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

namespace {

// The classes whose members carry display features of their own in a first open.
int FeatureClass(uint16_t classId) {
  if (classId == 0) return 0;
  return classId == CFVRepository::m_nAttributeClass || classId == CFVRepository::m_nEntityClass ||
                 classId == CFVRepository::m_nRelationshipClass || classId == CFVRepository::m_nTextBlockClass ||
                 classId == CFVRepository::m_nSubjectAreaClass || classId == CFVRepository::m_nStoredDisplayClass
             ? 1
             : 0;
}

}  // namespace

NRVRC CFVObject::QueryFeatures(OBJECT_OPEN_WORKAREA* work) {
  return QueryFeatures(work, work->bRefresh ? "Diagram Get Modified Member Features" : "Diagram Get Member Features");
}

NRVRC CFVObject::QueryFeatures(OBJECT_OPEN_WORKAREA* work, const char* memberQuery) {
  const NRVRC rc = OpenRunQuery(work->bRefresh ? "Diagram Get Modified Features" : "Diagram Get Features", work,
                                CFVDiagram::LoadFeatureRow);
  if (rc != NRVRC_OK) return rc;
  // A refresh reads the changed features of every class below the diagram.
  return OpenRunMemberQueries(work, memberQuery, CFVDiagram::LoadFeatureRow,
                              work->bRefresh ? OpenClassAboveDiagram : FeatureClass, nullptr, nullptr);
}
