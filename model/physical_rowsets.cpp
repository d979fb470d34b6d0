// The empty row sets in which the host hands physical objects to the library, one layout each.
#include <initializer_list>

#include "rowset/rtm.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/physical_obj.h"

namespace {

// Each entry describes one column of a layout. The order of the entries is the order in which the
// columns are added, and marked chooses the columns that are passed to RtmMarkColumn.
struct ColumnSpec {
  const char* name;
  int type;
  bool marked;
};

// Builds a table by adding the listed columns one after another. Both hints go to RtmCreateTable
// as given and are not derived from the list; in every layout below columnHint equals the number
// of entries, so change both together when adding or removing a column.
RTM_HANDLE MakeLayout(const char* name, uint32_t rowHint, uint32_t columnHint,
                      std::initializer_list<ColumnSpec> columns) {
  const RTM_HANDLE table = RtmCreateTable(name, rowHint, columnHint);
  // Without a table there is nothing to add columns to, so the callers pass this 0 on as their own
  // answer.
  if (table == 0) return 0;
  for (const ColumnSpec& column : columns) {
    const int position = RtmAddColumn(table, column.type, column.name);
    // Marking uses the position RtmAddColumn answered, not the index in the list, and a negative
    // position is not marked.
    if (column.marked && position >= 0) RtmMarkColumn(table, position);
  }
  // The handle is not kept here, and no rows have been added yet.
  return table;
}

}  // namespace

// Only the three trailing SHORT columns are marked here.
RTM_HANDLE CFVLibrary::GetRtmTemplates() {
  return MakeLayout("Templates", 350, 9,
                    {{"Name", RTM_STRING, false},
                     {"Code", RTM_STRING, false},
                     {"System", RTM_STRING, false},
                     {"Nv1 Handle", RTM_LONG, false},
                     {"KTV Id", RTM_LONG, false},
                     {"Type", RTM_SHORT, false},
                     {"Is Schema", RTM_SHORT, true},
                     {"Is Pre", RTM_SHORT, true},
                     {"Is Attach", RTM_SHORT, true}});
}

// No column is marked. Type is a SHORT here, while display formats and edit styles give theirs as
// a STRING.
RTM_HANDLE CFVDiagram::GetRtmTriggers() {
  return MakeLayout("Triggers", 50, 11,
                    {{"Name", RTM_STRING, false},
                     {"System", RTM_STRING, false},
                     {"Nv1 Handle", RTM_LONG, false},
                     {"KTV Id", RTM_LONG, false},
                     {"Code", RTM_STRING, false},
                     {"Type", RTM_SHORT, false},
                     {"Old", RTM_STRING, false},
                     {"New", RTM_STRING, false},
                     {"Disabled", RTM_SHORT, false},
                     {"Fire", RTM_SHORT, false},
                     {"Scope", RTM_SHORT, false}});
}

// A row pairs two handles, one for the trigger and one for the column, with an order number.
RTM_HANDLE CFVDiagram::GetRtmTriggerUpdCols() {
  return MakeLayout("Trigger Columns", 0, 3,
                    {{"Trigger Nv1 Handle", RTM_LONG, false},
                     {"Column Nv1 Handle", RTM_LONG, false},
                     {"Column Order", RTM_SHORT, false}});
}

// Every column except Name is marked. The spelling "Ktv Id" differs from the "KTV Id" of the other
// layouts; columns can be looked up by name, so keep each spelling as it stands.
RTM_HANDLE CFVDefault::GetRtm() {
  return MakeLayout("Default", 20, 8,
                    {{"Name", RTM_STRING, false},
                     {"Server Value", RTM_STRING, true},
                     {"Client Value", RTM_STRING, true},
                     {"SPBind", RTM_SHORT, true},
                     {"Nv1 Handle", RTM_LONG, true},
                     {"Ktv Id", RTM_LONG, true},
                     {"Client System", RTM_STRING, true},
                     {"Server System", RTM_STRING, true}});
}

RTM_HANDLE CFVValidationRule::GetRtm() {
  return MakeLayout("Validation Rules", 20, 5,
                    {{"Name", RTM_STRING, false},
                     {"Nv1 Handle", RTM_LONG, false},
                     {"KTV Id", RTM_LONG, false},
                     {"Is Server", RTM_SHORT, true},
                     {"Is Client", RTM_SHORT, true}});
}

RTM_HANDLE CFVValidValue::GetRtm() {
  return MakeLayout("Valid Values", 40, 4,
                    {{"Name", RTM_STRING, false},
                     {"Nv1 Handle", RTM_LONG, false},
                     {"KTV Id", RTM_LONG, false},
                     {"Definition", RTM_STRING, false}});
}

// This layout and the edit styles spell the handle column "NV1 Handle", the others "Nv1 Handle".
RTM_HANDLE CFVDisplayFormat::GetRtm() {
  return MakeLayout("DisplayFormat", 0, 5,
                    {{"Name", RTM_STRING, false},
                     {"NV1 Handle", RTM_LONG, false},
                     {"KTV Id", RTM_LONG, false},
                     {"Display Format Type", RTM_STRING, false},
                     {"Display Format Counter", RTM_LONG, false}});
}

RTM_HANDLE CFVEditStyle::GetRtm() {
  return MakeLayout("Edit Styles", 0, 4,
                    {{"Name", RTM_STRING, false},
                     {"NV1 Handle", RTM_LONG, false},
                     {"KTV Id", RTM_LONG, false},
                     {"Edit Style Type", RTM_STRING, false}});
}
