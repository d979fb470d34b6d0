// The process-wide state of the library: every static of CFVObject is defined here, so that
// their initialisation runs in this order, before anything else of the library is called.
#include <new>
#include <string>

#include "platform/format.h"
#include "platform/strings.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

// The library's own numbered strings.
const platform::StringTable& LibraryStrings() {
  static const platform::StringTable strings = {
      {4000, "<Main Subject Area>"},
      {4001, "View"},
      {4002, "Database View"},
      {4003, "[unnamed]"},
  };
  return strings;
}

// The shared text buffer: allocated once at start-up and never freed.
char* MakeScriptTextBuf() {
  char* buffer = new char[CFVObject::kScriptTextBufSize];
  buffer[0] = '\0';
  return buffer;
}

}  // namespace

// Set by the host.
CFVClassFactory* CFVObject::m_pClassFactory = nullptr;
platform::WindowHandle CFVObject::m_hWndClient = 0;
int CFVObject::m_bValidateObjects = 0;
// No dynamic-link entry point exists here: the module handle stays null.
void* CFVObject::m_hLibInstance = nullptr;

// Server and repository state.
void (*CFVObject::m_DisplayStatus)(const char* text) = nullptr;
CFVRepository* CFVObject::m_pCurrentRepository = nullptr;
CFVServerProc* CFVObject::m_CurrentServer = nullptr;
CFVServerProc* CFVObject::m_QueryServer = nullptr;
int32_t CFVObject::m_nLoginId = 0;
int CFVObject::m_bIsDBO = 0;
int CFVObject::m_bInstalling = 0;

// Review mode and batches.
CFVDisplayList* CFVObject::m_pDisplayUpdateScript = nullptr;
CFVUpdate* CFVObject::m_pCurrentUpdate = nullptr;
std::string* CFVObject::m_pstrBatch = nullptr;

// Object counters.
uint32_t CFVObject::m_nObjects = 0;
uint32_t CFVObject::m_nCreated = 0;
uint32_t CFVObject::m_nObjectMemory = 0;
uint32_t CFVObject::m_nHighObjectMemory = 0;

// Dynamic initialisation, in this order: the two strings, the text buffer, the library strings.
std::string CFVObject::m_strIniPath;
std::string CFVObject::m_strQEXMasterDB;
char* CFVObject::m_pScriptTextBuf = MakeScriptTextBuf();

namespace {
const bool g_LibraryStringsRegistered = [] {
  platform::SetLibraryStringTable(LibraryStrings());
  return true;
}();
}  // namespace

const char* CFVObject::GetIniFileName() { return m_strIniPath.c_str(); }
int CFVObject::ServerIsCurUserDBO() { return m_bIsDBO; }
int CFVObject::IsInstalling() { return m_bInstalling; }
void CFVObject::SetIsInstalling(int installing) { m_bInstalling = installing; }

CFVServerProc* CFVObject::GetServerProc() { return m_QueryServer != nullptr ? m_QueryServer : m_CurrentServer; }

void CFVObject::GetFullSubjectName(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  if (platform::LoadString(4000, buffer, static_cast<int>(size)) == 0)
    platform::CopyBounded(buffer, size, "<Main Subject Area>");
}

void CFVObject::GetFullSubjectName(char* buffer) {
  // The caller's buffer must hold "<Main Subject Area>" and its terminator.
  GetFullSubjectName(buffer, sizeof "<Main Subject Area>");
}
