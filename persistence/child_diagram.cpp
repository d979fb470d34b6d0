// Child diagrams: a part of a diagram shown in its window stored as a diagram of its own, each
// object linked to the object of the parent it came from.
#include "zovev/diagram.h"

NRVRC CFVDiagram::CreateChild(const char*, const char*, const char*, CFVDiagram*& child) {
  child = nullptr;
  return NRVRC_NOT_SUPPORTED;
}

NRVRC CFVDiagram::MarkSubdiagram(CFVSubjectArea*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVDiagram::FindParents(CFVDiagram*) { return NRVRC_NOT_SUPPORTED; }

CFVSubjectArea* CFVDiagram::GetSubjectAreaByName(const char*) { return nullptr; }
