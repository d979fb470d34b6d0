// CFVLinkIndex: what the linking rules of a script read about whole sibling sets, taken once per
// context and class (and per diagram for subtype relationships) the first time a rule asks, and
// kept in the sets' walk order. A rule that would otherwise walk every sibling for each update
// reads the few siblings that matter instead: those with a delete, or with a create or delete,
// on their update chains. It reads the update chains, images and sequences as they are when it
// is taken, so it lives for one linking pass: the script's linking resets it once the chains are
// threaded, before the first rule runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

class CFVObject;
class CFVUpdate;
class CFVAttribute;
class CFVEntity;
class CFVSubtypeRelationship;

class CFVLinkIndex {
 public:
  struct Sibling {
    CFVObject* object = nullptr;
    CFVUpdate* firstDelete = nullptr;        // the first delete of the object's chain
    CFVUpdate* firstCreateDelete = nullptr;  // the first create or delete of the object's chain
    int sequence = -1;                       // the sequence of the object's image, or its own
  };
  struct Siblings {
    std::vector<Sibling> members;  // the context's members of the class, in walk order
    // The members with a delete, by ascending sequence (walk order among equal sequences).
    std::vector<size_t> deletesBySequence;
    // The members whose first create or delete is a delete, in walk order.
    std::vector<size_t> deleted;
    // The first two members with a create or delete, in walk order (fewer when there are fewer).
    std::vector<size_t> firstCreateDeletes;
  };

  // The siblings of a context's class; an empty set for a null context.
  const Siblings& Of(CFVObject* context, int16_t classId);
  // The subtype relationships of the diagram with that resolved discriminator and parent, in
  // the diagram's walk order.
  const std::vector<CFVSubtypeRelationship*>& Subtypes(CFVObject* diagram, CFVAttribute* discriminator,
                                                       CFVEntity* parent);

 private:
  struct ContextKey {
    CFVObject* context;
    int16_t classId;
    bool operator==(const ContextKey& other) const { return context == other.context && classId == other.classId; }
  };
  struct ContextKeyHash {
    size_t operator()(const ContextKey& key) const {
      return std::hash<const void*>()(key.context) * 31u + static_cast<size_t>(static_cast<uint16_t>(key.classId));
    }
  };
  using SubtypeKey = std::pair<CFVAttribute*, CFVEntity*>;
  struct SubtypeKeyHash {
    size_t operator()(const SubtypeKey& key) const {
      return std::hash<const void*>()(key.first) * 31u + std::hash<const void*>()(key.second);
    }
  };
  using SubtypeMap = std::unordered_map<SubtypeKey, std::vector<CFVSubtypeRelationship*>, SubtypeKeyHash>;

  std::unordered_map<ContextKey, Siblings, ContextKeyHash> m_Siblings;
  std::unordered_map<CFVObject*, SubtypeMap> m_Subtypes;
};
