// CFVSubjectAreaList: the version increment of the diagrams behind its subject areas.
#include "zovev/subject_area_list.h"

#include <map>

#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/subject_area.h"
#include "zovev/update_script.h"

CFVSubjectAreaList::CFVSubjectAreaList(const char* typeName, CFVObject* container) : CFVList(typeName, container) {
  AddObject(this, sizeof(CFVSubjectAreaList));
}

CFVSubjectAreaList::CFVSubjectAreaList(const char* typeName, const char* name, CFVObject* container)
    : CFVList(typeName, name, container) {
  AddObject(this, sizeof(CFVSubjectAreaList));
}

CFVSubjectAreaList::~CFVSubjectAreaList() { DeleteObject(this, sizeof(CFVSubjectAreaList)); }

namespace {

// Enters the parent diagram of every subject area the container holds that goes into an archive,
// by subject-area id (a later entry replaces an earlier one).
void CollectDiagrams(CFVObject* container, std::map<uint32_t, CFVDiagram*>& diagrams) {
  CFVIterator* iterator = container->GetIterator(0);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) {
    auto* area = dynamic_cast<CFVEditSubjectArea*>(object);
    if (area == nullptr || area->ShouldBeArchived() == 0) continue;
    diagrams[area->GetId()] = area->GetParentDiagram();
  }
  delete iterator;
}

}  // namespace

NRVRC CFVSubjectAreaList::IncrementVersion(CFVObject* other) {
  std::map<uint32_t, CFVDiagram*> diagrams;
  CollectDiagrams(this, diagrams);
  if (other != nullptr) CollectDiagrams(other, diagrams);
  for (const auto& [id, diagram] : diagrams) {
    // A subject area whose diagram has gone has no version to increment.
    if (diagram == nullptr) continue;
    const NRVRC rc = diagram->IncrementVersion(nullptr);
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

uint16_t CFVSubjectAreaList::EnforcePermissions(CFVUpdateScript* script) {
  return script != nullptr ? script->EnforcePermissions() : 0;
}
