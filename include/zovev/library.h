// CFVLibrary: the stored container one level below the repository. It holds diagrams, the
// domains they share and the library's physical objects, keeps the client handles of its objects,
// owns the deferred-deletes script a library save leaves for the next diagram save, and takes part
// in the compare-and-save cycle. Its first save as a whole is in persistence/bulk_save.cpp; the
// save of its changes in scripts/library_update.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/handle_map.h"
#include "zovev/iterator.h"
#include "zovev/object.h"

class CFVLibrary : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the library class chain, newest first

  // Status word bits.
  static constexpr uint16_t kStatusSaved = 0x1;      // set by the open and the save
  static constexpr uint16_t kStatusCancelled = 0x2;  // updates of the last save were cancelled

  // Without a context the library's context is the current repository.
  CFVLibrary(const char* name, CFVObject* context, uint32_t id);
  ~CFVLibrary() override;

  // Opens the library on the server and loads its permissions, DBMS id, domains, physical
  // objects and the physical and text properties of the library and its members.
  NRVRC Open(uint16_t mode) override;
  // Refused with 35 while any diagram of the library is open; nothing changes then.
  NRVRC Close(uint16_t mode) override;
  // The library's part of a diagram refresh (scripts/refresh.cpp): when the server reports the
  // library changed, reads the window's library and the server's one and shows what others
  // stored through the review callback (in merge mode beside the user's own changes). Answers
  // 0 (nothing made when the library is unchanged), 1 for an abandoned review, or the failing
  // result. On 0 the caller owns the two libraries (and, in merge mode, the merge script); on a
  // failure every output is null. modified gets what the server reported.
  NRVRC Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, CFVLibrary** serverLibrary,
                CFVLibrary** windowLibrary, CFVUpdateScript** script, int* modified, int merge);
  using CFVObject::Refresh;
  // The save drive (scripts/library_update.cpp): the library's own objects as the window shows
  // them, through a reviewed script executed under "Edit" locks; a library never stored is
  // written whole. other is 0 or a library's handle for a merge; deferred sets the script's
  // deletes aside for the next diagram save; pullFirst plays the server's library into the window
  // first. Answers 0, 1 (cancelled in the review) or the failing result.
  NRVRC Update(NRV_WINDOW window, uint32_t other, NRV_REVIEW_CALLBACK review, int retrieve, int deferred,
               int pullFirst, int) override;
  // 1 when the deferred-deletes script holds an update that is not cancelled.
  int DeletesToProcess();
  // Makes a snapshot library of the library's own objects (persistence/snapshot.cpp); snapshot
  // is the new open library, or null (also when there was nothing to copy).
  NRVRC Snapshot(const char* name, CFVDiagram* diagram, CFVLibrary*& snapshot);
  // A new empty row set of the host's template layout; the caller frees it.
  RTM_HANDLE GetRtmTemplates();
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  void AssignTo(CFVObject* target) override;
  // Only the profile assignments count.
  int IsModified(CFVObject* other) override;
  CFVObject* ObjectFromClientHandle(void* clientHandle) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  CFVIterator* GetIterator(uint16_t order) override;
  int Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) override;
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  uint16_t GetDBMSId() override { return m_nDBMSId; }
  void SetDBMSId(uint16_t id) { m_nDBMSId = id; }

  // ---- Server writes (persistence/container_writes.cpp) ----
  // Creates the library by name (nrv_library_create): its id, and version 1 when it had none.
  NRVRC ServerCreate() override;
  // Closes the library keeping its access (35 while diagrams are open), then deletes it with
  // everything it holds through that access.
  NRVRC ServerDelete() override;
  // Asks first whether the user may create in the library (47 and its message when not, also
  // without a current repository); then "DBMS", "Auto-Archive" (turning it off only when the
  // server agrees) or the base property write.
  NRVRC ServerSetProperty(const char* name) override;

  // ---- First save as a whole (persistence/bulk_save.cpp) ----
  // Writes the stored, open library's own properties and its domains and physical objects (not
  // its diagrams) by bulk copy, in one transaction on 174 that a failure rolls back. The run is
  // closed on every path.
  NRVRC ServerBulkSave() override;
  // Copies each library physical object the object's physical properties refer to, and that has
  // no image yet, into target, linking the two as images; answers how many were copied.
  unsigned int CopyPhysicalObjects(CFVObject* object, CFVLibrary* target);

  CFVHandleMap* GetHandleMap() { return &m_HandleMap; }
  int HasCancelledUpdates() const { return (m_nStatus & kStatusCancelled) != 0; }
  uint16_t GetStatus() const { return m_nStatus; }
  void SetStatus(uint16_t status) { m_nStatus = status; }
  void SetAutoArchive(int flag) { m_bAutoArchive = flag; }
  int GetAutoArchive() const { return m_bAutoArchive; }
  CFVUpdateScript* GetDeferredDeletes() const { return m_pDeferredDeletes; }
  // Deletes the script held until now and keeps script (may be null).
  void SetDeferredDeletes(CFVUpdateScript* script);
  // The library's domain named exactly name (case counts); null when none or for a null name.
  CFVObject* FindNamedDomain(const char* name);
  // The domain right below the root of the first domain (in the library's walk) that has a
  // parent; null when no domain has one.
  CFVDomain* GetDefaultDomain();

 private:
  uint16_t m_nDBMSId = 0;
  CFVUpdateScript* m_pDeferredDeletes = nullptr;  // owned; filled and consumed by the saves
  CFVObject* m_pFirstDiagram = nullptr;
  CFVObject* m_pFirstDomain = nullptr;
  CFVObject* m_pFirstPhysicalObj = nullptr;
  CFVHandleMap m_HandleMap;
  uint16_t m_nStatus = 0;
  int32_t m_bAutoArchive = 0;
};

// The library's walk: its domains, its diagrams (left out with order bit 0x20 or 0x40) and its
// physical objects; skipped objects are yielded in the walk over everything.
class CFVLibraryIterator : public CFVIterator {
 public:
  CFVLibraryIterator(CFVLibrary* library, uint16_t order);
  ~CFVLibraryIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  CFVObject* Get() override;
  const char* GetClassName() override { return "Library Iterator"; }

 private:
  // The chain of a stage (0 domains, 1 diagrams, 2 physical objects); null when it is left out.
  CFVObject** StageAnchor(int stage) const override;
};
