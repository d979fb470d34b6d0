// CFVSubjectAreaList: a list of the edit subject areas of diagrams. Its version increment
// increments each parent diagram's version once, and a script over it is checked against the
// permissions of the updates.
#pragma once
#include "zovev/list.h"

class CFVSubjectAreaList : public CFVList {
 public:
  CFVSubjectAreaList(const char* typeName, CFVObject* container);
  CFVSubjectAreaList(const char* typeName, const char* name, CFVObject* container);
  ~CFVSubjectAreaList() override;

  // Increments the version of the parent diagram of every subject area (of this list, then of
  // other) that goes into an archive, each diagram once per subject-area id; the first failure,
  // else 0.
  NRVRC IncrementVersion(CFVObject* other) override;

 private:
  // The script's own permission checks.
  uint16_t EnforcePermissions(CFVUpdateScript* script) override;
};
