// Basic types shared by every subsystem: result codes, comparison results, value types, ids,
// and forward declarations of the library's classes.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui.h"

namespace zovev {
// The client version this library speaks to the repository database.
inline constexpr int kClientVersion = 210;
}  // namespace zovev

// Result code of nearly every operation: 0 success, 1 declined or cancelled (no message),
// 2 internal error, 5 not supported by this class; other values name the failure.
using NRVRC = int32_t;
enum : NRVRC {
  NRVRC_OK = 0,
  NRVRC_CANCELLED = 1,
  NRVRC_INTERNAL = 2,
  NRVRC_NOT_SUPPORTED = 5,
  NRVRC_NOT_FOUND = 15,
  NRVRC_NO_QUERY = 20,
  NRVRC_UNKNOWN_PROPERTY = 27,
  NRVRC_BAD_VALUE = 28,
  NRVRC_BUFFER_TOO_SMALL = 29,
  // The server's permission question refused the write.
  NRVRC_NOT_PERMITTED = 47,
};

// Result of comparing two objects or updates.
using NRVCOMP = int32_t;
enum : NRVCOMP {
  NRVCOMP_UNDECIDED = 0,
  NRVCOMP_DIFFERENT = 1,
  NRVCOMP_MODIFIED = 2,   // same identity, but modified
  NRVCOMP_IDENTICAL = 3,
  NRVCOMP_PHYSICAL = 4,   // answered only by the physical identity comparison of relationships
};

// Type of a value passed to the property and text-property calls.
using NRV_DATATYPE = int32_t;
enum : NRV_DATATYPE {
  NRV_DT_NONE = 0,
  NRV_DT_INTEGER = 1,   // an integer of 1, 2 or 4 bytes
  NRV_DT_STRING = 2,    // a string into a buffer of the given size
  NRV_DT_DATETIME = 5,  // a date and time
  NRV_DT_TEXTPTR = 6,   // a pointer to the stored text
};

// Answer of the host's review callback: 0 goes on, any other value abandons the operation.
using NRVURC = int32_t;

// Kind of a change line: 0 note, 1 create or add, 2 delete or remove, 3 other change.
using NRVUPDATE = int32_t;
enum : NRVUPDATE { NRVUPDATE_NOTE = 0, NRVUPDATE_CREATE = 1, NRVUPDATE_DELETE = 2, NRVUPDATE_CHANGE = 3 };

// Status of an update in a review: 0 not cancelled, 1 cancelled and toggleable, 2 cancelled for security.
using NRV_UPDATE_STATUS = int32_t;
// Column of a display row of a rendered script.
using NRV_UPDATE_COLUMN = int32_t;

// Bit flags of a copy.
using NRV_COPY_FLAGS = uint32_t;
enum : NRV_COPY_FLAGS { NRV_COPY_NO_PROPERTIES = 0x4 };

// Ids. Class ids are signed 16-bit in an object (internal classes negative) and passed as unsigned
// 16-bit values; 0xFFFF asks for any class when a handle is dereferenced.
using NRV_CLASS_ID = int16_t;
using NRV_OBJECT_ID = uint32_t;   // assigned by the server; 0 until stored
using NRV_PROPERTY_ID = uint16_t; // also feature, physical-property, action, lock-type and DBMS ids
using NRV_HANDLE = uint32_t;      // object handle: a key of the process-wide handle table, never an address
using NRV_ACCESS_ID = int32_t;    // server handle of an object open on the server; 0 when not

inline constexpr uint16_t NRV_ANY_CLASS = 0xFFFF;

// Internal class ids.
enum : NRV_CLASS_ID {
  NRV_CLASS_MIGRATOR = 0,
  NRV_CLASS_REPOSITORY = 1,
  NRV_CLASS_LIST = -1,
  NRV_CLASS_ITERATOR = -2,
  NRV_CLASS_FONT = -3,
  NRV_CLASS_COLOR = -4,
};

// A window of the host (0 = none).
using NRV_WINDOW = platform::WindowHandle;

// Keyword ids of the named queries (17 is not used).
enum QUERY_PARAMETER : int32_t {
  QP_OBJECT_ID = 1,
  QP_VERSION = 2,
  QP_REPOSITORY_OBJECT_ID = 3,
  QP_SESSION_ID = 4,
  QP_LIBRARY_ID = 5,
  QP_DIAGRAM_ID = 6,
  QP_DIAGRAM_VERSION = 7,
  QP_ACCESS_ID = 8,
  QP_LIBRARY_CLASS = 9,
  QP_DIAGRAM_CLASS = 10,
  QP_TEXT_BLOCK_CLASS = 11,
  QP_SUBJECT_AREA_CLASS = 12,
  QP_STORED_DISPLAY_CLASS = 13,
  QP_USER_ID = 14,
  QP_PERM_PROFILE_CLASS = 15,
  QP_USER_CLASS = 16,
  QP_INDEPENDENT = 18,
  QP_SNAPSHOT = 19,
  QP_PHYSICAL_OBJ_TYPE = 20,
  QP_CLASS_ID = 21,
  QP_FULL_SUBJECT_NAME = 22,
  QP_SUBJECT_AREA_ID = 23,
  QP_ENTITY_CLASS = 24,
  QP_REPOSITORY_DIAGRAM_ID = 25,
  QP_REPOSITORY_SUBJECT_AREA_ID = 26,
  QP_REPOSITORY_CLASS_ID = 27,
  QP_PARENT_OBJECT_ID = 28,
  QP_PARENT_DIAGRAM_ID = 29,
  QP_ENTITY_ID = 30,
  QP_REPORT_DEF_CLASS = 31,
  QP_REPORT_DEF_NAME = 32,
};

// Classes of the library, declared once here; each is defined by its own subsystem.
class CFVObject;
class CFVClientObject;
class CFVClassFactory;
class CFVHandleMap;
class CFVIterator;
class CFVList;
class CFVSubjectAreaList;
class CFVTimer;
class CMessage;
class CFVRepository;
struct NRV_SERVER_TYPE;

// Row callback of a streamed query result: each row handle, then once 0; answering 0 drops the row.
using NRV_ROW_CALLBACK = int (*)(unsigned long row, void* context);
// Keyword callback of the host for named queries: (repository handle, keyword, buffer, size).
using NRV_KEYWORD_CALLBACK = int (*)(uint32_t repository, const char* keyword, char* buffer,
                                     int size);
class CFVServerProc;
class CFVUser;
class CFVPermProfile;
class CFVLibrary;
class CFVDiagram;
class CFVSubDiagram;
class CFVLibraryArchive;
class CFVDiagramArchive;
class CFVDiffDiagram;
class CFVDiffDiagramArchive;
class CFVEntity;
class CFVRelationship;
class CFVDependencyRelationship;
class CFVSubtypeRelationship;
class CFVAttribute;
class CFVAttGroup;
class CFVTable;
class CFVColumn;
class CFVSynonym;
class CFVIndex;
class CFVIndexMember;
class CFVDomain;
class CFVPhysicalObj;
class CFVTextBlock;
class CFVReport;
class CFVReportDef;
class CFVSubjectArea;
class CFVEditSubjectArea;
class CFVStoredDisplay;
class CFVDecoration;
class CFVFont;
class CFVColor;
class CFVMigrator;
class CFVUpdate;
class CFVUpdateScript;
class CFVUpdateDisplay;
class CFVUpdateMigrator;
class CFVUserInfo;

// The work area of one container open (defined with the loaders).
struct OBJECT_OPEN_WORKAREA;
// One display feature of an object's in-object cache (defined with the display features).
struct FEATURE;

// The change lines of a script while it is rendered for review, in their order.
using CFVDisplayList = std::list<CFVUpdateDisplay*>;

// The open's id-to-object map: object id to object. A refresh gives it a source that answers
// the ids it was not told (from the indexes of the objects already loaded); an id is asked of
// the source once, before its first read, write or erase, so the map then behaves as one that
// held every answer from the start.
class CFVIdMap : public std::unordered_map<uint32_t, CFVObject*> {
 public:
  using Base = std::unordered_map<uint32_t, CFVObject*>;
  class Source {
   public:
    virtual ~Source() = default;
    // The object of id, or null.
    virtual CFVObject* Resolve(uint32_t id) = 0;
  };
  using Base::Base;
  // Ids asked of an earlier source are asked again of this one.
  void SetSource(Source* source) {
    m_pSource = source;
    m_Asked.clear();
  }
  void clear() {
    Base::clear();
    m_Asked.clear();
  }
  iterator find(uint32_t id) {
    Ask(id);
    return Base::find(id);
  }
  const_iterator find(uint32_t id) const {
    const_cast<CFVIdMap*>(this)->Ask(id);
    return Base::find(id);
  }
  size_type count(uint32_t id) const { return find(id) != end() ? 1 : 0; }
  bool contains(uint32_t id) const { return find(id) != end(); }
  mapped_type& operator[](uint32_t id) {
    Ask(id);
    return Base::operator[](id);
  }
  size_type erase(uint32_t id) {
    Ask(id);
    return Base::erase(id);
  }
  iterator erase(const_iterator at) { return Base::erase(at); }
  iterator erase(iterator at) { return Base::erase(at); }

 private:
  void Ask(uint32_t id) {
    if (m_pSource == nullptr || !m_Asked.insert(id).second || Base::find(id) != end()) return;
    if (CFVObject* found = m_pSource->Resolve(id)) Base::emplace(id, found);
  }
  Source* m_pSource = nullptr;
  std::unordered_set<uint32_t> m_Asked;
};
// Domain id to the id of the first loaded attribute that uses it (set by a diagram open for its
// attribute query only).
using CFVDomainUseMap = std::unordered_map<uint32_t, uint32_t>;

// The host's apply function of a review: four pointers (rows, script, other rows, other script).
using NRV_REVIEW_APPLY_CALLBACK = void (*)(void*, void*, void*, void*);
// The host's review function: (container handle, rows, other rows, script, other script, user
// pointer, title, parallel, refused kinds, int, apply function).
using NRV_REVIEW_CALLBACK = NRVURC (*)(uint32_t, void*, void*, void*, void*, void*, const char*, int,
                                       uint16_t, int, NRV_REVIEW_APPLY_CALLBACK);
