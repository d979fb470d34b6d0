// The open of a diagram and its refresh in place.
#include "zovev/diagram.h"
#include "zovev/object_open.h"

NRVRC CFVDiagram::Open(uint16_t mode) { return CFVObject::Open(mode); }
NRVRC CFVDiagram::RefreshPermissions() { return NRVRC_OK; }
