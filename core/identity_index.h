// The identity index behind FindMatch: per chain (a container's context chain for a class, or a
// class chain), a hash from identity keys (id, parent id, case-folded name, each with the class)
// to the objects on the chain that carry them, with each object's rank in chain order.
//
// An index is built the first time a chain is searched, by one walk of it, and kept current by
// the chain operations (an object entering at the head, leaving, changing its id, parent id or
// name). A chain changed by hand (SetNextInContext, a change of context outside the chain
// operations) drops its index, which the next search builds again. A chain's index goes when its
// last member leaves it or its container lets go of its contents; the index of a container that
// is gone is never believed.
#pragma once
#include <cstdint>
#include <vector>

#include "zovev/object.h"

class CFVIdentityIndex {
 public:
  enum Chain : int { kContextChain = 0, kClassChain = 1 };

  struct Candidate {
    CFVObject* object;
    int64_t rank;  // higher is nearer the head of the chain
  };

  // ---- Hooks of the chain operations ----
  // The object was pushed at the head of the chain at head.
  static void Joined(CFVObject* object, CFVObject** head, Chain chain);
  // The object leaves the chain it is indexed on.
  static void Left(CFVObject* object, Chain chain);
  // Its id, parent id, name or keying changed.
  static void KeysChanged(CFVObject* object);
  // Its context changed outside the chain operations.
  static void ContextChanged(CFVObject* object, CFVObject* oldContext, CFVObject* newContext);
  // The chain at head was relinked by hand.
  static void ChainRelinked(CFVObject** head);
  // The object goes: it leaves every index.
  static void Forget(CFVObject* object);
  // The container is about to let go of all these objects: the indexes of its chains go at
  // once rather than key by key.
  static void ReleasingContents(CFVObject* container, const std::vector<CFVObject*>& contents);

  // The objects of the chain at head that may share seeker's identity (a superset of those its
  // identity comparison can find identical, for a keyed class), in no particular order. owner is
  // the container of a context chain, null for a class chain.
  static void Candidates(CFVObject** head, CFVObject* owner, Chain chain, CFVObject* seeker,
                         std::vector<Candidate>& out);

  // Whether two objects of the class that both have ids compare as the same only through an id
  // link (an id or parent id of one equal to an id or parent id of the other), as the base rule
  // of CFVObject::CompareIdentity decides. False for a class whose override can answer otherwise:
  // the domain (roots, and domains right below roots, are the same by their place in the tree).
  // Defined beside that rule; a class whose override departs from it must be named there.
  static bool IdsDecideIdentity(int16_t classId);

  // How a name's bytes are folded for its keys: ASCII letters in lower case and every byte above
  // 0x7F taken as one, so that names equal under any case rule fold alike.
  static unsigned char FoldNameByte(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') return static_cast<unsigned char>(ch + ('a' - 'A'));
    return ch >= 0x80 ? 0x80 : ch;
  }

  struct Scope;
  using Membership = CFVIdentityMembership;

 private:
  static void AddNodes(Scope* scope, Membership& membership, CFVObject* object);
  static void RemoveNodes(Scope* scope, Membership& membership);
  static void AddMember(Scope* scope, CFVObject* object, int64_t rank);
  static void RemoveMember(CFVObject* object, Chain chain);
  static void DestroyScope(Scope* scope);
  static Scope* Build(CFVObject** head, CFVObject* owner, Chain chain);
  static void Lookup(Scope* scope, uint64_t key, Chain chain, std::vector<Candidate>& out);
};
