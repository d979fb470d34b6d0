// The save drive of a diagram.
#include "zovev/diagram.h"

NRVRC CFVDiagram::Update(NRV_WINDOW, uint32_t, NRV_REVIEW_CALLBACK, int, int, int, int) { return NRVRC_NOT_SUPPORTED; }
