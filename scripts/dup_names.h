// While a CFVDupNameScope is open (a build opens one around its merge options), the duplicate
// count and the renames read the names of a container's objects of a class from an index made at
// the first question about that container and class, instead of walking the container for each
// object. The index answers what the walks answer: it holds while the model's chains and objects
// stay as they were (CFVModelStamp) and no name changes but through a rename's own; any other
// change makes it anew at the next question.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include "zovev/object.h"

class CFVDupNameScope {
 public:
  CFVDupNameScope();
  ~CFVDupNameScope();
  CFVDupNameScope(const CFVDupNameScope&) = delete;
  CFVDupNameScope& operator=(const CFVDupNameScope&) = delete;

  // The innermost open scope; null when none is.
  static CFVDupNameScope* Active() { return s_pActive; }

  // The number of the container's objects of the object's class, leftOut aside, whose names
  // begin with the first length characters of the object's name (as a bounded byte compare).
  int Count(CFVObject* container, CFVObject* object, CFVObject* leftOut, int length);
  // Whether an object of the class in the container, leftOut aside, has that name (lowered).
  bool Taken(CFVObject* container, int16_t classId, CFVObject* leftOut, const std::string& lowered);
  // Before and after a rename of the object: the index follows the new name.
  void Renaming(CFVObject* object);
  void Renamed(CFVObject* object);

  // How many container indexes are made (for tests).
  size_t Made() const { return m_nMade; }

 private:
  // The names of a container's objects of a class, in byte order, each counted as often as it
  // is held: how many begin with a text is answered in O(log n) by the ranks of the range's ends.
  class NameRanks {
   public:
    void Insert(const std::string& name) { m_Tree.insert({name, m_nNext++}); }
    void Erase(const std::string& name) {
      auto it = m_Tree.lower_bound({name, 0});
      if (it != m_Tree.end() && it->first == name) m_Tree.erase(it);
    }
    size_t Count(const std::string& name) const { return Below(name, true) - Below(name, false); }
    size_t CountPrefix(const std::string& prefix) const;

   private:
    // The names before name (with its own copies when through).
    size_t Below(const std::string& name, bool through) const {
      return m_Tree.order_of_key({name, through ? UINT64_MAX : 0});
    }
    __gnu_pbds::tree<std::pair<std::string, uint64_t>, __gnu_pbds::null_type,
                     std::less<std::pair<std::string, uint64_t>>, __gnu_pbds::rb_tree_tag,
                     __gnu_pbds::tree_order_statistics_node_update>
        m_Tree;
    uint64_t m_nNext = 0;
  };
  struct Names {
    NameRanks names;
    std::unordered_map<std::string, int> lowered;
    std::unordered_map<CFVObject*, std::string> members;
  };
  Names& Of(CFVObject* container, int16_t classId);
  void Validate();

  static inline CFVDupNameScope* s_pActive = nullptr;
  CFVDupNameScope* m_pOuter = nullptr;
  std::map<std::pair<CFVObject*, int16_t>, std::unique_ptr<Names>> m_Names;
  // The indexes that hold each object.
  std::unordered_map<CFVObject*, std::vector<Names*>> m_Holding;
  uint64_t m_nStamp = 0;
  uint64_t m_nNameCount = 0;
  uint64_t m_nRenameFrom = 0;
  size_t m_nMade = 0;
};
