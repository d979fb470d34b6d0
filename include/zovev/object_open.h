// Opening objects: the open-mode bits, the work area that a query operation shares with its row
// loader, the helpers that every row loader uses, and the scope that makes an open's id map the
// answer to lookups by id while the open runs.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rowset/rtm.h"
#include "zovev/types.h"

// Bits of the open mode, passed unchanged to every open of a chain.
enum : uint16_t {
  NRV_OPEN_ACCESS_2 = 0x0002,     // the server access is opened with access mode 2
  NRV_OPEN_NO_CONTENTS = 0x0004,  // no contents and no physical or text properties are loaded
  NRV_OPEN_REFRESH = 0x0008,      // the object is loaded already: reload in place
  NRV_OPEN_NEW_ACCESS = 0x0010,   // ask the server for a new access when there is none
  NRV_OPEN_SERVER_ONLY = 0x0020,  // a library or diagram opens on the server only ...
  NRV_OPEN_GO_ON = 0x0040,        // ... unless this bit lets it go on (also past 0x0100)
  NRV_OPEN_DESIGN_LOCK = 0x0080,  // take the "Design" lock after opening
  NRV_OPEN_EDIT_LOCK = 0x0100,    // take the "Edit" lock after opening
};

// The state of one running query, shared by the query operation and its row loader. Objects are
// held by handle; the work area owns what it holds, and Reset frees any state still pending (a
// query that failed never sends the closing row 0).
struct OBJECT_OPEN_WORKAREA {
  static constexpr int kColumns = 30;

  CFVObject* pContainer = nullptr;   // the object being opened; set by the opener
  RTM_HANDLE hRowSet = 0;            // the result's row set, stored at its first row
  uint32_t hCurrentObject = 0;       // the object whose property rows are being read
  CFVIdMap* pIdMap = nullptr;        // the open's id map; null for a single-object open
  int32_t nColumn[kColumns];         // the loader's columns in its order; negative: missing
  uint32_t nLastKey = 0;             // the key (first column) of the previous row

  // Per-loader state.
  uint32_t hPending = 0;             // an object the loader still has to commit
  int bOwnsPending = 0;              // the pending object is a temporary that Reset drops
  uint32_t nPropertyId = 0;          // the property of the running text
  uint32_t nContainerId = 0;         // the "Container_Id" of the current object or running text
  uint32_t nWord = 0;                // one more loader-specific word
  uint32_t hExisting = 0;            // the loaded object a pending temporary will update
  uint32_t hOwner = 0;               // the owner looked up last (entity, table, subject area)
  uint32_t nOwnerId = 0;             // its id
  uint32_t nVersion = 0;             // the version read with the pending object's rows
  uint16_t nFeatureId[3] = {0, 0, 0};  // ids of the "Font", "Color1" and "Color2" features
  int bHasText = 0;                  // the text holder is in use
  std::string strText;               // the text holder

  int bRefresh = 0;                  // refreshing: "Modified" queries, objects updated in place
  CFVDomainUseMap* pDomainUseMap = nullptr;
  std::vector<uint32_t>* pReloaded = nullptr;  // a refresh's attribute loader notes here what it loads
  int bColumnsMissing = 0;           // the result lacks a loader column: its rows are skipped

  OBJECT_OPEN_WORKAREA();
  ~OBJECT_OPEN_WORKAREA();
  OBJECT_OPEN_WORKAREA(const OBJECT_OPEN_WORKAREA&) = delete;
  OBJECT_OPEN_WORKAREA& operator=(const OBJECT_OPEN_WORKAREA&) = delete;

  // Everything back to zero (columns to -1), pending state freed.
  void Reset();
  // A new result of the same operation: the row state and pending state go; the container, the
  // maps and the refresh flag stay.
  void Restart();
  // The current object, null when none or when its handle no longer names a live object.
  CFVObject* CurrentObject() const;
  void SetCurrentObject(CFVObject* object);
};

// ---- Helpers of the row loaders ----

// At the first row of a result (the work area's row set is 0): stores the row's row set and
// resolves the names, in order, into the work area's columns. Answers 1 when every column is
// there; 0 when one is missing, and the result is then marked (bColumnsMissing) so that the
// loader skips its rows. At a later row it answers whether the result was whole.
int OpenResolveColumns(OBJECT_OPEN_WORKAREA* work, unsigned long row, const char* const* names, int count);
// The cells of a row by the work area's column slot: a number (0 for a null cell), whether the
// cell is null, and a text (null for a null cell).
int64_t OpenCellInt(const OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row);
int OpenCellIsNull(const OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row);
const char* OpenCellText(const OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row);
// The object of an id during a query: the container itself by its own id, else the id map, else
// (no id map: a single-object open) ObjectFromId with the container as context. Null when none.
CFVObject* OpenFindObject(OBJECT_OPEN_WORKAREA* work, uint32_t id);
// Runs a query operation's named query for the container's handle on the current repository,
// streaming its rows to the loader with the work area as context. A result without rows is an
// empty answer (0).
NRVRC OpenRunQuery(const char* queryName, OBJECT_OPEN_WORKAREA* work, NRV_ROW_CALLBACK loader);

// The object's name and class name, "" for none; a text, or otherwise for none.
inline const char* OpenTextOr(const char* text, const char* otherwise = "") { return text != nullptr ? text : otherwise; }
const char* OpenNameOf(CFVObject* object);
const char* OpenClassNameOf(CFVObject* object);
// Whether the object is one of the class (a class id of 0, not loaded yet, matches nothing).
bool OpenIsOfClass(const CFVObject* object, uint16_t classId);
// The object as the class a row needs: null when none or of another class (never cast then).
template <class T>
T* OpenAs(CFVObject* object, uint16_t classId) {
  return OpenIsOfClass(object, classId) ? dynamic_cast<T*>(object) : nullptr;
}
// The object of an id during a query (OpenFindObject) as the class asked for.
template <class T>
T* OpenFindAs(OBJECT_OPEN_WORKAREA* work, uint32_t id, uint16_t classId) {
  return OpenAs<T>(OpenFindObject(work, id), classId);
}

// ---- Member queries ----

// Whether the member query of a class runs (the class id of a "Class List" row).
using NRV_CLASS_SELECTOR = int (*)(uint16_t classId);
// The selectors of the property loads: the six classes whose members carry physical properties
// of their own (physical object, domain, index, relationship, synonym, table), and every class
// whose id is above the diagram class's.
int OpenPhysicalPropClass(uint16_t classId);
int OpenClassAboveDiagram(uint16_t classId);
// Whether an object of this class runs member queries at all (a library or a diagram).
int OpenHasMemberQueries(const CFVObject* object);
// Runs the member query once per selected class of the current repository's "Class List", in
// list order: before each row the work area restarts (container, maps and refresh flag stay) and
// the repository's query class becomes the row's class. With a timer, each query's lap is
// reported as lapPrefix + "Class_Name" before its result is looked at. The first failing query
// ends the run with its result; a result without rows counts as empty, not as a failure.
NRVRC OpenRunMemberQueries(OBJECT_OPEN_WORKAREA* work, const char* memberQuery, NRV_ROW_CALLBACK loader,
                           NRV_CLASS_SELECTOR selected, CFVTimer* timer, const char* lapPrefix);

// While an open of a container runs, its id map is the one place where ids are looked up:
// ReferenceObjFromId of an object whose library or diagram has a scope answers from that map and
// never walks the container. Scopes nest; the destructor ends this one.
class CFVOpenScope {
 public:
  CFVOpenScope(CFVObject* container, CFVIdMap* map);
  ~CFVOpenScope();
  CFVOpenScope(const CFVOpenScope&) = delete;
  CFVOpenScope& operator=(const CFVOpenScope&) = delete;

  // The id map of the innermost scope of the container, null when none.
  static CFVIdMap* MapOf(const CFVObject* container);
  // Whether any container is opening now (so that MapOf can answer anything).
  static bool AnyOpen() { return s_pInnermost != nullptr; }

 private:
  CFVObject* m_pContainer;
  CFVIdMap* m_pMap;
  CFVOpenScope* m_pOuter;
  static CFVOpenScope* s_pInnermost;
};
