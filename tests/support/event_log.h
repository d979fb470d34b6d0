// The messages the event log holds now, oldest first. The log keeps its emptied entries when it
// is cleared, so its size says nothing about what is logged.
#pragma once
#include <algorithm>
#include <vector>

#include "zovev/message.h"

namespace zovev_test {

inline std::vector<CMessage*> LoggedMessages() {
  std::vector<CMessage*> out;
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr) out.push_back(m);
  std::sort(out.begin(), out.end(), [](CMessage* a, CMessage* b) { return a->GetSerial() < b->GetSerial(); });
  return out;
}

}  // namespace zovev_test
