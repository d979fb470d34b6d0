// Messages: texts, the status hook, message boxes, the event log ring and the server-log loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/ui.h"
#include "zovev/message.h"
#include "zovev/object.h"

namespace {

// Texts passed to the status hook, in call order. It is a global because the hook is a plain
// function pointer and cannot carry a fixture instance.
std::vector<std::string> g_status;
void RecordStatus(const char* text) { g_status.emplace_back(text); }

// The event log, the status hook and the client window are static members shared by every test in
// the process, so SetUp puts them in a known state and TearDown restores or empties them.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLog();
    g_status.clear();
    m_savedHook = CFVObject::m_DisplayStatus;
    m_savedOwner = CFVObject::m_hWndClient;
    CFVObject::m_DisplayStatus = &RecordStatus;
    CFVObject::m_hWndClient = 0;
  }
  void TearDown() override {
    ResetLog();
    CFVObject::m_DisplayStatus = m_savedHook;
    CFVObject::m_hWndClient = m_savedOwner;
    platform::SetHostStringTable({});
  }
  // ClearEventLog alone is not enough here: it empties the entries but keeps their count and the
  // next serial. Setting the rest by hand makes the next logged message take slot 0 and serial 1.
  // ClearEventLog runs first, while the vector still holds the pointers.
  static void ResetLog() {
    CMessage::ClearEventLog();
    CMessage::m_EventLog.clear();
    CMessage::m_nFirstEvent = 0;
    CMessage::m_nNextSerial = 1;
  }
  // The message number equals i, so tests can recognise an entry after the ring has moved. The
  // returned pointer is good only while the message stays in the log; after that, look it up with
  // Find.
  static CMessage* LogNew(int i) {
    auto* m = new CMessage("message %d", i, 8, i);
    m->Log();
    return m;
  }

  platform::RecordingUi ui;
  void (*m_savedHook)(const char*) = nullptr;
  platform::WindowHandle m_savedOwner = 0;
};

TEST_F(MessageTest, FormattedTextFieldsAndStatusHook) {
  CMessage m("Attempt to close library %s while diagrams remain open", 35, 16, "Lib");
  EXPECT_STREQ(m.GetMessageText(), "Attempt to close library Lib while diagrams remain open");
  EXPECT_EQ(m.GetMessageNo(), 35);
  EXPECT_EQ(m.GetSeverity(), 16);
  // Serial 0 and slot -1 mark a message that has not been logged.
  EXPECT_EQ(m.GetSerial(), 0u);
  EXPECT_EQ(m.GetLogSlot(), -1);
  EXPECT_EQ(m.IsLoggedToServer(), 0);
  EXPECT_GT(m.GetTime(), 0);
  // The static buffer holds the text of the message built last, so this check has to come before
  // the next construction.
  EXPECT_STREQ(CMessage::m_pTextBuffer, m.GetMessageText());
  { CMessage progress("Saved %d of %d (100%%)", 0, 0, 3, 7); }  // a status text only
  CMessage verbatim(std::string("100%s done"), 0, 0);  // a text from outside: no directives read
  EXPECT_STREQ(verbatim.GetMessageText(), "100%s done");
  // Construction by itself calls the hook, with the finished text: no Display or Log is needed.
  // The "%%" of the second format arrives as one "%".
  EXPECT_EQ(g_status, (std::vector<std::string>{
                          "Attempt to close library Lib while diagrams remain open",
                          "Saved 3 of 7 (100%)", "100%s done"}));
  // The cast selects the format overload; a null format gives an empty text.
  CMessage nullFormat(static_cast<const char*>(nullptr), 0, 0);
  EXPECT_STREQ(nullFormat.GetMessageText(), "");
}

TEST_F(MessageTest, NumberedTextFromHostAndLibraryStrings) {
  // With a number as first argument the constructor looks its format up by that number; message
  // number and severity follow, then the format's arguments.
  platform::SetHostStringTable({{24108, "%s '%s' was reported modified"}});
  CMessage host(24108, 0, 16, "Diagram", "Orders");
  EXPECT_STREQ(host.GetMessageText(), "Diagram 'Orders' was reported modified");
  ASSERT_NE(CFVObject::m_pScriptTextBuf, nullptr);
  EXPECT_STREQ(CFVObject::m_pScriptTextBuf, host.GetMessageText());
  // An argument that points into the shared buffer is read before the buffer is rewritten.
  platform::SetHostStringTable({{24111, "[%s] and [%s]"}});
  // The first argument aliases the output buffer. Formatting straight into that buffer would
  // destroy "change line" while "%s" is still reading it.
  std::snprintf(CFVObject::m_pScriptTextBuf, CFVObject::kScriptTextBufSize, "change line");
  CMessage shared(24111, 0, 8, CFVObject::m_pScriptTextBuf, "x");
  EXPECT_STREQ(shared.GetMessageText(), "[change line] and [x]");
  // The host table now holds 24111 alone, so the text for 4003 has to come from the library's own
  // strings.
  CMessage own(4003, 0, 0);
  EXPECT_STREQ(own.GetMessageText(), "[unnamed]");
  EXPECT_EQ(g_status.size(), 3u);
  EXPECT_EQ(g_status.back(), "[unnamed]");
}

TEST_F(MessageTest, MissingNumberedStringGivesReplacementTextAndNoStatus) {
  // The replacement text names the string number, 31999, while GetMessageNo still returns the 7
  // passed in. The message is on the heap because it is logged below.
  auto* m = new CMessage(31999, 7, 16, "ignored");
  EXPECT_STREQ(m->GetMessageText(),
               "Error #31999 (severity 16)\n\n* Unable to load message string #31999 *");
  EXPECT_EQ(m->GetMessageNo(), 7);
  EXPECT_EQ(m->GetSeverity(), 16);
  EXPECT_TRUE(g_status.empty());
  // Still shown and logged like any other.
  m->Display(0);
  m->Log();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, m->GetMessageText());
  EXPECT_EQ(CMessage::Find(1), m);
}

TEST_F(MessageTest, TextsAreCutAt1024Characters) {
  const std::string longArg(3000, 'w');
  // The bare "%s" makes the numbered text as long as its argument, so the cut is tested on the
  // lookup path too.
  platform::SetHostStringTable({{30000, "%s"}});
  CMessage formatted("<%s>", 0, 0, longArg.c_str());
  CMessage numbered(30000, 0, 0, longArg.c_str());
  CMessage verbatim(longArg, 0, 0);
  for (const CMessage* m : {&formatted, &numbered, &verbatim}) {
    ASSERT_EQ(std::strlen(m->GetMessageText()), 1024u);
  }
  // The "<" uses one of the 1024 characters, which leaves 1023 for the argument; the closing ">"
  // is lost.
  EXPECT_EQ(std::string(formatted.GetMessageText()), "<" + std::string(1023, 'w'));
  EXPECT_EQ(std::string(numbered.GetMessageText()), std::string(1024, 'w'));
  ASSERT_EQ(g_status.size(), 3u);
  EXPECT_EQ(g_status[0].size(), 1024u);
  // The limit counts characters without the terminator: a text of exactly 1024 is kept whole.
  std::string exact(1024, 'e');
  CMessage fits("%s", 0, 0, exact.c_str());
  EXPECT_EQ(std::string(fits.GetMessageText()), exact);
  // A reported error is cut at the same length.
  CFVObject::ReportError(2, 16, "<%s>", longArg.c_str());
  EXPECT_EQ(g_status.back(), "<" + std::string(1023, 'w'));
}

TEST_F(MessageTest, DisplayOwnerCaptionAndStyle) {
  CMessage m("Error loading Norva system table from Ferrovast", 26, 16);
  ui.answers.push_back(platform::IDOK);
  EXPECT_EQ(m.Display(42), platform::IDOK);
  m.Display(0);  // no owner and no client window: an unowned box
  CFVObject::m_hWndClient = 99;
  m.Display(0);
  m.Display(7);
  ASSERT_EQ(ui.boxes.size(), 4u);
  // Expected owner per call: 42 as given; 0 with no client window stays 0; 0 with client window 99
  // becomes 99; an explicit 7 wins over 99.
  const platform::WindowHandle owners[] = {42, 0, 99, 7};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ui.boxes[i].owner, owners[i]) << i;
    EXPECT_EQ(ui.boxes[i].text, "Error loading Norva system table from Ferrovast");
    EXPECT_EQ(ui.boxes[i].caption, "Tovarek Norva");
    EXPECT_EQ(ui.boxes[i].style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  }
}

TEST_F(MessageTest, FirstLoggedMessageGetsSerialOne) {
  EXPECT_EQ(CMessage::LastEvent(), nullptr);
  CMessage* m = LogNew(1);
  EXPECT_EQ(m->GetSerial(), 1u);
  EXPECT_EQ(m->GetLogSlot(), 0);
  EXPECT_EQ(CMessage::GetNextSerial(), 2u);
  EXPECT_EQ(CMessage::LastEvent(), m);
  EXPECT_EQ(CMessage::Find(1), m);
  // Serial 0 belongs to unlogged messages and 2 has not been issued yet, so neither finds an
  // entry.
  EXPECT_EQ(CMessage::Find(0), nullptr);
  EXPECT_EQ(CMessage::Find(2), nullptr);
  m->Log();  // a second Log leaves it where it is
  EXPECT_EQ(CMessage::EventCount(), 1u);
  EXPECT_EQ(m->GetSerial(), 1u);
}

TEST_F(MessageTest, RingOf100DropsTheOldest) {
  std::vector<CMessage*> logged;
  // Serial n ends up at logged[n - 1]. Message 101 finds the ring full and replaces serial 1 in
  // slot 0, so logged[0] must not be dereferenced afterwards.
  for (int i = 1; i <= 101; ++i) logged.push_back(LogNew(i));
  EXPECT_EQ(CMessage::Find(1), nullptr);
  EXPECT_EQ(CMessage::Find(101), logged[100]);
  EXPECT_EQ(CMessage::Find(2), logged[1]);
  EXPECT_EQ(CMessage::EventCount(), 100u);
  // The oldest entry is now serial 2 in slot 1, and m_nFirstEvent points there.
  EXPECT_EQ(CMessage::m_nFirstEvent, 1u);
  EXPECT_EQ(logged[100]->GetLogSlot(), 0);
  EXPECT_EQ(CMessage::LastEvent(), logged[100]);
  // Once more round the ring: entries 1..99 then 0 are replaced in turn.
  for (int i = 102; i <= 201; ++i) LogNew(i);
  // Serials 102 to 200 went to slots 1 to 99 and 201 to slot 0, so the start index has gone full
  // circle back to 1 and the oldest is 102.
  EXPECT_EQ(CMessage::m_nFirstEvent, 1u);
  EXPECT_EQ(CMessage::Find(101), nullptr);
  EXPECT_EQ(CMessage::Find(102)->GetMessageNo(), 102);
  EXPECT_EQ(CMessage::LastEvent()->GetSerial(), 201u);
}

TEST_F(MessageTest, DeletedAndClearedMessagesLeaveEmptyEntries) {
  LogNew(1);
  CMessage* second = LogNew(2);
  LogNew(3);
  // Deleting a logged message sets its entry to null and does not close the gap, so the other
  // messages keep their slots and the count stays 3.
  delete second;
  EXPECT_EQ(CMessage::Find(2), nullptr);
  EXPECT_EQ(CMessage::EventCount(), 3u);
  EXPECT_EQ(CMessage::m_EventLog[1], nullptr);
  EXPECT_EQ(CMessage::LastEvent()->GetSerial(), 3u);

  // Clearing also leaves three empty entries and does not rewind the serials, which is why the
  // next message gets serial 4 and slot 3.
  CMessage::ClearEventLog();
  EXPECT_EQ(CMessage::LastEvent(), nullptr);
  EXPECT_EQ(CMessage::EventCount(), 3u);
  EXPECT_EQ(CMessage::GetNextSerial(), 4u);
  CMessage* next = LogNew(4);
  EXPECT_EQ(next->GetSerial(), 4u);
  EXPECT_EQ(next->GetLogSlot(), 3);

  // A full log whose replaced entry was emptied by the clear takes the new message there.
  for (int i = 5; i <= 100; ++i) LogNew(i);
  EXPECT_EQ(CMessage::EventCount(), 100u);
  // Slot 0 is already null, so there is no message to replace, yet the start index still advances
  // to 1.
  CMessage* wrap = LogNew(101);
  EXPECT_EQ(wrap->GetLogSlot(), 0);
  EXPECT_EQ(CMessage::m_nFirstEvent, 1u);
}

TEST_F(MessageTest, ServerLogWithoutRepositorySendsNothing) {
  ASSERT_EQ(CFVObject::m_pCurrentRepository, nullptr);
  LogNew(1);
  // Having nowhere to send is not an error, and the message stays unmarked so that a later
  // transfer can pick it up.
  EXPECT_EQ(CMessage::ServerLogFrom(1), 0);
  EXPECT_EQ(CMessage::Find(1)->IsLoggedToServer(), 0);
}

TEST_F(MessageTest, ServerLogLoopSendsUnmarkedFromSerialAndStopsAtFailure) {
  for (int i = 1; i <= 6; ++i) LogNew(i);
  CMessage::Find(4)->SetLoggedToServer(1);  // the server has it already
  delete CMessage::Find(5);                  // no longer in the log
  std::vector<uint32_t> sent;
  // Captured by reference, so it can change between passes. 0 matches no message, since logged
  // serials start at 1.
  NRVRC failOn = 0;
  auto send = [&](const CMessage& m) -> NRVRC {
    sent.push_back(m.GetSerial());
    return static_cast<NRVRC>(m.GetSerial()) == failOn ? 19 : 0;
  };
  failOn = 3;
  // Starting at 2, serial 2 is sent and marked, then 3 fails: the loop returns that code at once
  // and leaves 3 unmarked. Serial 1 lies before the start and is not looked at.
  EXPECT_EQ(CMessage::ServerLogFrom(2, send), 19);
  EXPECT_EQ(sent, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(CMessage::Find(2)->IsLoggedToServer(), 1);
  EXPECT_EQ(CMessage::Find(3)->IsLoggedToServer(), 0);
  EXPECT_EQ(CMessage::Find(1)->IsLoggedToServer(), 0);

  sent.clear();
  failOn = 0;
  EXPECT_EQ(CMessage::ServerLogFrom(2, send), 0);
  // The retry skips 2 and 4, which are marked, steps over the empty entry of 5, and sends 3 and 6.
  EXPECT_EQ(sent, (std::vector<uint32_t>{3, 6}));
  sent.clear();
  EXPECT_EQ(CMessage::ServerLogFrom(2, send), 0);  // nothing left to send
  EXPECT_TRUE(sent.empty());
}

TEST_F(MessageTest, ServerLogLoopSurvivesMessagesLoggedByTheCall) {
  for (int i = 1; i <= 5; ++i) LogNew(i);
  std::vector<uint32_t> sent;
  auto send = [&](const CMessage& m) -> NRVRC {
    // The serial is read before anything is logged: the 100 new messages of the first call push
    // out serials 1 to 5, including the one m refers to.
    sent.push_back(m.GetSerial());
    // A notice from the server for each call: the first call pushes the rest out of the ring.
    for (int i = 0; i < (sent.size() == 1 ? 100 : 1); ++i) LogNew(1000 + i);
    return 0;
  };
  EXPECT_EQ(CMessage::ServerLogFrom(1, send), 0);
  // Serials 2 to 5 are gone, and 6 to 105, logged during the pass, are not sent. If the pass
  // followed new messages, each call would add another one and the loop would not end.
  EXPECT_EQ(sent, (std::vector<uint32_t>{1}));
  EXPECT_EQ(CMessage::EventCount(), 100u);
}

}  // namespace
