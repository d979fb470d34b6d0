// The walker over the update graph: depth first over children (down) or parents (up), the start
// update first. An update reachable on several paths is yielded once per path; one already on
// the current path is passed over, so a cycle in the links ends its branch instead of looping.
#include "zovev/update.h"

#include "zovev/object.h"

namespace {

std::vector<CFVUpdate*>& LinksOf(CFVUpdate* update, NRV_MIGRATION_SENSE sense) {
  return sense == NRV_MIGRATE_DOWN ? update->Children() : update->Parents();
}

}  // namespace

void CFVUpdateMigrator::StartAt(CFVUpdate* start, NRV_MIGRATION_SENSE sense) {
  m_pStart = start;
  m_pCurrent = nullptr;
  m_nSense = sense;
  m_nDepth = -1;
  m_OnPath.clear();
}

CFVUpdate* CFVUpdateMigrator::GetNext() {
  if (m_pStart == nullptr || (m_nSense != NRV_MIGRATE_DOWN && m_nSense != NRV_MIGRATE_UP)) {
    CFVObject::ReportError(2, 16, "Internal error. Attempt to use Update Migrator that has not been initialized");
    return nullptr;
  }
  if (m_nDepth < 0) {
    m_nDepth = 0;
    m_pCurrent = m_pStart;
    m_OnPath.insert(m_pStart);
    return m_pCurrent;
  }
  if (m_pCurrent == nullptr) return nullptr;  // the walk has ended

  // The first link of update from index on that is not on the current path; -1 when none.
  auto firstOpen = [this](CFVUpdate* update, int from) {
    std::vector<CFVUpdate*>& links = LinksOf(update, m_nSense);
    for (int i = from; i < static_cast<int>(links.size()); ++i)
      if (m_OnPath.count(links[static_cast<size_t>(i)]) == 0) return i;
    return -1;
  };
  auto descend = [this](CFVUpdate* update, int index) {
    const size_t depth = static_cast<size_t>(m_nDepth);
    if (m_Stack.size() <= depth) {
      m_Stack.resize(depth + 1);
      m_Indexes.resize(depth + 1);
    }
    m_Stack[depth] = update;
    m_Indexes[depth] = index;
    ++m_nDepth;
    m_pCurrent = LinksOf(update, m_nSense)[static_cast<size_t>(index)];
    m_OnPath.insert(m_pCurrent);
    return m_pCurrent;
  };

  const int first = firstOpen(m_pCurrent, 0);
  if (first >= 0) return descend(m_pCurrent, first);
  // Climb until a stacked update has a further link to follow.
  m_OnPath.erase(m_pCurrent);
  while (m_nDepth >= 1) {
    --m_nDepth;
    CFVUpdate* update = m_Stack[static_cast<size_t>(m_nDepth)];
    const int next = firstOpen(update, m_Indexes[static_cast<size_t>(m_nDepth)] + 1);
    if (next >= 0) return descend(update, next);
    m_OnPath.erase(update);
  }
  m_pCurrent = nullptr;
  return nullptr;
}
