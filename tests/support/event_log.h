// The messages the event log holds now, oldest first. The log keeps its emptied entries when it
// is cleared, so its size says nothing about what is logged.
#pragma once
#include <algorithm>
#include <string>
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

// The labels of the timing lines logged for an object ("[Class Name] label: ..."), in order.
inline std::vector<std::string> LoggedLaps(const std::string& object) {
  std::vector<std::string> out;
  const std::string prefix = "[" + object + "] ";
  for (CMessage* m : LoggedMessages()) {
    const std::string text = m->GetMessageText();
    const size_t end = text.find(": ", prefix.size());
    if (text.rfind(prefix, 0) == 0 && end != std::string::npos) out.push_back(text.substr(prefix.size(), end - prefix.size()));
  }
  return out;
}

}  // namespace zovev_test
