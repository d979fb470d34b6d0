// Log archive files: the server's trace entries appended, segment by segment, with copies of the
// lookup lists they refer to, and reported long after through the log reports' layouts.
//
// A file starts with a header (289 bytes, little-endian) that counts every segment; each segment
// starts with a header of its own, then the nine lookup row sets and the entry row set.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "rowset/rtm.h"
#include "zovev/types.h"

class CFVRepository;

inline constexpr size_t kArchiveHeaderSize = 289;
inline constexpr size_t kArchiveNameSize = 256;

// One header, as held in memory; its file form is read and written field by field.
struct ARCHIVE_HEADER {
  char magic[5] = {};            // "qex*" and a zero byte
  uint32_t timeStamp = 0;        // seconds since 1970; written, never read
  char repositoryName[kArchiveNameSize] = {};  // zero-terminated within its 256 bytes
  uint32_t entryCount = 0;
  uint32_t length = 0;           // the file's length after the last append, or the segment's
  uint32_t firstSequence = 0;
  uint32_t lastSequence = 0;
  uint32_t firstTime = 0;        // seconds since 1970; 0 until the first entry
  uint32_t lastTime = 0;
};

// The file form of a header, and back. Decoding answers false when the name field has no zero
// byte or the magic differs.
void ArchiveEncodeHeader(const ARCHIVE_HEADER& header, std::array<unsigned char, kArchiveHeaderSize>& bytes);
bool ArchiveDecodeHeader(const std::array<unsigned char, kArchiveHeaderSize>& bytes, ARCHIVE_HEADER& header);
// A fresh file's header: the magic, the time, the repository's name and zeros.
ARCHIVE_HEADER ArchiveFreshHeader(const char* repositoryName);

// The context of the append's row callback.
struct ARCHIVE_WRITE_CONTEXT {
  std::FILE* file = nullptr;
  ARCHIVE_HEADER* fileHeader = nullptr;
  ARCHIVE_HEADER* segmentHeader = nullptr;
  RTM_HANDLE entries = 0;        // 0 until the first entry
  int sequenceColumn = -1;
  int timeColumn = -1;
  bool streamBegun = false;
  bool failed = false;           // a row could not be written
  NRV_TM lastWhen{};             // the time of the last row written, converted at the end
  // The server's high sequence at the append's start: rows above it are not written (their
  // writers may not all have committed, so an entry below them could still appear).
  int64_t highSequence = INT64_MAX;
  // The segment header's place and the nine lists, written at the recorded end before the first
  // entry (nothing when null).
  const std::string* lists = nullptr;
  uint64_t recordedEnd = 0;
};

// Row callback of the append's trace query (a final call with row 0 ends the stream).
int ArchiveTraceRow(unsigned long row, void* context);
// The handler of the three "Archive Entries" rows; the object argument is the file name's
// address.
NRVRC ArchiveEntriesRetrieve(int index, unsigned long objectArgument, CFVRepository* repository,
                             int16_t* result, NRV_KEYWORD_CALLBACK keywordCallback,
                             NRV_ROW_CALLBACK rowCallback, void* context);
