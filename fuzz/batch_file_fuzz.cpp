// SQL batch files with their %1..%9 texts (repository/batch_file.cpp), over the scripted
// connection. The input is the texts, separated by '|' ("~" for a missing text; a leading '!'
// runs on a server type of several results, which keeps carriage returns), a record separator
// (0x1e) and the batch file. The batches sent must be exactly the file's pieces between run
// command lines, each with every %n replaced by its text and nothing else changed; a %n without
// a text, or a text that is not a plain name or number, stops the run before its batch.
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "fuzz_support.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/object.h"
#include "zovev/query_file.h"

using namespace zovev_fuzz;
using zovev_test::ScriptedServer;

namespace {

bool IsPlain(const std::string& text) {
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

struct Expected {
  std::vector<std::string> batches;
  NRVRC rc = 0;
};

// What the run must send, from the file's lines.
Expected Model(const std::string& content, const std::string& run, bool dropCr,
               const std::vector<const char*>& texts) {
  Expected out;
  std::vector<std::string> pieces(1);
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    end = end == std::string::npos ? content.size() : end + 1;
    const std::string line = content.substr(pos, end - pos);
    // A separator line is dropped whole, however long.
    if (!run.empty() && IsSeparatorLine(line, run)) pieces.emplace_back();
    else pieces.back() += line;
    pos = end;
  }
  for (const std::string& piece : pieces) {
    std::string batch;
    for (size_t i = 0; i < piece.size(); ++i) {
      const char c = piece[i];
      if (c == '\r' && dropCr) continue;
      if (c == '%' && i + 1 < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i + 1]))) {
        const size_t n = static_cast<size_t>(piece[i + 1] - '0');
        if (n < 1 || n > texts.size() || texts[n - 1] == nullptr) {
          out.rc = NRVRC_INTERNAL;
          return out;
        }
        if (!IsPlain(texts[n - 1])) {
          out.rc = NRVRC_BAD_VALUE;
          return out;
        }
        batch += texts[n - 1];
        ++i;
        continue;
      }
      batch += c;
    }
    if (batch.empty()) break;  // two run commands in a row end the run
    out.batches.push_back(batch);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet quiet;
  std::vector<std::string> parts = Split(data, size, 2);
  parts.resize(2);
  std::string head = parts[0].c_str();
  const std::string& content = parts[1];
  const bool several = !head.empty() && head[0] == '!';
  if (several) head.erase(0, 1);
  std::vector<std::string> owned;
  std::vector<const char*> texts;
  if (!head.empty()) {
    size_t pos = 0;
    for (;;) {
      const size_t bar = head.find('|', pos);
      owned.push_back(head.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
      if (bar == std::string::npos || owned.size() == 9) break;
      pos = bar + 1;
    }
  }
  for (const std::string& t : owned) texts.push_back(t == "~" ? nullptr : t.c_str());

  const std::string folder = ScratchDir() + "/batches";
  mkdir(folder.c_str(), 0700);
  CQueryFile::SetAppInstance(folder.c_str());
  FUZZ_CHECK(WriteFile(folder + "/fz.scr", content), folder);

  ScriptedServer server(several ? NRV_DBMS_172 : NRV_DBMS_174);
  CFVServerProc connection(server.Type());
  FUZZ_CHECK(zovev_test::ConnectCurrent(connection) == 0, "the scripted connection opens");
  server.ClearLog();
  const NRVRC rc = CFVObject::ServerExecuteBatchFileWith("fz", texts.empty() ? nullptr : texts.data(),
                                                         static_cast<int>(texts.size()));
  std::vector<std::string> sent;
  for (const auto& op : server.OpsOf(ScriptedServer::Op::Sql)) sent.push_back(op.name);
  FUZZ_CHECK(CFVObject::m_pstrBatch == nullptr, "no batch is left over");

  if (content.find('\0') != std::string::npos) {
    // A file holding a NUL is refused before anything is sent.
    FUZZ_CHECK(rc == 75, "a batch file with a NUL is refused, not answered " + std::to_string(rc));
    FUZZ_CHECK(sent.empty(), "nothing of a file with a NUL is sent");
  } else {
    FUZZ_CHECK(rc == 0 || rc == NRVRC_INTERNAL || rc == NRVRC_BAD_VALUE, "the run answers " + std::to_string(rc));
    const Expected want = Model(content, ExtGetAppServerRunCommand(server.Type()), !several, texts);
    FUZZ_CHECK(rc == want.rc, "the run answers " + std::to_string(rc) + ", expected " + std::to_string(want.rc));
    std::string shown;
    for (const std::string& s : sent) shown += "\n  sent: " + Shown(s);
    for (const std::string& s : want.batches) shown += "\n  want: " + Shown(s);
    FUZZ_CHECK(sent == want.batches, "the batches sent are the file's pieces with their texts" + shown);
  }
  CFVObject::m_CurrentServer = nullptr;
  CQueryFile::SetAppInstance(nullptr);
  return 0;
}
