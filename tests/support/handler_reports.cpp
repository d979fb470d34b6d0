#include "handler_reports.h"

namespace zovev_test {

std::vector<HandlerReport> g_reports;

void RecordMessage(CFVServerProc*, char* text, uint32_t number, uint32_t severity) {
  g_reports.push_back({false, text, number, severity});
}
void RecordError(CFVServerProc*, char* text, uint32_t number, uint32_t severity) {
  g_reports.push_back({true, text, number, severity});
}

}  // namespace zovev_test
