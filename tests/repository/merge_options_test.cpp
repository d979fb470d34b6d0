// Merge options: the current option of the four classes that have one, their reading from the
// host's application profile, the allowed options per class and the option lookups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookups_fixture.h"
#include "test_env.h"

using lookups_test::LookupRepository;
using lookups_test::LookupsFixture;
using lookups_test::QueryList;
using ::testing::ElementsAre;

namespace {

// The four options are static state of CFVObject, so they outlive a test. Zeroing them at both
// ends lets each case start from 0 and leaves nothing behind for later tests.
class MergeOptionsTest : public LookupsFixture {
 protected:
  void SetUp() override {
    LookupsFixture::SetUp();
    for (uint16_t c : {CFVRepository::m_nEntityClass, CFVRepository::m_nAttGroupClass, CFVRepository::m_nDomainClass,
                       CFVRepository::m_nPhysicalObjClass})
      CFVObject::SetCurrentMergeOption(c, 0);
  }
  void TearDown() override {
    SetUp4(0, 0, 0, 0);
    LookupsFixture::TearDown();
  }
  static void SetUp4(uint16_t entity, uint16_t group, uint16_t domain, uint16_t physical) {
    CFVObject::SetCurrentMergeOption(CFVRepository::m_nEntityClass, entity);
    CFVObject::SetCurrentMergeOption(CFVRepository::m_nAttGroupClass, group);
    CFVObject::SetCurrentMergeOption(CFVRepository::m_nDomainClass, domain);
    CFVObject::SetCurrentMergeOption(CFVRepository::m_nPhysicalObjClass, physical);
  }
  // Reads by literal class number in the parameter order of SetUp4: entity 4, group 10, domain 6,
  // physical object 16. The writes use the named constants, so a changed constant shows up as a
  // mismatch here.
  static std::vector<uint16_t> Current() {
    return {CFVObject::GetCurrentMergeOption(4), CFVObject::GetCurrentMergeOption(10),
            CFVObject::GetCurrentMergeOption(6), CFVObject::GetCurrentMergeOption(16)};
  }
  // Cases write app.ini here and then name the file without a path, so the lookup needs this
  // object alive for the whole test.
  zovev_test::ScopedNorvaDir dir;
};

TEST_F(MergeOptionsTest, OnlyTheFourClassesKeepAnOption) {
  SetUp4(2, 3, 1, 2);
  EXPECT_THAT(Current(), ElementsAre(2, 3, 1, 2));
  CFVObject::SetCurrentMergeOption(7, 3);  // relationships have none
  EXPECT_EQ(CFVObject::GetCurrentMergeOption(7), 0);
  EXPECT_EQ(CFVObject::GetCurrentMergeOption(0), 0);
}

TEST_F(MergeOptionsTest, ProfileGivesTheOptionsAndTheTargetSwitch) {
  // The entry 7=3 stands in the right section but belongs to a class that keeps no option, so it
  // must be passed over.
  ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/app.ini",
                                    "[QEX Merge Options]\n4=2\n10=3\n6=1\n16=2\n7=3\n"
                                    "Result Is Target=1\n"));
  LookupRepository& r = *repository;
  r.InitMergeOptions(const_cast<char*>("app.ini"));
  EXPECT_THAT(Current(), ElementsAre(2, 3, 1, 2));
  EXPECT_EQ(CFVObject::GetCurrentMergeOption(7), 0);
  EXPECT_EQ(r.IsMergeToTarget(), 1);

  // Without entries every option and the switch go back to 0; so without a profile at all.
  ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/app.ini", "[Other]\n4=2\n"));
  r.InitMergeOptions(const_cast<char*>("app.ini"));
  EXPECT_THAT(Current(), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(r.IsMergeToTarget(), 0);
  // Nonzero values go in first: after the previous call everything is 0 already, and a null
  // profile that did nothing would look the same.
  SetUp4(2, 2, 2, 2);
  r.SetMergeToTarget(1);
  r.InitMergeOptions(nullptr);
  EXPECT_THAT(Current(), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(r.IsMergeToTarget(), 0);
}

TEST_F(MergeOptionsTest, ProfileValueOutsideSixteenBitsCountsAsNoOption) {
  // Cut to 16 bits, -1 would become 65535 and 70000 would become 4464. Both must read as 0
  // instead, while 6=3 beside them still counts.
  ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/app.ini", "[QEX Merge Options]\n4=-1\n10=70000\n6=3\n"));
  repository->InitMergeOptions(const_cast<char*>("app.ini"));
  EXPECT_THAT(Current(), ElementsAre(0, 0, 3, 0));
}

class MergeOptionInfoTest : public MergeOptionsTest {
 protected:
  void SetUp() override {
    MergeOptionsTest::SetUp();
    repository->m_hQueryList = QueryList({{"Class Merge Options", "SELECT cmo"}});
    // Class 4 has option 1 as its default and class 8 has option 3. Class 8 is none of the four,
    // so its default must survive whatever is chosen.
    server.OnSql("SELECT cmo")
        .Result({{"Class_Id", dbi::ColumnKind::Integer},
                 {"Merge_Option_Id", dbi::ColumnKind::Integer},
                 {"Is_Default", dbi::ColumnKind::Integer}},
                {{"4", "1", "1"}, {"4", "2", "0"}, {"4", "3", "0"}, {"8", "1", "0"}, {"8", "3", "1"}});
  }
  static std::vector<int64_t> Defaults(RTM_HANDLE table) {
    std::vector<int64_t> out;
    const int c = RtmGetColumnIndex(table, "Is_Default");
    for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row))
      out.push_back(RtmGetValue(c, row).lValue);
    return out;
  }
};

TEST_F(MergeOptionInfoTest, ServerDefaultsStandWithoutAChosenOption) {
  const RTM_HANDLE table = static_cast<RTM_HANDLE>(repository->GetMergeOptionInfo());
  ASSERT_NE(table, 0);
  EXPECT_THAT(Defaults(table), ElementsAre(1, 0, 0, 0, 1));
  RtmDeleteTable(table);
}

TEST_F(MergeOptionInfoTest, ChosenOptionMarksItsClassRowsOnly) {
  // Option 2 for class 4 moves the mark from its first row to its second: 1, 0, 0 becomes 0, 1, 0.
  // The rows of class 8 stay 0, 1.
  SetUp4(CFVRepository::m_nRename, 0, 0, 0);
  const RTM_HANDLE table = static_cast<RTM_HANDLE>(repository->GetMergeOptionInfo());
  ASSERT_NE(table, 0);
  EXPECT_THAT(Defaults(table), ElementsAre(0, 1, 0, 0, 1));
  RtmDeleteTable(table);
}

TEST_F(MergeOptionInfoTest, NoTableGivesZero) {
  RtmDeleteTable(static_cast<RTM_HANDLE>(repository->GetMergeOptionInfo()));  // takes the scripted rows
  EXPECT_EQ(repository->GetMergeOptionInfo(), 0);
}

TEST_F(MergeOptionsTest, OptionIdsAndNames) {
  LookupRepository& r = *repository;
  EXPECT_EQ(r.GetMergeOptionId("Rename"), 2);
  // Names compare by exact case. An unknown or null name gives 0, which is also the id named
  // "Merge", so 0 alone does not tell them apart.
  EXPECT_EQ(r.GetMergeOptionId("rename"), 0);
  EXPECT_EQ(r.GetMergeOptionId(nullptr), 0);
  EXPECT_STREQ(r.GetMergeOptionName(3), "Do Not Merge");
  EXPECT_STREQ(r.GetMergeOptionName(0), "Merge");
  EXPECT_EQ(r.GetMergeOptionName(9), nullptr);
  LookupRepository bare("BARE");
  EXPECT_EQ(bare.GetMergeOptionName(0), nullptr);
  EXPECT_EQ(bare.GetMergeOptionId("Merge"), 0);
}

}  // namespace
