// Snapshots: a diagram, and its library's own objects, frozen in new stored containers whose
// every object points to the object it was copied from.
#include "zovev/diagram.h"
#include "zovev/library.h"

NRVRC CFVLibrary::Snapshot(const char*, CFVDiagram*, CFVLibrary*& snapshot) {
  snapshot = nullptr;
  return NRVRC_NOT_SUPPORTED;
}

unsigned long CFVDiagram::Snapshot(const char*, const char*) { return 0; }
