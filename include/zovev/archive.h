// The archived forms of libraries and diagrams, opened from a stored snapshot through the
// "Delta-Archive Get" queries (ids are the negatives of the sources' ids), and the diff forms
// that a comparison of two stored diagrams loads, so that every object allocated like one is of
// the same kind. Built in persistence/archive.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/diagram.h"
#include "zovev/library.h"

class CFVLibraryArchive : public CFVLibrary {
 public:
  CFVLibraryArchive(const char* name, CFVObject* context, uint32_t id);

  CFVObject* AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name, CFVObject* context,
                             uint32_t id, uint32_t subObjectId) override;
  // %Parent_Object_Id: the parent occurrence; the rest as the library.
  int Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) override;
  int IsArchive() override { return 1; }
  // Minus the other's parent id, or minus its id when it has none.
  int32_t GetReferenceId(CFVObject* other) override;

  NRVRC QueryDomains(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryPhysicalObjects(int16_t* table, int refresh) override;
  NRVRC QueryTextProps(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work) override;
};

class CFVDiagramArchive : public CFVDiagram {
 public:
  CFVDiagramArchive(const char* name, CFVObject* context, uint32_t id);

  CFVObject* AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name, CFVObject* context,
                             uint32_t id, uint32_t subObjectId) override;
  // %Parent_Object_Id and %Parent_Diagram_Id: the parent occurrence; the rest as the diagram.
  int Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) override;
  int IsArchive() override { return 1; }
  int32_t GetReferenceId(CFVObject* other) override;
  // References to objects the delta lacks are passed over without a message: 0.
  NRVRC HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                            const char* missingClass) override;
  uint32_t GetDanglingSuccessorId(CFVAttribute* attribute) override;
  // Whether the map already holds the id.
  int DiscardDuplicateObject(uint32_t id, CFVIdMap* idMap) override;

  NRVRC QueryEntities(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryTextBlocks(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryDependencies(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QuerySubtypes(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryDomains(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryPhysicalObjects(int16_t* table, int refresh) override;
  NRVRC QueryAttributes(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryAttributeGroups(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryTables(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QuerySynonyms(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryColumns(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryIndexes(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryTextProps(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryFeatures(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryReports(int16_t* table, int refresh, uint32_t hint) override;
};

// A diagram loaded for a comparison.
class CFVDiffDiagram : public CFVDiagram {
 public:
  CFVDiffDiagram(const char* name, CFVObject* context, uint32_t id);
  CFVObject* AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name, CFVObject* context,
                             uint32_t id, uint32_t subObjectId) override;
};

// An archived diagram loaded for a comparison.
class CFVDiffDiagramArchive : public CFVDiagramArchive {
 public:
  CFVDiffDiagramArchive(const char* name, CFVObject* context, uint32_t id);
  CFVObject* AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name, CFVObject* context,
                             uint32_t id, uint32_t subObjectId) override;
};
