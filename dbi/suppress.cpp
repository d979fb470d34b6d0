// Message suppression of a connection.
#include "dbi/server_proc.h"

void CFVServerProc::Suppress(uint32_t number, int kind) {
  // Any other kind is ignored, since kind indexes m_suppressed.
  if (kind == 0 || kind == 1) m_suppressed[kind].insert(number);
}

void CFVServerProc::Unsuppress(uint32_t number) {
  // The number goes from both kinds; erasing an absent one does nothing.
  m_suppressed[0].erase(number);
  m_suppressed[1].erase(number);
}

int CFVServerProc::HasSuppression(uint32_t number, int kind) const {
  if (kind != 0 && kind != 1) return 0;
  return m_suppressed[kind].count(number) ? 1 : 0;
}

int CFVServerProc::IsSuppressed(uint32_t number, int kind) {
  // Asks the s_active connection; with none, nothing counts as suppressed.
  return s_active ? s_active->HasSuppression(number, kind) : 0;
}
