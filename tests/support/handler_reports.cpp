/*
 * Appends messages and errors to one vector, so their order relative to each other is kept and
 * only the flag tells them apart. The text is copied into a string and so must not be null.
 */
#include "handler_reports.h"

namespace zovev_test {

std::vector<HandlerReport> g_reports;

void RecordMessage(CFVServerProc*, char* text, uint32_t number, uint32_t severity) {
  g_reports.push_back({false, text, number, severity});
}
void RecordError(CFVServerProc*, char* text, uint32_t number, uint32_t severity) {
  g_reports.push_back({true, text, number, severity});
}

void RecordMessageAsLast(CFVServerProc* connection, char* text, uint32_t number, uint32_t severity) {
  RecordMessage(connection, text, number, severity);
  // This is a static member, so the latest report wins whichever connection it came from.
  CFVServerProc::m_nLastServerError = static_cast<int32_t>(number);
}
void RecordErrorAsLast(CFVServerProc* connection, char* text, uint32_t number, uint32_t severity) {
  RecordError(connection, text, number, severity);
  CFVServerProc::m_nLastServerError = static_cast<int32_t>(number);
}

}  // namespace zovev_test
