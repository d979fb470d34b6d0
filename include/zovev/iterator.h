// CFVIterator: walks the objects that a container holds, one per call.
//
// Use: GetFirst(select) with a class id, 0 for everything or -1 for the objects marked earlier,
// then GetNext() until null; the caller deletes the iterator (it is not dropped). While it has an
// iterated object it holds a use of it, so the container outlives the walk; a sub-iterator that
// descends into a nested container holds that container the same way.
//
// Subclasses set up their walk in Initialize: a chain walk over one of the container's context
// chains (SetChainWalk), optionally descending through a sub-iterator into each object of the
// chain, or their own walk over everything in Get(). A subclass constructor passes the container
// to this constructor and then calls its own Initialize, since the base constructor cannot reach
// the subclass's override.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zovev/object.h"

// Order bits beyond those the object core itself passes (object.h).
enum : uint16_t {
  NRV_ORDER_NO_DIAGRAMS = 0x20,   // the library iterator leaves out the diagrams
  NRV_ORDER_NO_DIAGRAMS2 = 0x40,  // the same
  NRV_ORDER_LIST_MASK = 0x07,     // list iterator: the walk's order
  NRV_ORDER_LIST_CHAIN = 0,       // list order
  NRV_ORDER_LIST_BY_NAME = 1,     // by name, without regard to case
  NRV_ORDER_LIST_BY_CLASS = 2,    // by class name, exactly
};

class CFVIterator : public CFVObject {
 public:
  // State bits of an iterator (its own word, beside the object flags).
  static constexpr uint16_t kHeld = 0x8000;     // the iterated object is held
  static constexpr uint16_t kMarked = 0x4000;   // marked mode
  static constexpr uint16_t kChain = 0x2000;    // chain walk
  static constexpr uint16_t kDescend = 0x1000;  // the chain walk descends through the sub-iterator
  static constexpr uint16_t kNothing = 0x800;   // nothing to yield
  static constexpr size_t kMarkGrowth = 256;

  CFVIterator(CFVObject* object, uint16_t order);
  ~CFVIterator() override;

  // ---- Operations added after the object's own, in their fixed order ----
  // Restarts the walk for a select: a class id, 0 for everything, -1 for the marked objects.
  virtual void Initialize(int select);
  // Releases the object walked so far and holds the new one (null: inactive), then restarts.
  virtual void IterateOver(CFVObject* object);
  // Non-zero when a walk for the class can yield objects.
  virtual int Yields(uint16_t classId);
  // The next object of the walk, null at its end; it becomes the current object.
  virtual CFVObject* GetNext();
  // One step of the subclass's walk over everything; null at its end.
  virtual CFVObject* Get();
  virtual void SetOrder(uint16_t order);

  // Initialize, then the first object (null when nothing can be yielded).
  CFVObject* GetFirst(int select);
  // The number of objects a walk for select yields (the walk is consumed).
  int GetCount(int select);
  // Adds the current object to the marked list; marks survive Initialize.
  void Mark();
  // The next marked object, in marking order; objects released since are passed over. After the
  // last, null, and the next call starts again with the first.
  CFVObject* GetMarked();
  void SetSelect(int select) { m_nSelect = select; }

  int IsActive() const { return m_pObject != nullptr; }
  CFVObject* GetObject() const { return m_pObject; }
  CFVObject* GetCurrent() const { return m_pCurrent; }
  uint16_t GetOrder() const { return m_nOrder; }
  int GetSelect() const { return m_nSelect; }
  uint16_t GetIteratorFlags() const { return m_nIterFlags; }

  int IsServerObject() override { return 0; }
  NRVRC ServerCreate() override { return NRVRC_NOT_SUPPORTED; }
  NRVRC ServerDelete() override { return NRVRC_NOT_SUPPORTED; }
  const char* GetClassName() override { return "Iterator"; }

 protected:
  // The chain walk: 1 when it applies (the object, or null at the end, is in object), 0 when no
  // chain walk is set up. Nothing to yield, or no iterated object, gives 1 and null.
  int Get(CFVObject*& object);
  // Sets up a chain walk of the container's chain at anchor; with a sub-iterator, the walk yields
  // what the sub-iterator yields in each object of the chain (its select is set to this one's).
  void SetChainWalk(CFVObject** anchor, CFVIterator* subIterator = nullptr);
  // Nothing is yielded until the next Initialize.
  void SetNothing() { m_nIterFlags |= kNothing; }
  bool WithSkipped() const { return (m_nOrder & NRV_ORDER_SKIPPED) != 0; }
  // Whether a select names a class (positive) that the object has.
  bool IsSelected(CFVObject* object) const;
  // The chain cursor shared by the chain walk and the subclasses' own walks.
  void SetNext(CFVObject* next);
  // The chain's next object, null when the chain ends or the object was released meanwhile.
  CFVObject* TakeNext();
  // A walk over everything that runs through stages, one chain each (StageAnchor): the next
  // object of the stage under way, going on to the next stage when its chain ends; null after
  // the last of stages, and the walk starts again. m_nStage is the stage of the object answered.
  virtual CFVObject** StageAnchor(int) const { return nullptr; }
  CFVObject* NextInStages(int stages);
  void ResetStages() {
    m_nStage = 0;
    m_bStageStarted = false;
  }

  int m_nSelect = 0;
  CFVObject* m_pCurrent = nullptr;
  CFVObject* m_pNext = nullptr;              // next object of the chain being walked
  uint32_t m_nNextHandle = 0;                // its handle, to see that it is still alive
  CFVIterator* m_pActiveIterator = nullptr;  // sub-iterator of a subclass's walk over everything
  CFVObject** m_ppChainAnchor = nullptr;     // the container's first-object link of the chain
  CFVIterator* m_pChainIterator = nullptr;   // the sub-iterator the chain walk descends through
  int m_nMarkedPosition = -1;
  CFVObject* m_pObject = nullptr;            // the iterated container
  uint16_t m_nOrder = 0;
  uint16_t m_nIterFlags = 0;
  int m_nStage = 0;  // state of a staged walk over everything
  bool m_bStageStarted = false;

 private:
  struct MarkedEntry {
    CFVObject* object;
    uint32_t handle;
  };
  CFVObject* ChainStep();

  std::vector<MarkedEntry> m_Marked;
};

// The repository's iterator: each library followed by what a library iterator yields in it, then
// the users, the permission profiles and the physical objects.
class CFVRepositoryIterator : public CFVIterator {
 public:
  CFVRepositoryIterator(CFVRepository* repository, uint16_t order);
  ~CFVRepositoryIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  CFVObject* Get() override;
  void SetOrder(uint16_t order) override;
  const char* GetClassName() override { return "Repository Iterator"; }

 private:
  // The library iterator with the select, pointed at library (made by the first library when
  // there is none yet); null when there is no library.
  CFVIterator* LibraryIterator(CFVObject* library, int select);
  // The chain of a stage of the walk over everything (0 libraries, 1 users, 2 profiles, 3
  // physical objects).
  CFVObject** StageAnchor(int stage) const override;

  CFVIterator* m_pLibraryIterator = nullptr;  // owned; reused for every library
};

// The list iterator: the members in list order, by name without regard to case, or by class name;
// sorted walks are stable (equal keys come out in list order).
class CFVListIterator : public CFVIterator {
 public:
  CFVListIterator(CFVList* list, uint16_t order);
  ~CFVListIterator() override;

  void Initialize(int select) override;
  CFVObject* Get() override;
  const char* GetClassName() override { return "List Iterator"; }

 private:
  struct SortedMember {
    std::string key;
    CFVObject* object;
    uint32_t handle;
  };
  // Whether a kept member still lives and is still on the list.
  bool StillListed(CFVObject* member, uint32_t handle) const;
  CFVObject* GetInListOrder();
  CFVObject* GetSorted(bool byName);

  int m_nPosition = -1;            // position of the member yielded last; -1 before the first
  CFVObject* m_pCursor = nullptr;  // that member, so the next step needs no rescan
  uint32_t m_nCursorHandle = 0;
  // A sorted walk sorts the members once at its start and then steps through them.
  std::vector<SortedMember> m_Sorted;
  size_t m_nSortedNext = 0;
};
