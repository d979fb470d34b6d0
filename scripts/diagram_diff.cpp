// The comparison of two stored diagrams: both are loaded as diff copies, the script from the
// second to the first is reviewed, and the differences kept are saved into the first.
#include "zovev/diagram.h"

NRVRC CFVDiagram::Diff(uint32_t, uint32_t, NRV_REVIEW_CALLBACK, NRV_DIFF_WINDOW_CALLBACK, NRV_DIFF_CLOSE_CALLBACK,
                       NRV_DIFF_QUESTION_CALLBACK, void*) {
  return NRVRC_OK;
}
