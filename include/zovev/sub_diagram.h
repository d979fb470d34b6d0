// CFVSubDiagram: a diagram seen through one of its subject areas: the area's entities, those
// they take keys from (upstream) and those that take keys from them (downstream), with what
// belongs to them. Built in persistence/sub_diagram.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/diagram.h"

class CFVSubjectArea;

class CFVSubDiagram : public CFVDiagram {
 public:
  CFVSubDiagram(const char* name, CFVObject* context, uint32_t id, uint32_t subjectAreaId);
  ~CFVSubDiagram() override;

  // The diagram open, then the subject area allocated and opened with the same mode.
  NRVRC Open(uint16_t mode) override;
  // The diagram close; when it succeeds, the subject area is closed and released.
  NRVRC Close(uint16_t mode) override;

  NRVRC QueryEntities(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryTextBlocks(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryAttributes(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryIndexes(OBJECT_OPEN_WORKAREA* work) override;

  void ProcessHiddenFlag(unsigned int column, unsigned long row, CFVEntity* entity) override;
  void ExtractSubDiagram(CFVIdMap* idMap) override;
  // A parent attribute left out removes the attribute with those migrated from it: 0.
  NRVRC HandleMissingParentAtt(CFVAttribute* attribute, CFVIdMap* idMap) override;
  NRVRC HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                            const char* missingClass) override;
  // %Subject_Area_Id; the rest as the diagram.
  int Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) override;
  using CFVObject::SetIncomplete;
  void SetIncomplete(CFVObject* object) override;
  uint32_t GetSubObjectId() override { return m_nSubjectAreaId; }

  uint32_t GetSubjectAreaId() const { return m_nSubjectAreaId; }
  CFVSubjectArea* GetSubjectArea() const { return m_pSubjectArea; }

 private:
  // Closes and gives back the subject area held, if any; the area's close answer, 0 when none is held.
  NRVRC ReleaseSubjectArea();

  uint32_t m_nSubjectAreaId;
  CFVSubjectArea* m_pSubjectArea = nullptr;  // one use held from the open to the close
};
