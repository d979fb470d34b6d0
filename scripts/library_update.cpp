// The save drives of a library's own objects and of a list.
#include "zovev/library.h"
#include "zovev/list.h"
#include "zovev/update_script.h"

void CFVLibrary::SetDeferredDeletes(CFVUpdateScript* script) {
  if (script == m_pDeferredDeletes) return;
  delete m_pDeferredDeletes;
  m_pDeferredDeletes = script;
}

NRVRC CFVLibrary::Update(NRV_WINDOW, uint32_t, NRV_REVIEW_CALLBACK, int, int, int, int) { return NRVRC_NOT_SUPPORTED; }

int CFVLibrary::DeletesToProcess() { return 0; }

NRVRC CFVList::Update(NRV_WINDOW, uint32_t, NRV_REVIEW_CALLBACK, int, int, int, int) { return NRVRC_NOT_SUPPORTED; }
