// CFVSubjectArea: a named subset of a diagram's objects (its members) shown as a view of its own,
// with its stored displays. CFVStoredDisplay: one saved layout of a subject area, carrying its own
// display features. CFVEditSubjectArea: a subject area edited outside its diagram, writing itself
// as if its context were that diagram. CFVSubjectAreaIterator walks a subject area's stored
// displays.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "zovev/iterator.h"
#include "zovev/object.h"

class CFVStoredDisplay;
class CFVDiagram;

class CFVSubjectArea : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the subject-area class chain, newest first

  CFVSubjectArea(const char* name, CFVObject* context, uint32_t id);
  ~CFVSubjectArea() override;

  // ---- Overrides of the object's operations ----
  // Membership differences, then the base transformation. With a script they are add- and
  // remove-member updates and the subject area is left as it is.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The base answer, else the exact names.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  CFVIterator* GetIterator(uint16_t order) override;
  // nrv_subject_area_create, each stored member, the text properties and the features.
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;
  // nrv_subject_area_enroll; 32 while the subject area or the member is not stored.
  NRVRC ServerAddMember(CFVObject* member) override;
  // nrv_subject_area_remove; nothing while either is not stored.
  NRVRC ServerRemoveMember(CFVObject* member) override;
  // The base rule, else 1 when some member has no image.
  int ShouldBeArchived() override;
  int IsOmitted() override { return 1; }

  // ---- Members ----
  // A member is held once however often it is added; no use is taken, and a member that is gone
  // is passed over and forgotten.
  void AddMember(CFVObject* object);
  void RemoveMemberAt(CFVObject* object);
  void ClearMembers();
  int ContainsObject(CFVObject* object);
  unsigned int GetMemberCount();
  // The live members in the order they were added.
  std::vector<CFVObject*> GetMembers();

  // The recorded current stored display, else the first on the chain; null when none.
  CFVStoredDisplay* GetCurrentStoredDisplay();
  static CFVObject* GetFirstInClass() { return m_pFirst; }

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 protected:
  // The write in nrv_subject_area_delete's third argument: 1 for an edit subject area.
  NRVRC DeleteOnServer(int32_t editFlag);
  // Each stored member's ServerAddMember, in order; the first failure ends the walk.
  NRVRC AddStoredMembers();

 private:
  // Drops the entries of members that are gone and closes the gaps removals left.
  void Compact();
  // The membership differences with the target as member updates of the script.
  void TransformMembersToScript(CFVSubjectArea* theirs, CFVUpdateScript* script);

  CFVStoredDisplay* m_pCurrentStoredDisplay = nullptr;
  std::vector<NRV_HANDLE> m_Members;                // in insertion order; 0 where one was removed
  std::unordered_map<NRV_HANDLE, size_t> m_MemberAt;  // handle to its slot in m_Members
  size_t m_nRemoved = 0;                            // the slots of m_Members that are 0
  CFVObject* m_pFirstStoredDisplay = nullptr;
};

class CFVStoredDisplay : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the stored-display class chain, newest first
  static constexpr int kFeatureCacheSize = 21;

  CFVStoredDisplay(const char* name, CFVSubjectArea* subjectArea, uint32_t id);
  ~CFVStoredDisplay() override;

  // The base answer; else the subject areas must compare identical, then the exact names decide.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  int GetFeatureCacheSize() override { return kFeatureCacheSize; }
  FEATURE* GetFeatureCache() override { return m_Features; }
  // nrv_stored_display_create, the text properties and the features.
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;
  int IsOwned() override { return 1; }
  int IsOmitted() override { return 1; }
  uint16_t GetCreateOrder() override { return 2; }

  // 1 when the display feature "Is Current" is held with a non-zero number.
  int IsCurrent();
  static CFVObject* GetFirstInClass() { return m_pFirst; }

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  FEATURE m_Features[kFeatureCacheSize];
};

class CFVEditSubjectArea : public CFVSubjectArea {
 public:
  CFVEditSubjectArea(const char* name, CFVObject* context, uint32_t id);
  ~CFVEditSubjectArea() override;

  // The subject area's rows, else the repository's; 0 when neither holds permissions.
  int HasPermission(uint16_t action, CFVUpdate* update) override;
  using CFVObject::HasPermission;
  // Its own rows, else the parent diagram's, else those of the diagram's parent object.
  NRVRC LoadPermissions() override;
  // The subject area's create under the parent diagram, then "Display1", the copy of the
  // diagram's display into it and the member enrolments.
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;
  // Nothing while the create has not yet copied the display.
  NRVRC ServerAddMember(CFVObject* member) override;
  int ShouldBeArchived() override { return CFVObject::ShouldBeArchived(); }

  void SetParentDiagram(CFVDiagram* diagram);
  // The live parent diagram; null when none or gone.
  CFVDiagram* GetParentDiagram() const;
  int IsCreating() const { return m_bCreating ? 1 : 0; }

 private:
  NRVRC CreateUnderParent();

  NRV_HANDLE m_hParentDiagram = 0;
  bool m_bCreating = false;
};

// The stored displays of a subject area, for its class and for everything alike.
class CFVSubjectAreaIterator : public CFVIterator {
 public:
  CFVSubjectAreaIterator(CFVSubjectArea* subjectArea, uint16_t order);
  ~CFVSubjectAreaIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  CFVObject* Get() override;
  const char* GetClassName() override { return "Subject Area Iterator"; }
};
