// Messages to the user and the event log.
#include "zovev/message.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "dbi/server_proc.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "zovev/object.h"
#include "zovev/repository.h"

std::vector<CMessage*> CMessage::m_EventLog;
unsigned int CMessage::m_nFirstEvent = 0;
uint32_t CMessage::m_nNextSerial = 1;
const char* const CMessage::m_pMessageCaption = "Tovarek Norva";
char CMessage::m_pTextBuffer[CMessage::kTextBufferSize];

namespace {

// Deletes the messages still logged when the process ends, before the log itself goes.
struct EventLogCleanup {
  ~EventLogCleanup() { CMessage::ClearEventLog(); }
} g_eventLogCleanup;

// Formats into a text of its own first, so that arguments that point into a shared buffer are
// read before that buffer is written; then leaves the text in the buffer as well.
std::string FormatInto(char* buffer, size_t size, const char* format, va_list args) {
  std::string text = platform::VFormatLimited(CMessage::kMaxText, format, args);
  if (buffer && size > 0) platform::CopyBounded(buffer, size, text.c_str());
  return text;
}

}  // namespace

void CMessage::Init(long number, int severity) {
  m_tTime = platform::CurrentTime();
  m_nNumber = static_cast<int32_t>(number);
  m_nSeverity = severity;
  m_nLogSlot = -1;
  m_bLoggedToServer = 0;
  m_nSerial = 0;
}

void CMessage::SetText(const std::string& text, bool toStatus) {
  m_strText = text.size() > kMaxText ? text.substr(0, kMaxText) : text;
  if (toStatus && CFVObject::m_DisplayStatus) CFVObject::m_DisplayStatus(m_strText.c_str());
}

CMessage::CMessage(const char* format, long number, int severity, ...) {
  Init(number, severity);
  va_list args;
  va_start(args, severity);
  std::string text = FormatInto(m_pTextBuffer, sizeof m_pTextBuffer, format, args);
  va_end(args);
  SetText(text, true);
}

CMessage::CMessage(int stringId, long number, int severity, ...) {
  Init(number, severity);
  std::string format;
  if (!platform::LoadString(static_cast<uint32_t>(stringId), format)) {
    SetText(platform::FormatLimited(kMaxText,
                                    "Error #%u (severity %u)\n\n* Unable to load message string #%u *",
                                    static_cast<unsigned>(stringId), static_cast<unsigned>(severity),
                                    static_cast<unsigned>(stringId)),
            false);
    return;
  }
  va_list args;
  va_start(args, severity);
  std::string text =
      FormatInto(CFVObject::m_pScriptTextBuf, CFVObject::kScriptTextBufSize, format.c_str(), args);
  va_end(args);
  SetText(text, true);
}

CMessage::CMessage(const std::string& text, long number, int severity) {
  Init(number, severity);
  SetText(text, true);
}

CMessage::~CMessage() {
  if (m_nLogSlot >= 0 && static_cast<size_t>(m_nLogSlot) < m_EventLog.size() &&
      m_EventLog[static_cast<size_t>(m_nLogSlot)] == this)
    m_EventLog[static_cast<size_t>(m_nLogSlot)] = nullptr;
}

int CMessage::Display(NRV_WINDOW owner) {
  return platform::MessageBox(owner ? owner : CFVObject::m_hWndClient, m_strText.c_str(),
                              m_pMessageCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void CMessage::Log() {
  // Entered twice, the message would stand in two entries and be deleted twice.
  if (m_nLogSlot >= 0) return;
  m_nSerial = m_nNextSerial++;
  if (m_EventLog.size() < kLogSize) {
    m_nLogSlot = static_cast<int>(m_EventLog.size());
    m_EventLog.push_back(this);
    return;
  }
  unsigned slot = m_nFirstEvent % kLogSize;
  if (CMessage* old = m_EventLog[slot]) {
    m_EventLog[slot] = nullptr;
    old->m_nLogSlot = -1;
    delete old;
  }
  m_EventLog[slot] = this;
  m_nLogSlot = static_cast<int>(slot);
  m_nFirstEvent = (slot + 1) % kLogSize;
}

CMessage* CMessage::LastEvent() {
  CMessage* last = nullptr;
  for (CMessage* m : m_EventLog)
    if (m && (!last || m->m_nSerial > last->m_nSerial)) last = m;
  return last;
}

CMessage* CMessage::Find(unsigned long serial) {
  if (serial == 0) return nullptr;
  for (CMessage* m : m_EventLog)
    if (m && m->m_nSerial == serial) return m;
  return nullptr;
}

void CMessage::ClearEventLog() {
  for (CMessage*& entry : m_EventLog) {
    CMessage* m = entry;
    entry = nullptr;
    if (m) {
      m->m_nLogSlot = -1;
      delete m;
    }
  }
}

NRVRC CMessage::ServerLogFrom(unsigned long serial,
                              const std::function<NRVRC(const CMessage&)>& send) {
  // The serials in the log from serial on, oldest first: the same order as walking the serials
  // one by one, without walking serials that left the log long ago. Each message is looked up
  // again before it is sent, since a call may log messages that push older ones out of the ring.
  if (!send) return 0;
  std::vector<uint32_t> serials;
  for (const CMessage* m : m_EventLog)
    if (m && m->m_nSerial >= serial && !m->m_bLoggedToServer) serials.push_back(m->m_nSerial);
  std::sort(serials.begin(), serials.end());
  NRVRC rc = 0;
  for (uint32_t s : serials) {
    CMessage* m = Find(s);
    if (!m || m->m_bLoggedToServer) continue;
    rc = send(*m);
    if (rc != 0) break;
    if (CMessage* sent = Find(s)) sent->m_bLoggedToServer = 1;
  }
  return rc;
}

NRVRC CMessage::ServerLogFrom(unsigned long serial) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  if (repository == nullptr || !repository->IsActive()) return 0;
  int32_t session = static_cast<int32_t>(repository->GetSessionId());
  return ServerLogFrom(serial, [session](const CMessage& message) -> NRVRC {
    int32_t sessionId = session;
    int32_t number = message.GetMessageNo();
    int32_t severity = message.GetSeverity();
    // A copy: the call may log messages that push this one out of the log.
    std::string text = message.GetMessageText();
    return CFVObject::ServerCall("nrv_message_log", nullptr, 4, NRV_PARAM_NUMBER, &sessionId, 4, NRV_PARAM_NUMBER,
                                 &number, 4, NRV_PARAM_NUMBER, &severity, 4, NRV_PARAM_TEXT, text.data(),
                                 static_cast<int32_t>(text.size()));
  });
}
