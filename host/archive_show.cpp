// `norva show REPO --archive ID`.
#include "host/archive_show.h"

#include <string>

#include "host/object_search.h"
#include "host/show_print.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The archive of the id: its own id for a library archive, its container's for a diagram
// archive; no row when the id names no archive.
const char* const kFindArchive =
    "SELECT CASE WHEN o.\"Class_Id\" = %Library_Class THEN o.\"Object_Id\" ELSE o.\"Container_Id\" END "
    "AS \"Object_Id\" FROM \"nrv_Object\" o "
    "WHERE o.\"Object_Id\" = %Archive_Id AND o.\"Is_Snapshot\" = 1 "
    "AND o.\"Class_Id\" IN (%Library_Class, %Diagram_Class)";

// The container of that id allocated in context as the server places it (an archive class
// under a "Snapshot" link with the snapshot mark) and opened with its contents; null after the
// reason went to err, nothing left allocated or open.
template <class T>
T* OpenById(CFVRepository& repository, uint32_t id, CFVObject* context, const std::string& what, std::ostream& err) {
  SNAPSHOT_INFO info;
  return static_cast<T*>(OpenObjectById("show", repository, id, context, what, std::to_string(id),
                                        [](CFVObject* o) { return dynamic_cast<T*>(o) != nullptr; }, &info, err));
}

// Closes and releases the container; the close's failure is the answer when none came before.
int CloseOpened(CFVObject* object, const std::string& what, int answer, std::ostream& err) {
  const NRVRC closed = object->Close(0);
  const uint32_t id = object->GetId();
  Release(object);
  if (answer == 0 && closed != NRVRC_OK) return Fail("show", "closing the " + what + " " + std::to_string(id), closed, err);
  return answer;
}

}  // namespace

int RunShowArchive(const RepositoryOptions& repositoryOptions, uint32_t archiveId, std::ostream& out,
                   std::ostream& err, bool interactive) {
  return RunOnOpenRepository("show", repositoryOptions, out, err, interactive, [&](CFVRepository& repository) {
    const Found found =
        FindByName(repository, "Find Archive", kFindArchive, "%Archive_Id", std::to_string(archiveId), nullptr);
    if (found.rc != NRVRC_OK) return Fail("show", "finding the archive " + std::to_string(archiveId), found.rc, err);
    if (found.id == 0) {
      err << "norva show: the repository has no archive " << archiveId << '\n';
      return 1;
    }
    // A library archive alone.
    const bool isLibrary = found.id == archiveId;
    auto* library = OpenById<CFVLibrary>(repository, found.id, &repository, isLibrary ? "archive" : "library", err);
    if (library == nullptr) return 1;
    int answer = 0;
    if (isLibrary) {
      PrintLibrary(library, out);
    } else if (auto* diagram = OpenById<CFVDiagram>(repository, archiveId, library, "archive", err)) {
      PrintLibrary(library, out);
      PrintDiagram(diagram, 1, out);
      answer = CloseOpened(diagram, "archive", answer, err);
    } else {
      answer = 1;
    }
    return CloseOpened(library, isLibrary ? "archive" : "library", answer, err);
  });
}

}  // namespace host
