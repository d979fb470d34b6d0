// Message and error handlers for connections that record what they are given.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dbi/server_proc.h"

namespace zovev_test {

struct HandlerReport {
  bool error;  // came through the error handler
  std::string text;
  uint32_t number;
  uint32_t severity;
};

// Every report of RecordMessage and RecordError, oldest first; tests clear it themselves.
extern std::vector<HandlerReport> g_reports;

void RecordMessage(CFVServerProc* connection, char* text, uint32_t number, uint32_t severity);
void RecordError(CFVServerProc* connection, char* text, uint32_t number, uint32_t severity);
// The same, and each number kept as the last server error, as the library's own handlers do.
void RecordMessageAsLast(CFVServerProc* connection, char* text, uint32_t number, uint32_t severity);
void RecordErrorAsLast(CFVServerProc* connection, char* text, uint32_t number, uint32_t severity);

}  // namespace zovev_test
