// Updates: the elementary changes an update script holds (create, delete, add or remove a member,
// set or clear a property, display feature, physical property, profile assignment or
// permission), each with its order number, flags, links to parents, children and converse, and
// its two executions (the server write of its object and the client object's window callback);
// and the walker over the graph of parent and child links.
#pragma once
#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_set>
#include <vector>

#include "zovev/migrator.h"
#include "zovev/object_link.h"
#include "zovev/safe_string.h"
#include "zovev/types.h"

class CFVStoredDisplay;

// A script's list of updates, and a position in it: valid until its update leaves the list; a
// default position is none (the end of a walk).
using CFVUpdateList = std::list<CFVUpdate*>;
struct CFVUpdatePosition {
  CFVUpdateList::iterator at{};
  bool valid = false;
  explicit operator bool() const { return valid; }
  bool operator==(const CFVUpdatePosition& other) const {
    return valid == other.valid && (!valid || at == other.at);
  }
};

// The sense of a walk over the update graph is the key-migration walker's (down, up).

// The converse link of an update. The update it names keeps a record of the links naming it,
// so that when either update is deleted no link to it is left behind (two updates may name the
// same converse). Reads and assigns as a plain pointer.
class CFVConverseLink {
 public:
  CFVConverseLink() = default;
  ~CFVConverseLink();
  CFVConverseLink(const CFVConverseLink&) = delete;
  CFVConverseLink& operator=(const CFVConverseLink&) = delete;
  inline CFVConverseLink& operator=(CFVUpdate* update);
  operator CFVUpdate*() const { return m_pTarget; }
  CFVUpdate* operator->() const { return m_pTarget; }

 private:
  void Detach();

  CFVUpdate* m_pTarget = nullptr;
  CFVConverseLink* m_pTargetLink = nullptr;  // the named update's own link, which records this one
  std::vector<CFVConverseLink*> m_NamedBy;   // the links that name this link's update
};

class CFVUpdate {
  friend class CFVConverseLink;

 public:
  // Flag bits.
  enum Flag : uint16_t {
    kDecided = 0x01,           // decided by the user
    kUserCancelled = 0x02,     // cancelled by the user
    kAutoCancelled = 0x04,     // cancelled automatically
    kUserRetained = 0x08,      // retained by the user
    kSecurityCancelled = 0x10, // cancelled for security
    kKilled = 0x20,            // to be removed from the script
    kInScript = 0x40,          // already shown in the running display pass
    kInConflict = 0x80,        // in conflict
  };
  static constexpr uint16_t kCancelledMask = kUserCancelled | kAutoCancelled | kSecurityCancelled;

  explicit CFVUpdate(CFVObject* object);
  virtual ~CFVUpdate();
  CFVUpdate(const CFVUpdate&) = delete;
  CFVUpdate& operator=(const CFVUpdate&) = delete;

  // ---- Virtual operations, in slot order ----
  virtual NRVRC ServerExecute();
  virtual NRVRC WindowExecute(NRV_WINDOW window, int flag);
  virtual void SetNrvItemStatus(NRVRC result);
  virtual NRVCOMP ConflictsWith(CFVUpdate* other);
  virtual NRVCOMP CompareOperation(CFVUpdate* other);
  virtual void AutoCancel();
  virtual int UserCancel();
  virtual void SecurityCancel();
  virtual int UserRetain();
  virtual int CanBeCancelled();
  virtual int IsUndo(CFVUpdateScript* other);
  virtual CFVUpdate* AllocateConverse();
  virtual NRVUPDATE GetOperation();
  virtual void GetPropertyName(std::string& out);
  virtual void GetNewValue(std::string& out);
  virtual void GetOldValue(std::string& out);
  virtual void GetOrigValue(std::string& out);
  virtual uint16_t GetUpdateClass();
  virtual int IsVisual();
  virtual CFVObject* GetTo();
  virtual uint16_t GetPropertyId();
  virtual int IsTopLevel();
  virtual int HasPermission();
  virtual int CheckDependentObjects();

  // ---- The object and the links ----
  // The object the update changes (of the earlier image for a change between two images); none
  // once it has gone.
  CFVObject* GetObject() const { return m_Object.Get(); }
  CFVObject* GetFrom() const { return GetObject(); }
  uint16_t GetOrder() const { return m_nOrder; }
  int GetParentCount() const { return static_cast<int>(m_Parents.size()); }
  int GetChildCount() const { return static_cast<int>(m_Children.size()); }
  CFVUpdate* GetParent(int i) const;
  CFVUpdate* GetChild(int i) const;
  std::vector<CFVUpdate*>& Parents() { return m_Parents; }
  std::vector<CFVUpdate*>& Children() { return m_Children; }
  CFVUpdateScript* GetScript() const { return m_pScript; }
  void SetScript(CFVUpdateScript* script) { m_pScript = script; }
  CFVUpdate* GetConverse() const { return m_pConverse; }
  void SetConverse(CFVUpdate* converse) { m_pConverse = converse; }
  CFVUpdate* GetNextInObjectUpdateChain() const { return m_pNextInObjectChain; }
  void SetNextInObjectUpdateChain(CFVUpdate* next) { m_pNextInObjectChain = next; }

  // The skip link of the first update of a run of equal order numbers: the position of the last
  // update of the run in the script's list; none otherwise.
  const CFVUpdatePosition& GetSkipLink() const { return m_SkipLink; }
  void SetSkipLink(const CFVUpdatePosition& position) { m_SkipLink = position; }

  // ---- Flags ----
  uint16_t GetFlags() const { return m_nFlags; }
  void SetFlags(uint16_t bits) { m_nFlags = static_cast<uint16_t>(m_nFlags | bits); }
  void ClearFlags(uint16_t bits) { m_nFlags = static_cast<uint16_t>(m_nFlags & ~bits); }
  int IsCancelled() const { return (m_nFlags & kCancelledMask) != 0; }
  int IsCancelledByUser() const { return (m_nFlags & kUserCancelled) != 0; }
  int IsCancelledBySecurity() const { return (m_nFlags & kSecurityCancelled) != 0; }
  int IsKilled() const { return (m_nFlags & kKilled) != 0; }
  void Kill() { SetFlags(kKilled); }
  int IsInScript() const { return (m_nFlags & kInScript) != 0; }
  void SetInScript() { SetFlags(kInScript); }
  void ClearInScript() { ClearFlags(kInScript); }
  int IsInConflict() const { return (m_nFlags & kInConflict) != 0; }
  void SetInConflict() { SetFlags(kInConflict); }
  int UserCanToggle() const { return (m_nFlags & kSecurityCancelled) == 0; }

  int IsCreate();
  int IsDelete();
  // The current repository's name of the update's action.
  const char* GetOperationName();
  // Whether the update sets the "Is Primary Key" property of an attribute; isKey gets the "to"
  // attribute's key flag then (else 0).
  int IsUpdatePrimaryKey(int& isKey);
  // ORs the bits into the update and every update below it; a walker is made when none is given.
  void CancelWithChildren(CFVUpdateMigrator* migrator, uint16_t bits);
  // Takes the update out of the graph: out of its parents' and children's lists (the children
  // are linked under every parent), and off its converse on both sides.
  void Unlink();

 protected:
  // The order number arithmetic of the subclasses: unsigned 16 bits, wrapping.
  static uint16_t Order(int value) { return static_cast<uint16_t>(value); }
  static uint16_t CreateOrderOf(CFVObject* object);
  void SetOrder(uint16_t order) { m_nOrder = order; }
  // The object's client object, null when the object has gone or has none.
  CFVClientObject* ClientOf(CFVObject* object) const;

  uint16_t m_nFlags = 0;
  CFVUpdatePosition m_SkipLink;
  CFVUpdateScript* m_pScript = nullptr;
  CFVLink<CFVObject> m_Object;
  uint16_t m_nOrder = 0;
  std::vector<CFVUpdate*> m_Parents;
  std::vector<CFVUpdate*> m_Children;
  CFVConverseLink m_pConverse;
  CFVUpdate* m_pNextInObjectChain = nullptr;
};

inline void CFVConverseLink::Detach() {
  if (m_pTargetLink != nullptr) {
    auto& named = m_pTargetLink->m_NamedBy;
    auto it = std::find(named.begin(), named.end(), this);
    if (it != named.end()) {
      named.erase(it);
    }
  }
  m_pTarget = nullptr;
  m_pTargetLink = nullptr;
}

inline CFVConverseLink& CFVConverseLink::operator=(CFVUpdate* update) {
  if (update == m_pTarget) {
    return *this;
  }
  Detach();
  if (update != nullptr) {
    m_pTarget = update;
    m_pTargetLink = &update->m_pConverse;
    m_pTargetLink->m_NamedBy.push_back(this);
  }
  return *this;
}

inline CFVConverseLink::~CFVConverseLink() {
  for (CFVConverseLink* link : m_NamedBy) {
    link->m_pTarget = nullptr;
    link->m_pTargetLink = nullptr;
  }
  m_NamedBy.clear();
  Detach();
}

class CFVDoCreate : public CFVUpdate {
 public:
  explicit CFVDoCreate(CFVObject* object);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
  void SetNrvItemStatus(NRVRC result) override;
  NRVCOMP ConflictsWith(CFVUpdate* other) override;
  int UserRetain() override;
  int IsUndo(CFVUpdateScript* other) override;
  CFVUpdate* AllocateConverse() override;
  NRVUPDATE GetOperation() override { return NRVUPDATE_CREATE; }
  uint16_t GetUpdateClass() override;
  int IsTopLevel() override;
};

class CFVDBMSDoCreate : public CFVDoCreate {
 public:
  explicit CFVDBMSDoCreate(CFVObject* object);
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
};

class CFVDoDelete : public CFVUpdate {
 public:
  explicit CFVDoDelete(CFVObject* object);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
  void SetNrvItemStatus(NRVRC result) override;
  void AutoCancel() override;
  int UserCancel() override;
  int CanBeCancelled() override;
  int IsUndo(CFVUpdateScript* other) override;
  CFVUpdate* AllocateConverse() override;
  NRVUPDATE GetOperation() override { return NRVUPDATE_DELETE; }
  uint16_t GetUpdateClass() override;
};

class CFVDBMSDoDelete : public CFVDoDelete {
 public:
  explicit CFVDBMSDoDelete(CFVObject* object);
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
};

class CFVMemberUpdate : public CFVUpdate {
 public:
  CFVMemberUpdate(CFVObject* object, CFVObject* member);
  NRVCOMP CompareOperation(CFVUpdate* other) override;
  CFVObject* GetMember() const { return m_Member.Get(); }

 protected:
  CFVLink<CFVObject> m_Member;
};

class CFVDoAddMember : public CFVMemberUpdate {
 public:
  CFVDoAddMember(CFVObject* object, CFVObject* member);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
  NRVCOMP ConflictsWith(CFVUpdate* other) override;
  int IsUndo(CFVUpdateScript* other) override;
  NRVUPDATE GetOperation() override { return NRVUPDATE_CHANGE; }
  uint16_t GetUpdateClass() override;
};

class CFVDoRemoveMember : public CFVMemberUpdate {
 public:
  CFVDoRemoveMember(CFVObject* object, CFVObject* member);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
  NRVCOMP ConflictsWith(CFVUpdate* other) override;
  int IsUndo(CFVUpdateScript* other) override;
  CFVUpdate* AllocateConverse() override;
  NRVUPDATE GetOperation() override { return NRVUPDATE_CHANGE; }
  uint16_t GetUpdateClass() override;
};

class CFVDoSetProperty : public CFVUpdate {
 public:
  CFVDoSetProperty(CFVObject* object, CFVObject* to, const char* propertyName);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
  NRVCOMP ConflictsWith(CFVUpdate* other) override;
  NRVCOMP CompareOperation(CFVUpdate* other) override;
  int IsUndo(CFVUpdateScript* other) override;
  CFVUpdate* AllocateConverse() override;
  NRVUPDATE GetOperation() override { return NRVUPDATE_CHANGE; }
  void GetPropertyName(std::string& out) override;
  uint16_t GetUpdateClass() override;
  int IsVisual() override;
  CFVObject* GetTo() override { return m_To.Get(); }
  uint16_t GetPropertyId() override { return m_nPropertyId; }

 protected:
  CFVLink<CFVObject> m_To;
  uint16_t m_nPropertyId = 0;
  CFVSafeString128 m_strPropertyName;
};

class CFVDoSetFeature : public CFVUpdate {
 public:
  CFVDoSetFeature(CFVObject* object, CFVObject* target, uint16_t featureId, uint16_t propertyId,
                  CFVObject* storedDisplay);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
  NRVCOMP CompareOperation(CFVUpdate* other) override;
  int IsUndo(CFVUpdateScript* other) override;
  CFVUpdate* AllocateConverse() override;
  NRVUPDATE GetOperation() override { return NRVUPDATE_CHANGE; }
  void GetPropertyName(std::string& out) override;
  uint16_t GetUpdateClass() override;
  int IsVisual() override { return 1; }

  uint16_t GetFeatureId() const { return m_nFeatureId; }
  uint16_t GetPropId() const { return m_nPropertyId; }
  CFVObject* GetStoredDisplay() const { return m_StoredDisplay.Get(); }
  CFVObject* GetTarget() const { return m_Target.Get(); }

 protected:
  CFVLink<CFVObject> m_Target;
  uint16_t m_nFeatureId = 0;
  uint16_t m_nPropertyId = 0;
  CFVLink<CFVObject> m_StoredDisplay;
};

class CFVDoSetPhysicalProp : public CFVUpdate {
 public:
  CFVDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t propertyId);
  CFVDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t propertyId, int clearIndex, int setIndex);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW window, int flag) override;
  NRVCOMP CompareOperation(CFVUpdate* other) override;
  int IsUndo(CFVUpdateScript* other) override;
  CFVUpdate* AllocateConverse() override;
  NRVUPDATE GetOperation() override { return NRVUPDATE_CHANGE; }
  void GetPropertyName(std::string& out) override;
  uint16_t GetUpdateClass() override;
  CFVObject* GetTo() override { return m_To.Get(); }
  int HasPermission() override;

  uint16_t GetPropId() const { return m_nPropertyId; }
  int GetClearIndex() const { return m_nClearIndex; }
  int GetSetIndex() const { return m_nSetIndex; }

 protected:
  CFVLink<CFVObject> m_To;
  uint16_t m_nPropertyId = 0;
  int m_nClearIndex = -1;
  int m_nSetIndex = -1;
};

class CFVDoSetProfileAssign : public CFVUpdate {
 public:
  CFVDoSetProfileAssign(CFVObject* object, CFVObject* to, uint32_t user, uint32_t profile);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW, int) override { return NRVRC_OK; }
  int IsUndo(CFVUpdateScript*) override { return 0; }
  NRVUPDATE GetOperation() override { return NRVUPDATE_CHANGE; }
  uint16_t GetUpdateClass() override;

  uint32_t GetUser() const { return m_hUser; }
  uint32_t GetProfile() const { return m_hProfile; }
  CFVObject* GetToObject() const { return m_To.Get(); }

 protected:
  CFVLink<CFVObject> m_To;
  uint32_t m_hUser = 0;
  uint32_t m_hProfile = 0;
};

class CFVDoSetPermission : public CFVUpdate {
 public:
  // The permission type name is copied: the caller's text may be a row-set cell that a reload
  // frees.
  CFVDoSetPermission(CFVObject* object, CFVObject* to, const char* permissionType, int granted);
  NRVRC ServerExecute() override;
  NRVRC WindowExecute(NRV_WINDOW, int) override { return NRVRC_OK; }
  int IsUndo(CFVUpdateScript*) override { return 0; }
  NRVUPDATE GetOperation() override { return NRVUPDATE_CHANGE; }
  void GetPropertyName(std::string& out) override;
  uint16_t GetUpdateClass() override;

  const char* GetPermission() const { return m_strPermission.c_str(); }
  int GetGranted() const { return m_bGranted; }
  CFVObject* GetToObject() const { return m_To.Get(); }

 protected:
  CFVLink<CFVObject> m_To;
  std::string m_strPermission;
  int m_bGranted = 0;
};

// Depth-first walk over the children (down) or the parents (up) of an update, the start update
// first. An update reachable on several paths is yielded once per path; an update already on
// the current path is never entered again, so a cycle ends the branch.
class CFVUpdateMigrator {
 public:
  CFVUpdateMigrator() = default;
  virtual ~CFVUpdateMigrator() = default;

  void StartAt(CFVUpdate* start, NRV_MIGRATION_SENSE sense);
  // The next update of the walk; null at the end, and (with its message) before StartAt.
  CFVUpdate* GetNext();

 private:
  CFVUpdate* m_pStart = nullptr;
  CFVUpdate* m_pCurrent = nullptr;
  NRV_MIGRATION_SENSE m_nSense = 0;
  int m_nDepth = -1;
  std::vector<CFVUpdate*> m_Stack;
  std::vector<int> m_Indexes;
  // The updates on the current path (the stacked ones and the current one).
  std::unordered_set<CFVUpdate*> m_OnPath;
};
