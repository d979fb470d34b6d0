// The subject-area list: its factory makers, the version increment of the diagrams behind its
// subject areas, and its permission checks through the script's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "scripted_fixture.h"
#include "zovev/diagram.h"
#include "zovev/subject_area.h"
#include "zovev/subject_area_list.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

using testing::ElementsAre;

namespace {

// Puts two subject-area lists and two diagrams of different ids in front of a scripted server, so
// the logged calls tell which diagram's version was incremented and how often. SetUp builds the
// diagrams and lists, Area fills a list, and Calls reads back the log. TearDown drops the lists
// before it restores the server pointer and releases the connection.
class SubjectAreaListTest : public model_test::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    saved = CFVObject::m_CurrentServer;
    zovev_test::ConnectScripted(server, connection);
    // Expected calls give the access id first and the diagram id second, so this diagram shows as
    // (7, 70) and the second one would show as (8, 80).
    diagram->SetId(70);
    diagram->SetAccessId(7);
    second = factory.CreateDiagram("D2", library, 80);
    second->SetAccessId(8);
    list = factory.CreateSubjectAreaList("Subject Area", repository);
    otherList = factory.CreateSubjectAreaList("Subject Area", "other", repository);
  }
  void TearDown() override {
    for (CFVObject* o : {static_cast<CFVObject*>(list), static_cast<CFVObject*>(otherList)})
      if (o != nullptr) o->Drop();
    CFVObject::m_CurrentServer = saved;
    connection.reset();
    server.reset();
    ModelFixture::TearDown();
  }
  CFVEditSubjectArea* Area(CFVObject* in, uint32_t id, CFVDiagram* parent) {
    CFVEditSubjectArea* area = factory.CreateEditSubjectArea(("SA" + std::to_string(id)).c_str(), in, id);
    area->SetParentDiagram(parent);
    return area;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }

  CFVServerProc* saved = nullptr;
  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVDiagram* second = nullptr;
  CFVSubjectAreaList* list = nullptr;
  CFVSubjectAreaList* otherList = nullptr;
};

TEST_F(SubjectAreaListTest, IncrementsEachParentDiagramOncePerSubjectArea) {
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(otherList->GetName(), std::string("other"));
  Area(list, 12, second);
  Area(list, 11, diagram);
  // The other list's subject area of id 12 replaces this list's entry.
  Area(otherList, 12, diagram);
  // This list alone would give diagram 70 for id 11 and diagram 80 for id 12. With the replacement
  // both ids lead to diagram 70, which is therefore incremented twice, and diagram 80 is left out.
  EXPECT_EQ(list->IncrementVersion(otherList), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_increment_version(7, 70)", "call nrv_increment_version(7, 70)"));

  // Without the other list, both diagrams; the first failure ends the walk.
  server->ClearLog();
  server->OnCall("nrv_increment_version").Fail(20010, "NRV020010: version");
  // The walk meets subject area 11 before 12 although 12 was added first, so the single logged
  // call is for diagram 70.
  EXPECT_EQ(list->IncrementVersion(nullptr), 19);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_increment_version(7, 70)"));

  // An empty list increments nothing.
  server->ClearLog();
  CFVSubjectAreaList* empty = factory.CreateSubjectAreaList("Subject Area", repository);
  EXPECT_EQ(empty->IncrementVersion(nullptr), 0);
  EXPECT_TRUE(Calls().empty());
  empty->Drop();
}

}  // namespace
