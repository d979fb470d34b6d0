#include "platform/ui.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(DefaultAnswer, PicksTheDefaultButtonOfTheSet) {
  struct Case {
    unsigned style;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // no second button: the first
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONEXCLAMATION, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultAnswer(c.style), c.answer) << std::hex << c.style;
}

TEST(RecordingUi, RecordsBoxesAndBeepsAndAnswersFromQueue) {
  {
    RecordingUi ui;
    ui.answers = {IDNO};
    EXPECT_EQ(MessageBox(7, "Delete it?", "Tovarek Norva", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(0, nullptr, nullptr, MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);  // queue empty
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_TRUE(AskYesNo(0, "Go on?", "Q"));
    EXPECT_FALSE(AskYesNo(0, "Really?", "Q", true));

    ASSERT_EQ(ui.boxes.size(), 4u);
    EXPECT_EQ(ui.boxes[0].owner, 7u);
    EXPECT_EQ(ui.boxes[0].text, "Delete it?");
    EXPECT_EQ(ui.boxes[0].caption, "Tovarek Norva");
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_YESNO));
    EXPECT_EQ(ui.boxes[1].text, "");
    EXPECT_EQ(ui.boxes[2].style, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(ui.boxes[3].style, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_EQ(ui.beeps, std::vector<unsigned>{MB_ICONEXCLAMATION});
  }
  // After the recorder is gone the default hook answers again.
  EXPECT_FALSE(SetMessageBoxHook(nullptr));
  EXPECT_FALSE(SetBeepHook(nullptr));
}

TEST(RecordingUi, NestsAndRestoresThePreviousHooks) {
  int outerCalls = 0;
  SetMessageBoxHook([&](const MessageBoxRequest&) { return ++outerCalls, IDCANCEL; });
  {
    RecordingUi inner;
    EXPECT_EQ(MessageBox(0, "x", "c", MB_OK), IDOK);
    EXPECT_EQ(inner.boxes.size(), 1u);
  }
  EXPECT_EQ(MessageBox(0, "x", "c", MB_OK), IDCANCEL);
  EXPECT_EQ(outerCalls, 1);
  SetMessageBoxHook(nullptr);
}

TEST(DefaultHook, WritesCaptionAndTextToStandardError) {
  testing::internal::CaptureStderr();
  int answer = MessageBox(0, "Cannot connect", "Tovarek Norva", MB_YESNOCANCEL | MB_DEFBUTTON3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tovarek Norva: Cannot connect\n");
  EXPECT_EQ(answer, IDCANCEL);
}

}  // namespace
