/*
 * Turns one row-set cell into text, with the column's type deciding which field of the value is
 * read.
 */
#include "host/cell_text.h"

#include <cstdio>

namespace host {

std::optional<std::string> CellText(RTM_HANDLE table, int column, RTM_ROW row) {
  // The sign test comes first, so a negative index never reaches RtmIsNull.
  if (column < 0 || RtmIsNull(column, row)) return std::nullopt;
  const RTM_VAL value = RtmGetValue(column, row);
  switch (RtmGetColumnType(table, column)) {
    case RTM_STRING:
      if (value.pszValue == nullptr) return std::nullopt;
      return std::string(value.pszValue);
    case RTM_DATE: {
      if (value.pTime == nullptr) return std::nullopt;
      const NRV_TM& t = *value.pTime;
      // Years count from 1900 and months from 0: 124 and 0 print as 2024-01.
      char text[64];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                    t.tm_hour, t.tm_min, t.tm_sec);
      return std::string(text);
    }
    default:
      return std::to_string(value.lValue);
  }
}

}  // namespace host
