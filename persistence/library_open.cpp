// The open of a library.
#include "zovev/library.h"
#include "zovev/object_open.h"

NRVRC CFVLibrary::Open(uint16_t mode) { return CFVObject::Open(mode); }
