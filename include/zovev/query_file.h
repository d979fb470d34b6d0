// CQueryFile: a text file of the query folder (SQL batch files and query files), read line by
// line and handed out as the pieces of text between marker lines.
//
// The query folder is the "QueryPath" entry of section "qex" of norva.ini; when that is missing
// or empty, the folder registered with SetAppInstance; when none was registered, the installed
// server folder of the library. It is read again each time it is needed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class CQueryFile {
 public:
  // One read takes at most this many characters; a longer line comes in several reads.
  static constexpr int kMaxRead = 2047;
  static constexpr size_t kLineBufferSize = 2049;
  // The size of the buffer "QueryPath" is read into.
  static constexpr uint32_t kQueryPathSize = 261;

  // Keeps the name and builds the full path; nothing is opened yet.
  explicit CQueryFile(const char* name);
  virtual ~CQueryFile();
  CQueryFile(const CQueryFile&) = delete;
  CQueryFile& operator=(const CQueryFile&) = delete;

  // The next piece of text into *out; 0 when nothing was left, else 1.
  //  - Without a marker (null or empty) the piece is the next line.
  //  - With a marker the piece runs up to the next marker line, which is kept for the next read
  //    (and starts that piece only when keepMarker is set). A line is a marker line when, after
  //    leading white space, it begins with the marker (without regard to case); with wholeWord
  //    only white space may follow the marker on that line. Only the start of a line can be a
  //    marker line: the later parts of a line longer than a read never are.
  int Read(std::string* out, const char* marker, int wholeWord, int keepMarker);
  // The file's length in bytes; 0 when it cannot be opened.
  unsigned long GetLength();

  const char* GetFileName() const { return m_strFileName.c_str(); }
  const char* GetFullPath() const { return m_strFullPath.c_str(); }
  int32_t GetNumLines() const { return m_nLinesRead; }
  int32_t GetBytesRead() const { return m_nCharsRead; }
  // Nonzero once opening was tried and failed (the file was missing, unreadable, not a file, or
  // held a NUL byte).
  int OpenFailed() const { return m_bOpened && m_pFile == nullptr; }

  // The query folder, without a trailing '/'.
  static void GetQueryPath(std::string& path);
  // Replaces path with the query folder, a '/' and the part of path after its last '/'.
  static void BuildFullPath(std::string& path);
  // Registers the folder that stands in for the module's folder when "QueryPath" is empty. There
  // are no module handles on this platform, so the folder itself is given (a path text); a
  // trailing file name is not cut off. Null or empty returns to the library's own server folder.
  static void SetAppInstance(const char* folder);
  // Whether the text of a line (length characters, its line end aside) is a marker line: after
  // blanks, the marker (without regard to case) and, with wholeWord, white space or the end of
  // the line after it. runsOn: the line goes on past the text (a part of a longer line), so a
  // marker that reaches its end may run on into a word.
  static bool IsMarkerLine(const char* text, size_t length, const char* marker, size_t markerLength,
                           int wholeWord, bool runsOn);

 private:
  // Opens the file once; reports a failure.
  void Open();
  // Reads the next line (or part of a line) into the line buffer; false at the end of the file.
  bool ReadLine();

  std::FILE* m_pFile = nullptr;
  std::string m_strFileName;
  std::string m_strFullPath;
  char m_szLine[kLineBufferSize];
  size_t m_nLineLength = 0;
  int m_bOpened = 0;
  int m_bMarkerPending = 0;
  int32_t m_nLinesRead = 0;
  int32_t m_nCharsRead = 0;
  // Whether the line buffer holds the start of a line (the read before it ended with a line end).
  bool m_bLineStart = true;
  bool m_bNextIsLineStart = true;

  static std::string s_strAppFolder;
};
