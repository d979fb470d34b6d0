// Lists: filling by type name (repositories, users, profiles), closing, copying and appending,
// and the object tree read from an object-list row set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../repository/lookups_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/list.h"
#include "zovev/user.h"

using lookups_test::LoggedTexts;
using lookups_test::LookupsFixture;
using lookups_test::MakeTable;
using lookups_test::QueryList;
using lookups_test::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A list that records the repository names it receives, as the host's subclass does.
class NamingList : public CFVList {
 public:
  explicit NamingList(const char* typeName) : CFVList(typeName, nullptr) {}
  std::vector<std::string> names;

 protected:
  void CreateRepository(const char* name) override { names.push_back(name); }
};

// A member whose copies are plain members of the same create order, recorded in the order made;
// one named "fails" cannot be copied.
class CopyMember : public CFVObject {
 public:
  CopyMember(const char* name, uint16_t createOrder, CFVObject* context, std::vector<std::string>* made)
      : CFVObject(4, name, context, 0), m_nOrder(createOrder), m_pMade(made) {}
  uint16_t GetCreateOrder() override { return m_nOrder; }
  CFVObject* Copy(CFVObject* context, NRV_COPY_FLAGS) override {
    if (std::string(GetName()) == "fails") return nullptr;
    m_pMade->push_back(GetName());
    return new CopyMember(GetName(), m_nOrder, context, m_pMade);  // the target's chain holds it
  }

 private:
  uint16_t m_nOrder;
  std::vector<std::string>* m_pMade;
};

// Members in chain order, and in the order they joined the list (the chain holds the newest first).
std::vector<std::string> Names(CFVList& list) {
  std::vector<std::string> names;
  for (CFVObject* m = list.GetFirstMember(); m != nullptr; m = m->GetNextInContext()) names.push_back(m->GetName());
  return names;
}
std::vector<CFVObject*> InJoinOrder(CFVList& list) {
  std::vector<CFVObject*> members;
  for (CFVObject* m = list.GetFirstMember(); m != nullptr; m = m->GetNextInContext()) members.insert(members.begin(), m);
  return members;
}

class ListTest : public LookupsFixture {
 protected:
  void SetUp() override {
    LookupsFixture::SetUp();
    CFVObject::m_pClassFactory = &factory;
    CFVObject::m_pCurrentRepository = repository.get();
    repository->m_hQueryList = QueryList({
        {"Repository Get Users", "SELECT users"},
        {"Server Get Permission Profiles", "SELECT profiles"},
        {"Server Get Profile Permissions", "SELECT permissions OF %Object_Id"},
        {"Server Get Permission Objects", "SELECT objects"},
        {"Server Get Profile Assignments", "SELECT assignments OF %Object_Id"},
        {"Object Has Permissions", "COUNT permissions OF %Object_Id"},
        {"Object Get Permissions", "READ permissions OF %Object_Id"},
        {"Repository Get Default Permissions", "READ default permissions"},
        {"Object Get Physical Properties", "READ physical properties OF %Object_Id"},
        {"Object Get Text Properties", "READ text properties OF %Object_Id"},
    });
    // The base open of a member reads its own properties: none.
    server.OnSql("READ physical properties OF").NoRows().Repeat();
    server.OnSql("READ text properties OF").NoRows().Repeat();
    // Each member of an object tree loads its permissions: none anywhere.
    server.OnSql("COUNT permissions OF").Result({{"Count", dbi::ColumnKind::Integer}}, {{"0"}}).Repeat();
    server.OnSql("READ default permissions").NoRows().Repeat();
    server.ClearLog();
  }
  void TearDown() override {
    CFVObject::m_pClassFactory = nullptr;
    CFVObject::m_strQEXMasterDB.clear();
    LookupsFixture::TearDown();
  }
  // The steps the list itself asks for: its queries and the opens of its members. Calls that
  // other steps add (user types, permission checks) are left out.
  std::vector<std::string> ListCalls() const {
    std::vector<std::string> out;
    for (const std::string& line : server.Summary())
      if ((line.rfind("sql SELECT", 0) == 0 && line.rfind("sql SELECT assignments", 0) != 0) ||
          line.rfind("call nrv_object_open(", 0) == 0 ||
          line.rfind("call nrv_object_find(", 0) == 0)
        out.push_back(line.substr(0, line.find(", out:")));
    return out;
  }
  // The answer of nrv_object_find for one object.
  void Finds(const char* name, int classId) {
    server.OnCall("nrv_object_find").Outputs({name, std::to_string(classId), "0", "0", "0", "0", "0"});
  }

  CFVClassFactory factory;
};

TEST_F(ListTest, OpenFillsByTypeName) {
  server.OnSql("SELECT users")
      .Result({{"Object_Name", dbi::ColumnKind::Text}, {"User_Id", dbi::ColumnKind::Integer}},
              {{"alice", "7"}, {"bob", "9"}});
  server.OnSql("SELECT profiles")
      .Result({{"ProfileName", dbi::ColumnKind::Text},
               {"ProfileId", dbi::ColumnKind::Integer},
               {"IsDefault", dbi::ColumnKind::Integer}},
              {{"Readers", "21", "1"}, {"Writers", "22", "0"}});
  server.OnSql("SELECT permissions OF 21")
      .Result({{"PermissionTypeName", dbi::ColumnKind::Text}}, {{"Create Library"}, {"Delete Library"}});

  // Anything but the three names fills nothing and still opens.
  CFVList other("Report", nullptr);
  EXPECT_EQ(other.Open(0), 0);
  EXPECT_EQ(other.GetSize(), 0);
  EXPECT_TRUE(other.IsOpen());
  EXPECT_THAT(ListCalls(), IsEmpty());

  server.OnCall("nrv_object_open").Outputs({"1", "1", "5"}).Repeat();
  CFVList users("User", nullptr);
  ASSERT_EQ(users.Open(0), 0);
  EXPECT_TRUE(users.IsOpen());
  const std::vector<CFVObject*> listed = InJoinOrder(users);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_STREQ(listed[0]->GetName(), "alice");
  EXPECT_EQ(listed[0]->GetId(), 7u);
  EXPECT_NE(dynamic_cast<CFVUser*>(listed[1]), nullptr);
  EXPECT_EQ(listed[1]->GetId(), 9u);
  EXPECT_THAT(ListCalls(), ElementsAre("sql SELECT users", "call nrv_object_open(0, 7, 0", "call nrv_object_open(0, 9, 0"));

  server.ClearLog();
  CFVList profiles("Permission Profile", nullptr);
  ASSERT_EQ(profiles.Open(0), 0);
  const std::vector<CFVObject*> held = InJoinOrder(profiles);
  ASSERT_EQ(held.size(), 2u);
  auto* readers = dynamic_cast<CFVPermProfile*>(held[0]);
  auto* writers = dynamic_cast<CFVPermProfile*>(held[1]);
  ASSERT_NE(readers, nullptr);
  ASSERT_NE(writers, nullptr);
  EXPECT_STREQ(readers->GetName(), "Readers");
  EXPECT_TRUE(readers->IsDefault());
  EXPECT_FALSE(writers->IsDefault());
  ASSERT_NE(readers->GetPermissions(), 0);
  EXPECT_EQ(RtmGetRowCount(readers->GetPermissions()), 2u);
  // Each profile's permissions are read under its own handle, in list order.
  std::vector<std::string> permissionReads;
  for (const std::string& line : ListCalls())
    if (line.rfind("sql SELECT permissions", 0) == 0) permissionReads.push_back(line);
  EXPECT_EQ(permissionReads.size(), 2u);
  EXPECT_THAT(ListCalls(), ::testing::Contains("sql SELECT profiles"));

  // Closing closes the open members and empties the list.
  EXPECT_TRUE(held[0]->IsOpen());
  held[0]->Use();
  EXPECT_EQ(profiles.Close(0), 0);
  EXPECT_EQ(profiles.GetSize(), 0);
  EXPECT_FALSE(profiles.IsOpen());
  EXPECT_FALSE(held[0]->IsOpen());
  held[0]->Drop();
}

TEST_F(ListTest, UsersAndProfilesNeedACurrentRepository) {
  CFVObject::m_pCurrentRepository = nullptr;
  for (const char* type : {"User", "Permission Profile"}) {
    CFVList list(type, nullptr);
    EXPECT_EQ(list.Open(0), 10) << type;
    EXPECT_FALSE(list.IsOpen()) << type;
  }
  EXPECT_THAT(server.Summary(), IsEmpty());
}

TEST_F(ListTest, AFailedUserOpenStopsTheFillAndKeepsWhatWasListed) {
  server.OnSql("SELECT users")
      .Result({{"Object_Name", dbi::ColumnKind::Text}, {"User_Id", dbi::ColumnKind::Integer}},
              {{"alice", "7"}, {"bob", "9"}, {"carol", "11"}});
  server.OnCall("nrv_object_open").Outputs({"1", "1", "5"});
  server.OnCall("nrv_object_open").Refuse();
  CFVList users("User", nullptr);
  EXPECT_NE(users.Open(0), 0);
  EXPECT_FALSE(users.IsOpen());
  EXPECT_THAT(Names(users), ElementsAre("bob", "alice"));
}

TEST_F(ListTest, RepositoryListOfTheServer) {
  const std::string command9 = ExtGetAppServerCommand(server.Type(), 9);
  const std::string sqlStart = command9.substr(0, command9.find('%'));
  struct Case {
    const char* what;
    const char* master;
    int answer;  // 0 rows, 1 failure, 2 without the column, 3 names
    NRVRC rc;
    std::vector<std::string> names;
    bool sent;
  };
  const Case cases[] = {
      {"two names", "norva_master", 3, 0, {"ALPHA", "BETA"}, true},
      {"no rows", "norva_master", 0, 0, {}, true},
      {"a failing query", "norva_master", 1, 24, {}, true},
      {"a result without the column", "norva_master", 2, 24, {}, true},
      {"a master that is not a plain name", "m\"; drop schema x; --", 3, 28, {}, false},
      {"no master", "", 3, 73, {}, false},
  };
  for (const Case& c : cases) {
    CFVObject::SetQEXMasterDB(c.master);
    CMessage::ClearEventLog();
    server.ClearLog();
    const dbi::Column nameColumn{"Repository_Name", dbi::ColumnKind::Text};
    if (c.answer == 0) server.OnSql(sqlStart).Result({nameColumn}, {});
    if (c.answer == 1) server.OnSql(sqlStart).Fail(208, "relation does not exist");
    if (c.answer == 2) server.OnSql(sqlStart).Result({{"Other", dbi::ColumnKind::Text}}, {{"X"}});
    if (c.answer == 3) server.OnSql(sqlStart).Result({nameColumn}, {{"ALPHA"}, {"BETA"}});
    server.OnCommand(2).Rows({{"1"}});  // installed
    NamingList list("Ferrovast");
    EXPECT_EQ(list.Open(0), c.rc) << c.what;
    EXPECT_EQ(list.names, c.names) << c.what;
    bool sent = false;
    for (const std::string& line : server.Summary())
      if (line.rfind("sql " + sqlStart, 0) == 0) {
        sent = true;
        EXPECT_THAT(line, HasSubstr(c.master)) << c.what;
      }
    EXPECT_EQ(sent, c.sent) << c.what;
    if (c.rc == 24) {
      EXPECT_THAT(LoggedTexts(), ::testing::Contains("Unable to create repository list")) << c.what;
    }
    // Unanswered scripts of a case do not reach the next.
    if (!c.sent) {
      CFVObject::SetQEXMasterDB("norva_master");
      server.OnSql(sqlStart).Result({nameColumn}, {});
      list.Open(0);
    }
  }
}

TEST_F(ListTest, CopyToByCreateOrderAndAppendInChainOrder) {
  std::vector<std::string> made;
  CFVList source("Other", nullptr);
  // Joined in this order; the chain holds them newest first: d, c, b, a.
  for (auto [name, order] : std::vector<std::pair<const char*, uint16_t>>{{"a", 3}, {"b", 1}, {"c", 3}, {"d", 2}}) {
    auto* m = new CopyMember(name, order, &source, &made);
    m->SetAccessId(static_cast<NRV_ACCESS_ID>(100 + name[0]));
  }
  ASSERT_THAT(Names(source), ElementsAre("d", "c", "b", "a"));

  // Without flag 1: ascending create order, each group in chain order.
  CFVObject* copy = source.Copy(nullptr, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_THAT(made, ElementsAre("b", "d", "c", "a"));
  auto* copied = dynamic_cast<CFVList*>(copy);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetTypeName(), "Other");
  EXPECT_EQ(copied->GetSize(), 4);
  copy->Drop();

  // Append: chain order in one pass, each copy with its member's access id; into itself too.
  made.clear();
  CFVList target("Other", nullptr);
  EXPECT_EQ(target.Append(nullptr), 2);
  ASSERT_EQ(target.Append(&source), 0);
  EXPECT_THAT(made, ElementsAre("d", "c", "b", "a"));
  for (CFVObject* m = target.GetFirstMember(); m != nullptr; m = m->GetNextInContext())
    EXPECT_EQ(m->GetAccessId(), static_cast<NRV_ACCESS_ID>(100 + m->GetName()[0])) << m->GetName();
  ASSERT_EQ(target.Append(&target), 0);
  EXPECT_EQ(target.GetSize(), 8);

  // A member that cannot be copied: 60 from the walk, no list from Copy.
  made.clear();
  new CopyMember("fails", 2, &source, &made);
  EXPECT_EQ(target.Append(&source), 60);
  EXPECT_EQ(source.Copy(nullptr, 0), nullptr);
  // The append stops at once ("fails" joined last, so it is first in chain order); the copy makes
  // create order 1 and stops at "fails", first of order 2.
  EXPECT_THAT(made, ElementsAre("b"));
}

// The object-list row set of the server: class, id, container, parent occurrence, name, parent
// relationship, access mode.
RTM_HANDLE ObjectRows(const std::vector<std::vector<Value>>& rows) {
  return MakeTable("Server Get Permission Objects",
                   {{RTM_SHORT, "Class_Id"},
                    {RTM_LONG, "Object_Id"},
                    {RTM_LONG, "Container_Id"},
                    {RTM_LONG, "Parent_Container_Occurrence"},
                    {RTM_STRING, "Object_Name"},
                    {RTM_SHORT, "Parent_Container_Relationship"},
                    {RTM_SHORT, "Access_Mode"}},
                   rows);
}

struct TreeLine {
  std::string name;
  uint32_t depth;
  uint32_t parentId;
  uint16_t accessMode;
  bool operator==(const TreeLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TreeLine& l) {
  return out << l.name << "@" << l.depth << " under " << l.parentId << " mode " << l.accessMode;
}
std::vector<TreeLine> Tree(CFVList& list) {
  std::vector<TreeLine> lines;
  for (CFVObject* m : InJoinOrder(list))
    lines.push_back({m->GetName(), m->GetWord(), m->GetParentId(), m->GetAccessMode()});
  return lines;
}

TEST_F(ListTest, ObjectTreeDepthFirstInRowOrderWithASnapshotDiagram) {
  // Libraries 10 and 11 under the repository; diagram 20 in library 10; diagram 21 a snapshot of
  // diagram 20 (its container), hung from library 10 by its occurrence.
  server.OnSql("SELECT objects")
      .Result({{"Class_Id", dbi::ColumnKind::Integer},
               {"Object_Id", dbi::ColumnKind::Integer},
               {"Container_Id", dbi::ColumnKind::Integer},
               {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
               {"Object_Name", dbi::ColumnKind::Text},
               {"Parent_Container_Relationship", dbi::ColumnKind::Integer},
               {"Access_Mode", dbi::ColumnKind::Integer}},
              {{"2", "10", "0", "0", "LibA", "1", "2"},
               {"2", "11", "0", "0", "LibB", "1", "0"},
               {"3", "20", "10", "0", "Main", "1", "1"},
               {"3", "21", "20", "10", "Main Snap", "2", "0"}});
  Finds("LibA", 2);
  Finds("Main", 3);
  Finds("Main Snap", 3);
  Finds("Main", 3);  // the snapshot's container, allocated as its parent object
  Finds("LibB", 2);

  CFVList tree("Objects", nullptr);
  ASSERT_EQ(tree.OpenObjectTree(0), 0);
  EXPECT_THAT(ListCalls(), ElementsAre("sql SELECT objects", "call nrv_object_find(10", "call nrv_object_find(20",
                                       "call nrv_object_find(21", "call nrv_object_find(20", "call nrv_object_find(11"));
  EXPECT_THAT(Tree(tree), ElementsAre(TreeLine{"MART", 0, 0, 0}, TreeLine{"LibA", 1, 0, 2}, TreeLine{"Main", 2, 10, 1},
                                      TreeLine{"Main Snap", 2, 10, 0}, TreeLine{"Main", 0, 0, 0},
                                      TreeLine{"LibB", 1, 0, 0}));
  const std::vector<CFVObject*> members = InJoinOrder(tree);
  EXPECT_EQ(members[0]->GetId(), 0u);
  EXPECT_STREQ(members[0]->GetClassName(), "Ferrovast");
  auto* main = dynamic_cast<CFVDiagram*>(members[2]);
  auto* snap = dynamic_cast<CFVDiagram*>(members[3]);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(main->GetLibraryHandle(), members[1]->GetHandle());
  EXPECT_EQ(snap->GetLibraryHandle(), members[4]->GetHandle());  // not the library's
  EXPECT_THAT(LoggedTexts(), IsEmpty());

  // A second fill starts from an empty list.
  server.OnSql("SELECT objects").Result({{"Class_Id", dbi::ColumnKind::Integer}}, {});
  ASSERT_EQ(tree.OpenObjectTree(0), 0);
  EXPECT_EQ(tree.GetSize(), 1);
}

TEST_F(ListTest, ObjectTreeEndsOnRowsThatAreTheirOwnParentOrACycle) {
  // 30 hangs from itself; 40 and 41 from each other, 41 also from the repository.
  server.OnSql("SELECT objects")
      .Result({{"Class_Id", dbi::ColumnKind::Integer},
               {"Object_Id", dbi::ColumnKind::Integer},
               {"Container_Id", dbi::ColumnKind::Integer},
               {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
               {"Object_Name", dbi::ColumnKind::Text},
               {"Parent_Container_Relationship", dbi::ColumnKind::Integer},
               {"Access_Mode", dbi::ColumnKind::Integer}},
              {{"2", "30", "0", "30", "Self", "1", "0"},
               {"2", "41", "0", "0", "Top", "1", "0"},
               {"2", "40", "41", "0", "Inner", "1", "0"},
               {"2", "41", "40", "0", "Top again", "1", "0"},
               {"2", "0", "0", "0", "Repository row", "1", "0"}});
  Finds("Top", 2);
  Finds("Inner", 2);
  CFVList tree("Objects", nullptr);
  ASSERT_EQ(tree.OpenObjectTree(0), 0);
  EXPECT_THAT(Tree(tree), ElementsAre(TreeLine{"MART", 0, 0, 0}, TreeLine{"Top", 1, 0, 0}, TreeLine{"Inner", 2, 41, 0}));
  // The row of 41 under 40 and the repository's own row are reported once each.
  EXPECT_EQ(LoggedTexts().size(), 2u);
  EXPECT_THAT(LoggedTexts(), ::testing::Each(HasSubstr("more than once")));
}

TEST_F(ListTest, ObjectTreeWithProfilesReadsEachMembersAssignmentsInListOrder) {
  server.OnSql("SELECT objects")
      .Result({{"Class_Id", dbi::ColumnKind::Integer},
               {"Object_Id", dbi::ColumnKind::Integer},
               {"Container_Id", dbi::ColumnKind::Integer},
               {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
               {"Object_Name", dbi::ColumnKind::Text},
               {"Parent_Container_Relationship", dbi::ColumnKind::Integer},
               {"Access_Mode", dbi::ColumnKind::Integer}},
              {{"2", "10", "0", "0", "LibA", "1", "0"}, {"3", "20", "10", "0", "Main", "1", "0"}});
  Finds("LibA", 2);
  Finds("Main", 3);
  // The library has an assignment; the others none, which is no failure.
  server.OnSql("SELECT assignments OF 10")
      .Result({{"ProfileId", dbi::ColumnKind::Integer}, {"UserId", dbi::ColumnKind::Integer}}, {{"21", "7"}});
  CFVList tree("Objects", nullptr);
  ASSERT_EQ(tree.OpenObjectTree(1), 0);
  std::vector<std::string> reads;
  for (const std::string& line : server.Summary())
    if (line.rfind("sql SELECT assignments", 0) == 0) reads.push_back(line);
  EXPECT_THAT(reads, ElementsAre("sql SELECT assignments OF 0", "sql SELECT assignments OF 10",
                                 "sql SELECT assignments OF 20"));
  EXPECT_EQ(InJoinOrder(tree)[1]->GetProfileAssignmentCount(), 1);

  // A failing read stops the walk with its code.
  server.OnSql("SELECT objects").Result({{"Class_Id", dbi::ColumnKind::Integer}}, {});
  server.OnSql("SELECT assignments OF 0").Refuse();
  EXPECT_NE(tree.OpenObjectTree(1), 0);
}

TEST_F(ListTest, IndexByParentGivesTheScanOrder) {
  const RTM_HANDLE rows = ObjectRows({{2, 10, 0, 0, "L", 0, 0},
                                      {3, 20, 10, 0, "D1", 0, 0},
                                      {4, 30, 20, 0, "E", 0, 0},  // an entity keeps its container
                                      {3, 21, 10, 11, "D2", 0, 0},  // a diagram placed by its occurrence
                                      {3, 22, 10, 0, "D3", 0, 0},
                                      {2, 12, 5, 0, "L2", 0, 0}});
  const int columns[7] = {0, 1, 2, 3, 4, 5, 6};
  const std::vector<CFVObjectListRow> read = ReadObjectListRows(rows, columns);
  const CFVObjectListIndex index(read);
  for (uint32_t parent : {0u, 5u, 10u, 11u, 20u, 99u}) {
    std::vector<uint32_t> scanned;
    for (uint32_t i = 0; i < read.size(); ++i)
      if (read[i].nParentId == parent) scanned.push_back(i);
    EXPECT_EQ(index.ChildrenOf(parent), scanned) << parent;
  }
  EXPECT_THAT(index.ChildrenOf(10), ElementsAre(1u, 4u));
  EXPECT_THAT(index.ChildrenOf(11), ElementsAre(3u));
  RtmDeleteTable(rows);
}

}  // namespace
