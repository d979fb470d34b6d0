// CQueryFile: reading the text files of the query folder piece by piece.
#include "zovev/query_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "platform/profile.h"
#include "zovev/object.h"

#ifndef ZOVEV_DEFAULT_QUERY_DIR
#define ZOVEV_DEFAULT_QUERY_DIR "server"
#endif

std::string CQueryFile::s_strAppFolder;

namespace {

// The part of a path after its last '/'.
std::string LastPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsBlank(char c) { return c != '\n' && std::isspace(static_cast<unsigned char>(c)) != 0; }

// Whether the file holds a NUL byte; line is then its line (counted from 1). The file is read
// once from its start and left at its start again.
bool FindNul(std::FILE* file, long& line) {
  line = 1;
  char chunk[8192];
  size_t n;
  bool found = false;
  while (!found && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    const char* nul = static_cast<const char*>(std::memchr(chunk, '\0', n));
    const size_t scan = nul != nullptr ? static_cast<size_t>(nul - chunk) : n;
    for (size_t i = 0; i < scan; ++i)
      if (chunk[i] == '\n') ++line;
    found = nul != nullptr;
  }
  std::rewind(file);
  return found;
}

}  // namespace

CQueryFile::CQueryFile(const char* name) : m_strFileName(name ? name : "") {
  m_szLine[0] = '\0';
  m_strFullPath = m_strFileName;
  BuildFullPath(m_strFullPath);
}

CQueryFile::~CQueryFile() {
  if (m_pFile) std::fclose(m_pFile);
}

void CQueryFile::Open() {
  m_bOpened = 1;
  m_nCharsRead = 0;
  m_pFile = std::fopen(m_strFullPath.c_str(), "rb");
  if (m_pFile) {
    // A folder of that name opens on this platform but yields nothing: it is no file.
    struct stat st;
    if (fstat(fileno(m_pFile), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fclose(m_pFile);
      m_pFile = nullptr;
    }
  }
  if (!m_pFile) {
    CFVObject::ReportError(0, 16, "Error reading SQL batch file %s", m_strFileName.c_str());
    return;
  }
  // A NUL byte would cut the text where a C string is taken from it (a batch sent short, a
  // query stored short): such a file is refused as a whole before any of it is used.
  long line = 0;
  if (FindNul(m_pFile, line)) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
    CFVObject::ReportError(NRVRC_BAD_VALUE, 16, "File %s holds a NUL character on line %ld",
                           m_strFullPath.c_str(), line);
  }
}

unsigned long CQueryFile::GetLength() {
  if (!m_bOpened) Open();
  if (!m_pFile) return 0;
  struct stat st;
  if (fstat(fileno(m_pFile), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<unsigned long>(st.st_size);
}

bool CQueryFile::ReadLine() {
  size_t n = 0;
  int c = EOF;
  // The file is this object's alone: its characters are taken without the stream's lock.
  while (n < static_cast<size_t>(kMaxRead) && (c = getc_unlocked(m_pFile)) != EOF) {
    m_szLine[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  m_szLine[n] = '\0';
  m_nLineLength = n;
  if (n == 0) return false;
  m_bLineStart = m_bNextIsLineStart;
  m_bNextIsLineStart = m_szLine[n - 1] == '\n';
  ++m_nLinesRead;
  m_nCharsRead += static_cast<int32_t>(n);
  return true;
}

int CQueryFile::Read(std::string* out, const char* marker, int wholeWord, int keepMarker) {
  if (!m_bOpened) Open();
  if (!m_pFile || out == nullptr) return 0;
  const size_t markerLength = marker ? std::strlen(marker) : 0;

  // Whether the line buffer holds a marker line.
  auto isMarkerLine = [&]() {
    const bool runsOn = m_nLineLength == static_cast<size_t>(kMaxRead) && m_szLine[m_nLineLength - 1] != '\n';
    return m_bLineStart && IsMarkerLine(m_szLine, m_nLineLength, marker, markerLength, wholeWord, runsOn);
  };

  bool pending = m_bMarkerPending != 0;
  m_bMarkerPending = 0;
  if (markerLength == 0) {
    if (pending && keepMarker) {
      out->assign(m_szLine, m_nLineLength);
      return 1;
    }
    if (!ReadLine()) return 0;
    out->assign(m_szLine, m_nLineLength);
    return 1;
  }

  if (!pending && !ReadLine()) return 0;
  out->clear();
  // A marker line that is not kept is dropped whole, with the further parts of a long one.
  bool dropParts = false;
  if (pending) {
    if (keepMarker) out->append(m_szLine, m_nLineLength);
    else dropParts = true;
  } else if (isMarkerLine()) {
    m_bMarkerPending = 1;
    return 1;
  } else {
    out->append(m_szLine, m_nLineLength);
  }
  while (ReadLine()) {
    if (dropParts && !m_bLineStart) continue;
    dropParts = false;
    if (isMarkerLine()) {
      m_bMarkerPending = 1;
      return 1;
    }
    out->append(m_szLine, m_nLineLength);
  }
  return 1;
}

bool CQueryFile::IsMarkerLine(const char* text, size_t length, const char* marker, size_t markerLength,
                              int wholeWord, bool runsOn) {
  size_t i = 0;
  while (i < length && IsBlank(text[i])) ++i;
  if (length - i < markerLength) return false;
  for (size_t k = 0; k < markerLength; ++k)
    if (std::tolower(static_cast<unsigned char>(text[i + k])) != std::tolower(static_cast<unsigned char>(marker[k])))
      return false;
  if (!wholeWord) return true;
  const size_t after = i + markerLength;
  if (after < length) return std::isspace(static_cast<unsigned char>(text[after])) != 0;
  return !runsOn;
}

void CQueryFile::GetQueryPath(std::string& path) {
  char folder[kQueryPathSize];
  const char* ini = CFVObject::GetIniFileName();
  platform::GetProfileString("qex", "QueryPath", "", folder, sizeof folder,
                             ini && *ini ? ini : "norva.ini");
  if (folder[0] != '\0') path = folder;
  else if (!s_strAppFolder.empty()) path = s_strAppFolder;
  else path = ZOVEV_DEFAULT_QUERY_DIR;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

void CQueryFile::BuildFullPath(std::string& path) {
  std::string name = LastPart(path);
  GetQueryPath(path);
  if (path != "/") path += '/';
  path += name;
}

void CQueryFile::SetAppInstance(const char* folder) { s_strAppFolder = folder ? folder : ""; }
