// CFVList: a repository object that gathers other objects for the host. Its members sit on its
// one context chain, whatever their class, and it holds one use of each. Lists are not stored on
// the server.
//
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zovev/object.h"

class CFVList;

// One row of an object list as the tree walk reads it.
struct CFVObjectListRow {
  uint16_t nClassId = 0;
  uint32_t nObjectId = 0;
  uint32_t nContainerId = 0;
  uint32_t nParentOccurrence = 0;
  uint16_t nParentRelationship = 0;
  uint16_t nAccessMode = 0;
  // The object the row hangs from: the parent occurrence of a library or diagram row that has
  // one, else the container.
  uint32_t nParentId = 0;
};

// Reads every row of an object-list row set whose columns are at the given numbers (in the order
// of CFVAddObjInfo::nColumns); a missing column reads as 0.
std::vector<CFVObjectListRow> ReadObjectListRows(RTM_HANDLE rows, const int columns[7]);

// The rows of an object list grouped by parent id, each group in row order: the children of an
// object in the order a scan of every row finds them, without the scan.
class CFVObjectListIndex {
 public:
  explicit CFVObjectListIndex(const std::vector<CFVObjectListRow>& rows);
  // Row numbers (0-based) of the rows that hang from parentId, in row order.
  const std::vector<uint32_t>& ChildrenOf(uint32_t parentId) const;

 private:
  std::unordered_map<uint32_t, std::vector<uint32_t>> m_Children;
  std::vector<uint32_t> m_None;
};

// The work area of an object-tree fill: the object-list row set, the row being read, its
// columns, the depth reached and the objects the walk keeps.
struct CFVAddObjInfo {
  NRVRC nResult = 0;
  RTM_HANDLE hRows = 0;
  RTM_ROW nCurrentRow = 0;
  uint16_t nClassId = 0;
  uint32_t nObjectId = 0;
  uint32_t nContainerId = 0;
  uint32_t nParentId = 0;
  uint16_t nParentRelationship = 0;
  uint16_t nAccessMode = 0;
  uint32_t nRowCount = 0;
  // Column numbers of "Class_Id", "Object_Id", "Container_Id", "Parent_Container_Occurrence",
  // "Object_Name", "Parent_Container_Relationship" and "Access_Mode".
  int nColumns[7] = {-1, -1, -1, -1, -1, -1, -1};
  int nDepth = 0;
  CFVObject* pObject = nullptr;
  CFVObject* pLibrary = nullptr;
  CFVObject* pDiagramParent = nullptr;
  CFVList* pList = nullptr;
  CFVObject* pDiagram = nullptr;
  // The rows read once, their index by parent id, and the objects entered so far (the
  // repository's 0 included): a row naming an object already in the list is passed over, so a
  // row that is its own parent or a cycle of rows ends.
  const std::vector<CFVObjectListRow>* pRows = nullptr;
  const CFVObjectListIndex* pIndex = nullptr;
  std::unordered_set<uint32_t> entered;
};

class CFVList : public CFVObject {
 public:
  // typeName says what the list holds ("Ferrovast", "User", "Permission Profile" or anything else);
  // the list's context is container.
  CFVList(const char* typeName, CFVObject* container);
  CFVList(const char* typeName, const char* name, CFVObject* container);
  ~CFVList() override;

  // ---- Operations added after the object's own, in their fixed order ----
  // Closes each open member and takes every member off the list.
  virtual void SetEmpty();

 private:
  virtual uint16_t EnforcePermissions(CFVUpdateScript* script);

 protected:
  // Called once for each repository name found on the server; the host's subclass receives them.
  virtual void CreateRepository(const char* name);

 public:
  // Fills the list by its type name ("Ferrovast", "User", "Permission Profile"; any other fills
  // nothing) and marks it open.
  NRVRC Open(uint16_t mode) override;
  NRVRC Close(uint16_t mode) override;
  NRVRC IncrementVersion(CFVObject* other) override;
  // The save of the list's objects against other (a list's handle): build, permissions, review,
  // execution (scripts/library_update.cpp). 0, 1 (cancelled in the review) or the failing result.
  NRVRC Update(NRV_WINDOW window, uint32_t other, NRV_REVIEW_CALLBACK review, int, int, int, int) override;
  NRVRC Lock(CFVObject* context, const char* lockType) override;
  NRVRC Unlock(CFVObject* context, const char* lockType) override;
  NRVRC ServerCreate() override { return NRVRC_NOT_SUPPORTED; }
  NRVRC ServerDelete() override { return NRVRC_NOT_SUPPORTED; }
  int IsServerObject() override { return 0; }
  const char* GetClassName() override { return "List"; }
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  CFVIterator* GetIterator(uint16_t order) override;
  int GetSize() override;
  CFVObject* GetAt(uint32_t index) override;
  CFVObject* Copy(CFVObject* container, NRV_COPY_FLAGS flags) override;

  // Copies list's members into this list, in chain order, each with its member's access id;
  // 2 for a null list.
  NRVRC Append(CFVList* list);
  // Fills the list with the current repository's object tree ("Server Get Permission Objects"),
  // each member with its permissions, and with their profile assignments when asked.
  NRVRC OpenObjectTree(int withProfiles);

  const std::string& GetTypeName() const { return m_strTypeName; }
  CFVObject* GetFirstMember() const { return m_pFirstMember; }
  void SetContainerObject(CFVObject* object) { m_pContainerObject = object; }
  CFVObject* GetContainerObject() const { return m_pContainerObject; }

 private:
  NRVRC CopyTo(CFVList* target, NRV_COPY_FLAGS flags);
  NRVRC ListObjects(RTM_HANDLE rows, int withProfiles);
  NRVRC BuildObjectList(RTM_HANDLE rows);
  NRVRC AddObjectChildren(CFVAddObjInfo& info, CFVObject* parent);
  NRVRC ListRepositories(uint16_t mode);
  NRVRC ListUsers();
  NRVRC ListPermProfiles();

  CFVObject* m_pFirstMember = nullptr;
  std::string m_strTypeName;
  CFVObject* m_pContainerObject = nullptr;  // for the host's use; not held
};
