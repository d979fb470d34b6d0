// A diagram of an open library on a scripted server whose query list is the project's own, for
// the tests of the diagram's row loaders: runs one query operation with the work area as the
// diagram open prepares it, and reads back the reports and the objects the diagram holds.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "open_fixture.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/object_open.h"

namespace diagram_test {

using Row = std::vector<dbi::Cell>;
using Columns = std::vector<dbi::Column>;

constexpr NRV_ACCESS_ID kDiagramAccess = 71;

class DiagramLoadTest : public open_test::OpenFixture {
 protected:
  using QueryOperation = NRVRC (CFVDiagram::*)(OBJECT_OPEN_WORKAREA*);

  void SetUp() override {
    OpenFixture::SetUp();
    library->SetAccessId(70);
    diagram->SetAccessId(kDiagramAccess);
  }

  // Runs the operation as a phase of the open: a zeroed work area with the diagram as container,
  // the open's id map and the refresh flag. The work area is reset afterwards, as the next phase
  // would, so anything left pending is freed.
  NRVRC Run(QueryOperation operation, int refresh = 0) {
    work.Reset();
    work.pContainer = diagram;
    work.pIdMap = &map;
    work.bRefresh = refresh;
    const NRVRC rc = std::invoke(operation, diagram, &work);
    work.Reset();
    return rc;
  }

  // Scripts the rows of a named query, whatever its keywords were answered with.
  zovev_test::ScriptedAnswer& Rows(const std::string& query, Columns columns, std::vector<Row> rows) {
    return Answer(query, "", std::move(columns), std::move(rows));
  }

  // The logged messages of a number, as "NUMBER text".
  static std::vector<std::string> LoggedOf(int32_t number) {
    std::vector<std::string> out;
    const std::string prefix = std::to_string(number) + " ";
    for (const std::string& line : Logged())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

  // The diagram's objects of a class in its walk (0: every object).
  std::vector<CFVObject*> Held(uint16_t classId) const {
    std::vector<CFVObject*> out;
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(classId); o != nullptr; o = iterator->GetNext()) out.push_back(o);
    delete iterator;
    return out;
  }

  // The object the id map holds for an id, cast to the class asked for (null when none or another).
  template <class T>
  T* Mapped(uint32_t id) const {
    auto found = map.find(id);
    return found != map.end() ? dynamic_cast<T*>(found->second) : nullptr;
  }

  OBJECT_OPEN_WORKAREA work;
};

}  // namespace diagram_test
