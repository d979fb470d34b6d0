// Log archive files: the append of the server's newer trace entries as one segment, and the
// reports over a file's segments.
//
// The file is outside input. Only an existing regular file is opened, and it is locked while it
// is used. Every read of a segment goes through a stream that ends at the segment's recorded
// end, and every segment lies within the length the file header records. The row sets read from
// the file have the columns the reports read checked before any of their cells is read.
#include "reports/log_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/clock.h"
#include "reports/log_reports.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr char kMagic[4] = {'q', 'e', 'x', '*'};
constexpr uint64_t kMaxFileLength = 0xFFFFFFFFull;  // lengths are four bytes

constexpr NRVRC kCannotOpen = 64;
constexpr NRVRC kOtherRepository = 65;
constexpr NRVRC kInvalidFile = 66;
constexpr NRVRC kWriteError = 68;
constexpr NRVRC kUnreadable = 2;
constexpr int kSeverity = 16;

// ---- Header file form ----

void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFu);
}
uint32_t GetLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Offsets of the fields.
constexpr size_t kAtMagic = 0, kAtStamp = 5, kAtName = 9, kAtCount = 265, kAtLength = 269, kAtFirstSeq = 273,
                 kAtLastSeq = 277, kAtFirstTime = 281, kAtLastTime = 285;
static_assert(kAtLastTime + 4 == kArchiveHeaderSize);
static_assert(kAtName + kArchiveNameSize == kAtCount);

void ShowInvalid(const char* fileName) {
  CFVObject::ReportError(kInvalidFile, kSeverity, "Invalid log archive file %s", fileName != nullptr ? fileName : "");
}
void ShowWriteError(const char* fileName) {
  CFVObject::ReportError(kWriteError, kSeverity, "Write error adding entries to archive file '%s'",
                         fileName != nullptr ? fileName : "");
}

// The size of the open file, -1 when its status cannot be read.
int64_t FileSize(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// The file's end as its header records it: a fresh file records 0, which stands for the header
// alone.
uint64_t RecordedEnd(const ARCHIVE_HEADER& header) {
  return header.length == 0 ? kArchiveHeaderSize : header.length;
}

// Whether the recorded end lies within the file and not inside its header.
bool RecordedEndFits(const ARCHIVE_HEADER& header, int fd) {
  const int64_t size = FileSize(fd);
  const uint64_t end = RecordedEnd(header);
  return size >= 0 && end >= kArchiveHeaderSize && end <= static_cast<uint64_t>(size);
}

bool WriteAll(int fd, const void* data, size_t size, off_t at) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

bool WriteHeaderAt(int fd, const ARCHIVE_HEADER& header, off_t at) {
  std::array<unsigned char, kArchiveHeaderSize> bytes{};
  ArchiveEncodeHeader(header, bytes);
  return WriteAll(fd, bytes.data(), bytes.size(), at);
}

// ---- A read stream bounded to one stretch of the file ----

struct Window {
  int fd;
  off_t position;
  off_t end;
};

ssize_t WindowRead(void* cookie, char* buffer, size_t size) {
  Window* w = static_cast<Window*>(cookie);
  if (w->position >= w->end) return 0;
  const size_t left = static_cast<size_t>(w->end - w->position);
  if (size > left) size = left;
  for (;;) {
    const ssize_t n = ::pread(w->fd, buffer, size, w->position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    w->position += n;
    return n;
  }
}

int WindowClose(void* cookie) {
  delete static_cast<Window*>(cookie);
  return 0;
}

// A read-only stream over [from, to) of the file; null when none could be made.
std::FILE* OpenWindow(int fd, uint64_t from, uint64_t to) {
  cookie_io_functions_t io{};
  io.read = WindowRead;
  io.close = WindowClose;
  Window* w = new Window{fd, static_cast<off_t>(from), static_cast<off_t>(to)};
  std::FILE* f = ::fopencookie(w, "r", io);
  if (f == nullptr) delete w;
  return f;
}

// ---- Columns of the row sets read from a file ----

using Kind = LogColumnKind;

struct ColumnNeed {
  const char* name;
  Kind kind;
  bool optional = false;  // may be missing; when present, of its kind
};

// Whether the table has each needed column with cells of its kind (an optional one may be missing).
bool HasColumns(RTM_HANDLE table, const std::vector<ColumnNeed>& needs) {
  if (table == 0) return false;
  for (const ColumnNeed& need : needs)
    if (LogColumnOf(table, need.name, need.kind) < 0 && !(need.optional && RtmGetColumnIndex(table, need.name) < 0))
      return false;
  return true;
}

// The nine lookup row sets of a segment, in file order, with the columns the reports read (and
// the merge keys of the first pass).
struct ListKind {
  const char* what;
  std::vector<ColumnNeed> columns;
};

const std::vector<ListKind>& SegmentLists() {
  using K = Kind;
  static const std::vector<ListKind> lists = {
      {"Class List", {{"Class_Id", K::kNumber}, {"Class_Name", K::kText}}},
      {"users", {{"User_Id", K::kNumber}, {"Server_User_Id", K::kNumber}, {"Object_Name", K::kText}}},
      {"sessions", {{"Id", K::kNumber}}},
      {"Property List", {{"Property_Id", K::kNumber}, {"Property_Name", K::kText}, {"Data_Type", K::kNumber, true}}},
      {"Physical Property List", {{"Physical_Property_Id", K::kNumber}, {"Physical_Property_Name", K::kText}}},
      {"Feature List", {{"Feature_Id", K::kNumber}, {"Feature_Name", K::kText}}},
      {"Trace Event List", {{"Event_Id", K::kNumber}, {"Event_Name", K::kText}}},
      {"trace objects",
       {{"Object_Id", K::kNumber}, {"Class_Id", K::kNumber}, {"Container_Id", K::kNumber}, {"Object_Name", K::kText},
        {"Log_Name", K::kText}}},
      {"trace containers",
       {{"Object_Id", K::kNumber}, {"Class_Id", K::kNumber}, {"Object_Name", K::kText}, {"Log_Name", K::kText}}},
  };
  return lists;
}
constexpr int kSegmentLists = 9;

const std::vector<ColumnNeed>& EntryColumns() {
  using K = Kind;
  static const std::vector<ColumnNeed> columns = {
      {"Sequence", K::kNumber}, {"Trace_Time", K::kTime},   {"Session_Id", K::kNumber}, {"Event_Id", K::kNumber},
      {"Object_Id", K::kNumber}, {"Container_Id", K::kNumber}, {"User_Id", K::kNumber},  {"Tag_1", K::kNumber},
      {"Tag_2", K::kNumber},    {"Value", K::kText}};
  return columns;
}

// The work area's slot of each of the nine lists.
RTM_HANDLE* Slot(LOG_REPORT_WORKAREA& w, int index) {
  switch (index) {
    case 0: return &w.classList;
    case 1: return &w.userList;
    case 2: return &w.sessions;
    case 3: return &w.propertyList;
    case 4: return &w.physicalPropertyList;
    case 5: return &w.featureList;
    case 6: return &w.traceEventList;
    case 7: return &w.traceObjects;
    default: return &w.traceContainers;
  }
}

void FreeLists(LOG_REPORT_WORKAREA& w) {
  for (int i = 0; i < kSegmentLists; ++i) {
    RTM_HANDLE* slot = Slot(w, i);
    if (*slot != 0) RtmDeleteTable(*slot);
    *slot = 0;
  }
}

// The read filter of a segment's entries: the columns are checked at the first row, before the
// log filter reads any cell; a row set without them keeps no row.
struct EntryReadContext {
  LOG_REPORT_WORKAREA* workArea;
  bool checked = false;
  bool invalid = false;
};

int EntryReadFilter(RTM_ROW row, void* context) {
  EntryReadContext* c = static_cast<EntryReadContext*>(context);
  if (!c->checked) {
    c->checked = true;
    c->invalid = !HasColumns(RtmGetRowTable(row), EntryColumns());
  }
  if (c->invalid) return 0;
  return LogEntryFilter(row, c->workArea);
}

// An open archive file, closed (and so unlocked) with the object.
struct OpenFile {
  std::FILE* file = nullptr;
  ~OpenFile() {
    if (file != nullptr) std::fclose(file);
  }
  int fd() const { return file != nullptr ? ::fileno(file) : -1; }
};

// Reads the segment header at position into header and checks where the segment lies: not
// shorter than a header and within the recorded end. 0, or the failure's code (shown).
NRVRC ReadSegmentHeader(CFVRepository* repository, const char* fileName, std::FILE* file, uint64_t position,
                        uint64_t recordedEnd, ARCHIVE_HEADER& header) {
  if (position + kArchiveHeaderSize > recordedEnd || std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) {
    ShowInvalid(fileName);
    return kInvalidFile;
  }
  const NRVRC rc = repository->ArchiveReadHeader(fileName, file, &header);
  if (rc != 0) return rc;
  if (header.length < kArchiveHeaderSize || position + header.length > recordedEnd) {
    ShowInvalid(fileName);
    return kInvalidFile;
  }
  return 0;
}

// Reads the nine lists of the segment stream in into out[i] (a null out[i] skips list i) and
// checks each one's columns. 0, or the failure's code (an invalid list shown). The tables read
// are the caller's, also on a failure.
NRVRC ReadSegmentLists(std::FILE* in, const char* fileName, RTM_HANDLE* const out[kSegmentLists]) {
  for (int i = 0; i < kSegmentLists; ++i) {
    if (RtmReadTable(in, out[i]) == 0) {
      if (out[i] != nullptr) *out[i] = 0;
      return kUnreadable;
    }
    if (out[i] != nullptr && !HasColumns(*out[i], SegmentLists()[static_cast<size_t>(i)].columns)) {
      ShowInvalid(fileName);
      return kInvalidFile;
    }
  }
  return 0;
}

// The first pass of a report with a keyword callback: each kept list of every segment merged by
// its key into one list of its kind, handed to the host's "Filter" call.
NRVRC GatherForFilter(CFVRepository* repository, const char* fileName, std::FILE* file, uint64_t recordedEnd,
                      LOG_REPORT_WORKAREA& w, NRV_KEYWORD_CALLBACK keywordCallback) {
  // The lists kept and their merge keys; the property, physical property and feature lists are
  // skipped.
  static const char* const kKeys[kSegmentLists] = {"Class_Id", "User_Id", "Id", nullptr, nullptr, nullptr,
                                                   "Event_Id", "Object_Id", "Object_Id"};
  RTM_HANDLE gathered[kSegmentLists] = {};
  auto freeGathered = [&] {
    for (RTM_HANDLE& t : gathered) {
      if (t != 0) RtmDeleteTable(t);
      t = 0;
    }
  };
  NRVRC rc = 0;
  for (uint64_t position = kArchiveHeaderSize; rc == 0 && position < recordedEnd;) {
    ARCHIVE_HEADER segment;
    rc = ReadSegmentHeader(repository, fileName, file, position, recordedEnd, segment);
    if (rc != 0) break;
    std::FILE* in = OpenWindow(::fileno(file), position + kArchiveHeaderSize, position + segment.length);
    if (in == nullptr) {
      rc = kUnreadable;
      break;
    }
    RTM_HANDLE read[kSegmentLists] = {};
    RTM_HANDLE* out[kSegmentLists] = {};
    for (int i = 0; i < kSegmentLists; ++i) out[i] = kKeys[i] != nullptr ? &read[i] : nullptr;
    rc = ReadSegmentLists(in, fileName, out);
    std::fclose(in);
    for (int i = 0; i < kSegmentLists; ++i) {
      if (read[i] == 0) continue;
      if (rc == 0 && gathered[i] == 0) {
        gathered[i] = read[i];
        continue;
      }
      if (rc == 0 && RtmMergeTable(gathered[i], read[i], kKeys[i]) == 0) rc = kUnreadable;
      RtmDeleteTable(read[i]);
    }
    position += segment.length;
  }
  if (rc == 0) {
    w.classList = gathered[0];
    w.userList = gathered[1];
    w.sessions = gathered[2];
    w.traceEventList = gathered[6];
    w.traceObjects = gathered[7];
    w.traceContainers = gathered[8];
    if (LogFilterBegin(&w, keywordCallback) == 0) rc = 1;
    w.classList = w.userList = w.sessions = w.traceEventList = w.traceObjects = w.traceContainers = 0;
  }
  freeGathered();
  return rc;
}

// The second pass: the segments in order, each one's entries that pass the filter added to the
// report with the segment's own lists.
NRVRC ReportSegments(CFVRepository* repository, const char* fileName, std::FILE* file, const ARCHIVE_HEADER& fileHeader,
                     LOG_REPORT_WORKAREA& w, RTM_HANDLE report) {
  const uint64_t recordedEnd = RecordedEnd(fileHeader);
  uint64_t position = kArchiveHeaderSize;
  uint64_t reported = 0;
  NRVRC rc = 0;
  while (rc == 0 && reported < fileHeader.entryCount) {
    if (position >= recordedEnd) {
      // The header counts more entries than its segments hold.
      ShowInvalid(fileName);
      return kInvalidFile;
    }
    ARCHIVE_HEADER segment;
    rc = ReadSegmentHeader(repository, fileName, file, position, recordedEnd, segment);
    if (rc != 0) break;
    std::FILE* in = OpenWindow(::fileno(file), position + kArchiveHeaderSize, position + segment.length);
    if (in == nullptr) return kUnreadable;
    RTM_HANDLE* slots[kSegmentLists];
    for (int i = 0; i < kSegmentLists; ++i) slots[i] = Slot(w, i);
    rc = ReadSegmentLists(in, fileName, slots);
    RTM_HANDLE entries = 0;
    if (rc == 0) {
      EntryReadContext read{&w};
      if (RtmReadTable(in, &entries, 0, EntryReadFilter, &read) == 0) {
        entries = 0;
        rc = kUnreadable;
      } else if (read.invalid || !HasColumns(entries, EntryColumns())) {
        ShowInvalid(fileName);
        rc = kInvalidFile;
      }
    }
    std::fclose(in);
    if (rc == 0) rc = FillLogReport(report, entries, &w);
    if (entries != 0) RtmDeleteTable(entries);
    FreeLists(w);
    reported += segment.entryCount;
    position += segment.length;
  }
  return rc;
}

// An empty row set with the given columns, written where a query yields none.
RTM_HANDLE EmptyTable(const char* name, const std::vector<std::pair<int, const char*>>& columns) {
  const RTM_HANDLE t = RtmCreateTable(name, 0, static_cast<uint32_t>(columns.size()));
  for (const auto& [type, column] : columns) RtmAddColumn(t, type, column);
  return t;
}

}  // namespace

// ---- Headers ----

void ArchiveEncodeHeader(const ARCHIVE_HEADER& header, std::array<unsigned char, kArchiveHeaderSize>& bytes) {
  bytes.fill(0);
  std::memcpy(bytes.data() + kAtMagic, header.magic, sizeof header.magic);
  PutLe32(bytes.data() + kAtStamp, header.timeStamp);
  // The name keeps a zero byte within its field.
  const size_t nameLength = strnlen(header.repositoryName, kArchiveNameSize - 1);
  std::memcpy(bytes.data() + kAtName, header.repositoryName, nameLength);
  PutLe32(bytes.data() + kAtCount, header.entryCount);
  PutLe32(bytes.data() + kAtLength, header.length);
  PutLe32(bytes.data() + kAtFirstSeq, header.firstSequence);
  PutLe32(bytes.data() + kAtLastSeq, header.lastSequence);
  PutLe32(bytes.data() + kAtFirstTime, header.firstTime);
  PutLe32(bytes.data() + kAtLastTime, header.lastTime);
}

bool ArchiveDecodeHeader(const std::array<unsigned char, kArchiveHeaderSize>& bytes, ARCHIVE_HEADER& header) {
  if (std::memcmp(bytes.data() + kAtMagic, kMagic, sizeof kMagic) != 0) return false;
  if (std::memchr(bytes.data() + kAtName, 0, kArchiveNameSize) == nullptr) return false;
  ARCHIVE_HEADER h;
  std::memcpy(h.magic, bytes.data() + kAtMagic, sizeof h.magic);
  h.timeStamp = GetLe32(bytes.data() + kAtStamp);
  std::memcpy(h.repositoryName, bytes.data() + kAtName, kArchiveNameSize);
  h.entryCount = GetLe32(bytes.data() + kAtCount);
  h.length = GetLe32(bytes.data() + kAtLength);
  h.firstSequence = GetLe32(bytes.data() + kAtFirstSeq);
  h.lastSequence = GetLe32(bytes.data() + kAtLastSeq);
  h.firstTime = GetLe32(bytes.data() + kAtFirstTime);
  h.lastTime = GetLe32(bytes.data() + kAtLastTime);
  header = h;
  return true;
}

ARCHIVE_HEADER ArchiveFreshHeader(const char* repositoryName) {
  ARCHIVE_HEADER h;
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.timeStamp = static_cast<uint32_t>(platform::CurrentTime());
  if (repositoryName != nullptr) std::strncpy(h.repositoryName, repositoryName, kArchiveNameSize - 1);
  return h;
}

// ---- Opening ----

NRVRC CFVRepository::ArchiveReadHeader(const char* fileName, std::FILE* file, ARCHIVE_HEADER* header) {
  std::array<unsigned char, kArchiveHeaderSize> bytes{};
  const int64_t size = file != nullptr ? FileSize(::fileno(file)) : -1;
  ARCHIVE_HEADER read;
  if (size < static_cast<int64_t>(kArchiveHeaderSize) ||
      std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size() || !ArchiveDecodeHeader(bytes, read)) {
    ShowInvalid(fileName);
    return kInvalidFile;
  }
  const char* own = GetName() != nullptr ? GetName() : "";
  if (std::strcmp(read.repositoryName, own) != 0) {
    ReportError(kOtherRepository, kSeverity,
                "Archive file '%s' contains log entries for repository %s, not current repository %s",
                fileName != nullptr ? fileName : "", read.repositoryName, own);
    return kOtherRepository;
  }
  if (header != nullptr) *header = read;
  return 0;
}

NRVRC CFVRepository::ArchiveOpen(const char* fileName, std::FILE** file, ARCHIVE_HEADER* header) {
  if (header != nullptr) *header = ARCHIVE_HEADER{};
  if (file != nullptr) *file = nullptr;
  if (fileName == nullptr || file == nullptr) return kCannotOpen;
  // Not blocking at the open (a FIFO would), and only a regular file is taken.
  const int fd = ::open(fileName, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kCannotOpen;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kCannotOpen;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return kCannotOpen;
  }
  std::FILE* f = ::fdopen(fd, "r+b");
  if (f == nullptr) {
    ::close(fd);
    return kCannotOpen;
  }
  ARCHIVE_HEADER read;
  const NRVRC rc = ArchiveReadHeader(fileName, f, &read);
  if (rc != 0) {
    std::fclose(f);
    return rc;
  }
  if (header != nullptr) *header = read;
  *file = f;
  return 0;
}

// ---- The append ----

int ArchiveTraceRow(unsigned long row, void* context) {
  ARCHIVE_WRITE_CONTEXT* c = static_cast<ARCHIVE_WRITE_CONTEXT*>(context);
  if (c == nullptr) return 0;
  if (row == 0) {
    // The stream is ended even after a failure, so that its table is left without one.
    if (c->streamBegun) {
      if (RtmEndRowStream(c->entries) == 0) c->failed = true;
      // The last entry's time is converted once, here: the conversion is costly per row.
      c->segmentHeader->lastTime =
          c->lastWhen == NRV_TM{} ? 0 : static_cast<uint32_t>(platform::MakeTime(c->lastWhen));
    }
    return 0;
  }
  if (c->failed) return 0;
  const RTM_ROW r = static_cast<RTM_ROW>(row);
  if (c->entries == 0) {
    // The columns are checked once, at the first row, before any cell is read.
    c->entries = RtmGetRowTable(r);
    c->sequenceColumn = LogColumnOf(c->entries, "Sequence", LogColumnKind::kNumber);
    c->timeColumn = LogColumnOf(c->entries, "Trace_Time", LogColumnKind::kTime);
    if (c->sequenceColumn < 0 || c->timeColumn < 0) {
      c->failed = true;
      return 0;
    }
  }
  const int64_t number = RtmGetValue(c->sequenceColumn, r).lValue;
  // Rows come in ascending order: from the first above the high sequence on, none is taken.
  if (number > c->highSequence) return 0;
  const uint32_t sequence = static_cast<uint32_t>(number);
  const bool first = !c->streamBegun;
  if (first) {
    if (number <= static_cast<int64_t>(c->fileHeader->lastSequence)) return 0;
    // The segment's lists are written only at the first newer entry, so an append that finds
    // none writes nothing; the file is first cut back to its recorded end, dropping what a failed
    // append may have left.
    if (c->lists != nullptr) {
      const int fd = ::fileno(c->file);
      if (std::fflush(c->file) != 0 || ::ftruncate(fd, static_cast<off_t>(c->recordedEnd)) != 0 ||
          std::fseek(c->file, static_cast<long>(c->recordedEnd), SEEK_SET) != 0 ||
          std::fwrite(c->lists->data(), 1, c->lists->size(), c->file) != c->lists->size()) {
        c->failed = true;
        return 0;
      }
    }
    if (RtmBeginRowStream(c->file, c->entries) == 0) {
      c->failed = true;
      return 0;
    }
    c->streamBegun = true;
    c->segmentHeader->firstSequence = sequence;
  }
  if (RtmStreamRow(r) == 0) {
    c->failed = true;
    return 0;
  }
  // The time is read once the row is written: a row streamed from the server holds its cells
  // from then on, so the date is not read from the server's text a second time.
  const NRV_TM* when = RtmGetValue(c->timeColumn, r).pTime;
  if (first) c->segmentHeader->firstTime = when != nullptr ? static_cast<uint32_t>(platform::MakeTime(*when)) : 0;
  c->segmentHeader->entryCount += 1;
  c->segmentHeader->lastSequence = sequence;
  c->lastWhen = when != nullptr ? *when : NRV_TM{};
  return 0;
}

uint32_t CFVRepository::TraceArchive(const char* fileName) {
  // The server's high sequence.
  int16_t status = 0;
  if (ServerExecuteQuery("Repository Get Trace Status", nullptr, &status, 1, 0, this, nullptr, nullptr, nullptr) != 0) {
    if (status != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(status));
    return 0;
  }
  const RTM_HANDLE statusTable = static_cast<RTM_HANDLE>(status);
  const RTM_ROW statusRow = statusTable != 0 ? RtmGetRow(statusTable, 0) : 0;
  const int highColumn = RtmGetColumnIndex(statusTable, "High sequence");
  const bool haveHigh = statusRow != 0 && HasColumns(statusTable, {{"High sequence", Kind::kNumber}}) &&
                        !RtmIsNull(highColumn, statusRow);
  const int64_t high = haveHigh ? RtmGetValue(highColumn, statusRow).lValue : 0;
  if (statusTable != 0) RtmDeleteTable(statusTable);
  if (!haveHigh) return 0;

  OpenFile open;
  ARCHIVE_HEADER fileHeader;
  if (ArchiveOpen(fileName, &open.file, &fileHeader) != 0) return 0;
  const uint64_t recordedEnd = RecordedEnd(fileHeader);
  if (!RecordedEndFits(fileHeader, open.fd())) {
    // The header records more than the file holds.
    ShowInvalid(fileName);
    return 0;
  }
  if (static_cast<int64_t>(fileHeader.lastSequence) >= high) return 0;

  ARCHIVE_HEADER segment = ArchiveFreshHeader(GetName());

  // The queried lists; missing trace objects, containers or sessions are written empty.
  int16_t sessions = 0, objects = 0, containers = 0;
  std::vector<RTM_HANDLE> owned;
  auto freeOwned = [&] {
    for (RTM_HANDLE t : owned)
      if (t != 0) RtmDeleteTable(t);
  };
  for (auto [name, slot] : {std::pair{"Repository Get Sessions", &sessions}, std::pair{"Repository Get Trace Objects", &objects},
                            std::pair{"Repository Get Trace Containers", &containers}}) {
    NRVRC rc = ServerExecuteQuery(name, nullptr, slot, 100, 0, this, nullptr, nullptr, nullptr);
    if (rc == NRV_DBI_NO_ROWS) rc = 0;  // no rows: an empty list
    owned.push_back(static_cast<RTM_HANDLE>(*slot));
    if (rc != 0) {
      freeOwned();
      return 0;
    }
  }
  if (sessions == 0)
    owned.push_back(sessions = static_cast<int16_t>(EmptyTable(
                        "Empty Session RTM", {{RTM_LONG, "Id"}, {RTM_LONG, "User_Id"}, {RTM_STRING, "Login_Name"},
                                              {RTM_DATE, "Started"}, {RTM_DATE, "Ended"}})));
  if (objects == 0)
    owned.push_back(objects = static_cast<int16_t>(EmptyTable(
                        "Empty Trace Object RTM", {{RTM_LONG, "Object_Id"}, {RTM_SHORT, "Class_Id"},
                                                   {RTM_LONG, "Container_Id"}, {RTM_STRING, "Object_Name"},
                                                   {RTM_STRING, "Log_Name"}})));
  if (containers == 0)
    owned.push_back(containers = static_cast<int16_t>(EmptyTable(
                        "Empty Trace Container RTM", {{RTM_LONG, "Object_Id"}, {RTM_SHORT, "Class_Id"},
                                                      {RTM_STRING, "Object_Name"}, {RTM_STRING, "Log_Name"}})));

  // The segment header's place and the nine row sets, made ready before anything is written.
  std::string lists(kArchiveHeaderSize, '\0');
  {
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* memory = ::open_memstream(&buffer, &length);
    bool written = memory != nullptr;
    const RTM_HANDLE nine[kSegmentLists] = {GetClassTable(),      GetUserList(),         static_cast<RTM_HANDLE>(sessions),
                                            GetPropertyTable(),   GetPhysicalPropertyTable(), GetFeatureTable(),
                                            GetTraceEventTable(), static_cast<RTM_HANDLE>(objects),
                                            static_cast<RTM_HANDLE>(containers)};
    for (RTM_HANDLE t : nine)
      if (written && RtmWriteTable(memory, t) == 0) written = false;
    if (memory != nullptr) std::fclose(memory);
    if (written) lists.append(buffer, length);
    std::free(buffer);
    if (!written) {
      freeOwned();
      ShowWriteError(fileName);
      return 0;
    }
  }

  const int fd = open.fd();
  ARCHIVE_WRITE_CONTEXT append;
  append.file = open.file;
  append.fileHeader = &fileHeader;
  append.segmentHeader = &segment;
  append.highSequence = high;
  append.lists = &lists;
  append.recordedEnd = recordedEnd;
  bool ok = false;
  bool reported = false;
  try {
    NRVRC rc =
        ServerExecuteQuery("Repository Get Trace", nullptr, nullptr, 1, 0, this, nullptr, ArchiveTraceRow, &append);
    if (rc == NRV_DBI_NO_ROWS) rc = 0;  // no entries: nothing newer
    if (rc != 0) {
      reported = true;  // the query has reported its failure
    } else if (!append.streamBegun && !append.failed) {
      // Nothing newer after all: nothing was written.
      freeOwned();
      return 0;
    } else if (!append.failed && std::fflush(open.file) == 0) {
      const int64_t end = FileSize(fd);
      if (end >= 0 && static_cast<uint64_t>(end) <= kMaxFileLength &&
          static_cast<uint64_t>(end) > recordedEnd) {
        segment.length = static_cast<uint32_t>(static_cast<uint64_t>(end) - recordedEnd);
        ARCHIVE_HEADER updated = fileHeader;
        updated.entryCount += segment.entryCount;
        updated.length = static_cast<uint32_t>(end);
        updated.lastSequence = segment.lastSequence;
        if (updated.firstTime == 0) {
          updated.firstSequence = segment.firstSequence;
          updated.firstTime = segment.firstTime;
        }
        updated.lastTime = segment.lastTime;
        if (WriteHeaderAt(fd, segment, static_cast<off_t>(recordedEnd))) {
          if (WriteHeaderAt(fd, updated, 0)) ok = true;
          else WriteHeaderAt(fd, fileHeader, 0);  // the header as it was
        }
      }
    }
  } catch (const std::exception&) {
    ok = false;
  }
  freeOwned();
  if (!ok) {
    // Cut back to the recorded length; the header was left as it was. The stream is closed
    // first, so that no byte it still holds lands after the cut; a second descriptor keeps the
    // lock meanwhile. Bytes that cannot be cut lie past the recorded length, where nothing reads.
    const int keep = ::dup(fd);
    std::fclose(open.file);
    open.file = nullptr;
    if (keep >= 0) {
      const bool cut = ::ftruncate(keep, static_cast<off_t>(recordedEnd)) == 0;
      (void)cut;
      ::close(keep);
    }
    if (!reported) ShowWriteError(fileName);
    return 0;
  }
  return segment.entryCount;
}

// ---- The reports ----

NRVRC ArchiveEntriesRetrieve(int index, unsigned long objectArgument, CFVRepository* repository, int16_t* result,
                             NRV_KEYWORD_CALLBACK keywordCallback, NRV_ROW_CALLBACK, void*) {
  if (result != nullptr) *result = 0;
  const char* fileName = reinterpret_cast<const char*>(objectArgument);
  if (fileName == nullptr) return 0;
  if (repository == nullptr) repository = CFVObject::m_pCurrentRepository;
  LOG_REPORT_WORKAREA w{};
  RTM_HANDLE report = 0;
  NRVRC rc = 0;
  OpenFile open;
  ARCHIVE_HEADER fileHeader;
  if (repository == nullptr) {
    rc = kCannotOpen;
  } else {
    rc = repository->ArchiveOpen(fileName, &open.file, &fileHeader);
  }
  if (rc == 0 && fileHeader.entryCount != 0) {
    const uint64_t recordedEnd = RecordedEnd(fileHeader);
    if (!RecordedEndFits(fileHeader, open.fd())) {
      ShowInvalid(fileName);
      rc = kInvalidFile;
    }
    if (rc == 0) {
      w.entryCount = fileHeader.entryCount;
      w.startTime = fileHeader.firstTime;
      w.endTime = fileHeader.lastTime;
      const char* name = index >= 0 && index < CFVObject::m_nRetrieveFunctionCount
                             ? CFVObject::m_RetrieveFunctionTable[index].name
                             : "";
      w.layout = LogLayoutOf(name, "Archive Entries By User", "Archive Entries By Object");
      report = CreateLogReportTable(w.layout);
      if (keywordCallback != nullptr)
        rc = GatherForFilter(repository, fileName, open.file, recordedEnd, w, keywordCallback);
      if (rc == 0) rc = ReportSegments(repository, fileName, open.file, fileHeader, w, report);
    }
  }
  if (rc == 0 && report != 0 && result != nullptr) {
    *result = static_cast<int16_t>(report);
  } else if (report != 0) {
    RtmDeleteTable(report);
  }
  FreeLists(w);
  LogFilterEnd(&w, keywordCallback);
  return rc;
}
