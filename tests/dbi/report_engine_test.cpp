// The report engine: the text and CSV lines, a run over a fake option table and next-row
// callback (headings, rows, empty cells, every string freed), windows without an output, the
// definition named by the output (found or made), and the definition lists.
#include "dbi/report_engine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Lines ----

TEST(ReportEngineLine, TextAndCsvForms) {
  // Long enough to show that cells come through whole in both formats.
  const std::string longCell(5000, 'x');
  struct Case {
    NRV_REPORT_FORMAT format;
    std::vector<std::string> cells;
    std::string expected;
  };
  // Text form joins cells with " | ", ends in a line feed and quotes nothing. CSV ends in CR LF
  // and quotes a cell that holds a comma, a quote or a line break, or that begins or ends with a
  // blank or tab; inner quotes are doubled, so a lone quote becomes four. A blank inside a cell,
  // as in "in side", needs no quotes. No cells at all give just the line end.
  const Case cases[] = {
      {NRV_REPORT_TEXT, {"a", "b,c", ""}, "a | b,c | \n"},
      {NRV_REPORT_TEXT, {"say \"hi\"", "two\nlines"}, "say \"hi\" | two\nlines\n"},
      {NRV_REPORT_TEXT, {}, "\n"},
      {NRV_REPORT_TEXT, {longCell}, longCell + "\n"},
      {NRV_REPORT_CSV, {"a", "b"}, "a,b\r\n"},
      {NRV_REPORT_CSV, {"x,y", "z"}, "\"x,y\",z\r\n"},
      {NRV_REPORT_CSV, {"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {NRV_REPORT_CSV, {"\""}, "\"\"\"\"\r\n"},
      {NRV_REPORT_CSV, {"l1\nl2", "r1\rr2", "c\r\nd"}, "\"l1\nl2\",\"r1\rr2\",\"c\r\nd\"\r\n"},
      {NRV_REPORT_CSV, {"", "", ""}, ",,\r\n"},
      {NRV_REPORT_CSV, {"", "mid", ""}, ",mid,\r\n"},
      {NRV_REPORT_CSV, {" lead", "trail\t", "in side"}, "\" lead\",\"trail\t\",in side\r\n"},
      {NRV_REPORT_CSV, {longCell + ",", longCell}, "\"" + longCell + ",\"," + longCell + "\r\n"},
      {NRV_REPORT_CSV, {}, "\r\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    // For the row without cells data() may be null, so the count has to decide whether anything is
    // read.
    ExtnrvWriteReportLine(out, c.format, c.cells.data(), c.cells.size());
    EXPECT_EQ(out.str(), c.expected) << "format " << c.format << ", first cell "
                                     << (c.cells.empty() ? "<none>" : c.cells.front().substr(0, 20));
  }
}

// ---- Runs ----

// The rows the fake report walks: item n (1-based) is rows[n - 1]; a null text is a null string.
struct FakeRow {
  const char* name;
  const char* note;
};
// The callbacks are plain functions without access to the fixture, so their rows and counters are
// globals that SetUp resets.
std::vector<FakeRow> g_rows;
int g_valueCalls = 0;
int g_headingCalls = 0;
QEXREPCBPARAM* g_seenBlock = nullptr;

// Moves to the next row, starting from item 0, which stands before the first. With four rows the
// item goes 1, 2, 3, 4; the fifth call finds 5 > 4, sets the item back to 0 and clears the flag,
// which ends the run. A flag that is already clear leaves everything as it is.
void NextFakeRow(QEXREPCBPARAM* block) {
  if (block->rowAvailable == 0) return;
  block->currentItem += 1;
  if (block->currentItem > g_rows.size()) {
    block->currentItem = 0;
    block->rowAvailable = 0;
  }
}

// Valid only while a row is current: item 0 would make the index wrap around.
const FakeRow& CurrentRow(QEXREPCBPARAM* block) { return g_rows[block->currentItem - 1]; }

// Hands a new string to the engine, which has to free it; a null text gives a null string, which
// must print as an empty cell. The block is noted so that a test can tell whether the callback got
// the caller's own.
NRV_STRING* NameValue(QEXREPCBPARAM* block, void*) {
  ++g_valueCalls;
  g_seenBlock = block;
  const char* text = CurrentRow(block).name;
  return text != nullptr ? ExtNewNrvString(nullptr, text, 0) : nullptr;
}
NRV_STRING* NoteValue(QEXREPCBPARAM* block, void*) {
  ++g_valueCalls;
  const char* text = CurrentRow(block).note;
  return text != nullptr ? ExtNewNrvString(nullptr, text, 0) : nullptr;
}
// Needs nothing from g_rows, so it shows directly which item the engine was on.
NRV_STRING* NumberValue(QEXREPCBPARAM* block, void*) {
  ++g_valueCalls;
  return ExtNewNrvString(nullptr, std::to_string(block->currentItem).c_str(), 0);
}
NRV_STRING* HeadingText(const QEXREPOPTION* option) {
  ++g_headingCalls;
  static const char* const kHeadings[] = {"Name", "Note, long", "No."};
  // Heading ids 100 to 102 map to entries 0 to 2; an id outside that range would read past the
  // array.
  return ExtNewNrvString(nullptr, kHeadings[option->headingId - 100], 0);
}
NRV_STRING* NoHeading(const QEXREPOPTION*) {
  ++g_headingCalls;
  return nullptr;
}

// The entry with -1 ends the table. The first numbers, 7, 3 and 9, are out of order on purpose of
// the check: columns must come out in table order, not sorted by them.
const QEXREPOPTION kOptions[] = {
    {7, 100, NameValue, HeadingText},
    {3, 101, NoteValue, HeadingText},
    {9, 102, NumberValue, HeadingText},
    {-1, -1, nullptr, nullptr},
};

class ReportEngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows cover a plain row, a null in either text column, and cells with a comma, quotes and
    // a line break that CSV must quote.
    g_rows = {{"alpha", "plain"}, {"beta", nullptr}, {nullptr, "with, comma"}, {"quote \"q\"", "two\nlines"}};
    g_valueCalls = 0;
    g_headingCalls = 0;
    g_seenBlock = nullptr;
    block.nextRow = NextFakeRow;
    block.options = kOptions;
    block.rowAvailable = 1;
    // Strings alive before the run are the baseline; a test compares against it afterwards to find
    // a string that was not freed.
    stringsBefore = ExtNrvStringsAlive();
  }
  void TearDown() override {
    // The registration holds a pointer to this fixture's stream and is kept by window outside the
    // fixture, so it must go before the stream does. An output with a null stream removes it.
    ExtnrvSetReportOutput(kWindow, NRV_REPORT_OUTPUT{});
    ExtnrvReportListDelete(block.reportList);
  }
  // Directs the window's output to the fixture's stream. Without a definition name the run keeps
  // the current definition.
  void Register(NRV_REPORT_FORMAT format, const std::string& definition = "") {
    NRV_REPORT_OUTPUT output;
    output.stream = &out;
    output.format = format;
    output.definition = definition;
    ExtnrvSetReportOutput(kWindow, output);
  }

  static constexpr platform::WindowHandle kWindow = 0x1234'5678'9abcULL;
  QEXREPCBPARAM block;
  std::ostringstream out;
  size_t stringsBefore = 0;
};

TEST_F(ReportEngineRun, EachReportWritesHeadingThenRowsAndFreesEveryString) {
  using Run = void (*)(platform::WindowHandle, QEXREPCBPARAM*);
  struct Case {
    const char* report;
    Run run;
    NRV_REPORT_FORMAT format;
    const char* expected;
  };
  const Case cases[] = {
      {"update", ExtnrvQexUpdateReport, NRV_REPORT_TEXT,
       "Name | Note, long | No.\n"
       "alpha | plain | 1\n"
       "beta |  | 2\n"
       " | with, comma | 3\n"
       "quote \"q\" | two\nlines | 4\n"},
      {"security", ExtnrvQexSecurityReport, NRV_REPORT_CSV,
       "Name,\"Note, long\",No.\r\n"
       "alpha,plain,1\r\n"
       "beta,,2\r\n"
       ",\"with, comma\",3\r\n"
       "\"quote \"\"q\"\"\",\"two\nlines\",4\r\n"},
      {"library", ExtnrvQexLibMgrReport, NRV_REPORT_CSV, nullptr},
      {"merge", ExtnrvQex2WayMergeReport, NRV_REPORT_TEXT, nullptr},
  };
  // All four reports share one block. A run ends with the flag clear, so it is set again each
  // time; otherwise the next report would write its heading line and no rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    out.str("");
    block.currentItem = 0;
    block.rowAvailable = 1;
    g_valueCalls = 0;
    g_headingCalls = 0;
    Register(c.format);
    c.run(kWindow, &block);
    if (c.expected != nullptr) {
      EXPECT_EQ(out.str(), c.expected);
    } else {
      // The same runner stands behind every report.
      EXPECT_EQ(out.str(), c.format == NRV_REPORT_TEXT ? cases[0].expected : cases[1].expected);
    }
    // Three columns ask for a heading once each, and four rows of three columns make 12 value
    // calls.
    EXPECT_EQ(g_headingCalls, 3);
    EXPECT_EQ(g_valueCalls, 12);
    // The callback must receive the caller's block itself, not a copy.
    EXPECT_EQ(g_seenBlock, &block);
    EXPECT_EQ(ExtNrvStringsAlive(), stringsBefore);
  }
}

TEST_F(ReportEngineRun, RowsStopWhenTheFlagIsClearedAndNullHeadingsAreEmpty) {
  // The second column has neither callback. It still takes its place as an empty cell, which is
  // why the expected lines keep the separator.
  static const QEXREPOPTION options[] = {
      {1, 0, NumberValue, NoHeading}, {2, 0, nullptr, nullptr}, {-1, -1, nullptr, nullptr}};
  block.options = options;
  struct Case {
    size_t rows;
    int32_t startFlag;
    const char* expected;
  };
  // With no rows the first step finds 1 > 0 and clears the flag, leaving only the heading line,
  // whose two cells are empty. With two rows the number column prints 1 and 2.
  const Case cases[] = {
      {0, 1, " | \n"},
      {2, 1, " | \n1 | \n2 | \n"},
      // A flag that is clear at the start stays clear: only the heading line.
      {2, 0, " | \n"},
  };
  for (const Case& c : cases) {
    // The texts do not matter here; only the number of rows does.
    g_rows.assign(c.rows, FakeRow{"r", "n"});
    out.str("");
    block.currentItem = 0;
    block.rowAvailable = c.startFlag;
    Register(NRV_REPORT_TEXT);
    ExtnrvQexSecurityReport(kWindow, &block);
    EXPECT_EQ(out.str(), c.expected) << c.rows << " rows, flag " << c.startFlag;
    EXPECT_EQ(ExtNrvStringsAlive(), stringsBefore);
  }
}

TEST_F(ReportEngineRun, WindowWithoutOutputRunsCallbacksAndWritesNothing) {
  std::ostringstream other;
  NRV_REPORT_OUTPUT elsewhere;
  elsewhere.stream = &other;
  // A neighbouring window has an output, so a run that picked up the wrong registration would show
  // in its stream.
  ExtnrvSetReportOutput(kWindow + 1, elsewhere);

  ExtnrvQexLibMgrReport(kWindow, &block);
  // The callbacks run as often as with an output, and their strings must be freed although nothing
  // is written.
  EXPECT_EQ(g_headingCalls, 3);
  EXPECT_EQ(g_valueCalls, 12);
  EXPECT_EQ(other.str(), "");
  EXPECT_EQ(ExtNrvStringsAlive(), stringsBefore);

  // A registration with a null stream removes the output again.
  Register(NRV_REPORT_TEXT);
  ExtnrvSetReportOutput(kWindow, NRV_REPORT_OUTPUT{});
  block.currentItem = 0;
  block.rowAvailable = 1;
  ExtnrvQexLibMgrReport(kWindow, &block);
  EXPECT_EQ(out.str(), "");
  // TearDown removes only kWindow's output, so this one is removed here, before the local stream
  // goes out of scope.
  ExtnrvSetReportOutput(kWindow + 1, NRV_REPORT_OUTPUT{});
}

TEST_F(ReportEngineRun, OutputDefinitionIsFoundOrMadeAndBecomesCurrent) {
  NRV_REPORT_DEF* first = ExtnrvBuildReportFromText(&block.reportList, "First", "b1", "o1", "t1");
  NRV_REPORT_DEF* second = ExtnrvBuildReportFromText(&block.reportList, "Second", "b2", "", "");
  struct Case {
    const char* name;
    NRV_REPORT_DEF* expected;  // null: a new definition of that name
    int32_t countAfter;
  };
  // The cases build on each other. After "First" the empty name leaves that definition current;
  // "first" differs in case, so the list grows to three; "Third" makes it four once, and its
  // second run must not add another.
  const Case cases[] = {
      {"Second", second, 2},
      {"First", first, 2},
      {"", first, 2},        // no name: the current one stays
      {"first", nullptr, 3},  // names match exactly
      {"Third", nullptr, 4},
      {"Third", nullptr, 4},  // made once, found the second time
  };
  NRV_REPORT_DEF* made = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block.currentItem = 0;
    block.rowAvailable = 1;
    Register(NRV_REPORT_CSV, c.name);
    ExtnrvQexUpdateReport(kWindow, &block);
    ASSERT_EQ(ExtnrvGetNReports(block.reportList), c.countAfter);
    ASSERT_NE(block.currentDefinition, nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(block.currentDefinition, c.expected);
    } else {
      EXPECT_STREQ(ExtReportGetName(block.currentDefinition), c.name);
      // A definition made by a run gets a body of its own, while its options and type stay empty.
      EXPECT_FALSE(ExtGetReportBody(block.currentDefinition).empty());
      EXPECT_EQ(ExtGetReportOptions(block.currentDefinition), "");
      EXPECT_EQ(ExtGetReportType(block.currentDefinition), "");
      if (std::string(c.name) == "Third") {
        // On the first "Third" there is nothing to compare yet; on the second the same pointer
        // must come back.
        if (made != nullptr) {
          EXPECT_EQ(block.currentDefinition, made);
        }
        made = block.currentDefinition;
      }
    }
  }
}

TEST_F(ReportEngineRun, DefinitionIsMadeInAListThatWasNull) {
  // The list does not exist yet, so the run has to create it and store it in the block, where
  // TearDown finds it to delete it.
  Register(NRV_REPORT_TEXT, "Fresh");
  ExtnrvQex2WayMergeReport(kWindow, &block);
  ASSERT_NE(block.reportList, nullptr);
  ASSERT_EQ(ExtnrvGetNReports(block.reportList), 1);
  EXPECT_EQ(ExtnrvGetReportByIndex(block.reportList, 0), block.currentDefinition);
  EXPECT_STREQ(ExtReportGetName(block.currentDefinition), "Fresh");
}

// ---- Definitions and strings ----

TEST(ReportEngineDefinitions, ListKeepsTheFourTextsWhole) {
  NRV_REPORT_LIST* list = nullptr;
  // Without a place to keep the list nothing can be built, and the answer is null. A null list, by
  // contrast, is a valid empty one.
  EXPECT_EQ(ExtnrvBuildReportFromText(nullptr, "n", "b", "o", "t"), nullptr);
  EXPECT_EQ(ExtnrvGetNReports(list), 0);
  EXPECT_EQ(ExtnrvGetReportByIndex(list, 0), nullptr);

  const std::string longBody(3000, 'b');
  NRV_REPORT_DEF* a = ExtnrvBuildReportFromText(&list, "A", longBody.c_str(), "opts", "kind");
  ASSERT_NE(list, nullptr);
  NRV_REPORT_DEF* b = ExtnrvBuildReportFromText(&list, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ExtnrvGetNReports(list), 2);
  // Adding the second definition must not move the first: the pointer returned earlier still
  // matches index 0.
  EXPECT_EQ(ExtnrvGetReportByIndex(list, 0), a);
  EXPECT_EQ(ExtnrvGetReportByIndex(list, 1), b);
  EXPECT_EQ(ExtnrvGetReportByIndex(list, 2), nullptr);
  EXPECT_EQ(ExtnrvGetReportByIndex(list, -1), nullptr);
  // Null texts are kept as empty ones, so readers get "" rather than null.
  EXPECT_STREQ(ExtReportGetName(b), "");
  EXPECT_EQ(ExtGetReportBody(b), "");
  EXPECT_EQ(ExtGetReportBody(a), longBody);

  // The buffer copies are cut and terminated; they answer the whole length.
  char buffer[8];
  // Seven characters and the terminator fill the 8 bytes. The answer 3000 tells the caller that
  // the copy was cut and how much room the whole text needs.
  EXPECT_EQ(ExtGetReportBodyString(a, buffer, sizeof buffer), 3000);
  EXPECT_STREQ(buffer, "bbbbbbb");
  EXPECT_EQ(ExtGetReportOptionString(a, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "opts");
  EXPECT_EQ(ExtGetReportTypeString(a, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "kind");
  // A null buffer of size 0 only asks for the length.
  EXPECT_EQ(ExtGetReportTypeString(a, nullptr, 0), 4);
  // The definitions go with their list, so a and b must not be used after this.
  ExtnrvReportListDelete(list);
  ExtnrvReportListDelete(nullptr);
}

TEST(ReportEngineStrings, TextLengthAndFree) {
  size_t before = ExtNrvStringsAlive();
  struct Case {
    const char* text;
    int32_t length;
    const char* expected;
  };
  // A length of 0 or below takes the whole text, and a positive one is an upper limit: 5 cuts
  // "whole text" to "whole", while 50 stops at the end of "short". A null text gives an empty
  // string.
  const Case cases[] = {
      {"whole text", 0, "whole text"}, {"whole text", 5, "whole"}, {"short", 50, "short"},
      {"neg", -1, "neg"},              {nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    NRV_STRING* s = ExtNewNrvString(nullptr, c.text, c.length);
    EXPECT_STREQ(ExtNrvStringText(s), c.expected);
    // Even the null text yields a real string that counts as alive and has to be freed.
    EXPECT_EQ(ExtNrvStringsAlive(), before + 1);
    ExtNrvStringFree(s);
  }
  ExtNrvStringFree(nullptr);
  EXPECT_EQ(ExtNrvStringsAlive(), before);
}

}  // namespace
