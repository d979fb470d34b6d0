// The open of a library: the server open with its mode and lock, the library's permissions and
// properties, then its shared domains, its physical objects and the text and physical properties
// of the library and its members.
#include <vector>

#include "rowset/rtm.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"
#include "zovev/timer.h"

namespace {

constexpr NRVRC kLibraryPropertiesMissing = 13;

// The open's laps go to the repository's timing: as intervals noted in the server log.
void Lap(CFVTimer& timer, CFVObject* library, const char* label) {
  if (CFVObject::m_pCurrentRepository != nullptr)
    CFVObject::m_pCurrentRepository->ShowTiming(timer, library, label, 1, 0, 1);
}

// The library, its domains and its physical objects lose their physical and text properties, so
// that the full property queries of a refresh load them once (its diagrams are not reloaded here
// and keep theirs).
void ClearLibraryProperties(CFVLibrary* library) {
  library->ClearProperties();
  if (CFVIterator* iterator = library->GetIterator(0x20)) {
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
      object->ClearProperties();
    delete iterator;
  }
}

}  // namespace

NRVRC CFVLibrary::Open(uint16_t mode) {
  if ((mode & (NRV_OPEN_SERVER_ONLY | NRV_OPEN_EDIT_LOCK)) && !(mode & NRV_OPEN_GO_ON)) return ServerOpen(mode);

  CFVTimer timer(1, 10);
  CFVIdMap map;
  map.reserve(500);
  // What an earlier open loaded: none when it was an open without contents. A refresh needs it
  // and the access whose mark the "Modified" queries compare against; any other library loads
  // in full.
  const bool loaded = IsOpen() && m_nAccessId != 0 && !(GetOpenMode() & NRV_OPEN_NO_CONTENTS);
  const int refresh = (mode & NRV_OPEN_REFRESH) && loaded ? 1 : 0;
  int16_t properties = 0;
  NRVRC rc = NRVRC_OK;

  do {
    if (!refresh && loaded) break;
    rc = ServerOpen(mode);
    if (rc != NRVRC_OK) break;

    if (CFVIterator* iterator = GetIterator(0)) {
      for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
        map[object->GetId()] = object;
      delete iterator;
    }

    rc = LoadPermissions();
    if (rc != NRVRC_OK) break;

    rc = ServerExecuteQuery("Library Get Properties", nullptr, &properties, 1, GetHandle(), m_pCurrentRepository,
                            nullptr, nullptr, nullptr);
    if (rc != NRVRC_OK) break;
    const RTM_HANDLE table = static_cast<RTM_HANDLE>(properties);
    const int dbmsAt = table != 0 ? RtmGetColumnIndex(table, "Default_DBMS_Id") : -1;
    const int countAt = table != 0 ? RtmGetColumnIndex(table, "Physical_Property_Count") : -1;
    // No row tells as little as a missing column: the library's DBMS id is not known.
    const RTM_ROW first = table != 0 ? RtmGetRow(table, 0) : 0;
    if (dbmsAt < 0 || countAt < 0 || first == 0) {
      rc = kLibraryPropertiesMissing;
      ReportError(rc, 16, "Error retrieving properties of library %s", GetName());
      break;
    }
    SetDBMSId(RtmIsNull(dbmsAt, first) ? 0 : static_cast<uint16_t>(RtmGetValue(dbmsAt, first).lValue));

    if (mode & NRV_OPEN_NO_CONTENTS) {
      MarkOpen(mode);
      break;
    }

    CFVOpenScope scope(this, &map);
    Lap(timer, this, "Open Library");
    rc = LoadDomains(&map, nullptr, refresh);
    if (rc != NRVRC_OK) break;
    Lap(timer, this, "Load library domains");
    rc = LoadPhysicalObjects(map, refresh);
    if (rc != NRVRC_OK) break;
    Lap(timer, this, "Load library physical objects");
    RtmDeleteTable(table);
    properties = 0;
    if (refresh) ClearLibraryProperties(this);
    rc = LoadTextProps(&map, 0);
    if (rc != NRVRC_OK) break;
    Lap(timer, this, "Load library text properties");
    rc = LoadPhysicalProps(&map, 0);
    if (rc != NRVRC_OK) break;
    Lap(timer, this, "Load library physical properties");
    MarkOpen(mode);
  } while (false);

  if (m_pCurrentRepository != nullptr) m_pCurrentRepository->ShowTiming(timer, this, "Load library from server", 0, 1, 1);
  if (properties != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(properties));
  return rc;
}
