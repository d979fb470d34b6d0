// `norva show ... --subject-area S`.
#include "host/subdiagram_show.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/connect.h"
#include "host/object_search.h"
#include "host/show_print.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"
#include "zovev/sub_diagram.h"

namespace host {

namespace {

// The entity's marks from the sub-diagram's open, in a fixed order; "-" for none.
std::string Marks(const CFVEntity* entity) {
  std::string out;
  // The blank goes in only before a second or later mark, as in "included downstream".
  auto add = [&out](const char* mark) { out += out.empty() ? mark : std::string(" ") + mark; };
  if (entity->IsFlagged(CFVEntity::kIncluded)) add("included");
  if (entity->IsFlagged(CFVEntity::kReachedUp)) add("upstream");
  if (entity->IsFlagged(CFVEntity::kReachedDown)) add("downstream");
  return out.empty() ? "-" : out;
}

// Gathers the entities first and sorts them by id, so the lines do not depend on the order in
// which the iterator yields them.
void PrintMarks(CFVSubDiagram* diagram, const std::string& areaName, std::ostream& out) {
  out << "sub-diagram of subject area '" << areaName << "' " << diagram->GetSubjectAreaId() << '\n';
  std::vector<CFVEntity*> entities;
  if (CFVIterator* iterator = diagram->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
      if (auto* entity = dynamic_cast<CFVEntity*>(o)) entities.push_back(entity);
    // The iterator belongs to this function; the entities gathered from it do not and are only
    // read.
    delete iterator;
  }
  std::sort(entities.begin(), entities.end(),
            [](const CFVEntity* a, const CFVEntity* b) { return a->GetId() < b->GetId(); });
  for (CFVEntity* entity : entities)
    out << "  entity '" << entity->GetName() << "' " << entity->GetId() << ' ' << Marks(entity) << '\n';
}

}  // namespace

// Looks up the subject area's id within the diagram, allocates a sub-diagram from both ids, opens
// it and prints it under its library. The library stays the caller's: it is neither closed nor
// released here, while the sub-diagram is both on every path after its allocation succeeded.
int ShowSubDiagram(CFVRepository& repository, CFVLibrary* library, uint32_t diagramId, const std::string& diagramName,
                   const std::string& subjectArea, std::ostream& out, std::ostream& err) {
  // The diagram's id is a number the search of the diagram answered; the name goes in bound as a
  // literal by the search.
  const std::string sql =
      "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o "
      "WHERE o.\"Class_Id\" = %Subject_Area_Class AND o.\"Container_Id\" = " +
      std::to_string(diagramId) +
      " AND o.\"Object_Name\" = %Subject_Area_Name AND o.\"Is_Snapshot\" = 0 ORDER BY o.\"Object_Id\"";
  const Found found = FindByName(repository, "Find Subject Area", sql.c_str(), "%Subject_Area_Name", subjectArea, nullptr);
  if (found.tooLong) {
    err << "norva show: the subject area name " << Shown(subjectArea) << " is too long\n";
    return 1;
  }
  if (found.rc != NRVRC_OK) return Fail("show", "finding the subject area " + subjectArea, found.rc, err);
  // A search that succeeds without finding a row leaves the id at 0, so this is told apart from a
  // failed query above.
  if (found.id == 0) {
    err << "norva show: the diagram " << diagramName << " has no subject area " << subjectArea << '\n';
    return 1;
  }

  CFVObject* made = nullptr;
  NRVRC rc = repository.Allocate(CFVRepository::m_nDiagramClass, CFVRepository::m_nSubjectAreaClass,
                                 diagramName.c_str(), library, diagramId, found.id, made, nullptr);
  auto* diagram = dynamic_cast<CFVSubDiagram*>(made);
  if (rc != NRVRC_OK || diagram == nullptr) {
    // Released through the base pointer, because the cast pointer is null when the object is of
    // another class.
    Release(made);
    // When the allocation answered OK but the object is not a sub-diagram, NOT_FOUND stands in, so
    // that the failure is not reported with a success code.
    return Fail("show", "allocating the sub-diagram " + diagramName, rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND, err);
  }
  int answer = 0;
  rc = diagram->Open(0);
  if (rc != NRVRC_OK) {
    answer = Fail("show", "opening the diagram " + diagramName + " through the subject area " + subjectArea, rc, err);
  } else {
    // Nothing is printed until the open has succeeded, so a failed open leaves no partial listing.
    // The marks come from that open too.
    PrintLibrary(library, out);
    PrintDiagram(diagram, 1, out);
    PrintMarks(diagram, subjectArea, out);
  }
  // Closed even after a failed open, and the result is kept because the object may not be used
  // once released.
  const NRVRC closed = diagram->Close(0);
  Release(diagram);
  // The first failure decides: a close error is reported only when the open succeeded, and then
  // the command fails although the listing is already printed.
  if (answer == 0 && closed != NRVRC_OK) answer = Fail("show", "closing the diagram " + diagramName, closed, err);
  return answer;
}

}  // namespace host
