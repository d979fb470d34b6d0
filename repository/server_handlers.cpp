// The two callbacks installed on every DBMS connection, and the drop-error suppression that is
// in force while an SQL batch file runs.
//
// The handlers decide what the user sees in a box, what only reaches the event log, what is
// dropped, and what counts as the failure of the running call (recorded in
// CFVServerProc::m_nLastServerError). Texts from the server are always taken as they stand,
// never as a format.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "zovev/message.h"
#include "zovev/object.h"

namespace {

// Server errors that an SQL batch may raise while it drops and recreates objects.
struct SuppressEntry {
  uint32_t number;
  int kind;
  bool lifted;  // taken off again after the batch file
};

const SuppressEntry kSuppress174[] = {
    {942, 0, true},  {1405, 0, true}, {1432, 0, true}, {1434, 0, true}, {1408, 0, false},
    {1418, 0, false}, {4043, 0, true}, {1430, 0, true}, {2289, 0, false}, {955, 1, true},
};

const SuppressEntry kSuppressOther[] = {
    {2714, 0, true},  {2007, 0, true},  {15029, 0, true}, {1913, 0, false},
    {15173, 0, false}, {2615, 0, false}, {1902, 0, false}, {3621, 0, false},
};

bool IsSuppressedOn(CFVServerProc* connection, uint32_t number, int kind) {
  return connection != nullptr ? connection->HasSuppression(number, kind) != 0
                               : CFVServerProc::IsSuppressed(number, kind) != 0;
}

bool HoldsOnlyBlanks(const char* text) {
  for (const char* p = text; *p != '\0'; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

void Record(uint32_t number) { CFVServerProc::m_nLastServerError = static_cast<int32_t>(number); }

// A message whose text is the server's own: logged, and shown when show is set.
void Report(const std::string& text, uint32_t number, uint32_t severity, bool show, bool loggedToServer) {
  auto* message = new CMessage(text, static_cast<long>(number), static_cast<int>(severity));
  if (loggedToServer) message->SetLoggedToServer(1);
  message->Log();
  if (show) message->Display(0);
}

// "<DBMS> error <n>, severity <s>:\n\n<text>", logged, and shown when show is set.
void ReportDbmsError(CFVServerProc* connection, const char* text, uint32_t number, uint32_t severity,
                     bool show) {
  auto* message = new CMessage("%s error %d, severity %d:\n\n%s", static_cast<long>(number),
                               static_cast<int>(severity), ExtAppServerGetDbmsName(connection),
                               static_cast<int>(number), static_cast<int>(severity), text);
  message->Log();
  if (show) message->Display(0);
}

}  // namespace

void CFVObject::ServerMessageHandler(CFVServerProc* connection, char* text, uint32_t number,
                                     uint32_t severity) {
  const NRV_SERVER_TYPE* info = ExtAppServerGetInfo(connection);
  const int32_t dbms = ExtGetAppServerDBMS(info);
  static char empty[1] = "";
  if (text == nullptr) text = empty;

  // A text marked with "!" is for the user whatever happens to it below.
  if (text[0] == '!') Report(text, number, severity, true, false);

  if (number == 5701 || IsSuppressedOn(connection, number, 0) || (number == 1405 && severity == 1405))
    return;

  if (dbms == NRV_DBMS_174) severity = 16;

  if (IsSuppressedOn(connection, number, 1)) {
    Record(number);
    return;
  }

  const bool is7415 = number == 7415 && dbms == NRV_DBMS_173;
  const bool isError = is7415 || (severity != 0 && severity != 10);
  if (!isError) {
    if (number != 0) Report(text, number, severity, false, false);
    return;
  }

  if (ExtisQexSqlError(info, number)) {
    if (dbms == NRV_DBMS_174) {
      // The server puts a ten-character prefix before the procedure's own text and may append
      // its call trace; only the procedure's text is for the user.
      size_t length = std::strlen(text);
      size_t start = length > 10 ? 10 : length;
      std::string shown(text + start, length - start);
      size_t trace = shown.find("ORA-06512: ");
      if (trace != std::string::npos) shown.erase(trace);
      std::memmove(text, shown.c_str(), shown.size() + 1);
    }
    // The server has logged its own error already.
    if (!HoldsOnlyBlanks(text)) Report(text, number, severity, true, true);
    Record(number);
    return;
  }

  ReportDbmsError(connection, text, number, severity, severity >= 11 || is7415);
  if (number != 0 && !is7415) Record(number);
}

void CFVObject::ServerErrorHandler(CFVServerProc* connection, char* text, uint32_t number,
                                   uint32_t severity) {
  if (number == 10007 || number == 20018 || (number == 1068 && severity == 4) ||
      (number == 0 && severity == 0))
    return;
  ReportDbmsError(connection, text != nullptr ? text : "", number, severity, true);
  Record(number);
}

void CFVObject::SuppressDropError() {
  CFVServerProc* connection = GetServerProc();
  if (connection == nullptr) return;
  if (connection->GetDbmsType() == NRV_DBMS_174) {
    for (const SuppressEntry& e : kSuppress174) connection->Suppress(e.number, e.kind);
  } else {
    for (const SuppressEntry& e : kSuppressOther) connection->Suppress(e.number, e.kind);
  }
}

void CFVObject::UnsuppressDropError() {
  CFVServerProc* connection = GetServerProc();
  if (connection == nullptr) return;
  if (connection->GetDbmsType() == NRV_DBMS_174) {
    for (const SuppressEntry& e : kSuppress174)
      if (e.lifted) connection->Unsuppress(e.number);
  } else {
    for (const SuppressEntry& e : kSuppressOther)
      if (e.lifted) connection->Unsuppress(e.number);
  }
}
