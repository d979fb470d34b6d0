// The host's string table: the numbered texts the library asks of its host.
#pragma once
#include "platform/strings.h"

namespace host {

// Every numbered text of the host, by number. Texts are printf formats for the arguments the
// library passes with them.
const platform::StringTable& HostStrings();

// Registers the table with the library (replacing any earlier host table).
void RegisterHostStrings();

}  // namespace host
