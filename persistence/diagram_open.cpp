// The open of a diagram and its refresh in place: the server open, the diagram's own properties,
// then one phase per class of contents with the fix-ups that need a whole phase loaded, the
// deleted objects of a refresh, the access status with its locks, and the subject areas'
// permissions.
#include <algorithm>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/lookup_index.h"
#include "dbi/server_proc.h"
#include "persistence/open_steps.h"
#include "rowset/rtm.h"
#include "zovev/attribute.h"
#include "zovev/att_group.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/object_open.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/text_block.h"
#include "zovev/timer.h"

using persistence::HandlesOf;
using persistence::Live;
using persistence::RemoveFromDiagram;

namespace {

constexpr NRVRC kOpenError = 34;
constexpr uint16_t kAccessModeLocked = 3;
// The open reports 14 laps; the timer keeps room for all of them.
constexpr int kLapRoom = 16;
// Marks an attribute that a refresh did not reload: it keeps its place in the logical order.
constexpr uint32_t kNotReloaded = 0xFFFFFFFFu;

// A row set freed on every way out of its reader.
class OwnedRowSet {
 public:
  OwnedRowSet() = default;
  ~OwnedRowSet() { Free(); }
  OwnedRowSet(const OwnedRowSet&) = delete;
  OwnedRowSet& operator=(const OwnedRowSet&) = delete;
  void Free() {
    if (handle != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(handle));
    handle = 0;
  }
  RTM_HANDLE Table() const { return static_cast<RTM_HANDLE>(handle); }
  int16_t handle = 0;
};

void Lap(CFVTimer& timer, CFVObject* diagram, const char* label) {
  if (CFVObject::m_pCurrentRepository != nullptr)
    CFVObject::m_pCurrentRepository->ShowTiming(timer, diagram, label, 1, 0, 1);
}

CFVObject* FindInMap(const CFVIdMap& map, uint32_t id) {
  auto found = map.find(id);
  return found != map.end() ? found->second : nullptr;
}

template <class T>
T* FindOfClass(const CFVIdMap& map, uint32_t id, uint16_t classId) {
  CFVObject* object = FindInMap(map, id);
  return OpenAs<T>(object, classId);
}

// The ids of a refresh, answered as the map of the objects already loaded would answer them
// (the library's objects, the diagram, then the diagram's objects, each in its walk, a later one
// of an id replacing an earlier one), from the walk indexes of the diagram and of its library,
// so that a refresh costs the ids it asks rather than the whole diagram. Where an index has no
// answer (not built and not worth building yet, or dropped by a change the refresh made), the
// two walks are read into a map once, and that answers from then on.
class RefreshIds final : public CFVIdMap::Source {
 public:
  RefreshIds(CFVObject* library, CFVDiagram* diagram) : m_pLibrary(library), m_pDiagram(diagram) {}

  CFVObject* Resolve(uint32_t id) override {
    if (!m_bWalked) {
      uint32_t handle = 0;
      if (Indexed(m_pDiagram, m_bDiagramTried, id, &handle)) {
        if (handle != 0) return CFVObject::LiveObject(handle);
        if (id == m_pDiagram->GetId()) return m_pDiagram;
        if (Indexed(m_pLibrary, m_bLibraryTried, id, &handle))
          return handle != 0 ? CFVObject::LiveObject(handle) : nullptr;
      }
      Walk();
    }
    auto found = m_Walked.find(id);
    return found != m_Walked.end() ? found->second : nullptr;
  }

 private:
  // The index's answer; the first time there is none, one lookup through it may build it.
  static bool Indexed(CFVObject* container, bool& tried, uint32_t id, uint32_t* handle) {
    if (CFVLookupIndex::TryWalkLast(container, id, handle)) return true;
    if (tried) return false;
    tried = true;
    CFVLookupIndex::WalkById(container, id);
    return CFVLookupIndex::TryWalkLast(container, id, handle);
  }

  void Walk() {
    m_bWalked = true;
    std::vector<std::pair<uint32_t, CFVObject*>> held;
    auto gather = [&held](CFVObject* container) {
      if (CFVIterator* iterator = container->GetIterator(0)) {
        for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
          held.emplace_back(object->GetId(), object);
        delete iterator;
      }
    };
    gather(m_pLibrary);
    const size_t libraryObjects = held.size();
    gather(m_pDiagram);
    m_Walked.reserve(held.size() + 1);
    for (size_t i = 0; i < libraryObjects; ++i) m_Walked[held[i].first] = held[i].second;
    m_Walked[m_pDiagram->GetId()] = m_pDiagram;
    for (size_t i = libraryObjects; i < held.size(); ++i) m_Walked[held[i].first] = held[i].second;
  }

  CFVObject* m_pLibrary;
  CFVDiagram* m_pDiagram;
  bool m_bWalked = false;
  bool m_bDiagramTried = false;
  bool m_bLibraryTried = false;
  std::unordered_map<uint32_t, CFVObject*> m_Walked;
};

// A result without rows is an empty answer, not a failure.
NRVRC RowsOrEmpty(NRVRC rc) { return rc == NRV_DBI_NO_ROWS ? NRVRC_OK : rc; }

int RequireColumns(RTM_HANDLE table, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (table == 0 || RtmGetColumnIndex(table, name) < 0) return 0;
  return 1;
}

uint32_t CellId(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int at = RtmGetColumnIndex(table, column);
  return at < 0 || RtmIsNull(at, row) ? 0 : static_cast<uint32_t>(RtmGetValue(at, row).lValue);
}

const char* CellText(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int at = RtmGetColumnIndex(table, column);
  if (at < 0 || RtmIsNull(at, row)) return "";
  const char* text = RtmGetValue(at, row).pszValue;
  return text != nullptr ? text : "";
}

}  // namespace

NRVRC CFVDiagram::Open(uint16_t mode) {
  if ((mode & (NRV_OPEN_SERVER_ONLY | NRV_OPEN_EDIT_LOCK)) && !(mode & NRV_OPEN_GO_ON)) return ServerOpen(mode);

  // What an earlier open loaded: a diagram opened without contents loaded nothing.
  // Opened again without the refresh bit, a loaded diagram is left as it is; with it, a diagram
  // that was never loaded loads in full.
  const bool loaded = IsOpen() && m_nAccessId != 0 && (m_nStatus & kStatusStored) &&
                      !(GetOpenMode() & (NRV_OPEN_NO_CONTENTS | NRV_OPEN_SERVER_ONLY));
  if (loaded && !(mode & NRV_OPEN_REFRESH)) return NRVRC_OK;
  const int refresh = (mode & NRV_OPEN_REFRESH) && loaded ? 1 : 0;

  RefreshIds refreshIds(m_hLibrary != 0 ? Deref(m_hLibrary, CFVRepository::m_nLibraryClass) : nullptr, this);
  CFVIdMap map;
  map.reserve(500);
  CFVDomainUseMap domainUse;
  CFVTimer timer(1, kLapRoom);
  OwnedRowSet properties;
  OwnedRowSet reports;
  OwnedRowSet deleted;
  NRVRC rc = NRVRC_OK;

  do {
    CFVObject* library = m_hLibrary != 0 ? Deref(m_hLibrary, CFVRepository::m_nLibraryClass) : nullptr;
    if (library == nullptr || library->GetAccessId() == 0) {
      rc = kOpenError;
      ReportError(rc, 16, "Attempt to open diagram %s failed. Library not open", GetName());
      break;
    }

    if (!refresh) {
      rc = ServerOpen(mode);
      if (rc != NRVRC_OK) break;
    } else {
      int changed = 0;
      rc = ServerIsModified(&changed);
      if (rc != NRVRC_OK || changed == 0) break;
      ClearProperties();
    }

    if (!(mode & (NRV_OPEN_NO_CONTENTS | NRV_OPEN_SERVER_ONLY))) {
      rc = LoadPermissions();
      if (rc != NRVRC_OK) break;
      rc = RowsOrEmpty(ServerExecuteQuery("Diagram Get Properties", nullptr, &properties.handle, 1, GetHandle(),
                                          m_pCurrentRepository, nullptr, nullptr, nullptr));
      if (rc != NRVRC_OK) break;
      const RTM_HANDLE table = properties.Table();
      const RTM_ROW first = table != 0 ? RtmGetRow(table, 0) : 0;
      // A diagram the server has no row of tells as little as a missing column.
      if (first == 0 || !RequireColumns(table, {"DBMS_Id", "Client_Id", "Entity_Count", "Relationship_Count",
                                                "Attribute_Count", "Physical_Property_Count", "Feature_Count"})) {
        rc = kOpenError;
        ReportError(rc, 16, "Error retrieving properties of diagram %s", GetName());
        break;
      }
      m_nDBMSId = static_cast<uint16_t>(CellId(table, "DBMS_Id", first));
      m_nClientId = static_cast<uint16_t>(CellId(table, "Client_Id", first));
      m_nStatus |= kStatusStored;
      properties.Free();

      // The library's objects and the diagram, each in its walk (a later one of an id replaces
      // an earlier one). They are gathered first so that the map is sized once instead of
      // growing step by step; each id is read while the walk is at its object, so the map is
      // filled from the list alone. A refresh asks for the objects already loaded as it meets
      // their ids.
      if (refresh) {
        map.SetSource(&refreshIds);
      } else {
        std::vector<std::pair<uint32_t, CFVObject*>> held;
        if (CFVIterator* iterator = library->GetIterator(0)) {
          for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
            held.emplace_back(object->GetId(), object);
          delete iterator;
        }
        map.reserve(held.size() + 1);
        for (const auto& [id, object] : held) map[id] = object;
        map[GetId()] = this;
      }
      Lap(timer, this, "Open Diagram");

      CFVOpenScope scope(this, &map);
      rc = LoadContents(map, domainUse, refresh, timer, reports.handle);
      if (rc != NRVRC_OK) break;

      if (refresh) {
        rc = RowsOrEmpty(ServerExecuteQuery("Diagram Get Deleted", nullptr, &deleted.handle, 0, GetHandle(),
                                            m_pCurrentRepository, nullptr, nullptr, nullptr));
        if (rc != NRVRC_OK) break;
        rc = DropDeleted(map, deleted.Table());
        if (rc != NRVRC_OK) break;
      }
    }

    MarkOpen(mode);
    int32_t accessId = m_nAccessId;
    int16_t holdsLock = 0;
    int16_t changed = 0;
    int32_t version = 0;
    rc = ServerCall("nrv_access_status", nullptr, 4, NRV_PARAM_NUMBER, &accessId, 4, NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &holdsLock, 2,
                    NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &changed, 2, NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &version, 4);
    if (rc != NRVRC_OK) break;
    if (holdsLock != 0) {
      SetAccessMode(kAccessModeLocked);
      rc = Lock(nullptr, (mode & NRV_OPEN_EDIT_LOCK) ? "Edit" : "Design");
    } else if (mode & NRV_OPEN_DESIGN_LOCK) {
      rc = Lock(nullptr, "Design");
      if (rc != NRVRC_OK) break;
    }
    if (rc != NRVRC_OK) break;
    RefreshPermissions();
  } while (false);

  Lap(timer, this, "Finish open");
  if (m_pCurrentRepository != nullptr) m_pCurrentRepository->ShowTiming(timer, this, "Load diagram from server", 0, 1, 1);
  properties.Free();
  reports.Free();
  deleted.Free();
  // The close may release the diagram: nothing of it is read afterwards.
  if (rc != NRVRC_OK) Close(0);
  return rc;
}

NRVRC CFVDiagram::LoadContents(CFVIdMap& map, CFVDomainUseMap& domainUse, int refresh, CFVTimer& timer,
                               int16_t& reports) {
  OBJECT_OPEN_WORKAREA work;
  auto prepare = [&]() {
    work.Reset();
    work.pContainer = this;
    work.pIdMap = &map;
    work.bRefresh = refresh;
  };
  auto run = [&](NRVRC (CFVDiagram::*operation)(OBJECT_OPEN_WORKAREA*)) {
    prepare();
    return (this->*operation)(&work);
  };
  NRVRC rc = NRVRC_OK;

  if ((rc = run(&CFVDiagram::QueryEntities)) != NRVRC_OK) return rc;
  if ((rc = run(&CFVDiagram::QueryTextBlocks)) != NRVRC_OK) return rc;
  Lap(timer, this, "Load entities and textblocks");

  if ((rc = run(&CFVDiagram::QueryDependencies)) != NRVRC_OK) return rc;
  if ((rc = run(&CFVDiagram::QuerySubtypes)) != NRVRC_OK) return rc;
  ExtractSubDiagram(&map);
  Lap(timer, this, "Load relationships");

  // The attribute loader of a refresh notes each attribute it reloads (or makes); the fix-ups
  // visit those and the others of their entities.
  std::vector<uint32_t> reloaded;
  prepare();
  work.pDomainUseMap = &domainUse;
  if (refresh) work.pReloaded = &reloaded;
  if ((rc = QueryAttributes(&work)) != NRVRC_OK) return rc;
  CFVDomainUseMap* domainUseLeft = work.pDomainUseMap;
  if ((rc = FixUpAttributes(map, refresh, reloaded)) != NRVRC_OK) return rc;
  SetDiscriminators();
  Lap(timer, this, "Load attributes");

  rc = LoadDomains(&map, domainUseLeft, refresh);
  Lap(timer, this, "Load domains");
  if (rc != NRVRC_OK) return rc;

  if ((rc = run(&CFVDiagram::QueryAttributeGroups)) != NRVRC_OK) return rc;
  for (uint32_t handle : HandlesOf(this, CFVRepository::m_nAttGroupClass))
    if (CFVAttGroup* group = Live<CFVAttGroup>(handle, CFVRepository::m_nAttGroupClass))
      if (group->GetSize() == 0) RemoveFromDiagram(group, &map);
  Lap(timer, this, "Load Attribute Groups");

  if ((rc = run(&CFVDiagram::QueryTables)) != NRVRC_OK) return rc;
  if ((rc = run(&CFVDiagram::QuerySynonyms)) != NRVRC_OK) return rc;
  if ((rc = run(&CFVDiagram::QueryColumns)) != NRVRC_OK) return rc;
  Lap(timer, this, "Load tables, columns, and synonyms");

  if ((rc = run(&CFVDiagram::QueryIndexes)) != NRVRC_OK) return rc;
  Lap(timer, this, "Load indexes");

  if ((rc = run(&CFVDiagram::QuerySubjectAreas)) != NRVRC_OK) return rc;
  if ((rc = run(&CFVDiagram::QueryStoredDisplays)) != NRVRC_OK) return rc;
  Lap(timer, this, "Load subject areas and stored displays");

  if ((rc = LoadPhysicalObjects(map, refresh)) != NRVRC_OK) return rc;
  Lap(timer, this, "Load physical objects");

  if ((rc = RowsOrEmpty(QueryReports(&reports, refresh, 5))) != NRVRC_OK) return rc;
  if ((rc = LoadReportRows(map, static_cast<RTM_HANDLE>(reports), refresh)) != NRVRC_OK) return rc;
  Lap(timer, this, "Load reports");

  if ((rc = LoadTextProps(&map, refresh)) != NRVRC_OK) return rc;
  if ((rc = LoadPhysicalProps(&map, refresh)) != NRVRC_OK) return rc;
  for (uint32_t handle : HandlesOf(this, CFVRepository::m_nPhysicalObjClass)) {
    auto* trigger = dynamic_cast<CFVTableTrigger*>(Live<CFVPhysicalObj>(handle, CFVRepository::m_nPhysicalObjClass));
    if (trigger != nullptr && trigger->GetTable() == nullptr) RemoveFromDiagram(trigger, &map);
  }
  Lap(timer, this, "Load properties");

  if (m_pCurrentRepository != nullptr) {
    m_pCurrentRepository->RefreshFontTable();
    m_pCurrentRepository->RefreshColorTable();
  }
  prepare();
  rc = QueryFeatures(&work);
  Lap(timer, this, "Load features");
  return rc;
}

NRVRC CFVDiagram::FixUpAttributes(CFVIdMap& map, int refresh, const std::vector<uint32_t>& reloadedHandles) {
  const uint16_t attributeClass = CFVRepository::m_nAttributeClass;
  const uint32_t keySourceFlags = CFVEntity::kFlag100 | CFVEntity::kReachedUp;
  auto keySource = [&](const CFVEntity* entity) {
    return entity != nullptr &&
           entity->IsFlagged(CFVEntity::kFlag100 | CFVEntity::kReachedUp | CFVEntity::kFlag200) == keySourceFlags;
  };

  // The attributes the fix-ups visit, in the diagram's walk (entity by entity, each entity's
  // attributes in its chain): every attribute for an open. A refresh visits the attributes of
  // the entities that hold a reloaded one: the others carry no pending link, kept their place
  // in the order, and are passed over by the passes below. The walk of the entities also tells
  // whether any entity keeps only its keys.
  std::vector<uint32_t> attributes;
  bool anyKeySource = false;
  size_t largest = 0;  // the most attributes of one entity among those visited
  std::unordered_map<uint32_t, uint32_t> reloadedWord;  // handle -> the successor id read
  if (!refresh) {
    attributes = HandlesOf(this, attributeClass);
  } else if (!reloadedHandles.empty()) {
    std::unordered_set<const CFVObject*> holders;
    for (uint32_t handle : reloadedHandles)
      if (CFVAttribute* attribute = Live<CFVAttribute>(handle, attributeClass)) {
        holders.insert(attribute->GetContext());
        reloadedWord[handle] = attribute->GetWord();
      }
    for (uint32_t entityHandle : HandlesOf(this, CFVRepository::m_nEntityClass)) {
      CFVEntity* entity = Live<CFVEntity>(entityHandle, CFVRepository::m_nEntityClass);
      if (entity == nullptr) continue;
      if (keySource(entity)) anyKeySource = true;
      if (holders.count(entity) == 0) continue;
      if (CFVIterator* iterator = entity->GetIterator(0)) {
        for (CFVObject* object = iterator->GetFirst(attributeClass); object != nullptr; object = iterator->GetNext())
          attributes.push_back(object->GetHandle());
        delete iterator;
      }
    }
  } else {
    for (uint32_t entityHandle : HandlesOf(this, CFVRepository::m_nEntityClass))
      if (keySource(Live<CFVEntity>(entityHandle, CFVRepository::m_nEntityClass))) anyKeySource = true;
  }

  // Migration links.
  for (uint32_t handle : attributes) {
    CFVAttribute* attribute = Live<CFVAttribute>(handle, attributeClass);
    if (attribute == nullptr) continue;
    const uint32_t parentId = attribute->GetPendingParentAttId();
    if (parentId == 0) continue;
    attribute->SetPendingParentAttId(0);
    CFVAttribute* parent = FindOfClass<CFVAttribute>(map, parentId, attributeClass);
    if (parent == nullptr) {
      const NRVRC rc = HandleMissingParentAtt(attribute, &map);
      if (rc != NRVRC_OK) return rc;
      continue;
    }
    parent->MakeChild(attribute);
    const uint32_t baseId = attribute->GetPendingBaseAttId();
    if (baseId == 0) continue;
    attribute->SetPendingBaseAttId(0);
    CFVAttribute* base = FindOfClass<CFVAttribute>(map, baseId, attributeClass);
    if (base == nullptr) {
      const NRVRC rc = HandleMissingObject(attribute->GetClassName(), attribute->GetName(), attribute->GetContext(),
                                           baseId, "Attribute");
      if (rc != NRVRC_OK) return rc;
      continue;
    }
    attribute->SetBaseAttribute(base);
  }

  // Entities kept only as sources of keys lose every attribute that carries no key (a refresh
  // looks at every attribute of the diagram when there is such an entity).
  const std::vector<uint32_t> everyAttribute =
      refresh && anyKeySource ? HandlesOf(this, attributeClass) : std::vector<uint32_t>();
  if (!refresh || anyKeySource)
    for (uint32_t handle : refresh ? everyAttribute : attributes) {
      CFVAttribute* attribute = Live<CFVAttribute>(handle, attributeClass);
      CFVEntity* entity = attribute != nullptr ? attribute->GetEntity() : nullptr;
      if (!keySource(entity)) continue;
      if (!attribute->IsPrimaryKey() && !attribute->IsForeignKey() && attribute->GetFirstChild() == nullptr)
        attribute->DestroyWithChildren(&map);
    }

  if (!refresh) {
    // The first open kept the rows' order; a successor that did not load is remembered.
    for (uint32_t handle : attributes) {
      CFVAttribute* attribute = Live<CFVAttribute>(handle, attributeClass);
      if (attribute == nullptr) continue;
      if (attribute->GetWord() != 0 && attribute->GetNextLogical() == nullptr)
        SetDanglingSuccessorId(attribute, attribute->GetWord());
      attribute->SetWord(0);
    }
    return NRVRC_OK;
  }

  // A refresh moved every reloaded attribute to the end of its entity's order: each goes back in
  // front of its successor. Passes repeat until one moves nothing; data that cannot be satisfied
  // (two attributes naming one successor, a successor in another entity) never settles, so the
  // passes stop after as many as the largest entity of the diagram has attributes. Entities
  // settle each on their own, so the passes go over the reloaded attributes of the entities
  // visited; the largest entity of the whole diagram is counted only when they have not settled
  // within the largest of those.
  struct Reloaded {
    uint32_t handle;
    uint32_t successor;
  };
  std::vector<Reloaded> reloaded;
  auto countLargest = [&](const std::vector<uint32_t>& handles) {
    std::unordered_map<const CFVEntity*, size_t> counts;
    size_t most = 0;
    for (uint32_t handle : handles)
      if (CFVAttribute* attribute = Live<CFVAttribute>(handle, attributeClass))
        most = std::max(most, ++counts[attribute->GetEntity()]);
    return most;
  };
  largest = countLargest(attributes);
  for (uint32_t handle : attributes) {
    CFVAttribute* attribute = Live<CFVAttribute>(handle, attributeClass);
    if (attribute == nullptr) continue;
    auto found = reloadedWord.find(handle);
    if (found != reloadedWord.end() && found->second != kNotReloaded) reloaded.push_back({handle, found->second});
    attribute->SetWord(0);
  }
  bool wholeDiagram = false;
  for (size_t pass = 0;; ++pass) {
    if (pass > largest) {
      if (wholeDiagram) break;
      largest = std::max(largest, countLargest(HandlesOf(this, attributeClass)));
      wholeDiagram = true;
      if (pass > largest) break;
    }
    bool moved = false;
    for (const Reloaded& entry : reloaded) {
      CFVAttribute* attribute = Live<CFVAttribute>(entry.handle, attributeClass);
      if (attribute == nullptr) continue;
      CFVAttribute* next = attribute->GetNextLogical();
      if ((next != nullptr ? next->GetId() : 0) == entry.successor) continue;
      if (entry.successor == 0) {
        attribute->OrderLogical(nullptr);
        moved = true;
        continue;
      }
      CFVAttribute* successor = FindOfClass<CFVAttribute>(map, entry.successor, attributeClass);
      if (successor == nullptr || successor == attribute || successor->GetEntity() != attribute->GetEntity()) continue;
      attribute->OrderLogical(successor);
      moved = true;
    }
    if (!moved) break;
  }
  return NRVRC_OK;
}

NRVRC CFVDiagram::LoadReportRows(CFVIdMap& map, RTM_HANDLE table, int refresh) {
  if (table == 0 || RtmGetRow(table, 0) == 0) return NRVRC_OK;
  if (!RequireColumns(table, {"Object_Id", "Version", "Object_Name", "Parent_Container_Occurrence",
                              "Parent_Container_Relationship"})) {
    ReportError(kOpenError, 16, "Error retrieving reports in diagram %s", GetName());
    return kOpenError;
  }
  CFVClassFactory* factory = m_pClassFactory;
  uint32_t previous = 0;
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    const uint32_t id = CellId(table, "Object_Id", row);
    if (id == previous) continue;
    previous = id;
    CFVReport* existing = refresh ? FindOfClass<CFVReport>(map, id, CFVRepository::m_nReportClass) : nullptr;
    CFVReport* report = factory != nullptr ? factory->CreateReport(existing != nullptr ? nullptr : this, id) : nullptr;
    if (report == nullptr) continue;
    report->SetName(CellText(table, "Object_Name", row));
    const uint32_t version = CellId(table, "Version", row);
    if (existing == nullptr) {
      report->SetVersion(version);
      report->SetParent(CellId(table, "Parent_Container_Occurrence", row),
                        static_cast<uint16_t>(CellId(table, "Parent_Container_Relationship", row)));
      map[id] = report;
    } else {
      existing->TransformTo(report, nullptr, nullptr);
      existing->SetVersion(version);
      existing->ClearProperties();
      report->Drop();
    }
  }
  return NRVRC_OK;
}

NRVRC CFVDiagram::DropDeleted(CFVIdMap& map, RTM_HANDLE table) {
  if (table == 0 || RtmGetRow(table, 0) == 0) return NRVRC_OK;
  if (RtmGetColumnIndex(table, "Object_Id") < 0) {
    ReportError(kOpenError, 16, "Error retrieving deleted objects in diagram %s", GetName());
    return kOpenError;
  }
  // Handles first: releasing an entity releases its contents, whose rows may follow.
  std::vector<uint32_t> handles;
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    CFVObject* object = FindInMap(map, CellId(table, "Object_Id", row));
    if (object != nullptr && object != this && object->GetDiagram() == this) handles.push_back(object->GetHandle());
  }
  for (uint32_t handle : handles) {
    CFVObject* object = LiveObject(handle);
    if (object == nullptr) continue;
    // Its contents go with it: none of them may be found through the map afterwards.
    if (CFVIterator* iterator = object->GetIterator(0)) {
      for (CFVObject* held = iterator->GetFirst(0); held != nullptr; held = iterator->GetNext()) {
        auto found = map.find(held->GetId());
        if (found != map.end() && found->second == held) map.erase(found);
      }
      delete iterator;
    }
    RemoveFromDiagram(object, &map);
  }
  return NRVRC_OK;
}

namespace {

// The subject areas' permissions of a diagram in one query: for every subject area the server
// holds in the diagram, the rows "Object Get Permissions" answers for it (one row with NULL cells
// for an area without any), the area's id in front.
constexpr const char* kAreaPermissionsQuery = "Diagram Get Subject Area Permissions";

// The rows of one area taken out of the answer, in the answer's order.
struct AreaRows {
  std::vector<RTM_ROW> rows;
};

// A permission row set as "Object Get Permissions" makes it: its name, the answer's columns after
// the area's id, the cells of the given rows.
RTM_HANDLE PermissionRows(RTM_HANDLE answer, const std::vector<RTM_ROW>& rows) {
  const int columns = RtmGetColumnCount(answer);
  const RTM_HANDLE table =
      RtmCreateTable("Object Get Permissions", static_cast<uint32_t>(rows.size()), static_cast<uint32_t>(columns - 1));
  if (table == 0) return 0;
  for (int c = 1; c < columns; ++c) RtmAddColumn(table, RtmGetColumnType(answer, c), RtmGetColumnName(answer, c));
  for (RTM_ROW from : rows) {
    const RTM_ROW to = RtmAddRow(table);
    for (int c = 1; c < columns; ++c)
      if (!RtmIsNull(c, from)) RtmSetValue(table, to, c - 1, RtmGetValue(c, from));
  }
  return table;
}

}  // namespace

NRVRC CFVDiagram::RefreshPermissions() {
  const uint16_t areaClass = CFVRepository::m_nSubjectAreaClass;
  const std::vector<uint32_t> handles = HandlesOf(this, areaClass);
  if (handles.empty()) return NRVRC_OK;

  // One query answers every subject area the server holds in the diagram, when the repository
  // has it; an area it does not answer for, or of a class that loads its permissions its own way,
  // loads them itself.
  CFVRepository* repository = m_pCurrentRepository;
  OwnedRowSet answer;
  std::unordered_map<uint32_t, AreaRows> byArea;
  const RTM_HANDLE queries = repository != nullptr ? repository->GetQueryList() : 0;
  if (queries != 0 && RtmFindRow(queries, RtmGetColumnIndex(queries, "Name"), RTM_VAL(kAreaPermissionsQuery)) != 0 &&
      ServerExecuteQuery(kAreaPermissionsQuery, nullptr, &answer.handle, handles.size(), GetHandle(), repository,
                         nullptr, nullptr, nullptr) == NRVRC_OK &&
      RequireColumns(answer.Table(), {"Subject_Area_Id", "ActionId"}) &&
      RtmGetColumnIndex(answer.Table(), "Subject_Area_Id") == 0) {
    const RTM_HANDLE table = answer.Table();
    const int action = RtmGetColumnIndex(table, "ActionId");
    for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
      AreaRows& area = byArea[CellId(table, "Subject_Area_Id", row)];
      if (!RtmIsNull(action, row)) area.rows.push_back(row);
    }
  }

  for (uint32_t handle : handles) {
    CFVSubjectArea* area = Live<CFVSubjectArea>(handle, areaClass);
    if (area == nullptr) continue;
    auto found = typeid(*area) == typeid(CFVSubjectArea) ? byArea.find(area->GetId()) : byArea.end();
    if (found == byArea.end()) {
      area->LoadPermissions();
      continue;
    }
    // The steps of the object's own load, with the rows the query gave: no rows held so far, the
    // permission-class flag, the profile flag from the count, the rows when there are any.
    area->SetPermissions(0);
    area->SetIsPermissionClass(repository != nullptr &&
                               repository->IsPermissionContextClass(static_cast<uint16_t>(area->GetClass())));
    const std::vector<RTM_ROW>& rows = found->second.rows;
    area->SetHasProfile(rows.empty() ? 0 : 1);
    if (!rows.empty()) area->SetPermissions(PermissionRows(answer.Table(), rows));
  }
  return NRVRC_OK;
}
