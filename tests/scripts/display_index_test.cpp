// FindInDisplay against a walk of the rows while the list and its rows change between lookups:
// rows made, deleted, moved to the front or between lists, and set; values repeat, so the first
// row in list order must answer.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "zovev/update_script.h"

namespace {

CFVUpdateDisplay* Walk(const CFVDisplayList& rows, NRV_UPDATE_COLUMN column, uint64_t value) {
  for (CFVUpdateDisplay* row : rows)
    if (row != nullptr && row->GetProp(column) == value) return row;
  return nullptr;
}

CFVUpdateDisplay* Row(std::mt19937& random) {
  auto* update = reinterpret_cast<CFVUpdate*>(static_cast<uintptr_t>(8 * (1 + random() % 50)));
  return new CFVUpdateDisplay(1 + random() % 30, nullptr, static_cast<uint16_t>(random() % 5), update, 0, 0, 0,
                              static_cast<uint16_t>(random() % 7), nullptr, 0);
}

TEST(DisplayIndex, FindAnswersAsTheWalkThroughChangesOfRowsAndCells) {
  std::mt19937 random(11);
  auto* rows = new CFVDisplayList;
  auto* other = new CFVDisplayList;
  for (int i = 0; i < 200; ++i) rows->push_back(Row(random));
  for (int i = 0; i < 20; ++i) other->push_back(Row(random));
  const NRV_UPDATE_COLUMN columns[] = {NRV_UPDATE_COLUMN_OBJECT, NRV_UPDATE_COLUMN_UPDATE, NRV_UPDATE_COLUMN_KIND,
                                       NRV_UPDATE_COLUMN_WORD, NRV_UPDATE_COLUMN_TOGGLE, NRV_UPDATE_COLUMN_CONVERSE};
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    auto at = [&](CFVDisplayList& list) { return std::next(list.begin(), static_cast<long>(random() % list.size())); };
    switch (random() % 9) {
      case 0: rows->insert(rows->empty() ? rows->end() : at(*rows), Row(random)); break;
      case 1:
        if (!rows->empty()) {
          auto gone = at(*rows);
          delete *gone;
          rows->erase(gone);
        }
        break;
      case 2:
        // A row moves within the list, none made or deleted.
        if (rows->size() > 2) rows->splice(rows->begin(), *rows, at(*rows));
        break;
      case 3:
        if (!rows->empty()) (*at(*rows))->SetProp(columns[random() % 6], random() % 30);
        break;
      case 4:
        // A row moves to the other list's end, and the other's first row comes to this one's end.
        if (!rows->empty() && !other->empty()) {
          other->splice(other->end(), *rows, at(*rows));
          rows->splice(rows->end(), *other, other->begin());
        }
        break;
      case 5:
        if (rows->size() > 1) (*at(*rows))->SetConverseDisplay(*at(*rows));
        break;
      default: break;
    }
    for (int probe = 0; probe < 8; ++probe) {
      const NRV_UPDATE_COLUMN column = columns[random() % 6];
      uint64_t value = random() % 30;
      if (column == NRV_UPDATE_COLUMN_UPDATE) value = 8 * (1 + random() % 50);
      if (column == NRV_UPDATE_COLUMN_CONVERSE && !rows->empty())
        value = reinterpret_cast<uintptr_t>(*at(*rows));
      ASSERT_EQ(CFVUpdateScript::FindInDisplay(rows, column, value), Walk(*rows, column, value))
          << "column " << column << " value " << value;
      ASSERT_EQ(CFVUpdateScript::FindInDisplay(other, column, value), Walk(*other, column, value));
    }
  }
  CFVUpdateScript::DeleteDisplay(rows);
  CFVUpdateScript::DeleteDisplay(other);
}

}  // namespace
