// Process-wide state right after loading, the library's own strings and the shared buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/strings.h"
#include "zovev/object.h"

namespace {

// Checks the static members of CFVObject, which the whole process shares. This first test expects
// the values nobody has changed yet, so whatever runs before it in the same process must put back
// what it sets. The later tests do that with the installing switch, the two server pointers and
// the script text buffer.
TEST(StaticsTest, InitialState) {
  EXPECT_STREQ(CFVObject::GetIniFileName(), "");
  EXPECT_TRUE(CFVObject::m_strQEXMasterDB.empty());
  EXPECT_EQ(CFVObject::GetServerProc(), nullptr);
  EXPECT_EQ(CFVObject::IsInstalling(), 0);
  EXPECT_EQ(CFVObject::ServerIsCurUserDBO(), 0);
  EXPECT_EQ(CFVObject::m_pClassFactory, nullptr);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);
  EXPECT_EQ(CFVObject::m_pDisplayUpdateScript, nullptr);
  EXPECT_EQ(CFVObject::m_bValidateObjects, 0);
  EXPECT_EQ(CFVObject::IsDeltaArchiveEnabled(), 1);
}

TEST(StaticsTest, InstallingSwitchAndServerRedirection) {
  CFVObject::SetIsInstalling(1);
  EXPECT_EQ(CFVObject::IsInstalling(), 1);
  CFVObject::SetIsInstalling(0);

  // The addresses of two integers serve as distinct server pointers; they are only compared, never
  // used as servers.
  int main = 0, query = 0;
  auto* mainServer = reinterpret_cast<CFVServerProc*>(&main);
  auto* queryServer = reinterpret_cast<CFVServerProc*>(&query);
  CFVObject::m_CurrentServer = mainServer;
  EXPECT_EQ(CFVObject::GetServerProc(), mainServer);
  // A query server takes precedence over the current one for as long as it is set; both are
  // cleared again afterwards because they outlive this test.
  CFVObject::m_QueryServer = queryServer;
  EXPECT_EQ(CFVObject::GetServerProc(), queryServer);
  CFVObject::m_QueryServer = nullptr;
  CFVObject::m_CurrentServer = nullptr;
  EXPECT_EQ(CFVObject::GetServerProc(), nullptr);
}

TEST(StaticsTest, LibraryStringsAndSubjectName) {
  const struct {
    uint32_t id;
    const char* text;
  } strings[] = {{4000, "<Main Subject Area>"}, {4001, "View"}, {4002, "Database View"}, {4003, "[unnamed]"}};
  for (const auto& s : strings) {
    std::string text;
    ASSERT_TRUE(platform::LoadString(s.id, text)) << s.id;
    EXPECT_EQ(text, s.text);
  }
  // The size of the literal includes its terminator, so the 19 characters fit exactly into 20
  // bytes. With 6 bytes, as below, five characters and the terminator remain.
  char exact[sizeof "<Main Subject Area>"];
  CFVObject::GetFullSubjectName(exact);
  EXPECT_STREQ(exact, "<Main Subject Area>");
  char small[6];
  CFVObject::GetFullSubjectName(small, sizeof small);
  EXPECT_STREQ(small, "<Main");
}

TEST(StaticsTest, ScriptTextBufferHoldsItsFullSize) {
  ASSERT_NE(CFVObject::m_pScriptTextBuf, nullptr);
  EXPECT_EQ(CFVObject::kScriptTextBufSize, 30000u);
  // Every byte is usable (the sanitizer build checks the bounds).
  std::memset(CFVObject::m_pScriptTextBuf, 'x', CFVObject::kScriptTextBufSize);
  // The terminator takes the last byte, so the length is 29999 and strlen stays inside the buffer.
  CFVObject::m_pScriptTextBuf[CFVObject::kScriptTextBufSize - 1] = '\0';
  EXPECT_EQ(std::strlen(CFVObject::m_pScriptTextBuf), CFVObject::kScriptTextBufSize - 1);
  CFVObject::m_pScriptTextBuf[0] = '\0';
}

}  // namespace
