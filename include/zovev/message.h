// Messages to the user and the event log of the last 100 logged messages.
//
// Building a message sends its text to the host's status hook; the maker then shows it
// (Display), enters it in the event log (Log), or both. A logged message belongs to the log,
// which deletes it when its entry is reused or the log is cleared, so only messages made with
// new may be logged; a message that is not logged belongs to its maker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zovev/types.h"

class CMessage {
 public:
  // The longest text a message holds; longer texts are cut.
  static constexpr size_t kMaxText = 1024;
  static constexpr unsigned kLogSize = 100;
  static constexpr size_t kTextBufferSize = 2048;

  // Text made from a printf-style format and the further arguments. A null format gives "".
  CMessage(const char* format, long number, int severity, ...) __attribute__((format(printf, 2, 5)));
  // Text made from the numbered string stringId (the host's strings, then the library's own) as
  // the format. A missing string gives "Error #<id> (severity <n>)..." and reaches no status hook.
  CMessage(int stringId, long number, int severity, ...);
  // A text taken as it stands (no directives are read from it), such as a text from the server.
  CMessage(const std::string& text, long number, int severity);
  // A null pointer is neither a format nor a string number.
  CMessage(std::nullptr_t, long, int, ...) = delete;
  CMessage(const CMessage&) = delete;
  CMessage& operator=(const CMessage&) = delete;
  // Empties the message's entry in the event log when it is logged.
  ~CMessage();

  int32_t GetMessageNo() const { return m_nNumber; }
  const char* GetMessageText() const { return m_strText.c_str(); }
  int GetSeverity() const { return m_nSeverity; }
  uint32_t GetSerial() const { return m_nSerial; }
  int64_t GetTime() const { return m_tTime; }
  int GetLogSlot() const { return m_nLogSlot; }
  int IsLoggedToServer() const { return m_bLoggedToServer; }
  void SetLoggedToServer(int logged) { m_bLoggedToServer = logged; }

  // A box with the text, the caption m_pMessageCaption, OK and the exclamation icon, owned by
  // owner or, when owner is 0, by CFVObject::m_hWndClient. Answers the button chosen.
  int Display(NRV_WINDOW owner = 0);
  // Enters the message in the event log with the next serial. A message already in the log
  // stays where it is.
  void Log();

  // Writes the logged messages from serial on that the server does not have yet to the
  // server's message log. Answers 0 without a current repository with an active session.
  static NRVRC ServerLogFrom(unsigned long serial);
  // The loop of ServerLogFrom over a given sender: every logged message with a serial from
  // serial on, in serial order, not yet logged to the server, is passed to send and marked on
  // success; the first failure stops the loop. Answers the code of the last call (0 when none).
  static NRVRC ServerLogFrom(unsigned long serial, const std::function<NRVRC(const CMessage&)>& send);

  static CMessage* LastEvent();
  static CMessage* Find(unsigned long serial);
  // Deletes every logged message; the entries stay, emptied; serials and the ring go on.
  static void ClearEventLog();
  static uint32_t GetNextSerial() { return m_nNextSerial; }
  static unsigned EventCount() { return static_cast<unsigned>(m_EventLog.size()); }

  // The event log: at most 100 entries; an entry is null once its message is deleted.
  static std::vector<CMessage*> m_EventLog;
  // Once the log is full, the entry the next logged message replaces.
  static unsigned int m_nFirstEvent;
  // The serial the next logged message gets; starts at 1.
  static uint32_t m_nNextSerial;
  static const char* const m_pMessageCaption;
  // Where the formatted constructor builds its text.
  static char m_pTextBuffer[kTextBufferSize];

 private:
  void Init(long number, int severity);
  void SetText(const std::string& text, bool toStatus);

  int64_t m_tTime = 0;
  int32_t m_nNumber = 0;
  int m_nSeverity = 0;
  std::string m_strText;
  int m_nLogSlot = -1;
  int m_bLoggedToServer = 0;
  uint32_t m_nSerial = 0;
};
