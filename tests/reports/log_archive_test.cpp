// Log archive files: the header's file form, opening (what is refused and with which code), the
// append of the server's newer entries on a scripted server, and the reports over crafted files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "reports/log_archive.h"
#include "reports/log_reports.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using K = dbi::ColumnKind;
using Bytes = std::array<unsigned char, kArchiveHeaderSize>;

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return v;
}
void SetLe32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Encoded(const ARCHIVE_HEADER& h) {
  Bytes b{};
  ArchiveEncodeHeader(h, b);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
ARCHIVE_HEADER Decoded(const std::string& bytes, size_t at = 0) {
  Bytes b{};
  std::memcpy(b.data(), bytes.data() + at, b.size());
  ARCHIVE_HEADER h;
  EXPECT_TRUE(ArchiveDecodeHeader(b, h));
  return h;
}

// One trace entry; Tag_1 carries the sequence so that the report shows which entries it holds.
struct Entry {
  int sequence;
  const char* time = "2026-12-01 10:00:00";
  int session = 5;
  int event = 1;
  std::optional<int> user = 7;
};

std::vector<dbi::Column> TraceColumns() {
  return {{"Sequence", K::Integer}, {"Trace_Time", K::Date}, {"Session_Id", K::Integer}, {"Event_Id", K::Short},
          {"Object_Id", K::Integer}, {"Container_Id", K::Integer}, {"User_Id", K::Integer}, {"Tag_1", K::Integer},
          {"Tag_2", K::Integer}, {"Value", K::Text}};
}

int64_t Seconds(const char* text) {
  NRV_TM t;
  std::sscanf(text, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec);
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  return platform::MakeTime(t);
}

int Keyword(uint32_t, const char* keyword, char* buffer, int size);

// What the keyword callback saw: per call the keyword, the size argument, and at the opening
// call the rows of the gathered lists.
struct KeywordLog {
  std::vector<std::string> calls;
  uint32_t classRows = 0, userRows = 0, sessionRows = 0, eventRows = 0, objectRows = 0, containerRows = 0;
  int answer = 1;
  const LOG_FILTER* filter = nullptr;
};
KeywordLog* g_keywords = nullptr;

uint32_t Rows(RTM_HANDLE t) { return t != 0 ? RtmGetRowCount(t) : 0; }

int Keyword(uint32_t, const char* keyword, char* buffer, int size) {
  g_keywords->calls.push_back(std::string(keyword) + " " + std::to_string(size));
  auto* w = reinterpret_cast<LOG_REPORT_WORKAREA*>(buffer);
  if (size == 0) {
    g_keywords->classRows = Rows(w->classList);
    g_keywords->userRows = Rows(w->userList);
    g_keywords->sessionRows = Rows(w->sessions);
    g_keywords->eventRows = Rows(w->traceEventList);
    g_keywords->objectRows = Rows(w->traceObjects);
    g_keywords->containerRows = Rows(w->traceContainers);
    w->filter = g_keywords->filter;
  }
  return g_keywords->answer;
}

class LogArchiveTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    const RTM_HANDLE list = repository->GetQueryList();
    const int name = RtmGetColumnIndex(list, "Name");
    const int text = RtmGetColumnIndex(list, "Text");
    for (const auto& [query, sql] : std::vector<std::pair<const char*, const char*>>{
             {"Repository Get Trace Status", "SELECT status"},
             {"Repository Get Sessions", "SELECT sessions"},
             {"Repository Get Trace Objects", "SELECT objects"},
             {"Repository Get Trace Containers", "SELECT containers"},
             {"Repository Get Trace", "SELECT trace"},
             {"Archive Entries Chronological", nullptr},
             {"Archive Entries By User", nullptr},
             {"Archive Entries By Object", nullptr}}) {
      const RTM_ROW row = RtmAddRow(list);
      RtmSetValue(list, row, name, RTM_VAL(query));
      if (sql != nullptr) RtmSetValue(list, row, text, RTM_VAL(sql));
    }
    server->OnSql(zovev_test::SessionQuerySql("Repository Get Users"))
        .Result({{"Object_Name", K::Text}, {"User_Id", K::Integer}, {"Server_User_Id", K::Integer}, {"Server_Name", K::Text}},
                {{std::string("tester"), std::string("7"), std::string("7"), std::string("tester")}});
    ASSERT_EQ(repository->LoadUsers(), 0);
    path = dir.Path() + "/log.qex";
    server->ClearLog();
  }
  void TearDown() override {
    for (RTM_HANDLE t : tables)
      if (RtmIsTable(t)) RtmDeleteTable(t);
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  void WriteFresh(const char* name = "REPO") {
    ASSERT_TRUE(zovev_test::WriteFile(path, Encoded(ArchiveFreshHeader(name))));
  }
  std::string Content() const { return zovev_test::ReadFile(path); }

  // Scripts one append: the status with its high sequence, the three lists and the trace.
  void ScriptAppend(int high, const std::vector<Entry>& entries, bool traceFails = false) {
    server->OnSql("SELECT status")
        .Result({{"Count", K::Integer}, {"Start time", K::Date}, {"End time", K::Date}, {"High sequence", K::Integer}},
                {{std::to_string(entries.size()), std::string("2026-12-01 10:00:00"),
                  std::string("2026-12-01 11:00:00"), std::to_string(high)}});
    server->OnSql("SELECT sessions")
        .Result({{"Id", K::Integer}, {"User_Id", K::Integer}, {"Login_Name", K::Text}, {"Started", K::Date},
                 {"Ended", K::Date}},
                {{std::to_string(high), std::string("7"), std::string("tester"), std::string("2026-12-01 10:00:00"),
                  std::nullopt}});
    server->OnSql("SELECT objects").NoRows();
    server->OnSql("SELECT containers").NoRows();
    if (traceFails) {
      server->OnSql("SELECT trace").Fail(50000, "trace is gone");
      return;
    }
    std::vector<std::vector<dbi::Cell>> rows;
    for (const Entry& e : entries)
      rows.push_back({std::to_string(e.sequence), std::string(e.time), std::to_string(e.session),
                      std::to_string(e.event), std::nullopt, std::nullopt,
                      e.user ? dbi::Cell(std::to_string(*e.user)) : std::nullopt, std::to_string(e.sequence),
                      std::nullopt, std::string("v") + std::to_string(e.sequence)});
    if (rows.empty()) server->OnSql("SELECT trace").NoRows();
    else server->OnSql("SELECT trace").Result(TraceColumns(), rows);
  }

  // Runs an archive report as a host does; the result is freed at the end of the test.
  RTM_HANDLE Report(NRVRC* rc, const char* report = "Archive Entries Chronological",
                    NRV_KEYWORD_CALLBACK keyword = nullptr) {
    int16_t result = -1;
    *rc = CFVObject::ServerExecuteQuery(report, nullptr, &result, 0, reinterpret_cast<unsigned long>(path.c_str()),
                                        repository, keyword, nullptr, nullptr);
    tables.push_back(static_cast<RTM_HANDLE>(result));
    return static_cast<RTM_HANDLE>(result);
  }
  // The sequences the report shows (its "~Tag 1" column), in order.
  static std::vector<int> Sequences(RTM_HANDLE report) {
    std::vector<int> out;
    const int tag = RtmGetColumnIndex(report, "~Tag 1");
    for (RTM_ROW r = RtmGetRow(report, 0); r != 0; r = RtmGetNextRow(report, r))
      out.push_back(static_cast<int>(RtmGetValue(tag, r).lValue));
    return out;
  }
  std::vector<std::string> SqlSent() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Sql); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : ui.boxes) out.push_back(b.text);
    return out;
  }

  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  std::string path;
  std::vector<RTM_HANDLE> tables;
};

// ---- The header ----

TEST(LogArchiveHeader, FileFormIsLittleEndianFieldByField) {
  ARCHIVE_HEADER h = ArchiveFreshHeader("REPO");
  h.timeStamp = 0x01020304;
  h.entryCount = 0x11121314;
  h.length = 0x21222324;
  h.firstSequence = 0x31323334;
  h.lastSequence = 0x41424344;
  h.firstTime = 0x51525354;
  h.lastTime = 0xF1F2F3F4;
  const std::string b = Encoded(h);
  ASSERT_EQ(b.size(), 289u);
  EXPECT_EQ(b.substr(0, 5), std::string("qex*\0", 5));
  EXPECT_EQ(b.substr(5, 4), "\x04\x03\x02\x01");
  EXPECT_EQ(b.substr(9, 5), std::string("REPO\0", 5));
  EXPECT_EQ(b.substr(9), std::string("REPO") + std::string(252, '\0') + b.substr(265));
  const std::vector<std::pair<size_t, uint32_t>> fields = {{265, 0x11121314}, {269, 0x21222324}, {273, 0x31323334},
                                                           {277, 0x41424344}, {281, 0x51525354}, {285, 0xF1F2F3F4}};
  for (const auto& [at, value] : fields) EXPECT_EQ(Le32(b, at), value) << at;
  const ARCHIVE_HEADER back = Decoded(b);
  EXPECT_STREQ(back.repositoryName, "REPO");
  EXPECT_EQ(back.timeStamp, h.timeStamp);
  EXPECT_EQ(back.entryCount, h.entryCount);
  EXPECT_EQ(back.length, h.length);
  EXPECT_EQ(back.firstSequence, h.firstSequence);
  EXPECT_EQ(back.lastSequence, h.lastSequence);
  EXPECT_EQ(back.firstTime, h.firstTime);
  EXPECT_EQ(back.lastTime, h.lastTime);
}

TEST(LogArchiveHeader, FreshHeaderAndWhatDecodingRefuses) {
  const int64_t before = platform::CurrentTime();
  const ARCHIVE_HEADER fresh = ArchiveFreshHeader("REPO");
  EXPECT_GE(static_cast<int64_t>(fresh.timeStamp), before);
  EXPECT_LE(static_cast<int64_t>(fresh.timeStamp), platform::CurrentTime());
  EXPECT_EQ(Encoded(fresh).substr(265), std::string(24, '\0'));
  // A name longer than the field keeps a zero byte within it.
  const std::string longName(400, 'n');
  const std::string cut = Encoded(ArchiveFreshHeader(longName.c_str()));
  EXPECT_EQ(cut.substr(9, 256), std::string(255, 'n') + '\0');

  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"only four bytes of the magic count", 4, "x", true},
      {"another magic", 0, "QEX*", false},
      {"the name field without a zero byte", 9, std::string(256, 'r'), false},
      {"a name filling 255 bytes", 9, std::string(255, 'r'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = Encoded(fresh);
    b.replace(c.at, c.bytes.size(), c.bytes);
    Bytes raw{};
    std::memcpy(raw.data(), b.data(), raw.size());
    ARCHIVE_HEADER h;
    std::strcpy(h.repositoryName, "untouched");
    EXPECT_EQ(ArchiveDecodeHeader(raw, h), c.valid);
    if (!c.valid) {
      EXPECT_STREQ(h.repositoryName, "untouched");
    }
  }
}

TEST_F(LogArchiveTest, OpenRefusesWhatIsNotAnArchiveOfThisRepository) {
  struct Case {
    const char* what;
    std::string content;      // the file's bytes ("" with a kind below)
    const char* kind = "";    // "missing", "directory", "fifo"
    NRVRC code;
    const char* message = nullptr;
  };
  std::string noZero = Encoded(ArchiveFreshHeader("REPO"));
  noZero.replace(9, 256, std::string(256, 'R'));
  std::string badMagic = Encoded(ArchiveFreshHeader("REPO"));
  badMagic[3] = '+';
  const std::string fileName = path;
  const std::string invalid = "Invalid log archive file " + fileName;
  const Case cases[] = {
      {"a missing file", "", "missing", 64},
      {"a directory", "", "directory", 64},
      {"a FIFO, which must not block", "", "fifo", 64},
      {"a file shorter than a header", Encoded(ArchiveFreshHeader("REPO")).substr(0, 288), "", 66, invalid.c_str()},
      {"another magic", badMagic, "", 66, invalid.c_str()},
      {"a name field without a zero byte", noZero, "", 66, invalid.c_str()},
      {"another repository", Encoded(ArchiveFreshHeader("OTHER")), "", 65,
       "contains log entries for repository OTHER, not current repository REPO"},
      {"this repository in other letter case", Encoded(ArchiveFreshHeader("Repo")), "", 65,
       "contains log entries for repository Repo, not current repository REPO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::rmdir(path.c_str());
    std::remove(path.c_str());
    const std::string kind = c.kind;
    if (kind == "directory") {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind != "missing") {
      ASSERT_TRUE(zovev_test::WriteFile(path, c.content));
    }
    ui.boxes.clear();
    std::FILE* file = reinterpret_cast<std::FILE*>(1);
    ARCHIVE_HEADER header;
    header.entryCount = 9;
    EXPECT_EQ(repository->ArchiveOpen(path.c_str(), &file, &header), c.code);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(header.entryCount, 0u);
    if (c.message == nullptr) {
      EXPECT_THAT(Boxes(), IsEmpty());
    } else {
      ASSERT_THAT(Boxes(), ElementsAre(HasSubstr(c.message)));
      const auto logged = zovev_test::LoggedMessages();
      ASSERT_FALSE(logged.empty());
      EXPECT_THAT(logged.back()->GetMessageText(), HasSubstr(c.message));
      EXPECT_EQ(logged.back()->GetSeverity(), 16);
    }
    // The append and the reports fail the same way and change nothing.
    const std::string before = kind.empty() ? Content() : "";
    server->OnSql("SELECT status").Result({{"High sequence", K::Integer}}, {{std::string("5")}});
    EXPECT_EQ(repository->TraceArchive(path.c_str()), 0u);
    NRVRC rc = 0;
    EXPECT_EQ(Report(&rc), 0);
    EXPECT_EQ(rc, c.code);
    if (kind.empty()) {
      EXPECT_EQ(Content(), before);
    }
  }
  ::rmdir(path.c_str());
  std::remove(path.c_str());

  // A fresh file of this repository opens, standing just after its header.
  WriteFresh();
  std::FILE* file = nullptr;
  ARCHIVE_HEADER header;
  ASSERT_EQ(repository->ArchiveOpen(path.c_str(), &file, &header), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::ftell(file), 289);
  EXPECT_STREQ(header.repositoryName, "REPO");
  EXPECT_EQ(header.length, 0u);
  std::fclose(file);
}

// ---- The append ----

TEST_F(LogArchiveTest, AppendsSetTheFirstEntryOnceAndCountEverySegment) {
  WriteFresh();
  const std::string fresh = Content();
  ScriptAppend(12, {{10, "2026-12-01 10:00:00"}, {11, "2026-12-01 10:05:00"}, {12, "2026-12-01 10:10:00"}});
  ASSERT_EQ(repository->TraceArchive(path.c_str()), 3u);
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT status", "SELECT sessions", "SELECT objects", "SELECT containers",
                                     "SELECT trace"));
  std::string one = Content();
  ARCHIVE_HEADER h = Decoded(one);
  EXPECT_EQ(h.entryCount, 3u);
  EXPECT_EQ(h.length, one.size());
  EXPECT_EQ(h.firstSequence, 10u);
  EXPECT_EQ(h.lastSequence, 12u);
  EXPECT_EQ(h.firstTime, static_cast<uint32_t>(Seconds("2026-12-01 10:00:00")));
  EXPECT_EQ(h.lastTime, static_cast<uint32_t>(Seconds("2026-12-01 10:10:00")));
  EXPECT_EQ(h.timeStamp, Decoded(fresh).timeStamp);
  ARCHIVE_HEADER s = Decoded(one, 289);
  EXPECT_STREQ(s.repositoryName, "REPO");
  EXPECT_EQ(s.entryCount, 3u);
  EXPECT_EQ(s.length, one.size() - 289);
  EXPECT_EQ(s.firstSequence, 10u);
  EXPECT_EQ(s.lastSequence, 12u);

  // Entries not above the last sequence are skipped; the first entry stays the first append's.
  ScriptAppend(15, {{11}, {12}, {13, "2026-12-02 09:00:00"}, {14}, {15, "2026-12-02 09:30:00"}});
  ASSERT_EQ(repository->TraceArchive(path.c_str()), 3u);
  const std::string two = Content();
  EXPECT_EQ(two.substr(289, one.size() - 289), one.substr(289));
  h = Decoded(two);
  EXPECT_EQ(h.entryCount, 6u);
  EXPECT_EQ(h.length, two.size());
  EXPECT_EQ(h.firstSequence, 10u);
  EXPECT_EQ(h.firstTime, static_cast<uint32_t>(Seconds("2026-12-01 10:00:00")));
  EXPECT_EQ(h.lastSequence, 15u);
  EXPECT_EQ(h.lastTime, static_cast<uint32_t>(Seconds("2026-12-02 09:30:00")));
  s = Decoded(two, one.size());
  EXPECT_EQ(s.entryCount, 3u);
  EXPECT_EQ(s.firstSequence, 13u);
  EXPECT_EQ(s.length, two.size() - one.size());
  EXPECT_THAT(Boxes(), IsEmpty());

  NRVRC rc = -1;
  const RTM_HANDLE report = Report(&rc);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(report, 0);
  EXPECT_THAT(Sequences(report), ElementsAre(10, 11, 12, 13, 14, 15));
}

TEST_F(LogArchiveTest, AnAppendThatFindsNothingNewerLeavesTheFileAsItWas) {
  WriteFresh();
  ScriptAppend(12, {{10}, {11}, {12}});
  ASSERT_EQ(repository->TraceArchive(path.c_str()), 3u);
  // Bytes of a failed append lie past the recorded length; nothing newer leaves them too.
  ASSERT_TRUE(zovev_test::WriteFile(path, Content() + "partial bytes"));
  const std::string before = Content();

  struct Case {
    const char* what;
    int high;
    std::vector<Entry> entries;
    std::vector<std::string> sql;
  };
  const Case cases[] = {
      {"the high sequence is the archive's last", 12, {}, {"SELECT status"}},
      {"the high sequence is below it", 3, {}, {"SELECT status"}},
      {"the trace yields no newer entry",
       14,
       {{9}, {11}, {12}},
       {"SELECT status", "SELECT sessions", "SELECT objects", "SELECT containers", "SELECT trace"}},
      {"the trace yields nothing",
       14,
       {},
       {"SELECT status", "SELECT sessions", "SELECT objects", "SELECT containers", "SELECT trace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    ScriptAppend(c.high, c.entries);
    EXPECT_EQ(repository->TraceArchive(path.c_str()), 0u);
    EXPECT_THAT(SqlSent(), ElementsAreArray(c.sql));
    EXPECT_EQ(Content(), before);
    EXPECT_THAT(Boxes(), IsEmpty());
  }
}

// The status answers the high sequence below which every entry is committed; entries that
// commit between the status and the trace query lie above it and wait for a later append, so
// that an entry still open below them is not passed over.
TEST_F(LogArchiveTest, EntriesAboveTheHighSequenceWaitForALaterAppend) {
  WriteFresh();
  struct Case {
    const char* what;
    int high;
    std::vector<Entry> entries;
    uint32_t written;        // what the append answers
    uint32_t lastSequence;   // the archive's last sequence afterwards
  };
  const Case cases[] = {
      {"13 is still open when 14 and 15 commit", 12, {{10}, {11}, {12}, {14}, {15}}, 3, 12},
      {"only entries above the high sequence are newer", 12, {{11}, {12}, {14}}, 0, 12},
      {"13 has committed", 15, {{10}, {11}, {12}, {13}, {14}, {15}}, 3, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    const std::string before = Content();
    ScriptAppend(c.high, c.entries);
    EXPECT_EQ(repository->TraceArchive(path.c_str()), c.written);
    const ARCHIVE_HEADER h = Decoded(Content());
    EXPECT_EQ(h.lastSequence, c.lastSequence);
    if (c.written == 0) EXPECT_EQ(Content(), before);
    else EXPECT_EQ(Decoded(Content(), before.size()).lastSequence, c.lastSequence);
  }
  NRVRC rc = -1;
  const RTM_HANDLE report = Report(&rc);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(report, 0);
  EXPECT_THAT(Sequences(report), ElementsAre(10, 11, 12, 13, 14, 15));
  EXPECT_THAT(Boxes(), IsEmpty());
}

// The row callback on its own: rows above the context's high sequence are not written.
TEST_F(LogArchiveTest, TheRowCallbackWritesNoRowAboveTheHighSequence) {
  struct Case {
    int64_t high;
    std::vector<int> sequences;  // the rows given, in order
    uint32_t count;              // rows written
    uint32_t last;
  };
  const Case cases[] = {
      {5, {3, 4, 5, 6, 7}, 3, 5},
      {4, {5, 6}, 0, 0},
      {INT64_MAX, {3, 4}, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.high);
    const RTM_HANDLE t = RtmCreateTable("Trace Rows", 0, 2);
    tables.push_back(t);
    RtmAddColumn(t, RTM_LONG, "Sequence");
    RtmAddColumn(t, RTM_DATE, "Trace_Time");
    const NRV_TM when = platform::LocalTime(Seconds("2026-12-01 10:00:00"));
    std::vector<RTM_ROW> rows;
    for (int sequence : c.sequences) {
      const RTM_ROW r = RtmAddRow(t);
      RtmSetValue(t, r, 0, RTM_VAL(sequence));
      RtmSetValue(t, r, 1, RTM_VAL(&when));
      rows.push_back(r);
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ARCHIVE_HEADER fileHeader, segment;
    ARCHIVE_WRITE_CONTEXT w;
    w.file = file;
    w.fileHeader = &fileHeader;
    w.segmentHeader = &segment;
    w.highSequence = c.high;
    for (RTM_ROW r : rows) ArchiveTraceRow(static_cast<unsigned long>(r), &w);
    ArchiveTraceRow(0, &w);
    std::fclose(file);
    EXPECT_FALSE(w.failed);
    EXPECT_EQ(segment.entryCount, c.count);
    EXPECT_EQ(segment.lastSequence, c.last);
    EXPECT_EQ(w.streamBegun, c.count != 0);
  }
}

// The row callback on its own checks the trace's columns at the first row: a sequence or time
// column of another type (or none) fails the append before any cell is read or byte written.
TEST_F(LogArchiveTest, TheRowCallbackRefusesATraceWithoutItsColumnKinds) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> columns;
  };
  const Case cases[] = {
      {"a text sequence", {{RTM_STRING, "Sequence"}, {RTM_DATE, "Trace_Time"}}},
      {"a text time", {{RTM_LONG, "Sequence"}, {RTM_STRING, "Trace_Time"}}},
      {"no sequence", {{RTM_DATE, "Trace_Time"}, {RTM_LONG, "Other"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RTM_HANDLE t = RtmCreateTable("Trace Rows", 0, 2);
    tables.push_back(t);
    for (const auto& [type, name] : c.columns) RtmAddColumn(t, type, name);
    const RTM_ROW r = RtmAddRow(t);
    ASSERT_NE(r, 0u);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string lists(kArchiveHeaderSize, 'L');
    ARCHIVE_HEADER fileHeader, segment;
    ARCHIVE_WRITE_CONTEXT w;
    w.file = file;
    w.fileHeader = &fileHeader;
    w.segmentHeader = &segment;
    w.lists = &lists;
    ArchiveTraceRow(static_cast<unsigned long>(r), &w);
    ArchiveTraceRow(0, &w);
    std::fflush(file);
    EXPECT_TRUE(w.failed);
    EXPECT_FALSE(w.streamBegun);
    EXPECT_EQ(segment.entryCount, 0u);
    std::fseek(file, 0, SEEK_END);
    EXPECT_EQ(std::ftell(file), 0L);
    std::fclose(file);
  }
}

TEST_F(LogArchiveTest, AFailedAppendIsCutBackAndTheNextLandsAtTheRecordedLength) {
  WriteFresh();
  ScriptAppend(12, {{10}, {11}, {12}});
  ASSERT_EQ(repository->TraceArchive(path.c_str()), 3u);
  const std::string one = Content();

  // The trace query fails after the lists were made: the header stays and the file is cut back
  // (the bytes past the recorded length go with the failure's cut).
  ASSERT_TRUE(zovev_test::WriteFile(path, one + "partial bytes"));
  ScriptAppend(14, {}, true);
  EXPECT_EQ(repository->TraceArchive(path.c_str()), 0u);
  EXPECT_EQ(Content(), one);

  // A status without its high sequence, or a failing list query: nothing is written.
  server->OnSql("SELECT status").Result({{"Count", K::Integer}}, {{std::string("3")}});
  EXPECT_EQ(repository->TraceArchive(path.c_str()), 0u);
  server->OnSql("SELECT status").Result({{"High sequence", K::Integer}}, {{std::string("20")}});
  server->OnSql("SELECT sessions").Fail(50000, "no sessions");
  EXPECT_EQ(repository->TraceArchive(path.c_str()), 0u);
  EXPECT_EQ(Content(), one);

  // Bytes that a broken-off append left: the next append cuts them off and writes there.
  ASSERT_TRUE(zovev_test::WriteFile(path, one + std::string(1000, 'x')));
  ScriptAppend(14, {{13}, {14}});
  ASSERT_EQ(repository->TraceArchive(path.c_str()), 2u);
  const std::string two = Content();
  EXPECT_EQ(two.substr(289, one.size() - 289), one.substr(289));
  EXPECT_EQ(Decoded(two).length, two.size());
  const ARCHIVE_HEADER s = Decoded(two, one.size());
  EXPECT_EQ(s.length, two.size() - one.size());
  EXPECT_EQ(s.firstSequence, 13u);
  NRVRC rc = -1;
  const RTM_HANDLE report = Report(&rc);
  EXPECT_EQ(rc, 0);
  EXPECT_THAT(Sequences(report), ElementsAre(10, 11, 12, 13, 14));
  // The failing queries reported themselves; no write error was added to them.
  EXPECT_THAT(Boxes(), ElementsAre(HasSubstr("trace is gone"), HasSubstr("no sessions")));

  // A recorded length past the file's end or inside the header: invalid, nothing cut or written.
  for (const uint32_t length : {static_cast<uint32_t>(two.size() + 1), 100u}) {
    SCOPED_TRACE(length);
    std::string bad = two;
    SetLe32(bad, 269, length);
    ASSERT_TRUE(zovev_test::WriteFile(path, bad));
    ui.boxes.clear();
    ScriptAppend(16, {{15}, {16}});
    EXPECT_EQ(repository->TraceArchive(path.c_str()), 0u);
    EXPECT_EQ(Content(), bad);
    EXPECT_THAT(Boxes(), ElementsAre("Invalid log archive file " + path));
  }
}

TEST_F(LogArchiveTest, AnAppendPastFourGigabytesIsRefusedWritingNothing) {
  // A sparse file whose recorded length leaves less room than one segment needs.
  ARCHIVE_HEADER h = ArchiveFreshHeader("REPO");
  h.length = 0xFFFFFFFFu - 200;
  h.entryCount = 1;
  h.lastSequence = 10;
  ASSERT_TRUE(zovev_test::WriteFile(path, Encoded(h)));
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(h.length)), 0);
  ScriptAppend(12, {{11}, {12}});
  EXPECT_EQ(repository->TraceArchive(path.c_str()), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), h.length);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string head(289, '\0');
  ASSERT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
  std::fclose(f);
  EXPECT_EQ(head, Encoded(h));
  EXPECT_THAT(Boxes(), ElementsAre("Write error adding entries to archive file '" + path + "'"));
}

// ---- The reports ----

TEST_F(LogArchiveTest, AnEmptyArchiveReportsNothingAndReadsNoSegment) {
  WriteFresh();
  // Whatever follows the header is not read while the header counts no entry.
  ASSERT_TRUE(zovev_test::WriteFile(path, Content() + "not a segment"));
  KeywordLog log;
  g_keywords = &log;
  NRVRC rc = -1;
  EXPECT_EQ(Report(&rc, "Archive Entries By User", Keyword), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_THAT(log.calls, ElementsAre("Filter 1"));
  EXPECT_THAT(Boxes(), IsEmpty());
  g_keywords = nullptr;
}

TEST_F(LogArchiveTest, ReportsWalkEverySegmentWithAndWithoutTheFilterCall) {
  WriteFresh();
  ScriptAppend(12, {{10}, {11, "2026-12-01 10:05:00", 5, 1, std::nullopt}, {12}});
  ASSERT_EQ(repository->TraceArchive(path.c_str()), 3u);
  ScriptAppend(14, {{13}, {14, "2026-12-01 10:15:00", 6}});
  ASSERT_EQ(repository->TraceArchive(path.c_str()), 2u);

  NRVRC rc = -1;
  RTM_HANDLE report = Report(&rc);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(report, 0);
  EXPECT_STREQ(RtmGetTableName(report), "Log");
  EXPECT_THAT(Sequences(report), ElementsAre(10, 11, 12, 13, 14));

  // The filter call sees each segment's lists merged by their keys: the sessions 12 and 14.
  KeywordLog log;
  g_keywords = &log;
  report = Report(&rc, "Archive Entries Chronological", Keyword);
  EXPECT_EQ(rc, 0);
  EXPECT_THAT(Sequences(report), ElementsAre(10, 11, 12, 13, 14));
  EXPECT_THAT(log.calls, ElementsAre("Filter 0", "Filter 1"));
  EXPECT_EQ(log.sessionRows, 2u);
  EXPECT_EQ(log.userRows, 1u);
  EXPECT_EQ(log.classRows, RtmGetRowCount(repository->GetClassTable()));
  EXPECT_EQ(log.eventRows, RtmGetRowCount(repository->GetTraceEventTable()));
  EXPECT_EQ(log.objectRows, 0u);

  // A filter set by the host applies to the entries of every segment; by user, the entry
  // without a user goes.
  const int32_t sessionIds[] = {5};
  LOG_FILTER filter;
  filter.sessionCount = 1;
  filter.sessionIds = sessionIds;
  log = KeywordLog{};
  log.filter = &filter;
  report = Report(&rc, "Archive Entries By User", Keyword);
  EXPECT_EQ(rc, 0);
  EXPECT_THAT(Sequences(report), ElementsAre(10, 12, 13));

  // The host declines: code 1, no report, and the closing call still comes.
  log = KeywordLog{};
  log.answer = 0;
  EXPECT_EQ(Report(&rc, "Archive Entries By Object", Keyword), 0);
  EXPECT_EQ(rc, 1);
  EXPECT_THAT(log.calls, ElementsAre("Filter 0", "Filter 1"));
  g_keywords = nullptr;
  EXPECT_THAT(Boxes(), IsEmpty());
}

// A segment built by hand: its header, the nine lists and the entries as given.
std::string Segment(const std::vector<RTM_HANDLE>& tables, uint32_t count, int64_t lengthChange = 0) {
  std::string body;
  for (RTM_HANDLE t : tables) {
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* f = open_memstream(&buffer, &length);
    EXPECT_EQ(RtmWriteTable(f, t), 1);
    std::fclose(f);
    body.append(buffer, length);
    std::free(buffer);
    RtmDeleteTable(t);
  }
  ARCHIVE_HEADER h = ArchiveFreshHeader("REPO");
  h.entryCount = count;
  h.length = static_cast<uint32_t>(static_cast<int64_t>(289 + body.size()) + lengthChange);
  return Encoded(h) + body;
}

RTM_HANDLE Table(const char* name, const std::vector<std::pair<int, const char*>>& columns) {
  const RTM_HANDLE t = RtmCreateTable(name, 1, static_cast<uint32_t>(columns.size()));
  for (const auto& [type, column] : columns) RtmAddColumn(t, type, column);
  return t;
}

// The nine lists of a segment, copies of the repository's where it has them.
std::vector<RTM_HANDLE> Lists(CFVRepository* r) {
  return {RtmCopyTable(0, r->GetClassTable()),
          RtmCopyTable(0, r->GetUserList()),
          Table("Sessions", {{RTM_LONG, "Id"}}),
          RtmCopyTable(0, r->GetPropertyTable()),
          RtmCopyTable(0, r->GetPhysicalPropertyTable()),
          RtmCopyTable(0, r->GetFeatureTable()),
          RtmCopyTable(0, r->GetTraceEventTable()),
          Table("Objects", {{RTM_LONG, "Object_Id"}, {RTM_SHORT, "Class_Id"}, {RTM_LONG, "Container_Id"},
                            {RTM_STRING, "Object_Name"}, {RTM_STRING, "Log_Name"}}),
          Table("Containers", {{RTM_LONG, "Object_Id"}, {RTM_SHORT, "Class_Id"}, {RTM_STRING, "Object_Name"},
                               {RTM_STRING, "Log_Name"}})};
}

// Entries with one row each; the column of the name gets the type given (-1: left out).
RTM_HANDLE Entries(const char* column = "", int type = -1) {
  const std::vector<std::pair<int, const char*>> all = {
      {RTM_LONG, "Sequence"}, {RTM_DATE, "Trace_Time"}, {RTM_LONG, "Session_Id"}, {RTM_SHORT, "Event_Id"},
      {RTM_LONG, "Object_Id"}, {RTM_LONG, "Container_Id"}, {RTM_LONG, "User_Id"}, {RTM_LONG, "Tag_1"},
      {RTM_LONG, "Tag_2"},     {RTM_STRING, "Value"}};
  std::vector<std::pair<int, const char*>> columns;
  for (auto [t, name] : all) {
    if (std::strcmp(name, column) == 0) {
      if (type < 0) continue;
      t = type;
    }
    columns.emplace_back(t, name);
  }
  const RTM_HANDLE e = Table("Trace", columns);
  const RTM_ROW row = RtmAddRow(e);
  // Every cell holds a number, so that a column read by another type would misread it.
  for (int c = 0; c < RtmGetColumnCount(e); ++c) {
    const int t = RtmGetColumnType(e, c);
    if (t == RTM_STRING) RtmSetValue(e, row, c, RTM_VAL("12345"));
    else if (t == RTM_DATE) {
      NRV_TM when;
      when.tm_year = 126;
      when.tm_mday = 1;
      RtmSetValue(e, row, c, RTM_VAL(&when));
    } else {
      RtmSetValue(e, row, c, RTM_VAL(static_cast<int64_t>(0x7FFF1234)));
    }
  }
  return e;
}

TEST_F(LogArchiveTest, CraftedFilesAreInvalidAndNothingIsMisread) {
  auto good = [&](uint32_t count = 1, int64_t lengthChange = 0) {
    std::vector<RTM_HANDLE> t = Lists(repository);
    t.push_back(Entries());
    return Segment(t, count, lengthChange);
  };
  auto file = [](const std::vector<std::string>& segments, uint32_t count, int64_t lengthChange = 0) {
    std::string body;
    for (const std::string& s : segments) body += s;
    ARCHIVE_HEADER h = ArchiveFreshHeader("REPO");
    h.entryCount = count;
    h.length = static_cast<uint32_t>(static_cast<int64_t>(289 + body.size()) + lengthChange);
    return Encoded(h) + body;
  };
  auto withList = [&](int index, RTM_HANDLE replacement) {
    std::vector<RTM_HANDLE> t = Lists(repository);
    RtmDeleteTable(t[static_cast<size_t>(index)]);
    t[static_cast<size_t>(index)] = replacement;
    t.push_back(Entries());
    return Segment(t, 1);
  };
  struct Case {
    const char* what;
    std::string content;
    NRVRC code;
  };
  const std::string one = good();
  std::string zeroLength = one, shortLength = one;
  SetLe32(zeroLength, 269, 0);
  SetLe32(shortLength, 269, 288);
  std::string otherRepository = one;
  otherRepository.replace(9, 5, std::string("XEPO\0", 5));
  const Case cases[] = {
      {"a well-formed file", file({one, good()}, 2), 0},
      {"a segment of length 0", file({zeroLength}, 1), 66},
      {"a segment shorter than a header", file({shortLength}, 1), 66},
      {"a segment reaching past the recorded length", file({good(1, 1)}, 1), 66},
      {"a recorded length past the file's end", file({one}, 1, 50), 66},
      {"a recorded length inside the header", file({one}, 1, -static_cast<int64_t>(one.size()) - 189), 66},
      {"a count beyond the segments", file({one}, 3), 66},
      {"a segment of another repository", file({otherRepository}, 1), 65},
      {"a segment without its entries", file({Segment(Lists(repository), 1)}, 1), 2},
      {"a segment cut off within its lists", file({one.substr(0, 400)}, 1), 66},
      {"a segment whose recorded end cuts its entries", file({good(1, -20)}, 1, -20), 2},
      {"entries without a \"Value\"", file({Segment([&] { auto t = Lists(repository); t.push_back(Entries("Value")); return t; }(), 1)}, 1), 66},
      {"\"Value\" as a number", file({Segment([&] { auto t = Lists(repository); t.push_back(Entries("Value", RTM_LONG)); return t; }(), 1)}, 1), 66},
      {"\"Trace_Time\" as a text", file({Segment([&] { auto t = Lists(repository); t.push_back(Entries("Trace_Time", RTM_STRING)); return t; }(), 1)}, 1), 66},
      {"\"User_Id\" as a text", file({Segment([&] { auto t = Lists(repository); t.push_back(Entries("User_Id", RTM_STRING)); return t; }(), 1)}, 1), 66},
      {"class names as numbers", file({withList(0, Table("Class List", {{RTM_SHORT, "Class_Id"}, {RTM_LONG, "Class_Name"}}))}, 1), 66},
      {"trace objects without their log names", file({withList(7, Table("Objects", {{RTM_LONG, "Object_Id"}, {RTM_SHORT, "Class_Id"}, {RTM_LONG, "Container_Id"}, {RTM_STRING, "Object_Name"}}))}, 1), 66},
      {"sessions without their key", file({withList(2, Table("Sessions", {{RTM_STRING, "Id"}}))}, 1), 66},
  };
  KeywordLog log;
  g_keywords = &log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(zovev_test::WriteFile(path, c.content));
    for (NRV_KEYWORD_CALLBACK keyword : {static_cast<NRV_KEYWORD_CALLBACK>(nullptr), &Keyword}) {
      ui.boxes.clear();
      NRVRC rc = -1;
      const RTM_HANDLE report = Report(&rc, "Archive Entries Chronological", keyword);
      EXPECT_EQ(rc, c.code);
      EXPECT_EQ(report != 0, c.code == 0);
      if (c.code == 66) {
        // (Entries of segments before the fault may have been reported already.)
        EXPECT_THAT(Boxes(), Contains("Invalid log archive file " + path));
      }
    }
  }
  g_keywords = nullptr;
}

}  // namespace
