// The diagram's first phases: entities, text blocks and both kinds of relationship, and the
// diagram's report of a row naming an object the open has not loaded.
#include "zovev/diagram.h"
#include "zovev/object_open.h"

NRVRC CFVDiagram::QueryEntities(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QueryTextBlocks(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QueryDependencies(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QuerySubtypes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::HandleMissingObject(const char*, const char*, CFVObject*, uint32_t, const char*) {
  return NRVRC_NOT_FOUND;
}
void CFVDiagram::ProcessHiddenFlag(unsigned int, unsigned long, CFVEntity*) {}
int CFVDiagram::LoadEntityRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadTextBlockRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadDependencyRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadSubtypeRow(unsigned long, void*) { return 0; }
