// The diagram's attribute phase and attribute-group phase.
#include "zovev/diagram.h"
#include "zovev/object_open.h"

NRVRC CFVDiagram::QueryAttributes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QueryAttributeGroups(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::HandleMissingParentAtt(CFVAttribute*, CFVIdMap*) { return NRVRC_NOT_FOUND; }
int CFVDiagram::LoadAttributeRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadAttGroupRow(unsigned long, void*) { return 0; }
