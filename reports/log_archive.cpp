// Log archive files (being built).
#include "reports/log_archive.h"

NRVRC ArchiveEntriesRetrieve(int, unsigned long, CFVRepository*, int16_t* result, NRV_KEYWORD_CALLBACK,
                             NRV_ROW_CALLBACK, void*) {
  if (result != nullptr) *result = 0;
  return 0;
}
