// The change-control, security, library-manager and diagram merge reports: the entry points that
// build each run's block over its data source, the option tables and their value callbacks.
#include "reports/qex_reports.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/strings.h"
#include "reports/report_glue.h"
#include "rowset/rtm.h"
#include "zovev/class_factory.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"
#include "zovev/user_info.h"

namespace {

// Texts loaded by number.
constexpr uint32_t kDetailText = 24042;
// Text ids share one number range with the headings of the option tables: 24043 to 24063 and 24066
// to 24069 are headings of the change-control table, and the security table's begin at 24071. A
// new text needs a number outside these.
constexpr uint32_t kCancelledText = 24064;
constexpr uint32_t kNotPermittedText = 24065;
constexpr uint32_t kGrantedText = 24070;

NRV_STRING* Text(const std::string& text) { return QexRepNewString(text.c_str()); }
// Null becomes an empty string here, so callers can pass on a lookup's answer as it comes, such as
// a text cell's address of 0 or a merge option without a name.
NRV_STRING* Text(const char* text) { return QexRepNewString(text != nullptr ? text : ""); }

NRV_STRING* Resource(uint32_t id) {
  std::string text;
  // The answer of the load is not looked at; if nothing is filled in, the cell shows an empty
  // text.
  platform::LoadString(id, text);
  return Text(text);
}

// Accepts null at both steps, a missing object and an object without a class name, so the
// callbacks can chain lookups such as the owner of an object without testing each one.
std::string ClassName(CFVObject* object) {
  const char* name = object != nullptr ? object->GetClassName() : nullptr;
  return name != nullptr ? name : "";
}

// The plain name: without bold marks and without the class name.
std::string PlainName(CFVObject* object) {
  std::string name;
  if (object != nullptr) object->GetScriptName(name, 0, 0);
  return name;
}

// The object of a handle (any class); null for 0 or for a value wider than a handle.
CFVObject* ObjectOfHandle(uint64_t value) {
  // The width test must come before the cast. Without it 0x100000001 would be cut to 1 and the
  // cell would describe an unrelated object.
  if (value == 0 || value > UINT32_MAX) return nullptr;
  return CFVObject::Deref(static_cast<uint32_t>(value), NRV_ANY_CLASS);
}

// ---- Change control: the items are display rows ----

CFVUpdateDisplay* DisplayRow(const QEXREPCBPARAM* block, bool second) {
  // The block carries its items as plain integers; in this report they are addresses of display
  // rows, and an item of 0 comes out as a null row. The callbacks with "Conf" in their names ask
  // for the second item, the others for the current one.
  if (block == nullptr) return nullptr;
  return reinterpret_cast<CFVUpdateDisplay*>(static_cast<uintptr_t>(second ? block->secondItem : block->currentItem));
}

// The update of a row: its internal update when it has one, else the one it shows.
CFVUpdate* UpdateOf(const CFVUpdateDisplay* row) {
  if (row == nullptr) return nullptr;
  CFVUpdate* internal = row->GetInternalUpdate();
  return internal != nullptr ? internal : row->GetUpdate();
}

// The object of the shown update.
CFVObject* ObjectOf(const CFVUpdateDisplay* row) {
  // Unlike UpdateOf this ignores the internal update. For a row that has both, the action and the
  // property texts therefore come from the internal update, while the class, name and owner
  // columns follow the shown one.
  CFVUpdate* shown = row != nullptr ? row->GetUpdate() : nullptr;
  return shown != nullptr ? shown->GetObject() : nullptr;
}

// The owner is the context of the shown object; a gap anywhere in the chain from row to update to
// object gives null, which the class and name helpers turn into an empty text.
CFVObject* OwnerOf(const CFVUpdateDisplay* row) {
  CFVObject* object = ObjectOf(row);
  return object != nullptr ? object->GetContext() : nullptr;
}

NRV_STRING* ActionOf(const CFVUpdateDisplay* row) {
  CFVUpdate* update = UpdateOf(row);
  return Text(update != nullptr ? update->GetOperationName() : "");
}

// One of the update's texts, filled by its virtual operation.
NRV_STRING* UpdateText(const CFVUpdateDisplay* row, void (CFVUpdate::*get)(std::string&)) {
  // The text starts empty and stays so when the row has no update. The member pointer lets one
  // helper serve the property name and the new, old and original values, still calling the
  // override of the update's own class.
  std::string text;
  if (CFVUpdate* update = UpdateOf(row)) (update->*get)(text);
  return Text(text);
}

NRV_STRING* DetailOf(const CFVUpdateDisplay* row) {
  // The property is only tested for being non-zero; the cell then shows the fixed text 24042 and
  // not the value itself.
  if (row == nullptr || UpdateDisplayGetProp(row, NRV_UPDATE_COLUMN_PARENTS) == 0) return Text("");
  return Resource(kDetailText);
}

NRV_STRING* ActionTextOf(const CFVUpdateDisplay* row) {
  // This property is an integer holding the address of a text. It is narrowed through uintptr_t to
  // become a pointer again, and 0 ends as an empty cell.
  const uint64_t address = UpdateDisplayGetProp(row, NRV_UPDATE_COLUMN_TEXT);
  return Text(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)));
}

NRV_STRING* StatusOf(const CFVUpdateDisplay* row) {
  // Only two statuses have a text; any other leaves the cell empty, so a new status that should be
  // visible needs its own case here.
  switch (UpdateDisplayGetProp(row, NRV_UPDATE_COLUMN_STATUS)) {
    case NRV_UPDATE_CANCELLED: return Resource(kCancelledText);
    case NRV_UPDATE_SECURITY: return Resource(kNotPermittedText);
    default: return Text("");
  }
}

// The value callbacks for the current row start here. Each only picks the row and leaves the work
// to a helper above, so that the "Conf" twin further down gives the same result for the second
// item. The unnamed second parameter is there for the signature the option table expects.
NRV_STRING* QexUpRepActionVal(QEXREPCBPARAM* block, void*) { return ActionOf(DisplayRow(block, false)); }
NRV_STRING* QexUpRepObjClassVal(QEXREPCBPARAM* block, void*) {
  return Text(ClassName(ObjectOf(DisplayRow(block, false))));
}
NRV_STRING* QexUpRepObjNameVal(QEXREPCBPARAM* block, void*) {
  return Text(PlainName(ObjectOf(DisplayRow(block, false))));
}
NRV_STRING* QexUpRepPropertyVal(QEXREPCBPARAM* block, void*) {
  return UpdateText(DisplayRow(block, false), &CFVUpdate::GetPropertyName);
}
NRV_STRING* QexUpRepNewValueVal(QEXREPCBPARAM* block, void*) {
  return UpdateText(DisplayRow(block, false), &CFVUpdate::GetNewValue);
}
// The "Curr" column is filled from the update's old value; the original value is a separate
// operation, used by the next callback. The two are not interchangeable.
NRV_STRING* QexUpRepCurrValueVal(QEXREPCBPARAM* block, void*) {
  return UpdateText(DisplayRow(block, false), &CFVUpdate::GetOldValue);
}
NRV_STRING* QexUpRepOrigValueVal(QEXREPCBPARAM* block, void*) {
  return UpdateText(DisplayRow(block, false), &CFVUpdate::GetOrigValue);
}
NRV_STRING* QexUpRepOwnerClassVal(QEXREPCBPARAM* block, void*) {
  return Text(ClassName(OwnerOf(DisplayRow(block, false))));
}
NRV_STRING* QexUpRepOwnerNameVal(QEXREPCBPARAM* block, void*) {
  return Text(PlainName(OwnerOf(DisplayRow(block, false))));
}
NRV_STRING* QexUpRepDetailVal(QEXREPCBPARAM* block, void*) { return DetailOf(DisplayRow(block, false)); }
NRV_STRING* QexUpRepActionTextVal(QEXREPCBPARAM* block, void*) { return ActionTextOf(DisplayRow(block, false)); }
NRV_STRING* QexUpRepActionStatusVal(QEXREPCBPARAM* block, void*) { return StatusOf(DisplayRow(block, false)); }

// The same helpers, applied to the second item. The new, current and original values have no twin
// here. Without a second item the row is null, and the action, property, class and name columns
// come out empty.
NRV_STRING* QexUpRepConfActionVal(QEXREPCBPARAM* block, void*) { return ActionOf(DisplayRow(block, true)); }
NRV_STRING* QexUpRepConfObjClassVal(QEXREPCBPARAM* block, void*) {
  return Text(ClassName(ObjectOf(DisplayRow(block, true))));
}
NRV_STRING* QexUpRepConfObjNameVal(QEXREPCBPARAM* block, void*) {
  return Text(PlainName(ObjectOf(DisplayRow(block, true))));
}
NRV_STRING* QexUpRepConfPropertyVal(QEXREPCBPARAM* block, void*) {
  return UpdateText(DisplayRow(block, true), &CFVUpdate::GetPropertyName);
}
NRV_STRING* QexUpRepConfOwnerClassVal(QEXREPCBPARAM* block, void*) {
  return Text(ClassName(OwnerOf(DisplayRow(block, true))));
}
NRV_STRING* QexUpRepConfOwnerNameVal(QEXREPCBPARAM* block, void*) {
  return Text(PlainName(OwnerOf(DisplayRow(block, true))));
}
NRV_STRING* QexUpRepConfDetailVal(QEXREPCBPARAM* block, void*) { return DetailOf(DisplayRow(block, true)); }
NRV_STRING* QexUpRepConfActionTextVal(QEXREPCBPARAM* block, void*) {
  return ActionTextOf(DisplayRow(block, true));
}
NRV_STRING* QexUpRepConfActionStatusVal(QEXREPCBPARAM* block, void*) { return StatusOf(DisplayRow(block, true)); }

// A date column: the date, a blank and the time (a single blank without user information).
NRV_STRING* DateTimeText(const CFVUserInfo* info, bool created) {
  std::string date, time;
  if (info != nullptr) {
    if (created) info->GetCreated(date, time);
    else info->GetUpdated(date, time);
  }
  // The blank is added whatever the two parts hold, while CellText leaves it out together with an
  // empty date.
  return Text(date + " " + time);
}

// The four user and date columns share one record per object: the first of them to run creates it
// and puts it into the run's map, and the others find it there. None of them may delete it.
NRV_STRING* QexUpRepUpdatorVal(QEXREPCBPARAM* block, void*) {
  const CFVUserInfo* info = QexUpRepGetUserInfo(block);
  return Text(info != nullptr ? info->GetUpdatedBy() : std::string());
}
NRV_STRING* QexUpRepModDateVal(QEXREPCBPARAM* block, void*) { return DateTimeText(QexUpRepGetUserInfo(block), false); }
NRV_STRING* QexUpRepCreatorVal(QEXREPCBPARAM* block, void*) {
  const CFVUserInfo* info = QexUpRepGetUserInfo(block);
  return Text(info != nullptr ? info->GetCreatedBy() : std::string());
}
NRV_STRING* QexUpRepCreDateVal(QEXREPCBPARAM* block, void*) { return DateTimeText(QexUpRepGetUserInfo(block), true); }

// ---- Security and library manager: the items are rows of the data source ----

RTM_HANDLE SourceTable(const QEXREPCBPARAM* block) {
  // Meaningful only for the query reports, where the data source is a table handle. In the
  // change-control report the same field holds the address of a map, and in the merge report that
  // of an iterator.
  return block != nullptr ? static_cast<RTM_HANDLE>(block->dataSource) : 0;
}
RTM_ROW CurrentRow(const QEXREPCBPARAM* block) {
  return block != nullptr ? static_cast<RTM_ROW>(block->currentItem) : 0;
}

// The text of a cell of the current row: a text as it is, a number in decimals, a date as the
// reports show dates; empty for a missing row, column or value.
std::string CellText(const QEXREPCBPARAM* block, const char* name) {
  const RTM_HANDLE table = SourceTable(block);
  const RTM_ROW row = CurrentRow(block);
  if (table == 0 || row == 0 || name == nullptr) return {};
  const int column = RtmGetColumnIndex(table, name);
  // A column the query did not deliver has a negative index and is treated like a null cell, so
  // the report shows a blank instead of stopping.
  if (column < 0 || RtmIsNull(column, row)) return {};
  const RTM_VAL value = RtmGetValue(column, row);
  // The column's type decides which member of the value may be read: lValue for both number
  // widths, a pointer for texts and dates. Reading another member would misinterpret the cell.
  switch (RtmGetColumnType(table, column)) {
    case RTM_STRING: return value.pszValue != nullptr ? value.pszValue : "";
    case RTM_SHORT:
    case RTM_LONG: return std::to_string(value.lValue);
    case RTM_DATE: {
      if (value.pTime == nullptr) return {};
      std::string date, time;
      FormatReportDateTime(date, time, *value.pTime);
      // Without a date the time is dropped too, so the cell is truly empty and not a lone blank.
      return date.empty() ? std::string() : date + " " + time;
    }
    default: return {};
  }
}

// The number of a cell of the current row (a number column, or a text holding a number); 0
// without one.
int64_t CellNumber(const QEXREPCBPARAM* block, const char* name) {
  const RTM_HANDLE table = SourceTable(block);
  const RTM_ROW row = CurrentRow(block);
  if (table == 0 || row == 0) return 0;
  const int column = RtmGetColumnIndex(table, name);
  if (column < 0 || RtmIsNull(column, row)) return 0;
  const RTM_VAL value = RtmGetValue(column, row);
  switch (RtmGetColumnType(table, column)) {
    case RTM_SHORT:
    case RTM_LONG: return value.lValue;
    case RTM_STRING: {
      if (value.pszValue == nullptr) return 0;
      // strtoll sets errno on failure but does not clear it on success. Without this reset an
      // error left by an earlier call would turn a good number into 0.
      errno = 0;
      char* end = nullptr;
      const long long number = std::strtoll(value.pszValue, &end, 10);
      // An overflow or a text without leading digits gives 0, but trailing characters are
      // accepted: "12abc" gives 12, "abc" gives 0.
      return errno == 0 && end != value.pszValue ? number : 0;
    }
    default: return 0;
  }
}

// The literals in these callbacks are column names of the query's result and must match it
// exactly; a misspelt name does not fail but leaves the column blank.
NRV_STRING* QexSecRepUser(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "User Name"); }
NRV_STRING* QexSecRepObjClass(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Object Class Name"); }
NRV_STRING* QexSecRepObjName(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Object Name"); }
NRV_STRING* QexSecRepProfileName(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Profile Name"); }
NRV_STRING* QexSecRepProfileDesc(QEXREPCBPARAM* block, void*) {
  return QexRtmRepColumnVal(block, "Profile Description");
}
NRV_STRING* QexSecRepPermission(QEXREPCBPARAM* block, void*) {
  return QexRtmRepColumnVal(block, "Permission Type Name");
}
NRV_STRING* QexSecRepGranted(QEXREPCBPARAM* block, void*) {
  // Any non-zero number counts as granted, whether it comes from a number column or as a text such
  // as "1". A text without digits reads as 0 and leaves the cell empty.
  return CellNumber(block, "Granted") != 0 ? Resource(kGrantedText) : Text("");
}

NRV_STRING* QexLibRepObjClass(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Object Class"); }
NRV_STRING* QexLibRepObjName(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Object Name"); }
NRV_STRING* QexLibRepOwnerClass(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Owner Class"); }
NRV_STRING* QexLibRepOwnerName(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Owner Name"); }
NRV_STRING* QexLibRepObjDesc(QEXREPCBPARAM* block, void*) {
  // The plus sign belongs to the column name that is looked up.
  return QexRtmRepColumnVal(block, "+Object Description");
}
NRV_STRING* QexLibRepUpdator(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Updated By"); }
NRV_STRING* QexLibRepCreator(QEXREPCBPARAM* block, void*) { return QexRtmRepColumnVal(block, "Created By"); }

// A library-manager date column: the record lives for this one cell; empty without a row.
NRV_STRING* LibraryDate(QEXREPCBPARAM* block, bool created) {
  // Each call creates a record that belongs to this function, so the two date cells of one row
  // create one each; nothing is kept between cells as in the change-control report.
  CFVUserInfo* info = QexLibRepGetUserInfo(block);
  if (info == nullptr) return Text("");
  NRV_STRING* text = DateTimeText(info, created);
  // Deleted only after the text has been built, because DateTimeText reads the dates from the
  // record.
  delete info;
  return text;
}
NRV_STRING* QexLibRepModDate(QEXREPCBPARAM* block, void*) { return LibraryDate(block, false); }
NRV_STRING* QexLibRepCreDate(QEXREPCBPARAM* block, void*) { return LibraryDate(block, true); }

// ---- Diagram merge: the items are objects' handles ----

CFVObject* MergeObject(const QEXREPCBPARAM* block) {
  // The item is passed on at full width so that ObjectOfHandle can refuse a value that is no
  // handle.
  return block != nullptr ? ObjectOfHandle(block->currentItem) : nullptr;
}

// The object's match: its image, else its unmatched image.
CFVObject* MatchOf(CFVObject* object) {
  if (object == nullptr) return nullptr;
  CFVObject* image = object->GetImage();
  return image != nullptr ? image : object->GetUnmatchedImage();
}

// Passes null through, which lets the owner columns nest ContextOf, MatchOf and MergeObject
// without tests between them.
CFVObject* ContextOf(CFVObject* object) { return object != nullptr ? object->GetContext() : nullptr; }

// No string without the object.
NRV_STRING* ClassOrNone(CFVObject* object) { return object != nullptr ? Text(ClassName(object)) : nullptr; }

NRV_STRING* Qex2WayRepObjClass(QEXREPCBPARAM* block, void*) { return ClassOrNone(MergeObject(block)); }
// The name columns give an empty string when there is no object, whereas the class columns beside
// them give no string at all.
NRV_STRING* Qex2WayRepObjName(QEXREPCBPARAM* block, void*) { return Text(PlainName(MergeObject(block))); }
NRV_STRING* Qex2WayRepOwnerClass(QEXREPCBPARAM* block, void*) { return ClassOrNone(ContextOf(MergeObject(block))); }
NRV_STRING* Qex2WayRepOwnerName(QEXREPCBPARAM* block, void*) {
  return Text(PlainName(ContextOf(MergeObject(block))));
}
NRV_STRING* Qex2WayRepMatchStatus(QEXREPCBPARAM* block, void*) {
  CFVObject* object = MergeObject(block);
  // An unmatched object gets no string. A matched one gets at least an empty string, even when its
  // option has no name.
  if (MatchOf(object) == nullptr) return nullptr;
  // An option id is 16 bits wide; a wider word names no option.
  const uint32_t word = object->GetWord();
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  // The range is tested before the cast, since 65536 would otherwise be cut to 0 and show the name
  // of option 0.
  const char* name = repository != nullptr && word <= UINT16_MAX
                         ? repository->GetMergeOptionName(static_cast<uint16_t>(word))
                         : nullptr;
  return Text(name);
}
// From here on the columns describe the match of the current object; without one the class columns
// give no string and the name columns an empty one.
NRV_STRING* Qex2WayRepMObjClass(QEXREPCBPARAM* block, void*) { return ClassOrNone(MatchOf(MergeObject(block))); }
NRV_STRING* Qex2WayRepMObjName(QEXREPCBPARAM* block, void*) {
  return Text(PlainName(MatchOf(MergeObject(block))));
}
NRV_STRING* Qex2WayRepMOwnerClass(QEXREPCBPARAM* block, void*) {
  // This is the owner of the match, not the match of the owner; swapping the two calls would
  // answer a different question.
  return ClassOrNone(ContextOf(MatchOf(MergeObject(block))));
}
NRV_STRING* Qex2WayRepMOwnerName(QEXREPCBPARAM* block, void*) {
  return Text(PlainName(ContextOf(MatchOf(MergeObject(block)))));
}

// A block with the generic callbacks, the option table, the report id, the parent window, the
// application and the data source.
QEXREPCBPARAM MakeBlock(platform::Application* application, platform::WindowHandle parent,
                        QEX_BLOCK_CALLBACK nextRow, const QEXREPOPTION* options, int16_t reportId,
                        uint64_t dataSource) {
  QEXREPCBPARAM block;
  block.reset = QexRepReset;
  block.nextRow = nextRow;
  block.findOption = QexRepFindOption;
  block.options = options;
  block.reportId = reportId;
  block.parentWindow = parent;
  block.application = application;
  // Only the value is stored, so the caller still owns what it refers to and must keep it alive
  // until QexRepRun returns. It must also suit the nextRow function and the option table given
  // with it.
  block.dataSource = dataSource;
  return block;
}

// A report over the rows of a named query; it runs, without rows, when the query fails.
void RunQueryReport(platform::Application* application, platform::WindowHandle parent, const char* query,
                    const char* title, int16_t reportId, const QEXREPOPTION* options, QEX_ENGINE_FUNCTION engine) {
  // The query leaves its table handle in this 16-bit result. Starting at 0 makes a query that sets
  // nothing look like one without a table.
  int16_t result = 0;
  CFVObject::ServerExecuteQuery(query, nullptr, &result, 200, 0, CFVObject::m_pCurrentRepository, nullptr, nullptr,
                                nullptr);
  const auto table = static_cast<RTM_HANDLE>(result);
  // The block is built even for table 0; the cell helpers test for that and give empty values.
  QEXREPCBPARAM block = MakeBlock(application, parent, RtmReportCallback, options, reportId, table);
  QexRepRun(&block, title, engine);
  // The table may go only after the run, as the value callbacks read their cells from it while the
  // report is being built.
  if (table != 0) RtmDeleteTable(table);
}

}  // namespace

// ---- The lookups ----

CFVUserInfo* QexUpRepGetUserInfo(QEXREPCBPARAM* block) {
  if (block == nullptr) return nullptr;
  // The second item is preferred, so on a row that has one, the user and date columns describe the
  // object of the second item and not that of the current one.
  CFVUpdateDisplay* row = DisplayRow(block, true);
  if (row == nullptr) row = DisplayRow(block, false);
  // Valid only in a run started by UpdateReport, which stores the address of its map in the data
  // source.
  auto* map = reinterpret_cast<CFVUserInfoMap*>(static_cast<uintptr_t>(block->dataSource));
  if (row == nullptr || map == nullptr) return nullptr;
  // The object is found through the handle in the row's object column, not through the shown
  // update as in ObjectOf.
  CFVObject* object = ObjectOfHandle(UpdateDisplayGetProp(row, NRV_UPDATE_COLUMN_OBJECT));
  if (object == nullptr) return nullptr;
  // The map is asked first, so an object that appears in many rows is looked up through the class
  // factory once per run after a success.
  if (CFVUserInfo* known = map->Lookup(object->GetId())) return known;
  if (CFVObject::m_pClassFactory == nullptr) return nullptr;
  CFVUserInfo* record = CFVObject::m_pClassFactory->CreateUserInfo(object);
  // A failure is not stored in the map; the next cell for the same object tries again.
  if (record == nullptr) return nullptr;
  // From here the map owns the record, and callers only borrow it for as long as the run lasts.
  map->SetAt(object->GetId(), record);
  return record;
}

// In contrast to QexUpRepGetUserInfo the caller owns the returned record and has to delete it, as
// LibraryDate does. Null means there is no table, no row or no class factory, or that the factory
// made no record.
CFVUserInfo* QexLibRepGetUserInfo(QEXREPCBPARAM* block) {
  const RTM_HANDLE table = SourceTable(block);
  const RTM_ROW row = CurrentRow(block);
  if (table == 0 || row == 0 || CFVObject::m_pClassFactory == nullptr) return nullptr;
  // The narrowing loses nothing for a table opened by RunQueryReport, whose handle came out of a
  // 16-bit result.
  return CFVObject::m_pClassFactory->CreateUserInfo(static_cast<int16_t>(table), row);
}

NRV_STRING* QexRtmRepColumnVal(QEXREPCBPARAM* block, const char* column) { return Text(CellText(block, column)); }

// ---- The option tables ----

#define QEX_OPTION(id, heading, callback) {id, heading, callback, QexRepOptHeading}
// The closing entry has the id -1 and no callbacks. It must stay last in each table, and it counts
// towards the array size.
#define QEX_OPTION_END {-1, -1, nullptr, nullptr}

// 25 options and the closing entry. The order is not by id, since 22143 stands between 22133 and
// 22134. Nor can a heading be computed from its id: 22123 to 22143 lie 1920 below theirs, but
// 22144 has 24066, and 22145 and 22146 have 24068 and 24067. A new option needs a larger array
// size here, or the table no longer compiles.
const QEXREPOPTION QexUpRepOptions[26] = {
    QEX_OPTION(22123, 24043, QexUpRepActionVal),
    QEX_OPTION(22124, 24044, QexUpRepObjClassVal),
    QEX_OPTION(22125, 24045, QexUpRepObjNameVal),
    QEX_OPTION(22126, 24046, QexUpRepPropertyVal),
    QEX_OPTION(22127, 24047, QexUpRepNewValueVal),
    QEX_OPTION(22128, 24048, QexUpRepCurrValueVal),
    QEX_OPTION(22129, 24049, QexUpRepOrigValueVal),
    QEX_OPTION(22130, 24050, QexUpRepOwnerClassVal),
    QEX_OPTION(22131, 24051, QexUpRepOwnerNameVal),
    QEX_OPTION(22132, 24052, QexUpRepDetailVal),
    QEX_OPTION(22133, 24053, QexUpRepActionTextVal),
    QEX_OPTION(22143, 24063, QexUpRepActionStatusVal),
    QEX_OPTION(22134, 24054, QexUpRepConfActionVal),
    QEX_OPTION(22135, 24055, QexUpRepConfObjClassVal),
    QEX_OPTION(22136, 24056, QexUpRepConfObjNameVal),
    QEX_OPTION(22137, 24057, QexUpRepConfPropertyVal),
    QEX_OPTION(22138, 24058, QexUpRepConfOwnerClassVal),
    QEX_OPTION(22139, 24059, QexUpRepConfOwnerNameVal),
    QEX_OPTION(22140, 24060, QexUpRepConfDetailVal),
    QEX_OPTION(22141, 24061, QexUpRepConfActionTextVal),
    QEX_OPTION(22142, 24062, QexUpRepConfActionStatusVal),
    QEX_OPTION(22144, 24066, QexUpRepUpdatorVal),
    QEX_OPTION(22145, 24068, QexUpRepModDateVal),
    QEX_OPTION(22146, 24067, QexUpRepCreatorVal),
    QEX_OPTION(22147, 24069, QexUpRepCreDateVal),
    QEX_OPTION_END,
};

// Seven options and the closing entry; these callbacks expect the current item to be a row of the
// table in the data source.
const QEXREPOPTION QexSecRepOptions[8] = {
    QEX_OPTION(22200, 24071, QexSecRepUser),
    QEX_OPTION(22201, 24072, QexSecRepObjClass),
    QEX_OPTION(22202, 24073, QexSecRepObjName),
    QEX_OPTION(22203, 24074, QexSecRepProfileName),
    QEX_OPTION(22204, 24075, QexSecRepProfileDesc),
    QEX_OPTION(22205, 24076, QexSecRepPermission),
    QEX_OPTION(22206, 24077, QexSecRepGranted),
    QEX_OPTION_END,
};

// The ids go on from the security table's last, 22206, so an option id names one column across the
// four tables. Keep new ids distinct as well.
const QEXREPOPTION QexLibRepOptions[10] = {
    QEX_OPTION(22207, 24078, QexLibRepObjClass),
    QEX_OPTION(22208, 24079, QexLibRepObjName),
    QEX_OPTION(22209, 24080, QexLibRepOwnerClass),
    QEX_OPTION(22210, 24081, QexLibRepOwnerName),
    QEX_OPTION(22211, 24082, QexLibRepObjDesc),
    QEX_OPTION(22212, 24083, QexLibRepUpdator),
    QEX_OPTION(22213, 24084, QexLibRepModDate),
    QEX_OPTION(22214, 24085, QexLibRepCreator),
    QEX_OPTION(22215, 24086, QexLibRepCreDate),
    QEX_OPTION_END,
};

// These callbacks take the current item as an object handle, so the table works only with a row
// function that delivers handles. The first five columns describe the object and its match status,
// the last four its match.
const QEXREPOPTION Qex2WayRepOptions[10] = {
    QEX_OPTION(22216, 24090, Qex2WayRepObjClass),
    QEX_OPTION(22217, 24091, Qex2WayRepObjName),
    QEX_OPTION(22218, 24092, Qex2WayRepOwnerClass),
    QEX_OPTION(22219, 24093, Qex2WayRepOwnerName),
    QEX_OPTION(22220, 24094, Qex2WayRepMatchStatus),
    QEX_OPTION(22221, 24095, Qex2WayRepMObjClass),
    QEX_OPTION(22222, 24096, Qex2WayRepMObjName),
    QEX_OPTION(22223, 24097, Qex2WayRepMOwnerClass),
    QEX_OPTION(22224, 24098, Qex2WayRepMOwnerName),
    QEX_OPTION_END,
};

#undef QEX_OPTION
#undef QEX_OPTION_END

// ---- The entry points ----

void CFVObject::UpdateReport(platform::Application* application, platform::WindowHandle parent,
                             void (*nextRow)(QEXREPCBPARAM* block), int16_t reportId) {
  // The run's user information, by object id; the records go with the map.
  CFVUserInfoMap map;
  // The caller's nextRow must put addresses of display rows into the items, because the callbacks
  // of this option table cast them back without a check. The map is a local of this function, so
  // the run has to finish before it returns.
  QEXREPCBPARAM block = MakeBlock(application, parent, nextRow, QexUpRepOptions, reportId,
                                  reinterpret_cast<uintptr_t>(&map));
  QexRepRun(&block, kQexUpdateReportTitle, ExtnrvQexUpdateReport);
}

void CFVObject::SecurityReport(platform::Application* application, platform::WindowHandle parent) {
  // The first text names the query to execute, the second is the report's title. The query's
  // columns must carry the names that the QexSecRep callbacks look up.
  RunQueryReport(application, parent, "Security Report", kQexSecurityReportTitle, kQexSecurityReportId,
                 QexSecRepOptions, ExtnrvQexSecurityReport);
}

void CFVObject::LibraryManagerReport(platform::Application* application, platform::WindowHandle parent) {
  // Same path as the security report; here the column names are those of the QexLibRep callbacks,
  // and the dates and users go through a record made from the table and row.
  RunQueryReport(application, parent, "Library Manager Report", kQexLibraryReportTitle, kQexLibraryReportId,
                 QexLibRepOptions, ExtnrvQexLibMgrReport);
}

void CFV2WayMergeScript::MergeContentReport(platform::Application* application, platform::WindowHandle parent) {
  CFVObject* post = GetPostImage();
  // Without a post image there is no iterator, and the data source is then 0; the report is still
  // run.
  CFVIterator* iterator = post != nullptr ? post->GetIterator(NRV_ORDER_RELEASE) : nullptr;
  QEXREPCBPARAM block = MakeBlock(application, parent, IteratorReportCallback, Qex2WayRepOptions, kQexMergeReportId,
                                  reinterpret_cast<uintptr_t>(iterator));
  QexRepRun(&block, kQexMergeReportTitle, ExtnrvQex2WayMergeReport);
  // The iterator belongs to this function and is needed until the run has ended. Deleting null
  // does nothing, so the case without a post image needs no test.
  delete iterator;
}
