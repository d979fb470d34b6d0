// Stored-procedure calls: the only way the library calls a procedure of the repository, in the
// variadic form the library uses and the row-set form the host uses; and the access id under
// which an object is written.
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "repository/call_queue.h"
#include "dbi/server_type.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "rowset/rtm.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr NRVRC kCallFailed = 19;
// The longest note of a traced call.
constexpr size_t kNoteLimit = 250;
// The buffer a text output of the row-set form is retrieved into.
constexpr int32_t kRowSetTextSize = 256;
constexpr const char* kNoteProcedure = "nrv_note_log";

// One parameter of a call: its flag word, the caller's variable and its size (sent, and the
// room an output is retrieved into).
struct CallParam {
  int32_t flags = 0;
  void* address = nullptr;
  int32_t size = 0;
  int32_t retrieveSize = 0;
};

bool IsOutput(int32_t flags) { return (static_cast<uint32_t>(flags) & 0xFFFF8000u) != 0; }

// A signed number of the given width: 32 bits for 4, 16 for 2, 8 for anything else (64 for 8).
int64_t ReadSigned(const void* address, int32_t size) {
  switch (size) {
    case 8: { int64_t v; std::memcpy(&v, address, 8); return v; }
    case 4: { int32_t v; std::memcpy(&v, address, 4); return v; }
    case 2: { int16_t v; std::memcpy(&v, address, 2); return v; }
    default: { int8_t v; std::memcpy(&v, address, 1); return v; }
  }
}

void WriteSigned(void* address, int32_t size, int64_t value) {
  switch (size) {
    case 8: std::memcpy(address, &value, 8); break;
    case 4: { auto v = static_cast<int32_t>(value); std::memcpy(address, &v, 4); break; }
    case 2: { auto v = static_cast<int16_t>(value); std::memcpy(address, &v, 2); break; }
    default: { auto v = static_cast<int8_t>(value); std::memcpy(address, &v, 1); break; }
  }
}

// A parameter's value as the note shows it.
std::string NoteValue(const CallParam& p) {
  if (p.address == nullptr) return "NULL";
  char text[64];
  switch (p.flags & 0xFF) {
    case 1: {
      int64_t v = ReadSigned(p.address, p.size == 1 || p.size == 2 ? p.size : 4);
      platform::FormatBounded(text, sizeof text, "%lld", static_cast<long long>(v));
      return text;
    }
    case 2: {
      const char* s = static_cast<const char*>(p.address);
      return std::string(s, strnlen(s, p.size > 0 ? static_cast<size_t>(p.size) : 0));
    }
    case 4: {
      static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
      static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      NRV_TM t{};
      size_t n = p.size <= 0 || static_cast<size_t>(p.size) > sizeof t ? sizeof t
                                                                      : static_cast<size_t>(p.size);
      std::memcpy(&t, p.address, n);
      const char* day = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "???";
      const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
      platform::FormatBounded(text, sizeof text, "%s %s%3d %02d:%02d:%02d %lld", day, month,
                              static_cast<int>(t.tm_mday), static_cast<int>(t.tm_hour),
                              static_cast<int>(t.tm_min), static_cast<int>(t.tm_sec),
                              static_cast<long long>(t.tm_year) + 1900);
      return text;
    }
    default: {
      uint32_t word = 0;
      size_t n = p.size > 0 && p.size < 4 ? static_cast<size_t>(p.size) : 4;
      std::memcpy(&word, p.address, n);
      platform::FormatBounded(text, sizeof text, "0x%x", static_cast<unsigned>(word));
      return text;
    }
  }
}

// Sends the note of a traced call to the server's note log. The note holds parameter values;
// no procedure of the repository takes a password, so none can reach the log this way.
void SendTimingNote(const std::string& fullName, const std::vector<CallParam>& params) {
  std::string note = fullName + " ";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) note += ",";
    note += NoteValue(params[i]);
    if (note.size() > kNoteLimit) break;
  }
  if (note.size() > kNoteLimit) note.resize(kNoteLimit);
  auto session = static_cast<int32_t>(CFVObject::m_pCurrentRepository->GetSessionId());
  int32_t kind = 7;
  CFVObject::ServerCall(kNoteProcedure, nullptr, 3, 1, &session, 4, 1, &kind, 4, 2, note.data(),
                        static_cast<int32_t>(note.size()));
}

// Steps of a call from its set-up to its end on the server. Answers 0 or 19 (without message).
// retrieved is told the index of each output parameter once its value has been copied back.
// With fanOut, a count parameter and a fan-out output spread the output over an array on DBMS
// types that return one value only.
// The set-up and execution of a call (queued when the connection queues); the fan-out count
// goes to fanOutCount. Answers 0 or 19.
NRVRC SendCall(CFVServerProc* server, const std::string& fullName, const std::vector<CallParam>& params, bool fanOut,
               int32_t& fanOutCount) {
  const bool oneResult = server->GetDbmsType() == NRV_DBMS_174;
  server->ResetColmCount();
  CFVServerProc::ResetError();
  if (server->CallInit(fullName.c_str()) != 0) return kCallFailed;

  fanOutCount = 0;
  for (size_t i = 0; i < params.size(); ++i) {
    const CallParam& p = params[i];
    server->CallSetParam(static_cast<int>(i), p.flags, p.address, p.size);
    if (fanOut && fanOutCount == 0 && !oneResult && (p.flags & NRV_PARAM_COUNT) && p.address)
      fanOutCount = static_cast<int32_t>(ReadSigned(p.address, p.size == 4 || p.size == 2 ? p.size : 1));
  }
  return server->CallExecute() != 0 ? kCallFailed : 0;
}

// The answer of the call just executed (or made current by QueueNext): its results read and its
// outputs copied back. Answers 0 or 19.
NRVRC TakeCallAnswer(CFVServerProc* server, const std::vector<CallParam>& params, bool fanOut, int32_t fanOutCount,
                     const std::function<void(size_t)>& retrieved) {
  const bool oneResult = server->GetDbmsType() == NRV_DBMS_174;
  NRVRC end = 0;
  int outputIndex = 0;
  for (;;) {
    NRVRC rc = server->GetResults();
    if (rc == NRV_DBI_NO_ROWS) continue;
    if (rc != 0) {
      end = rc;
      break;
    }
    server->RowBind(static_cast<int>(params.size()));
    if (CFVServerProc::m_nLastServerError != 0) break;
    NRVRC fetch;
    while ((fetch = server->FetchRow()) == 0) {
    }
    for (size_t i = 0; i < params.size(); ++i) {
      const CallParam& p = params[i];
      if (!IsOutput(p.flags)) continue;
      if (server->CallRetrieveValue(outputIndex++, p.flags, p.address, p.retrieveSize) != 0)
        return kCallFailed;
      if (fanOut && (p.flags & NRV_PARAM_FANOUT) && fanOutCount > 0 && !oneResult && p.address &&
          (p.size == 1 || p.size == 2 || p.size == 4 || p.size == 8)) {
        int64_t value = ReadSigned(p.address, p.size);
        char* element = static_cast<char*>(p.address);
        for (int32_t k = 0; k < fanOutCount; ++k)
          WriteSigned(element + static_cast<size_t>(k) * static_cast<size_t>(p.size), p.size,
                      value + ((p.flags & NRV_PARAM_NUMBER) ? k : 0));
      }
      if (retrieved) retrieved(i);
    }
    if (fetch == NRV_DBI_END && oneResult) {
      end = NRV_DBI_END;
      break;
    }
  }
  if (end != 0 && end != NRV_DBI_END) return kCallFailed;
  server->CallEnd();
  if (CFVServerProc::m_nLastServerError != 0) return kCallFailed;
  return 0;
}

NRVRC DriveCall(CFVServerProc* server, const std::string& fullName,
                const std::vector<CallParam>& params, bool fanOut,
                const std::function<void(size_t)>& retrieved) {
  int32_t fanOutCount = 0;
  if (SendCall(server, fullName, params, fanOut, fanOutCount) != 0) return kCallFailed;
  return TakeCallAnswer(server, params, fanOut, fanOutCount, retrieved);
}

// ---- The queue of a script run ----

constexpr size_t kDrainEvery = 1000;
constexpr NRVRC kIdAnsweredOther = 2;

struct QueuedCall {
  std::string procedure;
  std::vector<CallParam> params;  // outputs point into room
  std::vector<int64_t> room;      // one slot per parameter
  std::vector<int64_t> sent;      // the value each output sent
  uint32_t tag = 0;
};

struct RunQueue {
  CFVServerProc* server = nullptr;
  bool active = false;
  uint32_t tag = 0;
  uint32_t confirmed = 0;
  NRVRC failure = 0;
  std::vector<QueuedCall> calls;
};

RunQueue& Run() {
  static RunQueue run;
  return run;
}

bool EndsWith(const char* text, const char* end) {
  const size_t n = std::strlen(text), m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

// Whether nothing of the call's answer is read by its caller: no outputs, or a create whose one
// output, its last parameter, is the nonzero id it sent.
bool IsQueueable(const char* procedure, const std::vector<CallParam>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const CallParam& p = params[i];
    if (!IsOutput(p.flags)) continue;
    if (p.flags != (NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER) || p.size != 4 || i + 1 != params.size() ||
        p.address == nullptr || !EndsWith(procedure, "_create") || ReadSigned(p.address, 4) == 0)
      return false;
  }
  return true;
}

// The failure of a queued call, reported as a failed call is; later answers take no effect.
void FailRun(RunQueue& run, const QueuedCall& call, NRVRC code) {
  run.failure = code;
  run.confirmed = call.tag > 0 ? call.tag - 1 : 0;
  CMessage* message = new CMessage("Error executing stored procedure '%s'", kCallFailed, 16, call.procedure.c_str());
  message->Log();
}

}  // namespace

void call_queue::Begin(CFVServerProc* server) {
  RunQueue& run = Run();
  run = RunQueue{};
  run.server = server;
  run.active = server != nullptr;
}

bool call_queue::IsActive() { return Run().active; }

void call_queue::SetTag(uint32_t tag) { Run().tag = tag; }

NRVRC call_queue::Failure() { return Run().failure; }

uint32_t call_queue::Confirmed() { return Run().confirmed; }

NRVRC call_queue::Drain() {
  RunQueue& run = Run();
  if (!run.active) return 0;
  CFVServerProc* server = run.server;
  std::vector<QueuedCall> calls;
  calls.swap(run.calls);
  if (run.failure == 0 && !calls.empty()) {
    if (server->QueueSend() != 0) {
      FailRun(run, calls.front(), kCallFailed);
    } else {
      for (QueuedCall& call : calls) {
        NRVRC rc = server->QueueNext() != 0 ? kCallFailed : TakeCallAnswer(server, call.params, false, 0, nullptr);
        if (rc == 0) {
          for (size_t i = 0, k = 0; i < call.params.size(); ++i) {
            if (!IsOutput(call.params[i].flags)) continue;
            const int64_t answered = ReadSigned(&call.room[i], 4);
            if (answered != call.sent[k++]) {
              CFVObject::ReportError(NRVRC_INTERNAL, 16, "Internal error. %s answered id %lld for the id %lld it was sent",
                                     call.procedure.c_str(), static_cast<long long>(answered),
                                     static_cast<long long>(call.sent[k - 1]));
              rc = kIdAnsweredOther;
            }
          }
        }
        if (rc != 0) {
          FailRun(run, call, rc);
          break;
        }
      }
    }
  }
  // The answers after a failure are taken and discarded.
  if (server->IsQueueing()) server->QueueEnd();
  server->ResetColmCount();
  if (run.failure == 0) run.confirmed = run.tag > 0 ? run.tag - 1 : 0;
  return run.failure;
}

void call_queue::End() {
  RunQueue& run = Run();
  if (!run.active) return;
  if (run.failure == 0) {
    Drain();
  } else {
    run.calls.clear();
    if (run.server->IsQueueing()) run.server->QueueEnd();
  }
  run.active = false;
  run.server = nullptr;
}

namespace {

// The end of every call: commit outside a transaction, the failure message, the redirection
// cleared.
NRVRC FinishCall(CFVServerProc* server, const char* procedure, NRVRC rc) {
  if (rc == 0 && server && !server->isTransaction() && server->GetDbmsType() == NRV_DBMS_174)
    server->Commit();
  if (rc != 0) {
    // A logged message belongs to the event log.
    CMessage* message = new CMessage("Error executing stored procedure '%s'", kCallFailed, 16,
                                     procedure ? procedure : "");
    message->Log();
  }
  CFVObject::m_QueryServer = nullptr;
  if (server) server->ResetColmCount();
  return rc;
}

// Queues a call of the run; its outputs are answered into room of its own and checked when
// the queue is drained.
NRVRC QueueCall(CFVServerProc* server, const char* procedure, const std::string& fullName,
                const std::vector<CallParam>& params) {
  RunQueue& run = Run();
  // The first failing answer fails the run and the run's transaction is rolled back: the calls
  // need no undo of their own.
  if (!server->IsQueueing() && server->QueueStart(1) != 0) return FinishCall(server, procedure, kCallFailed);
  QueuedCall call;
  call.procedure = procedure;
  call.tag = run.tag;
  call.params = params;
  call.room.assign(params.size(), 0);
  for (size_t i = 0; i < params.size(); ++i) {
    if (!IsOutput(params[i].flags)) continue;
    call.sent.push_back(ReadSigned(params[i].address, 4));
    call.params[i].address = &call.room[i];
  }
  int32_t fanOutCount = 0;
  // The values go with the call as it is queued; the answer is taken at the drain.
  if (SendCall(server, fullName, params, false, fanOutCount) != 0) {
    server->CallEnd();
    return FinishCall(server, procedure, kCallFailed);
  }
  server->CallEnd();
  run.calls.push_back(std::move(call));
  CFVObject::m_QueryServer = nullptr;
  if (run.calls.size() >= kDrainEvery) {
    if (const NRVRC failed = call_queue::Drain(); failed != 0) return failed;
  }
  return 0;
}

}  // namespace

NRVRC CFVObject::ServerCall(const char* procedure, short* /*reserved*/, unsigned short count, ...) {
  std::vector<CallParam> params(count);
  va_list args;
  va_start(args, count);
  for (CallParam& p : params) {
    p.flags = va_arg(args, int32_t);
    p.address = va_arg(args, void*);
    p.size = va_arg(args, int32_t);
    p.retrieveSize = p.size;
  }
  va_end(args);

  CFVServerProc* server = GetServerProc();
  if (server == nullptr || procedure == nullptr) return FinishCall(server, procedure, kCallFailed);
  const std::string fullName = std::string(server->PackageName(procedure)) + procedure;
  RunQueue& run = Run();
  if (run.active && run.server == server) {
    // A run that failed sends nothing more.
    NRVRC failed = run.failure;
    if (failed == 0 && IsQueueable(procedure, params)) return QueueCall(server, procedure, fullName, params);
    if (failed == 0) failed = call_queue::Drain();
    if (failed != 0) {
      // Reported where it failed.
      m_QueryServer = nullptr;
      return failed;
    }
  }
  NRVRC rc = DriveCall(server, fullName, params, true, nullptr);
  if (rc == 0 && m_pCurrentRepository != nullptr && m_pCurrentRepository->IsTiming() &&
      std::strcmp(procedure, kNoteProcedure) != 0)
    SendTimingNote(fullName, params);
  return FinishCall(server, procedure, rc);
}

NRVRC CFVObject::ServerCall(const char* procedure, short table) {
  CFVServerProc* server = GetServerProc();
  const RTM_HANDLE handle = static_cast<RTM_HANDLE>(table);
  if (server == nullptr || procedure == nullptr || (handle != 0 && !RtmIsTable(handle)))
    return FinishCall(server, procedure, kCallFailed);

  const uint32_t rows = handle ? RtmGetRowCount(handle) : 0;
  const int flagsColumn = handle ? RtmGetColumnIndex(handle, "Flags") : -1;
  const int typeColumn = handle ? RtmGetColumnIndex(handle, "Type") : -1;
  const int returnColumn = handle ? RtmGetColumnIndex(handle, "Is Return") : -1;
  const int numbersColumn = handle ? RtmGetColumnIndex(handle, "Numbers") : -1;
  const int stringsColumn = handle ? RtmGetColumnIndex(handle, "Strings") : -1;

  // The values are sent from slots of the call's own: a number in 4 bytes, a text in a buffer
  // that also has room for a returned text.
  std::vector<CallParam> params(rows);
  std::vector<RTM_ROW> rowOf(rows);
  std::vector<int32_t> numbers(rows, 0);
  std::vector<std::vector<char>> texts(rows);
  for (uint32_t i = 0; i < rows; ++i) {
    RTM_ROW row = RtmGetRow(handle, i);
    rowOf[i] = row;
    int32_t flags = 0;
    if (flagsColumn >= 0 && !RtmIsNull(flagsColumn, row)) {
      flags = static_cast<int16_t>(RtmGetValue(flagsColumn, row).lValue);
    } else {
      int64_t type = typeColumn >= 0 && !RtmIsNull(typeColumn, row)
                         ? RtmGetValue(typeColumn, row).lValue : -1;
      flags = type == 0 || type == 1 ? NRV_PARAM_NUMBER : type == 2 ? NRV_PARAM_TEXT : 0;
      if (returnColumn >= 0 && !RtmIsNull(returnColumn, row) &&
          RtmGetValue(returnColumn, row).lValue != 0)
        flags = static_cast<int16_t>(NRV_PARAM_OUTPUT | flags);
    }
    // A count has no effect here, and an output has room for one value only: no fan-out.
    flags &= ~(NRV_PARAM_COUNT | NRV_PARAM_FANOUT);
    CallParam& p = params[i];
    if (flags & NRV_PARAM_NUMBER) {
      p.flags = (flags & ~0xFF) | NRV_PARAM_NUMBER;
      if (numbersColumn >= 0)
        numbers[i] = static_cast<int32_t>(RtmGetValue(numbersColumn, row).lValue);
      p.address = &numbers[i];
      p.size = p.retrieveSize = 4;
    } else if (flags & NRV_PARAM_TEXT) {
      p.flags = (flags & ~0xFF) | NRV_PARAM_TEXT;
      const char* text = stringsColumn >= 0 && !RtmIsNull(stringsColumn, row)
                             ? RtmGetValue(stringsColumn, row).pszValue : nullptr;
      size_t length = text ? std::strlen(text) : 0;
      texts[i].assign(length + 1 > static_cast<size_t>(kRowSetTextSize) ? length + 1
                                                                          : kRowSetTextSize, '\0');
      if (text) std::memcpy(texts[i].data(), text, length);
      p.address = text || IsOutput(flags) ? texts[i].data() : nullptr;
      p.size = static_cast<int32_t>(length);
      p.retrieveSize = kRowSetTextSize;
    } else {
      // Neither a number nor a text: this form cannot pass it.
      return FinishCall(server, procedure, kCallFailed);
    }
  }

  const std::string fullName = std::string(server->PackageName(procedure)) + procedure;
  NRVRC rc = DriveCall(server, fullName, params, false, [&](size_t i) {
    const CallParam& p = params[i];
    if (p.flags & NRV_PARAM_NUMBER) {
      if (numbersColumn >= 0)
        RtmSetValue(handle, rowOf[i], numbersColumn, RTM_VAL(static_cast<int64_t>(numbers[i])));
    } else if (stringsColumn >= 0) {
      RtmSetValue(handle, rowOf[i], stringsColumn,
                  RTM_VAL(static_cast<const char*>(texts[i].data())));
    }
  });
  return FinishCall(server, procedure, rc);
}

NRV_ACCESS_ID CFVObject::GetUpdateAccessId(CFVObject* container) {
  // With a container given, the object and that container are looked at and nothing above it.
  const auto next = [&](CFVObject* object) -> CFVObject* {
    if (container == nullptr) return object->GetContext();
    return object == this && container != this ? container : nullptr;
  };
  for (CFVObject* object = this; object != nullptr; object = next(object)) {
    if (object->m_nAccessId != 0) return object->m_nAccessId;
    if (object->m_pImage != nullptr && object->m_pImage->m_nAccessId != 0)
      return object->m_pImage->m_nAccessId;
  }
  ReportError(NRVRC_INTERNAL, 16, "Internal error. No valid access id for %s '%s'", GetClassName(),
              GetName() ? GetName() : "");
  return 0;
}
