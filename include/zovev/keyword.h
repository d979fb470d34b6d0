// The query keywords: the texts replaced in named queries by the values an object gives.
#pragma once
#include <cstdint>

#include "zovev/types.h"

// One row of the keyword table.
struct QUERY_KEYWORD {
  QUERY_PARAMETER id;
  const char* keyword;   // the text searched for in a query
  int32_t objectFlag;    // 1: asked of the object the query runs for; 0: of the repository
};

// The keyword row of an id; null for an id the table lacks.
const QUERY_KEYWORD* FindQueryKeyword(QUERY_PARAMETER id);
