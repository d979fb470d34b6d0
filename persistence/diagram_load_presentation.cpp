// The diagram's presentation phases: subject areas, stored displays, reports and display
// features with the fonts and colours they name.
#include "zovev/diagram.h"
#include "zovev/object_open.h"

NRVRC CFVDiagram::QuerySubjectAreas(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QueryStoredDisplays(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QueryReports(int16_t*, int, uint32_t) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVDiagram::AddInheritedDecor() { return NRVRC_OK; }
int CFVDiagram::LoadSubjectAreaRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadStoredDisplayRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadFeatureRow(unsigned long, void*) { return 0; }
