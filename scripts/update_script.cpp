// Update scripts: the ordered list of updates with its bucket index and skip links, the list and
// flag operations, parent and child links, the kinds of script and the host's peer.
#include "zovev/update_script.h"

#include <algorithm>
#include <bit>
#include <unordered_set>
#include <vector>

#include "link_index.h"
#include "zovev/repository.h"

namespace {

// The bucket of an order number: hundreds, the last bucket taking every higher number.
int BucketOf(uint16_t order) { return std::min<int>(order / 100, CFVUpdateScript::kBuckets - 1); }

CFVUpdatePosition PositionAt(CFVUpdateList::iterator at) { return CFVUpdatePosition{at, true}; }

// Removes the first occurrence of update from a link array.
void Drop(std::vector<CFVUpdate*>& links, CFVUpdate* update) {
  auto it = std::find(links.begin(), links.end(), update);
  if (it != links.end()) {
    links.erase(it);
  }
}

bool Holds(const std::vector<CFVUpdate*>& links, const CFVUpdate* update) {
  return std::find(links.begin(), links.end(), update) != links.end();
}

}  // namespace

CFVUpdateScript::CFVUpdateScript(CFVObject* container) : m_Container(container) {}

CFVUpdateScript::~CFVUpdateScript() {
  // The updates kept aside go with the list's.
  m_Updates.insert(m_Updates.end(), m_SetAside.begin(), m_SetAside.end());
  m_SetAside.clear();
  m_HeadUpdates.clear();
  // First every update of the list lets go of the parents and children outside the list (other
  // scripts' updates), so none of them keeps a link to an update deleted here; links between
  // updates of the list are dropped with them. Converse links clear themselves when either
  // side is deleted.
  std::unordered_set<CFVUpdate*> doomed;
  doomed.reserve(m_Updates.size());
  for (CFVUpdate* update : m_Updates) {
    if (update != nullptr) {
      doomed.insert(update);
    }
  }
  for (CFVUpdate* update : doomed) {
    for (CFVUpdate* parent : update->Parents()) {
      if (parent != nullptr && doomed.count(parent) == 0) {
        Drop(parent->Children(), update);
      }
    }
    for (CFVUpdate* child : update->Children()) {
      if (child != nullptr && doomed.count(child) == 0) {
        Drop(child->Parents(), update);
      }
    }
    update->Parents().clear();
    update->Children().clear();
    update->SetNextInObjectUpdateChain(nullptr);
  }
  for (CFVUpdate* update : m_Updates) {
    delete update;
  }
  m_Updates.clear();
  if (m_pClientPeer != nullptr && m_pClientPeer->GetFVUpdateScript() == this) {
    m_pClientPeer->SetFVUpdateScript(nullptr);
  }
  m_pClientPeer = nullptr;
}

void CFVUpdateScript::SetFVClientUpdateScript(CFVClientUpdateScript* peer) {
  if (m_pClientPeer == peer) {
    if (peer != nullptr) {
      peer->SetFVUpdateScript(this);
    }
    return;
  }
  if (m_pClientPeer != nullptr && m_pClientPeer->GetFVUpdateScript() == this) {
    m_pClientPeer->SetFVUpdateScript(nullptr);
  }
  m_pClientPeer = peer;
  if (peer != nullptr) {
    CFVUpdateScript* former = peer->GetFVUpdateScript();
    if (former != nullptr && former != this && former->m_pClientPeer == peer) {
      former->m_pClientPeer = nullptr;
    }
    peer->SetFVUpdateScript(this);
  }
}

// ---- Virtual operations ----

void CFVUpdateScript::ApplyMergeOptions() {}

int CFVUpdateScript::IsToBeDisplayed(CFVUpdate* update, int) {
  return update != nullptr && !update->IsInScript() ? 1 : 0;
}

int CFVUpdateScript::IsRefreshSubjectAreas() { return 1; }

int CFVUpdateScript::IsAbbreviatedDisplayNeeded() { return IsLarge(); }

int CFVUpdateScript::IsAbbreviateDisplay() { return m_bAbbreviateDisplay; }

int CFVSingleScript::IsToBeDisplayed(CFVUpdate* update, int abbreviate) {
  if (CFVUpdateScript::IsToBeDisplayed(update, abbreviate) == 0) {
    return 0;
  }
  return abbreviate == 0 || update->GetParentCount() == 0 ? 1 : 0;
}

int CFVParallelScript::IsToBeDisplayed(CFVUpdate* update, int abbreviate) {
  if (CFVUpdateScript::IsToBeDisplayed(update, abbreviate) == 0) {
    return 0;
  }
  return abbreviate == 0 || update->IsInConflict() ? 1 : 0;
}

// ---- The bucket index ----

void CFVUpdateScript::ResetIndex() {
  m_Buckets.fill(CFVUpdatePosition{});
  m_BucketBits.fill(0);
  for (CFVUpdate* update : m_Updates) {
    if (update != nullptr) {
      update->SetSkipLink(CFVUpdatePosition{});
    }
  }
}

int CFVUpdateScript::NearestBucketBelow(int b) const {
  if (b <= 0) {
    return -1;
  }
  int last = b - 1;
  int word = last / 64;
  // Bits at or below the last bucket of the first word looked at.
  uint64_t bits = m_BucketBits[static_cast<size_t>(word)];
  int shift = 63 - (last % 64);
  bits = (bits << shift) >> shift;
  while (true) {
    if (bits != 0) {
      return word * 64 + 63 - std::countl_zero(bits);
    }
    if (--word < 0) {
      return -1;
    }
    bits = m_BucketBits[static_cast<size_t>(word)];
  }
}

// ---- The ordered list ----

int CFVUpdateScript::NearestRunBelow(uint16_t order) const {
  if (m_RunBits.empty() || order == 0) return -1;
  const int k = order;
  int word = k / 64;
  uint64_t bits = m_RunBits[static_cast<size_t>(word)] & ((uint64_t{1} << (k % 64)) - 1);
  if (bits != 0) return word * 64 + 63 - std::countl_zero(bits);
  // The nearest word below that holds a run, through the words' bits.
  int group = word / 64;
  uint64_t words = m_RunWords[static_cast<size_t>(group)] & ((uint64_t{1} << (word % 64)) - 1);
  while (words == 0) {
    if (--group < 0) return -1;
    words = m_RunWords[static_cast<size_t>(group)];
  }
  word = group * 64 + 63 - std::countl_zero(words);
  bits = m_RunBits[static_cast<size_t>(word)];
  return word * 64 + 63 - std::countl_zero(bits);
}

CFVUpdateScript::OrderRun& CFVUpdateScript::RunOf(uint16_t order) {
  return m_FlatRuns.empty() ? m_Runs.find(order)->second : m_FlatRuns[order];
}

void CFVUpdateScript::AddRun(uint16_t order, CFVUpdateList::iterator at) {
  if (m_FlatRuns.empty())
    m_Runs.insert_or_assign(order, OrderRun{at, at});
  else
    m_FlatRuns[order] = OrderRun{at, at};
  m_RunBits[order / 64] |= uint64_t{1} << (order % 64);
  m_RunWords[order / 4096] |= uint64_t{1} << ((order / 64) % 64);
}

void CFVUpdateScript::EraseRun(uint16_t order) {
  if (m_FlatRuns.empty()) m_Runs.erase(order);
  m_RunBits[order / 64] &= ~(uint64_t{1} << (order % 64));
  if (m_RunBits[order / 64] == 0) m_RunWords[order / 4096] &= ~(uint64_t{1} << ((order / 64) % 64));
}

void CFVUpdateScript::Insert(CFVUpdate* update) {
  if (update == nullptr) {
    return;
  }
  update->SetScript(this);
  // An update moved from another script carries no position of that script's list.
  update->SetSkipLink(CFVUpdatePosition{});
  // The first update in order (updates moved to the head stand outside the order).
  if (m_Updates.size() == m_HeadUpdates.size()) {
    m_Buckets.fill(CFVUpdatePosition{});
    m_BucketBits.fill(0);
    m_Runs.clear();
    m_FlatRuns.clear();
    m_RunBits.assign(65536 / 64, 0);
    m_RunWords.fill(0);
  }
  const uint16_t k = update->GetOrder();
  const int b = BucketOf(k);

  // After the last update of the same number, else after the last of the nearest number
  // below, else at the head.
  CFVUpdateList::iterator inserted;
  if (HasRun(k)) {
    OrderRun& run = RunOf(k);
    inserted = m_Updates.insert(std::next(run.last), update);
    // The first update of a run that becomes two links to the second.
    if (run.first == run.last) (*run.first)->SetSkipLink(PositionAt(inserted));
    run.last = inserted;
  } else {
    const int below = NearestRunBelow(k);
    CFVUpdateList::iterator at =
        below >= 0 ? std::next(RunOf(static_cast<uint16_t>(below)).last) : m_Updates.begin();
    if (below < 0)
      while (at != m_Updates.end() && m_HeadUpdates.count(*at) != 0) ++at;
    inserted = m_Updates.insert(at, update);
    AddRun(k, inserted);
  }
  // A script grown past the map's size keeps its runs in the table from then on.
  if (m_FlatRuns.empty() && m_Updates.size() > kFlatRuns) {
    m_FlatRuns.assign(65536, OrderRun{m_Updates.end(), m_Updates.end()});
    for (const auto& [order, run] : m_Runs) m_FlatRuns[order] = run;
    m_Runs.clear();
  }

  CFVUpdatePosition& bucket = m_Buckets[static_cast<size_t>(b)];
  if (!bucket || k < m_BucketOrders[static_cast<size_t>(b)]) {
    bucket = PositionAt(inserted);
    m_BucketOrders[static_cast<size_t>(b)] = k;
    m_BucketBits[static_cast<size_t>(b / 64)] |= uint64_t{1} << (b % 64);
  }
}

CFVUpdate* CFVUpdateScript::Find(uint16_t actionId, CFVObject* object) {
  const bool anyAction = actionId == CFVRepository::m_nDoNothing;
  for (CFVUpdate* update : m_Updates) {
    if (update == nullptr) {
      continue;
    }
    if (!anyAction && update->GetUpdateClass() != actionId) {
      continue;
    }
    if (object == nullptr) {
      return update;
    }
    CFVObject* own = update->GetObject();
    if (own != nullptr && (own == object || own->GetImage() == object)) {
      return update;
    }
  }
  return nullptr;
}

CFVUpdatePosition CFVUpdateScript::GetHeadPosition() {
  return m_Updates.empty() ? CFVUpdatePosition{} : PositionAt(m_Updates.begin());
}

CFVUpdatePosition CFVUpdateScript::GetTailPosition() {
  return m_Updates.empty() ? CFVUpdatePosition{} : PositionAt(std::prev(m_Updates.end()));
}

CFVUpdate* CFVUpdateScript::GetNext(CFVUpdatePosition& position) {
  if (!position) {
    return nullptr;
  }
  CFVUpdate* update = *position.at;
  ++position.at;
  if (position.at == m_Updates.end()) {
    position = CFVUpdatePosition{};
  }
  return update;
}

CFVUpdate* CFVUpdateScript::GetPrev(CFVUpdatePosition& position) {
  if (!position) {
    return nullptr;
  }
  CFVUpdate* update = *position.at;
  if (position.at == m_Updates.begin()) {
    position = CFVUpdatePosition{};
  } else {
    --position.at;
  }
  return update;
}

CFVUpdate* CFVUpdateScript::GetAt(const CFVUpdatePosition& position) const {
  return position ? *position.at : nullptr;
}

void CFVUpdateScript::RemoveAt(CFVUpdatePosition position) {
  if (!position) {
    return;
  }
  const CFVUpdateList::iterator at = position.at;
  CFVUpdate* update = *at;
  if (!m_HeadUpdates.empty() && m_HeadUpdates.erase(update) != 0) {
    m_Updates.erase(at);
    update->SetSkipLink(CFVUpdatePosition{});
    return;
  }
  // The bucket of its number passes to the next update when that one falls in the bucket.
  const int b = BucketOf(update->GetOrder());
  CFVUpdatePosition& bucket = m_Buckets[static_cast<size_t>(b)];
  if (bucket && bucket.at == at) {
    const CFVUpdateList::iterator next = std::next(at);
    if (next != m_Updates.end() && BucketOf((*next)->GetOrder()) == b) {
      bucket = PositionAt(next);
      m_BucketOrders[static_cast<size_t>(b)] = (*next)->GetOrder();
    } else {
      bucket = CFVUpdatePosition{};
      m_BucketBits[static_cast<size_t>(b / 64)] &= ~(uint64_t{1} << (b % 64));
    }
  }
  // The run of its number loses it at either end, or goes with it; the run's first update
  // links to the run's last while there are several. (An update's number stays as it was while
  // it is in a list, which keeps the list in order.)
  if (HasRun(update->GetOrder())) {
    OrderRun& found = RunOf(update->GetOrder());
    if (found.first == at && found.last == at) {
      EraseRun(update->GetOrder());
    } else if (found.first == at) {
      found.first = std::next(at);
      (*found.first)->SetSkipLink(found.first != found.last ? PositionAt(found.last) : CFVUpdatePosition{});
    } else {
      const CFVUpdateList::iterator next = std::next(at);
      const CFVUpdateList::iterator previous = std::prev(at);
      if (found.last == at) found.last = previous;
      // A skip link to the update that goes names its neighbour in the run instead.
      const CFVUpdatePosition& skip = (*found.first)->GetSkipLink();
      if (skip && skip.at == at) {
        const CFVUpdateList::iterator to = found.last != previous ? next : previous;
        (*found.first)->SetSkipLink(to != found.first ? PositionAt(to) : CFVUpdatePosition{});
      }
    }
  }
  m_Updates.erase(at);
  update->SetSkipLink(CFVUpdatePosition{});
}

int CFVUpdateScript::HasDeletes() { return Find(CFVRepository::m_nDoDelete, nullptr) != nullptr ? 1 : 0; }

uint32_t CFVUpdateScript::GetCancelCount() const {
  uint32_t count = 0;
  for (const CFVUpdate* update : m_Updates) {
    if (update != nullptr && update->IsCancelled()) {
      ++count;
    }
  }
  return count;
}

// ---- Parent and child links ----

bool CFVUpdateScript::IsAbove(CFVUpdate* child, CFVUpdate* update) {
  // Walks up from update through its parents, each update once, looking for child.
  if (update->GetParentCount() == 0) {
    return false;
  }
  std::vector<CFVUpdate*> pending(update->Parents().begin(), update->Parents().end());
  std::unordered_set<CFVUpdate*> seen;
  seen.insert(update);
  while (!pending.empty()) {
    CFVUpdate* next = pending.back();
    pending.pop_back();
    if (next == nullptr || !seen.insert(next).second) {
      continue;
    }
    if (next == child) {
      return true;
    }
    for (CFVUpdate* parent : next->Parents()) {
      pending.push_back(parent);
    }
  }
  return false;
}

int CFVUpdateScript::LinkParentChild(CFVUpdate* parent, CFVUpdate* child) {
  if (parent == nullptr || child == nullptr || parent == child) {
    return 0;
  }
  // An existing link: the two arrays mirror each other, so the shorter one answers.
  bool linked = parent->GetChildCount() <= child->GetParentCount() ? Holds(parent->Children(), child)
                                                                   : Holds(child->Parents(), parent);
  if (linked) {
    return 0;
  }
  // The converse link, and any longer path up from parent to child, would close a cycle.
  if (IsAbove(child, parent)) {
    return 0;
  }
  parent->Children().push_back(child);
  child->Parents().push_back(parent);
  return 1;
}

// ---- The host's peer ----

CFVClientUpdateScript::~CFVClientUpdateScript() {
  if (m_pScript != nullptr && m_pScript->GetFVClientUpdateScript() == this) {
    m_pScript->SetFVClientUpdateScript(nullptr);
  }
}
