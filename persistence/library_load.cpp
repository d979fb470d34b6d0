// The loads that every container shares: its domains and its physical objects.
#include "zovev/object.h"
#include "zovev/object_open.h"

NRVRC CFVObject::QueryDomains(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::LoadDomains(CFVIdMap*, CFVDomainUseMap*, int) { return NRVRC_OK; }
int CFVObject::LoadDomainRow(unsigned long, void*) { return 0; }
NRVRC CFVObject::QueryPhysicalObjects(int16_t*, int) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::LoadPhysicalObjects(CFVIdMap&, int) { return NRVRC_OK; }
