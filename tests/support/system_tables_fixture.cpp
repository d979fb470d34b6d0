/*
 * Holds the seed rows of a repository's system lists and gives them to tests by two routes.
 * LoadSeededSystemTables turns them into in-memory tables and hands these to a CFVRepository
 * without a server; MakeSeededRepository adds the current-repository and class-factory pointers
 * around that. ScriptSystemTableLoad scripts a ScriptedServer instead: the query list gives a
 * short SQL text for each list, and the same text is the key under which the list's rows are
 * answered. Both routes read SeededLists, which is built once, so their seed rows agree.
 */
#include "system_tables_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace zovev_test {

namespace {

using dbi::Cell;
using dbi::Column;
using dbi::ColumnKind;

// The column kind decides how MakeTable stores a cell: texts from T columns are kept as they are,
// while those from S and L columns are parsed as whole numbers.
Column S(const char* name) { return {name, ColumnKind::Short}; }
Column L(const char* name) { return {name, ColumnKind::Integer}; }
Column T(const char* name) { return {name, ColumnKind::Text}; }

// An id-and-name list from "id name" pairs.
SeededList IdName(const char* list, const char* idColumn, const char* nameColumn,
                  std::vector<std::pair<int, const char*>> rows) {
  // Cells are texts whatever the column kind, so the id is written out in decimal: {1,
  // "Ferrovast"} becomes the cells "1" and "Ferrovast".
  SeededList out{list, {S(idColumn), T(nameColumn)}, {}};
  for (auto& [id, name] : rows) out.rows.push_back({std::to_string(id), std::string(name)});
  return out;
}

// The order of the lists matters, because SeededListSql numbers them by position. A list put in
// the middle shifts the SQL text of those after it; one added at the end leaves the others as they
// are.
std::vector<SeededList> BuildLists() {
  std::vector<SeededList> lists;
  // Other lists cite these ids: the target and context classes of the permission types, the
  // Class_Id of the properties and the Value_Object_Class_Id of the physical properties. A
  // renumbered class has to be changed there too.
  lists.push_back(IdName("Class List", "Class_Id", "Class_Name",
                         {{1, "Ferrovast"}, {2, "Library"}, {3, "Diagram"}, {4, "Entity"},
                          {5, "Attribute"}, {6, "Domain"}, {7, "Relationship"}, {8, "Table"},
                          {9, "Column"}, {10, "Attribute Group"}, {11, "Synonym"}, {12, "Index"},
                          {13, "Index Member"}, {14, "User"}, {15, "Text Block"},
                          {16, "Physical Object"}, {17, "Subject Area"}, {18, "Stored Display"},
                          {19, "Permission Profile"}, {20, "Report"}, {21, "Report Definition"}}));
  // One row per target class, context class and action, in the seed's row order.
  lists.push_back({"Permission Type List",
                   {S("TargetClassId"), S("ContextClassId"), S("Action_Id"), T("PermissionTypeName"),
                    T("ActionName"), T("ContextClassName"), T("TargetClassName")},
                   {
                    {"1", "1", "13", "Administer Repository", "Administer", "Ferrovast", "Ferrovast"},
                    {"2", "1", "2", "Create Library", "Create", "Ferrovast", "Library"},
                    {"2", "1", "3", "Delete Library", "Delete", "Ferrovast", "Library"},
                    {"2", "1", "12", "Modify Library", "Modify", "Ferrovast", "Library"},
                    {"2", "2", "13", "Administer Library", "Administer", "Library", "Library"},
                    {"3", "2", "2", "Create Diagram", "Create", "Library", "Diagram"},
                    {"3", "2", "3", "Delete Diagram", "Delete", "Library", "Diagram"},
                    {"3", "2", "12", "Modify Diagram", "Modify", "Library", "Diagram"},
                    {"3", "3", "13", "Administer Diagram", "Administer", "Diagram", "Diagram"},
                    {"4", "3", "2", "Create Entity", "Create", "Diagram", "Entity"},
                    {"4", "3", "3", "Delete Entity", "Delete", "Diagram", "Entity"},
                    {"4", "3", "12", "Modify Entity", "Modify", "Diagram", "Entity"},
                    {"14", "1", "2", "Create User", "Create", "Ferrovast", "User"},
                    {"14", "1", "3", "Delete User", "Delete", "Ferrovast", "User"},
                    {"14", "1", "12", "Modify User", "Modify", "Ferrovast", "User"},
                    {"19", "1", "2", "Create Permission Profile", "Create", "Ferrovast", "Permission Profile"},
                    {"19", "1", "3", "Delete Permission Profile", "Delete", "Ferrovast", "Permission Profile"},
                    {"19", "1", "12", "Modify Permission Profile", "Modify", "Ferrovast", "Permission Profile"},
                    {"19", "1", "13", "Administer Permission Profile", "Administer", "Ferrovast", "Permission Profile"}}});
  // Class_Id refers to the Class List, so "Parent Update Rule" with 7 belongs to Relationship. A
  // name alone does not identify a property: "Sort Order" is 20 for class 12, Index, and 21 for
  // class 13, Index Member. The ids have gaps, for instance from 35 to 50, so a row's position is
  // not its id.
  lists.push_back({"Property List",
                   {S("Property_Id"), T("Property_Name"), S("Class_Id"), S("Is_Text")},
                   {{"1", "Name", "0", "0"},
                    {"2", "Definition", "0", "1"},
                    {"3", "Note", "0", "1"},
                    {"4", "Parent Update Rule", "7", "0"},
                    {"5", "Parent Delete Rule", "7", "0"},
                    {"6", "Child Insert Rule", "7", "0"},
                    {"7", "Child Cardinality", "7", "0"},
                    {"8", "Null Option", "5", "0"},
                    {"9", "Datatype", "9", "0"},
                    {"10", "Index Type", "12", "0"},
                    {"11", "Owner", "8", "1"},
                    {"12", "Public", "11", "0"},
                    {"13", "Key Expression", "12", "1"},
                    {"14", "MDX", "12", "1"},
                    {"15", "File Name", "12", "1"},
                    {"16", "For Expression", "12", "1"},
                    {"17", "Clustered", "12", "0"},
                    {"18", "Unique", "12", "0"},
                    {"19", "Generated", "12", "0"},
                    {"20", "Sort Order", "12", "0"},
                    {"21", "Sort Order", "13", "0"},
                    {"22", "Sequence Number", "13", "0"},
                    {"23", "Sequence Number", "9", "0"},
                    {"24", "Domain", "9", "0"},
                    {"25", "Parent Domain", "6", "0"},
                    {"26", "Data Type", "6", "0"},
                    {"27", "Data Length", "6", "0"},
                    {"28", "Precision", "6", "0"},
                    {"29", "Nulls Allowed", "6", "0"},
                    {"30", "Field Name", "6", "0"},
                    {"31", "Data Type Override", "6", "0"},
                    {"32", "Logical Only", "0", "1"},
                    {"33", "Logical Name", "0", "1"},
                    {"34", "Physical Only", "0", "1"},
                    {"35", "Comment", "0", "1"},
                    {"50", "Trigger Code", "16", "1"},
                    {"51", "Trigger Type", "16", "1"},
                    {"52", "Trigger Old", "16", "1"},
                    {"53", "Trigger New", "16", "1"},
                    {"54", "Trigger Disabled", "16", "1"},
                    {"55", "Trigger Fire", "16", "1"},
                    {"56", "Trigger Scope", "16", "1"},
                    {"57", "Template Code", "16", "1"},
                    {"58", "Is Schema", "16", "1"},
                    {"59", "Is Pre-Script", "16", "1"},
                    {"60", "Is Attach To New Table", "16", "1"},
                    {"61", "Is Server", "16", "1"},
                    {"62", "Is Client", "16", "1"},
                    {"63", "Edit Style Type", "16", "1"},
                    {"64", "Display Format Type", "16", "1"},
                    {"65", "Display Format Counter", "16", "1"},
                    // Text blocks and reports.
                    {"70", "Contents", "15", "1"},
                    {"71", "Report", "20", "1"},
                    {"72", "Report List", "20", "1"},
                    {"73", "Report Options", "20", "1"},
                    {"74", "Report Type", "20", "1"},
                    // Libraries and diagrams.
                    {"80", "DBMS", "2", "0"},
                    {"81", "Auto-Archive", "2", "1"},
                    {"82", "DBMS", "3", "0"},
                    {"83", "Client", "3", "0"},
                    {"84", "Description", "2", "1"},
                    {"85", "Description", "3", "1"},
                    {"90", "Author", "17", "1"},
                    {"91", "Flag", "17", "1"},
                    {"92", "Lorix Index", "17", "1"},
                    {"93", "Author", "18", "1"},
                    {"94", "Print Info", "18", "1"},
                    // Relationships.
                    {"100", "Type", "7", "0"},
                    {"101", "Discriminator", "7", "0"},
                    {"102", "Nulls Allowed", "7", "0"},
                    {"103", "Parent-Child Verb Phrase", "7", "0"},
                    {"104", "Child-Parent Verb Phrase", "7", "0"},
                    {"105", "Parent Insert Rule", "7", "0"},
                    {"106", "Child Update Rule", "7", "0"},
                    {"107", "Child Delete Rule", "7", "0"},
                    {"108", "Physical Name", "7", "1"},
                    {"109", "Seq", "7", "1"},
                    {"110", "Outer", "7", "1"},
                    // Entities.
                    {"115", "Query", "4", "1"},
                    {"116", "Sample", "4", "1"},
                    {"117", "Icon", "4", "1"},
                    // Attributes.
                    {"120", "Is Primary Key", "5", "0"},
                    {"121", "Carrier Rel", "5", "0"},
                    {"122", "Parent Attribute", "5", "0"},
                    {"123", "Base Attribute", "5", "0"},
                    {"124", "Successor", "5", "0"},
                    // Attribute groups.
                    {"130", "Type", "10", "0"},
                    // Tables.
                    {"140", "Body", "8", "1"},
                    {"141", "Where", "8", "1"},
                    {"142", "Group By", "8", "1"},
                    {"143", "Having", "8", "1"},
                    {"144", "Order By", "8", "1"},
                    {"145", "With Check", "8", "1"},
                    {"146", "Distinct", "8", "1"},
                    {"147", "Is Ghost", "8", "1"}}});
  // In each row exactly one of Is_Number, Is_String and Is_Object is 1. The object rows name class
  // 16, Physical Object, as the class of their value, and the others have 0 there. Names repeat
  // across systems: "Owner" is property 3 for system 2 and property 4 for system 1. A new row
  // should keep to the one-flag rule.
  lists.push_back({"Physical Property List",
                   {S("Physical_Property_Id"), T("Physical_Property_Name"), S("System_Id"),
                    S("Is_Number"), S("Is_String"), S("Is_Object"), S("Value_Object_Class_Id")},
                   {{"1", "Fill Factor", "2", "1", "0", "0", "0"},
                    {"2", "Tablespace", "2", "0", "0", "1", "16"},
                    {"3", "Owner", "2", "0", "1", "0", "0"},
                    {"4", "Owner", "1", "0", "1", "0", "0"},
                    {"5", "Comment", "101", "0", "1", "0", "0"},
                    {"6", "Table Trigger", "0", "0", "0", "1", "16"},
                    {"7", "Generate as user datatype", "0", "1", "0", "0", "0"},
                    {"8", "Domain Default", "0", "0", "0", "1", "16"},
                    {"9", "Domain Server Validation", "0", "0", "0", "1", "16"},
                    {"10", "Domain Server Display Format", "0", "0", "0", "1", "16"},
                    {"11", "Domain Required", "0", "1", "0", "0", "0"},
                    {"12", "Domain Empty Is Null", "0", "1", "0", "0", "0"},
                    {"13", "Domain Read Only", "0", "1", "0", "0", "0"},
                    {"14", "Domain Bitmap", "0", "1", "0", "0", "0"},
                    {"15", "Domain Visibility Flag", "0", "1", "0", "0", "0"},
                    {"16", "Physical Only", "0", "1", "0", "0", "0"},
                    {"20", "Server Value", "0", "0", "1", "0", "0"},
                    {"21", "Generate as sp_bind", "0", "1", "0", "0", "0"},
                    {"22", "Server Expression", "0", "0", "1", "0", "0"},
                    {"23", "Server Warning", "0", "0", "1", "0", "0"},
                    {"24", "Client Expression", "0", "0", "1", "0", "0"},
                    {"25", "Client Warning", "0", "0", "1", "0", "0"},
                    {"26", "Client Type", "0", "1", "0", "0", "0"},
                    {"27", "Server Format String", "0", "0", "1", "0", "0"},
                    {"28", "Display Format String", "0", "0", "1", "0", "0"},
                    {"29", "Stored Procedure", "0", "0", "0", "1", "16"},
                    {"30", "Valid Value", "0", "0", "0", "1", "16"}}});
  // The Property Feature List below refers to these ids. "Rectangle" is the only feature marked as
  // required.
  lists.push_back({"Feature List",
                   {S("Feature_Id"), T("Feature_Name"), S("Is_Required")},
                   {{"1", "Font", "0"},
                    {"2", "Color1", "0"},
                    {"3", "Color2", "0"},
                    {"4", "Rectangle", "1"},
                    {"5", "Contents", "0"},
                    {"6", "Is Current", "0"}}});
  // A null cell differs from "0": property 1 has a string and no number, property 2 has the number
  // 0 and no string, and property 4 has neither. Together the rows cover the cases a reader of
  // this list has to tell apart.
  lists.push_back({"Property Feature List",
                   {S("Property_Id"), S("Feature_Id"), T("String_Value"), L("Int_Value")},
                   {{"1", "1", "Arial", std::nullopt},
                    {"2", "2", std::nullopt, "0"},
                    {"4", "4", std::nullopt, std::nullopt}}});
  lists.push_back(IdName("Datatype List", "DataType_Id", "DataType_Name",
                         {{1, "CHAR"}, {2, "VARCHAR"}, {3, "INTEGER"}, {4, "NUMBER"}, {5, "DATE"}}));
  // A row is identified by the datatype and the DBMS together. Datatype 4 is "NUMERIC" for DBMS 2
  // but "NUMBER" for DBMS 1, and DBMS 1 has no row for datatypes 2 and 5, so a lookup there can
  // find nothing.
  lists.push_back({"Physical Datatype List",
                   {S("DataType_Id"), T("DataType_Name"), S("DBMS_Id")},
                   {{"1", "CHAR", "2"},
                    {"2", "VARCHAR", "2"},
                    {"3", "INTEGER", "2"},
                    {"4", "NUMERIC", "2"},
                    {"5", "DATE", "2"},
                    {"1", "CHAR", "1"},
                    {"3", "INTEGER", "1"},
                    {"4", "NUMBER", "1"}}});
  lists.push_back(IdName("Physical Object Type List", "Physical_Object_Type_Id",
                         "Physical_Object_Type_Name",
                         {{1, "Trigger Template"}, {2, "Table Trigger"}, {3, "Pre/Post Template"},
                          {4, "Stored Procedure Template"}, {5, "Validation Rule"},
                          {6, "Valid Value"}, {7, "Default"}, {8, "Edit Style"},
                          {9, "Display Format"}, {10, "STOGROUP"}, {11, "TABLESPACE"},
                          {12, "ROLLBACK SEGMENT"}, {13, "DATABASE"}, {14, "SEGMENT"},
                          {15, "DBSPACE"}}));
  lists.push_back(IdName("Macro Relationship List", "Macro_Relationship_Id",
                         "Macro_Relationship_Name",
                         {{1, "Independent"}, {2, "Snapshot"}, {3, "Member"}}));
  lists.push_back(IdName("Trace Event List", "Event_Id", "Event_Name",
                         {{1, "Session Start"}, {2, "Session End"}, {3, "Object Open"},
                          {4, "Object Close"}, {5, "Create object"}, {6, "Delete object"},
                          {7, "Update property"}, {8, "Update feature"},
                          {9, "Update physical property"}, {10, "Server message"}, {11, "Note"},
                          {12, "Bulk save"}}));
  // The DBMS_Id values of the Physical Datatype List refer to these two rows.
  lists.push_back(IdName("DBMS List", "DBMS_Id", "DBMS_Name", {{1, "WATCOM 5"}, {2, "PostgreSQL"}}));
  // The client ids begin at 101, clear of the DBMS ids 1 and 2. The System_Id column of the
  // Physical Property List holds values from both ranges, so a new DBMS must not take a client's
  // number.
  lists.push_back(IdName("Client List", "Client_Id", "Client_Name",
                         {{101, "Norva"}, {102, "Report Writer"}}));
  lists.push_back(IdName("Lock Type List", "Lock_Type_Id", "Lock_Type_Name",
                         {{1, "Anti-edit"}, {2, "Design"}, {3, "Edit"}, {4, "Anti-design"}}));
  lists.push_back(IdName("Relationship Type List", "Relationship_Type_Id", "Relationship_Type_Name",
                         {{1, "Identifying"}, {2, "Non-identifying"}, {3, "Complete Subtype"},
                          {4, "Incomplete Subtype"}, {5, "Inclusive"}, {6, "Inclusive Incomplete"},
                          {7, "Many-to-many"}, {8, "Derived"}}));
  lists.push_back(IdName("Attribute Group Type List", "Att_Group_Type_Id", "Att_Group_Type_Name",
                         {{1, "Primary Key"}, {2, "Foreign Key"}, {3, "Alternate Key"},
                          {4, "Inversion Entry"}}));
  // Ids 1 to 4 run parallel to the Attribute Group Type List above: a foreign key is 2 in both.
  // Only the name of 4 differs, "Inversion" here and "Inversion Entry" there.
  lists.push_back(IdName("Index Type List", "Index_Type_Id", "Index_Type_Name",
                         {{1, "Primary Key"}, {2, "Foreign Key"}, {3, "Alternate Key"},
                          {4, "Inversion"}}));
  // Cells are matched to columns by position alone, so the single row must keep its sixteen cells
  // in the order of the sixteen columns. The height is negative and reaches the table as the
  // number -13.
  lists.push_back({"Font List",
                   {T("Font_Name"), S("Points"), L("Height"), L("Width"), L("Escapement"),
                    L("Orientation"), L("Weight"), S("Italic"), S("Underline"), S("Strike_Out"),
                    S("Character_Set"), S("Output_Precision"), S("Clipping_Precision"),
                    S("Quality"), S("Pitch_and_Family"), T("Face_Name")},
                   {{"Default Font", "10", "-13", "0", "0", "0", "400", "0", "0", "0", "0", "0",
                     "0", "0", "0", "Arial"}}});
  // The value is an Integer column because 16777215, white, is far beyond what a 16-bit short can
  // hold.
  lists.push_back({"Color List",
                   {T("Color_Name"), L("Color_Value")},
                   {{"Black", "0"}, {"White", "16777215"}}});
  lists.push_back(IdName("RI Rule List", "RI_Rule_Id", "RI_Rule_Name",
                         {{1, "None"}, {2, "Restrict"}, {3, "Cascade"}, {4, "Set Null"},
                          {5, "Set Default"}}));
  // The Permission Type List uses 2, 3, 12 and 13 of these ids, and the Action Grouping maps the
  // first ten to the last three.
  lists.push_back(IdName("Action List", "Action_Id", "Action_Name",
                         {{1, "Nothing"}, {2, "Create"}, {3, "Delete"}, {4, "Add Member"},
                          {5, "Remove Member"}, {6, "Set Property"}, {7, "Set Physical Property"},
                          {8, "Set Feature"}, {9, "Set Permission"}, {10, "Set Profile Assignment"},
                          {11, "Read"}, {12, "Modify"}, {13, "Administer"}}));
  // Maps each single action to the broader one that covers it: Create, 2, comes under Modify, 12,
  // and Set Permission, 9, under Administer, 13. The broader actions 11 to 13 have no rows of
  // their own, so a lookup for one of them finds nothing.
  lists.push_back({"Action Grouping",
                   {S("Action_Id"), S("Meta_Action_Id")},
                   {{"1", "11"}, {"2", "12"}, {"3", "12"}, {"4", "12"}, {"5", "12"},
                    {"6", "12"}, {"7", "12"}, {"8", "12"}, {"9", "13"}, {"10", "13"}}});
  lists.push_back(IdName("Merge Option List", "Merge_Option_Id", "Merge_Option_Name",
                         {{1, "Merge"}, {2, "Rename"}, {3, "Do Not Merge"}}));
  // This is the one seeded list without rows. ScriptSystemTableLoad answers its query with a
  // result that has no rows, and LoadSeededSystemTables does not hand it to the repository.
  lists.push_back({"Generic Builtin Template List",
                   {L("Object_Id"), T("Object_Name"), S("Physical_Object_Type_Id"), S("System_Id")},
                   {}});
  return lists;
}

// Maps a column kind to the type code of the in-memory table. Text and any kind not named here
// become strings.
int RtmType(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Short: return RTM_SHORT;
    case ColumnKind::Integer: return RTM_LONG;
    case ColumnKind::Date: return RTM_DATE;
    default: return RTM_STRING;
  }
}

}  // namespace

const std::vector<SeededList>& SeededLists() {
  // The lists are built at the first call and then live until the program ends, so pointers from
  // FindSeededList stay good between tests. They are shared and const; a test that needs other
  // rows works on a copy.
  static const std::vector<SeededList> lists = BuildLists();
  return lists;
}

// The name must match exactly, including case. The answer is null when no list has it.
const SeededList* FindSeededList(const std::string& name) {
  for (const SeededList& list : SeededLists())
    if (list.name == name) return &list;
  return nullptr;
}

// Creates a new table at each call, so two callers never share one. The handle goes to the caller;
// nothing here releases it.
RTM_HANDLE MakeTable(const SeededList& list) {
  RTM_HANDLE table = RtmCreateTable(list.name.c_str(), static_cast<uint32_t>(list.rows.size()),
                                    static_cast<uint32_t>(list.columns.size()));
  for (const Column& column : list.columns) RtmAddColumn(table, RtmType(column.kind), column.name.c_str());
  for (const auto& cells : list.rows) {
    RTM_ROW row = RtmAddRow(table);
    // Cells beyond the last column are ignored, and a row with too few cells leaves its last
    // columns unset.
    for (size_t i = 0; i < cells.size() && i < list.columns.size(); ++i) {
      // A null cell is never set, so the column keeps whatever RtmAddRow gave it. Writing 0 or an
      // empty text here would lose the difference the Property Feature List depends on.
      if (!cells[i]) continue;
      int column = static_cast<int>(i);
      // Only Text columns are stored as texts. Each other kind goes through atoll as a 64-bit
      // number, "-13" becoming -13; a text that is not a number would turn into 0 without any
      // error.
      if (list.columns[i].kind == ColumnKind::Text)
        RtmSetValue(table, row, column, RTM_VAL(cells[i]->c_str()));
      else
        RtmSetValue(table, row, column, RTM_VAL(static_cast<int64_t>(std::atoll(cells[i]->c_str()))));
    }
  }
  return table;
}

// An unknown name gives the handle 0 and no test failure at this point, so a misspelt list name
// shows up only where the table is used.
RTM_HANDLE MakeSeededTable(const std::string& name) {
  const SeededList* list = FindSeededList(name);
  return list != nullptr ? MakeTable(*list) : 0;
}

std::string SeededListSql(const std::string& name) {
  const auto& lists = SeededLists();
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].name != name) continue;
    char text[48];
    // The number is the list's position counted from 1, in at least two digits: "Class List" gives
    // "select seeded list 01;" and "DBMS List" gives "select seeded list 12;". The closing
    // semicolon matters because the scripted server matches by prefix: with it, no list's text is
    // the beginning of another's.
    std::snprintf(text, sizeof text, "select seeded list %02zu;", i + 1);
    return text;
  }
  return std::string();
}

namespace {
}  // namespace

// These names serve twice: QueryList adds a row for each unless the test supplies one, and
// ScriptSystemTableLoad scripts an answer for each. A name added here gets an answer without rows
// unless it is treated separately there.
const std::vector<const char*>& SessionQueryNames() {
  static const std::vector<const char*> names = {
      "Repository Get Users",          "Server Get Permission Profiles", "Server Get Profile Permissions",
      "Server Get Profile Assignments", "Object Has Permissions",         "Object Get Permissions",
      "Repository Get Default Permissions", "Server Get Permission Objects",
      "Parent Object Has Permissions",  "Parent Object Get Permissions"};
  return names;
}

// The text has no closing mark, and the scripted server matches by prefix. No present name is the
// beginning of another; a new one that extends an old name would be given the old one's answer
// whenever it has none of its own.
std::string SessionQuerySql(const std::string& name) { return "select session query " + name; }

namespace {

// Builds the query list in three parts: the seeded lists, the test's own queries, and the session
// queries that the test did not supply. The cells follow the column order declared below, so the
// flags at the end are Is_System, Class_Id and Output_Class_Id. The test's queries are the only
// ones with Is_System 0.
SeededList QueryList(const std::vector<std::pair<std::string, std::string>>& extra) {
  SeededList out{"Query List",
                 {T("Name"), T("Text"), T("Description"), T("Author"), S("Is_System"),
                  S("Class_Id"), S("Output_Class_Id")},
                 {}};
  // The SQL text comes from SeededListSql, the same function that ScriptSystemTableLoad uses for
  // its keys. The two have to stay in step, or a list's query would find no answer.
  for (const SeededList& list : SeededLists())
    out.rows.push_back({list.name, SeededListSql(list.name), std::string("System list"),
                        std::string("System Queries"), std::string("1"), std::string("0"),
                        std::string("0")});
  for (const auto& [name, text] : extra)
    out.rows.push_back({name, text, std::string(""), std::string("Test"), std::string("0"),
                        std::string("0"), std::string("0")});
  // The queries of a repository open and of the user and permission lists, unless the test
  // gives its own text for one of them.
  for (const char* name : SessionQueryNames()) {
    // A session query is left out when the test supplies the same name, so that the list does not
    // hold two texts for it.
    bool given = false;
    for (const auto& entry : extra) given = given || entry.first == name;
    if (!given)
      out.rows.push_back({std::string(name), SessionQuerySql(name), std::string("Session query"),
                          std::string("System Queries"), std::string("1"), std::string("0"),
                          std::string("0")});
  }
  return out;
}
}  // namespace

void LoadSeededSystemTables(CFVRepository& repository) {
  // The twelve tables are told apart by argument position only. The arguments have one type, so
  // two swapped lists would still compile. The casts narrow each handle to short, and a handle
  // outside that range would not survive them.
  repository.LoadSystemTablesFromResource(
      static_cast<short>(MakeSeededTable("Class List")),
      static_cast<short>(MakeSeededTable("Property List")),
      static_cast<short>(MakeSeededTable("Physical Property List")),
      static_cast<short>(MakeSeededTable("Datatype List")),
      static_cast<short>(MakeSeededTable("Physical Datatype List")),
      static_cast<short>(MakeSeededTable("Physical Object Type List")),
      static_cast<short>(MakeSeededTable("DBMS List")),
      static_cast<short>(MakeSeededTable("Client List")),
      static_cast<short>(MakeSeededTable("Relationship Type List")),
      static_cast<short>(MakeSeededTable("Attribute Group Type List")),
      static_cast<short>(MakeSeededTable("Index Type List")),
      static_cast<short>(MakeSeededTable("RI Rule List")));
  // With the twelve above, these eleven cover each seeded list except "Generic Builtin Template
  // List". A list added to BuildLists reaches the repository by this route only when it is named
  // here.
  const char* const others[] = {"Permission Type List", "Feature List", "Property Feature List",
                                "Macro Relationship List", "Trace Event List", "Lock Type List",
                                "Font List", "Color List", "Action List", "Action Grouping",
                                "Merge Option List"};
  for (const char* name : others) repository.AdoptSystemTable(name, MakeSeededTable(name));
  // No test queries are passed, so this list holds the seeded lists and the session queries alone.
  // Their texts are keys for a scripted server and not real SQL.
  repository.AdoptSystemTable("Query List", MakeTable(QueryList({})));
  // The resource load leaves the data-type maps unbuilt; adopting the list again builds them.
  repository.AdoptSystemTable("Physical Datatype List",
                              repository.GetSystemTable("Physical Datatype List"));
}

void ScriptSystemTableLoad(ScriptedServer& server, const std::string& stamp,
                           const std::vector<std::pair<std::string, std::string>>& extraQueries) {
  // With an empty stamp the status call is left unscripted, and the test can queue its own answer.
  // Otherwise the stamp is the seventh and last output; the first and fourth, "7" and "tester",
  // have to agree with the user row scripted below.
  if (!stamp.empty())
    server.OnCall("nrv_repository_status")
        .Outputs({"7", "0", "", "tester", "2024-01-01 00:00:00", "0", stamp})
        .Repeat();
  // This is a local copy, to which the loop below may still add rows. It has to be complete before
  // it is given to the script as the answer to the query-list select.
  SeededList queries = QueryList(extraQueries);
  // The base open of an object (the logged-in user, a profile) reads its own physical and text
  // properties; here it finds none.
  for (const char* name : {"Object Get Physical Properties", "Object Get Text Properties"}) {
    // When the test supplies one of these queries, both the row and the scripted answer are left
    // out, so the test must script the answer to its own text as well.
    bool given = false;
    for (const auto& entry : extraQueries) given = given || entry.first == name;
    if (given) continue;
    queries.rows.push_back({std::string(name), SessionQuerySql(name), std::string("Open query"),
                            std::string("System Queries"), std::string("1"), std::string("0"), std::string("0")});
    server.OnSql(SessionQuerySql(name)).NoRows().Repeat();
  }
  // Only the beginning of the statement has to match, so its remaining columns and clauses do not
  // matter here. The rows come back in the column order of QueryList, whatever order the statement
  // asks for.
  server.OnSql("SELECT \"Name\", \"Text\"").Result(queries.columns, queries.rows).Repeat();
  // The logged-in user of nrv_repository_status ("tester", id 7) is a user of the repository;
  // nothing grants or denies anything, and the other session lists are empty.
  server.OnSql(SessionQuerySql("Repository Get Users"))
      .Result({T("Object_Name"), L("User_Id"), L("Server_User_Id"), T("Server_Name")},
              {{"tester", "7", "10", "tester"}})
      .Repeat();
  // The answer is a row with the count 0, not an empty result, so a reader that fetches the count
  // finds a value.
  server.OnSql(SessionQuerySql("Object Has Permissions")).Result({L("Count")}, {{"0"}}).Repeat();
  // The open of the logged-in user: version 1, access mode 1, access 70. Answers that a test
  // scripts afterwards follow it.
  server.OnCall("nrv_object_open").Outputs({"1", "1", "70"}).Repeat();
  // The two queries answered above are skipped for a reason: a repeating answer gives way as soon
  // as another is queued behind it. A second entry for "Repository Get Users" would let the user
  // row be read once and then answer with no rows. Where the test supplies its own text for a
  // name, the answer scripted here is keyed by the standard text and stays unused.
  for (const char* name : SessionQueryNames()) {
    const std::string n = name;
    if (n != "Repository Get Users" && n != "Object Has Permissions")
      server.OnSql(SessionQuerySql(n)).NoRows().Repeat();
  }
  // Each list is answered under the text that its row in the query list carries. The answers
  // repeat, so a test may load the system tables more than once, for instance on a second
  // connection to the same server.
  for (const SeededList& list : SeededLists()) {
    if (list.rows.empty())
      server.OnSql(SeededListSql(list.name)).NoRows().Repeat();
    else
      server.OnSql(SeededListSql(list.name)).Result(list.columns, list.rows).Repeat();
  }
}

// Returns a raw pointer that the caller hands to ReleaseSeededRepository. The factory is kept by
// address only, so it must live until that call. The event log is emptied first, so that messages
// of an earlier test are not taken for this one's.
CFVRepository* MakeSeededRepository(CFVClassFactory& factory) {
  CMessage::ClearEventLog();
  // No repository is current while the new one is built and loaded; it becomes current only once
  // its system tables are in place.
  CFVObject::m_pCurrentRepository = nullptr;
  auto* repository = new CFVRepository("REPO");
  LoadSeededSystemTables(*repository);
  CFVObject::m_pCurrentRepository = repository;
  CFVObject::m_pClassFactory = &factory;
  return repository;
}

// Undoes MakeSeededRepository, and accepts null for a test that never got a repository. The
// current pointer is cleared before Drop, so it does not name an object on its way out, whereas
// the class factory stays set until Drop has returned. The log is emptied last, which also removes
// messages logged during Drop.
void ReleaseSeededRepository(CFVRepository* repository) {
  CFVObject::m_pCurrentRepository = nullptr;
  if (repository != nullptr) repository->Drop();
  CFVObject::m_pClassFactory = nullptr;
  CMessage::ClearEventLog();
}

}  // namespace zovev_test
