// The SQL batch-file runner: picks the file variant of the connection's DBMS, cuts the file into
// batches at the run command, substitutes the caller's texts for %1 to %9 and sends the batches.
//
// The texts put in for %1 to %9 stand in the SQL as it is, so each must be a plain name or
// number: ASCII letters, digits and underscores only (or empty), or one of three fixed dialect words
// of the stored-procedure files. The callers pass master,
// repository and tablespace names, install settings and version numbers. A %n beyond the texts
// given, or a text of any other form, fails the run before that batch is sent.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/query_file.h"

namespace {

// Result codes of the runner.
constexpr NRVRC kFileNotFound = 75;
constexpr NRVRC kRefused = 19;

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Letters, digits and underscores only; or one of the fixed dialect words that the install
// passes to the stored-procedure files of the servers that need them.
bool IsPlainText(const char* text) {
  static const char* const kDialectWords[] = {"@@fetch_status", "@@sqlstatus", "deallocate cursor"};
  for (const char* word : kDialectWords)
    if (std::strcmp(text, word) == 0) return true;
  for (const char* p = text; *p; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  return true;
}

// Whether the line that starts at position at is a separator line: after leading white space,
// the run command followed by white space or the end of the line (as the file reader decides).
// A line too long for one read is never one: the file reader did not cut the batch there, so
// ending the batch at it would drop the rest of the piece unsent.
bool IsRunCommandLine(const std::string& text, size_t at, const std::string& run) {
  size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  if (end - at >= static_cast<size_t>(CQueryFile::kMaxRead)) return false;
  return CQueryFile::IsMarkerLine(text.data() + at, end - at, run.c_str(), run.size(), 1, false);
}

void FreeBatch() {
  delete CFVObject::m_pstrBatch;
  CFVObject::m_pstrBatch = nullptr;
}

// Builds the batch of one piece into m_pstrBatch. 0, or the code of a %n that cannot be put in.
NRVRC BuildBatch(const std::string& piece, const std::string& run, bool dropCarriageReturns,
                 const char* fileName, const char* const* texts, int count) {
  std::string& batch = *CFVObject::m_pstrBatch;
  size_t from = 0;
  size_t i = 0;
  while (i < piece.size()) {
    char c = piece[i];
    if (c == '\n') {
      if (!run.empty() && IsRunCommandLine(piece, i + 1, run)) {
        // The batch ends with this line; the rest of the piece is not used.
        batch.append(piece, from, i + 1 - from);
        return 0;
      }
      ++i;
    } else if (c == '\r') {
      if (dropCarriageReturns) {
        batch.append(piece, from, i - from);
        from = i + 1;
      }
      ++i;
    } else if (c == '%' && i + 1 < piece.size() &&
               std::isdigit(static_cast<unsigned char>(piece[i + 1]))) {
      int n = piece[i + 1] - '0';
      if (n < 1 || n > count || texts == nullptr || texts[n - 1] == nullptr) {
        CFVObject::ReportError(NRVRC_INTERNAL, 16,
                               "Internal error. SQL batch file %s uses %%%d, but %d text(s) were "
                               "given",
                               fileName, n, count);
        return NRVRC_INTERNAL;
      }
      const char* text = texts[n - 1];
      if (!IsPlainText(text)) {
        CFVObject::ReportError(NRVRC_BAD_VALUE, 16,
                               "Text '%.128s' for %%%d of SQL batch file %s is not a plain name or "
                               "number",
                               text, n, fileName);
        return NRVRC_BAD_VALUE;
      }
      batch.append(piece, from, i - from);
      batch.append(text);
      i += 2;
      from = i;
    } else {
      ++i;
    }
  }
  batch.append(piece, from, std::string::npos);
  return 0;
}

}  // namespace

NRVRC CFVObject::ServerExecuteBatchFileWith(const char* name, const char* const* texts, int count) {
  CFVServerProc* server = GetServerProc();
  if (server == nullptr) return NRV_DBI_NOT_CONNECTED;
  if (count < 0) count = 0;
  const std::string run = ExtGetAppServerRunCommand(server->GetDbmsSql());
  const bool dropCarriageReturns = server->GetDbmsType() == NRV_DBMS_174;

  std::string path = name ? name : "";
  CQueryFile::BuildFullPath(path);
  std::string chosen = path + server->GetBatExt();
  if (!FileExists(chosen)) {
    chosen = path + ".SQL";
    if (!FileExists(chosen)) return kFileNotFound;
  }

  CQueryFile file(chosen.c_str());
  const unsigned long length = file.GetLength();
  if (file.OpenFailed()) {
    // The file is there but cannot be read: the run fails (the message has been given).
    return kFileNotFound;
  }
  SuppressDropError();

  NRVRC rc = 0;
  std::string piece;
  while (rc == 0 && file.Read(&piece, run.c_str(), 1, 0)) {
    FreeBatch();
    m_pstrBatch = new std::string();
    rc = BuildBatch(piece, run, dropCarriageReturns, file.GetFileName(), texts, count);
    if (rc != 0) break;
    if (length > 0) {
      long long percent = static_cast<long long>(file.GetBytesRead()) * 100 /
                          static_cast<long long>(length);
      CMessage progress("%%%d", 0, 0, static_cast<int>(percent));
    }
    if (m_pstrBatch->empty()) break;
    rc = ServerExecuteBatch();
    const auto last = static_cast<uint32_t>(CFVServerProc::m_nLastServerError);
    if (rc != 0 && CFVServerProc::IsSuppressed(last, 1)) {
      rc = 0;
      CFVServerProc::ResetError();
    }
  }
  FreeBatch();
  UnsuppressDropError();
  return rc;
}

NRVRC CFVObject::ServerExecuteBatch() {
  if (m_pstrBatch == nullptr) return 0;
  CFVServerProc* server = GetServerProc();
  if (m_pDisplayUpdateScript != nullptr || server == nullptr) {
    // Review mode sends nothing.
    FreeBatch();
    return m_pDisplayUpdateScript != nullptr ? 0 : NRV_DBI_NOT_CONNECTED;
  }
  server->ResetColmCount();
  CFVServerProc::ResetError();
  // A refused batch keeps the refusal's code, so the run stops and reports it.
  NRVRC rc = server->ExecuteCommand(m_pstrBatch->c_str(), 0);
  if (rc == 0) {
    if (server->GetDbmsType() == NRV_DBMS_174) {
      while (rc == 0 || rc == NRV_DBI_NO_ROWS) {
        rc = server->GetResults();
        while (server->FetchRow() == 0) {
        }
        if (CFVServerProc::m_nLastServerError != 0) rc = kRefused;
      }
    } else {
      while ((rc = server->GetResults()) == 0 || rc == NRV_DBI_NO_ROWS) {
        if (CFVServerProc::m_nLastServerError != 0) continue;
        while (server->FetchRow() == 0) {
        }
      }
    }
    if (rc != kRefused) rc = 0;
  }
  server->CallEnd();
  FreeBatch();
  return rc;
}
