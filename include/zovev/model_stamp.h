// CFVModelStamp: a process-wide count of the changes to what the model's memos are read from
// (context chains, attribute links and logical orders, domain parents, columns' domains, index
// members' columns, relationships' parents, physical properties, and model objects going). A
// memo of create orders or of the walker's relationships by parent that was taken at one count
// holds while the count stays there; any such change moves it on and the memos are taken anew.
#pragma once
#include <cstdint>

class CFVModelStamp {
 public:
  static uint64_t Current() { return m_nStamp; }
  static void Touch() { ++m_nStamp; }
  // A count of the names set (SetName), apart: the memos of names read it beside the stamp.
  static uint64_t Names() { return m_nNames; }
  static void TouchName() { ++m_nNames; }

 private:
  static inline uint64_t m_nStamp = 1;
  static inline uint64_t m_nNames = 1;
};
