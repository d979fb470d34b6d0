// The server-log reports (being built).
#include "reports/log_reports.h"

NRVRC LogEntriesRetrieve(int, unsigned long, CFVRepository*, int16_t* result, NRV_KEYWORD_CALLBACK,
                         NRV_ROW_CALLBACK, void*) {
  if (result != nullptr) *result = 0;
  return 0;
}
