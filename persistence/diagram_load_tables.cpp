// The diagram's physical-model phases: tables, synonyms, columns and indexes with their members.
#include "zovev/diagram.h"
#include "zovev/object_open.h"

NRVRC CFVDiagram::QueryTables(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QuerySynonyms(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QueryColumns(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVDiagram::QueryIndexes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
int CFVDiagram::LoadTableRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadSynonymRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadColumnRow(unsigned long, void*) { return 0; }
int CFVDiagram::LoadIndexRow(unsigned long, void*) { return 0; }
