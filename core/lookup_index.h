// The lookup index behind the lookups of loaded objects by id or name (ObjectFromId,
// ObjectFromName, GetParent) and behind a list's size and members by position.
//
// Each lookup answers what a walk answers: the first match in the walk's order. The index of one
// walk is a scope:
// - a chain scope indexes one chain (a container's context chain, or a class chain) by id, by
//   name or by position. It is built by one walk of the chain the first time it is asked and is
//   kept current by the chain operations (an object entering at the head ranks above every other
//   one, an object leaving leaves its buckets) and by the setters of id and name. A chain relinked
//   by hand, or a change of context outside the chain operations, drops it.
// - a walk scope indexes the walk of a container's iterator over everything by id or by name. It
//   records the chains the walk read; any change to one of them (an object entering or leaving,
//   a relink, a change of context, an object skipped or no longer skipped) drops it, and the
//   setters of id and name keep it current.
// A dropped scope is built again only once the walks made in its place have cost as much as a
// build, so a lookup between every two changes costs a walk as before, never more.
#pragma once
#include <cstdint>
#include <vector>

#include "zovev/object.h"

class CFVLookupIndex {
 public:
  // ---- Lookups (0 or null when nothing matches) ----
  // The first object of the chain at head with that id or name (GetName, exactly). owner is the
  // container of a context chain, null for a class chain.
  static uint32_t ChainById(CFVObject** head, CFVObject* owner, uint32_t id);
  static uint32_t ChainByName(CFVObject** head, CFVObject* owner, const char* name);
  // The first object that the container's iterator over everything (GetIterator(0), GetFirst(0))
  // yields with that id or name. The caller has checked that the container is live.
  static uint32_t WalkById(CFVObject* container, uint32_t id);
  static uint32_t WalkByName(CFVObject* container, const char* name);
  // The answer of a built walk index of a live container by id (name null) or name, without
  // anything else: false when there is none to answer (the caller then validates and looks up).
  static bool TryWalk(CFVObject* container, uint32_t id, const char* name, uint32_t* found);
  // By id in two containers (either may be null): the first's answer, else the second's; false
  // when either one that is given has no built walk index to answer.
  static bool TryWalkEither(CFVObject* first, CFVObject* second, uint32_t id, uint32_t* found);
  // The same by id, answering the last object of the walk with that id (0 when none).
  static bool TryWalkLast(CFVObject* container, uint32_t id, uint32_t* found);
  // The number of objects on the chain at head, and the one at 0-based position index.
  static int ChainSize(CFVObject** head, CFVObject* owner);
  static CFVObject* ChainAt(CFVObject** head, CFVObject* owner, uint32_t index);

  // The answers of the walks themselves, whatever the indexes hold (for comparison).
  static uint32_t WalkChainById(CFVObject** head, uint32_t id, bool classChain);
  static uint32_t WalkChainByName(CFVObject** head, const char* name, bool classChain);
  static uint32_t WalkContainerById(CFVObject* container, uint32_t id);
  static uint32_t WalkContainerByName(CFVObject* container, const char* name);

  // Whether lookups answer through the indexes (on by default). Off, every lookup walks; the
  // indexes are still kept current, so turning it on again finds them as they should be.
  static void SetIndexing(bool on) { s_bIndexing = on; }
  static bool IsIndexing() { return s_bIndexing; }
  // How many scopes are built (for tests).
  static size_t BuiltScopes();

  // ---- Hooks of the chain operations and setters ----
  static bool Active() { return s_nScopes != 0; }
  // The object was pushed at the head of the chain at head.
  static void Joined(CFVObject* object, CFVObject** head, bool classChain) {
    if (s_nScopes != 0) JoinedSlow(object, head, classChain);
  }
  // The object was taken off the chain at head.
  static void Left(CFVObject* object, CFVObject** head, bool classChain) {
    if (s_nScopes != 0) LeftSlow(object, head, classChain);
  }
  // Around a change of the object's id or name: before, with the old keys, and after.
  static void KeysChanging(CFVObject* object) {
    if (s_nScopes != 0 && object->m_nLookupFlags != 0) KeysChangingSlow(object);
  }
  static void KeysChanged(CFVObject* object) {
    if (!s_Pending.empty()) KeysChangedSlow(object);
  }
  // The chain at head was relinked by hand.
  static void ChainRelinked(CFVObject** head) {
    if (s_nScopes != 0) ChainRelinkedSlow(head);
  }
  // The object's context changed outside the chain operations (old is still live).
  static void ContextChanged(CFVObject* object, CFVObject* oldContext, CFVObject* newContext) {
    if (s_nScopes != 0) ContextChangedSlow(object, oldContext, newContext);
  }
  // The object was skipped or is no longer skipped.
  static void SkipChanged(CFVObject* object) {
    if (s_nScopes != 0) SkipChangedSlow(object);
  }
  // The object goes.
  static void Forget(CFVObject* object) {
    if (object->m_nLookupFlags != 0) ForgetSlow(object);
  }
  // A chain head that an iterator starts to read (noted while a walk scope is built).
  static void NoteAnchor(CFVObject** anchor) {
    if (s_pAnchors != nullptr && anchor != nullptr) s_pAnchors->push_back(anchor);
  }

  struct Scope;

 private:
  static void JoinedSlow(CFVObject* object, CFVObject** head, bool classChain);
  static void LeftSlow(CFVObject* object, CFVObject** head, bool classChain);
  static void KeysChangingSlow(CFVObject* object);
  static void KeysChangedSlow(CFVObject* object);
  static void ChainRelinkedSlow(CFVObject** head);
  static void ContextChangedSlow(CFVObject* object, CFVObject* oldContext, CFVObject* newContext);
  static void SkipChangedSlow(CFVObject* object);
  static void ForgetSlow(CFVObject* object);

  struct PendingKey {
    Scope* scope;
    CFVObject* object;
    int64_t rank;
  };

  static inline size_t s_nScopes = 0;
  static inline bool s_bIndexing = true;
  static inline std::vector<CFVObject**>* s_pAnchors = nullptr;
  static inline std::vector<PendingKey> s_Pending;

  friend struct LookupAccess;
};
