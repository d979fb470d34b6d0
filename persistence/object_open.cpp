// The base open of an object and the loads of physical and text properties.
#include "zovev/object.h"
#include "zovev/object_open.h"

NRVRC CFVObject::Open(uint16_t mode) { return ServerOpen(mode); }

NRVRC CFVObject::LoadPhysicalProps(CFVIdMap*, int) { return NRVRC_OK; }
NRVRC CFVObject::LoadTextProps(CFVIdMap*, int) { return NRVRC_OK; }
NRVRC CFVObject::QueryPhysicalProps(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryPhysicalProps(OBJECT_OPEN_WORKAREA*, const char*, const char*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryTextProps(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryTextProps(OBJECT_OPEN_WORKAREA*, const char*) { return NRVRC_NO_QUERY; }
int CFVObject::LoadPhysicalPropRow(unsigned long, void*) { return 0; }
int CFVObject::LoadTextPropRow(unsigned long, void*) { return 0; }
