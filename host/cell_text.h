// The text of a row-set cell as the host's commands print it.
#pragma once
#include <optional>
#include <string>

#include "rowset/rtm.h"

namespace host {

// Texts as they are, numbers in decimal, dates as "YYYY-MM-DD HH:MM:SS"; nullopt for a NULL cell
// or a column the table lacks (a negative index).
std::optional<std::string> CellText(RTM_HANDLE table, int column, RTM_ROW row);

}  // namespace host
