// The lookups over the system tables: names to ids and back, and the few lookups with a rule of
// their own (internal class names, DBMS-name prefixes, systems, RI rules, decorations, property
// features, physical objects).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/ui.h"
#include "zovev/repository.h"

namespace {

// Translates between names and ids by searching the in-memory system tables, whose handles the
// repository holds. Most lookups pass through a short chain of helpers: a column is found by name,
// then the first matching row, then one cell of that row. A zero handle or a missing column turns
// into column -1, then row 0, and at last id 0 or a null text, so a lookup in a list that is not
// loaded ends as a plain miss. Lookups that test several columns, or compare names in a looser
// way, walk the rows themselves and keep the same convention.
int Column(RTM_HANDLE table, const char* name) {
  return table != 0 ? RtmGetColumnIndex(table, name) : -1;
}

// The first row whose cell in the named column equals the value; byName compares texts without
// regard to case.
RTM_ROW FindRow(RTM_HANDLE table, const char* column, RTM_VAL value, bool byName = false) {
  const int c = Column(table, column);
  // Row 0 means "no row" to the readers below, so a missing column looks to them just like a value
  // that was not found.
  if (c < 0) return 0;
  return byName ? RtmFindRowByName(table, c, value) : RtmFindRow(table, c, value);
}

// Widening to int keeps large ids positive: 0xFFFE is searched as 65534, not as -2.
RTM_VAL IdValue(uint16_t id) { return RTM_VAL(static_cast<int>(id)); }

// Only the low 16 bits of the cell survive, so 65537 would read as 1. A result of 0 does not tell
// a missing row from a stored 0.
uint16_t ReadId(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int c = Column(table, column);
  if (c < 0 || row == 0) return 0;
  return static_cast<uint16_t>(RtmGetValue(c, row).lValue);
}

// Flags are read through this, so a missing row or column reads as "not set".
int ReadInt(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int c = Column(table, column);
  if (c < 0 || row == 0) return 0;
  return static_cast<int>(RtmGetValue(c, row).lValue);
}

// The text of the cell; null for NULL, a missing column or no row.
const char* ReadText(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int c = Column(table, column);
  // The type check keeps a numeric cell from being taken for a text pointer.
  if (c < 0 || row == 0 || RtmGetColumnType(table, c) != RTM_STRING) return nullptr;
  // No copy is made here; the caller gets the very pointer the cell holds.
  return RtmGetValue(c, row).pszValue;
}

// Name to id: the id column of the first row whose name column holds the name.
uint16_t IdOfName(RTM_HANDLE table, const char* idColumn, const char* nameColumn, const char* name,
                  bool byName = false) {
  if (name == nullptr) return 0;
  return ReadId(table, idColumn, FindRow(table, nameColumn, RTM_VAL(name), byName));
}

// Id to name: the name column of the first row whose id column holds the id.
const char* NameOfId(RTM_HANDLE table, const char* idColumn, const char* nameColumn, uint16_t id) {
  return ReadText(table, nameColumn, FindRow(table, idColumn, IdValue(id)));
}

// After this a caller can no longer tell an unknown id from an empty name.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Both texts must be non-null. The cast to unsigned char is needed because toupper is undefined
// for negative char values.
bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = std::toupper(static_cast<unsigned char>(*a));
    const int cb = std::toupper(static_cast<unsigned char>(*b));
    // Testing for a difference first also stops at the end of the shorter text: "Font" against
    // "Fonts" differs at the terminator, so neither text is read past its end.
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// The largest id of a column, compared as unsigned 16-bit values; 0 for an empty list.
uint16_t MaxId(RTM_HANDLE table, const char* column) {
  const int c = Column(table, column);
  if (c < 0) return 0;
  uint16_t best = 0;
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    // The cast decides the order: a cell of -2 counts as 65534 and beats 300.
    const uint16_t id = static_cast<uint16_t>(RtmGetValue(c, row).lValue);
    if (id > best) best = id;
  }
  return best;
}

}  // namespace

// ---- Id and name per list ----

uint16_t CFVRepository::GetClassId(const char* className) {
  return IdOfName(m_hClassList, "Class_Id", "Class_Name", className);
}

uint16_t CFVRepository::GetFeatureId(const char* name) {
  return IdOfName(m_hFeatureList, "Feature_Id", "Feature_Name", name);
}

const char* CFVRepository::GetFeatureName(uint16_t id) {
  return NameOfId(m_hFeatureList, "Feature_Id", "Feature_Name", id);
}

// An unknown feature answers 0, the same as one that is not required.
int CFVRepository::IsFeatureRequired(uint16_t featureId) {
  return ReadInt(m_hFeatureList, "Is_Required", FindRow(m_hFeatureList, "Feature_Id", IdValue(featureId)));
}

uint16_t CFVRepository::GetMacroRelationshipId(const char* name) {
  return IdOfName(m_hMacroRelationshipList, "Macro_Relationship_Id", "Macro_Relationship_Name", name);
}

const char* CFVRepository::GetMacroRelationshipName(uint16_t id) {
  return NameOfId(m_hMacroRelationshipList, "Macro_Relationship_Id", "Macro_Relationship_Name", id);
}

const char* CFVRepository::GetDBMSName(uint16_t id) {
  return NameOfId(m_hDBMSList, "DBMS_Id", "DBMS_Name", id);
}

// The final true asks for the search that ignores case; class, feature and data type names go
// without it.
uint16_t CFVRepository::GetLockTypeId(const char* name) {
  return IdOfName(m_hLockTypeList, "Lock_Type_Id", "Lock_Type_Name", name, true);
}

const char* CFVRepository::GetLockTypeName(uint16_t id) {
  return NameOfId(m_hLockTypeList, "Lock_Type_Id", "Lock_Type_Name", id);
}

uint16_t CFVRepository::GetToolId(const char* name) {
  return IdOfName(m_hClientList, "Client_Id", "Client_Name", name, true);
}

const char* CFVRepository::GetToolName(uint16_t id) {
  return NameOfId(m_hClientList, "Client_Id", "Client_Name", id);
}

// The editor control-function list is never loaded, so these answer 0 and null unless a host
// has put one in place.
uint16_t CFVRepository::GetControlFunctionId(const char* name) {
  return IdOfName(m_hEditorControlFunctionList, "Editor_Control_Function_Id", "Editor_Control_Function_Name",
                  name, true);
}

const char* CFVRepository::GetControlFunctionName(uint16_t id) {
  return NameOfId(m_hEditorControlFunctionList, "Editor_Control_Function_Id", "Editor_Control_Function_Name",
                  id);
}

const char* CFVRepository::GetTraceEventName(uint16_t id) {
  return NameOfId(m_hTraceEventList, "Event_Id", "Event_Name", id);
}

uint16_t CFVRepository::GetRelationshipTypeId(const char* name) {
  return IdOfName(m_hRelationshipTypeList, "Relationship_Type_Id", "Relationship_Type_Name", name, true);
}

// An unknown id gives "" here, while GetLockTypeName and GetToolName give null, so the check a
// caller needs depends on the list.
const char* CFVRepository::GetRelationshipTypeName(uint16_t id) {
  return OrEmpty(NameOfId(m_hRelationshipTypeList, "Relationship_Type_Id", "Relationship_Type_Name", id));
}

uint16_t CFVRepository::GetAttGroupTypeId(const char* name) {
  return IdOfName(m_hAttGroupTypeList, "Att_Group_Type_Id", "Att_Group_Type_Name", name, true);
}

const char* CFVRepository::GetAttGroupTypeName(uint16_t id) {
  return OrEmpty(NameOfId(m_hAttGroupTypeList, "Att_Group_Type_Id", "Att_Group_Type_Name", id));
}

uint16_t CFVRepository::GetIndexTypeId(const char* name) {
  return IdOfName(m_hIndexTypeList, "Index_Type_Id", "Index_Type_Name", name, true);
}

const char* CFVRepository::GetIndexTypeName(uint16_t id) {
  return OrEmpty(NameOfId(m_hIndexTypeList, "Index_Type_Id", "Index_Type_Name", id));
}

uint16_t CFVRepository::GetDataTypeId(const char* name) {
  return IdOfName(m_hDatatypeList, "DataType_Id", "DataType_Name", name);
}

const char* CFVRepository::GetDataTypeName(uint16_t id) {
  return OrEmpty(NameOfId(m_hDatatypeList, "DataType_Id", "DataType_Name", id));
}

uint16_t CFVRepository::GetPhysicalObjTypeId(const char* name) {
  return IdOfName(m_hPhysicalObjectTypeList, "Physical_Object_Type_Id", "Physical_Object_Type_Name", name);
}

const char* CFVRepository::GetPhysicalObjTypeName(uint16_t id) {
  return NameOfId(m_hPhysicalObjectTypeList, "Physical_Object_Type_Id", "Physical_Object_Type_Name", id);
}

// The class is not looked at. When several classes have a property of this name, the first row
// wins; GetPropertyId narrows the search by class.
uint16_t CFVRepository::GetPropertyIdByNameOnly(const char* name) {
  return IdOfName(m_hPropertyList, "Property_Id", "Property_Name", name);
}

int CFVRepository::IsTextProperty(uint16_t propertyId) {
  return ReadInt(m_hPropertyList, "Is_Text", FindRow(m_hPropertyList, "Property_Id", IdValue(propertyId)));
}

RTM_ROW CFVRepository::FindFont(const char* name) {
  if (name == nullptr) return 0;
  return FindRow(m_hFontList, "Font_Name", RTM_VAL(name));
}

RTM_ROW CFVRepository::FindColor(const char* name) {
  if (name == nullptr) return 0;
  return FindRow(m_hColorList, "Color_Name", RTM_VAL(name));
}

// Fonts come first, so a name present in both lists gives the font's row. The row alone does not
// say which of the two tables it belongs to.
RTM_ROW CFVRepository::FindDecoration(const char* name) {
  const RTM_ROW font = FindFont(name);
  return font != 0 ? font : FindColor(name);
}

// ---- Lookups with a rule of their own ----

const char* CFVRepository::GetClassNameFromId(short id) {
  // Negative ids are answered from constants and never reach the class list. A negative id other
  // than these three gives "" without a beep, whereas an id missing from the list beeps and gives
  // null.
  if (id < 0) {
    switch (id) {
      case NRV_CLASS_FONT: return "Font";
      case NRV_CLASS_ITERATOR: return "Iterator";
      case NRV_CLASS_LIST: return "List";
      default: return "";
    }
  }
  const char* name = NameOfId(m_hClassList, "Class_Id", "Class_Name", static_cast<uint16_t>(id));
  if (name == nullptr) platform::MessageBeep(0);
  return name;
}

const char* CFVRepository::ClassFromProperty(uint16_t propertyId) {
  const RTM_ROW row = FindRow(m_hPropertyList, "Property_Id", IdValue(propertyId));
  if (row == 0) return nullptr;
  // The cell is read as unsigned and turned back into a short, so a stored 0xFFFF arrives as -1
  // and takes the negative branch of GetClassNameFromId.
  return GetClassNameFromId(static_cast<short>(ReadId(m_hPropertyList, "Class_Id", row)));
}

uint16_t CFVRepository::GetPropertyId(uint16_t classId, const char* name) {
  const int idCol = Column(m_hPropertyList, "Property_Id");
  const int nameCol = Column(m_hPropertyList, "Property_Name");
  const int classCol = Column(m_hPropertyList, "Class_Id");
  if (name == nullptr || idCol < 0 || nameCol < 0 || classCol < 0) return 0;
  for (RTM_ROW row = RtmGetRow(m_hPropertyList, 0); row != 0; row = RtmGetNextRow(m_hPropertyList, row)) {
    const uint16_t rowClass = static_cast<uint16_t>(RtmGetValue(classCol, row).lValue);
    // A row with class 0 fits whatever class is asked for. The first fitting row wins, so a
    // class-0 row placed before a class's own row of the same name hides it.
    if (rowClass != 0 && rowClass != classId) continue;
    const char* rowName = RtmGetValue(nameCol, row).pszValue;
    if (rowName != nullptr && std::strcmp(rowName, name) == 0)
      return static_cast<uint16_t>(RtmGetValue(idCol, row).lValue);
  }
  return 0;
}

uint16_t CFVRepository::GetDBMSId(const char* name) {
  const int idCol = Column(m_hDBMSList, "DBMS_Id");
  const int nameCol = Column(m_hDBMSList, "DBMS_Name");
  if (name == nullptr || idCol < 0 || nameCol < 0) return 0;
  const size_t length = std::strlen(name);
  for (RTM_ROW row = RtmGetRow(m_hDBMSList, 0); row != 0; row = RtmGetNextRow(m_hDBMSList, row)) {
    const char* rowName = RtmGetValue(nameCol, row).pszValue;
    if (rowName == nullptr) continue;
    // Either name may be a prefix of the other: compare over the shorter length.
    const size_t n = std::min(length, std::strlen(rowName));
    // "WATCOM" finds a row "WATCOM 5" over six characters, and "WATCOM 5.5" finds it over eight.
    // Where several rows fit, table order decides. An empty name makes n 0 and so matches the
    // first row that has a name.
    if (strncasecmp(rowName, name, n) == 0) return static_cast<uint16_t>(RtmGetValue(idCol, row).lValue);
  }
  return 0;
}

uint16_t CFVRepository::GetSystemId(const char* name) {
  if (name == nullptr) return 0;
  // Only the whole name is translated, in any case; "SQL Anywhere 5" is searched as it stands.
  const char* dbmsName = EqualNoCase(name, "SQL Anywhere") ? "WATCOM 5" : name;
  const uint16_t dbms = GetDBMSId(dbmsName);
  // Tools are asked only after the DBMS list misses. As that list matches by prefix, a tool whose
  // name begins like a DBMS name resolves to the DBMS.
  return dbms != 0 ? dbms : GetToolId(name);
}

// The order follows GetSystemId: an id used in both lists gives the DBMS name.
const char* CFVRepository::GetSystemName(uint16_t id) {
  const char* dbms = GetDBMSName(id);
  return dbms != nullptr ? dbms : GetToolName(id);
}

int CFVRepository::IsDBMS(uint16_t id) { return GetDBMSName(id) != nullptr ? 1 : 0; }

uint16_t CFVRepository::GetMaxDBMSId() { return MaxId(m_hDBMSList, "DBMS_Id"); }

uint16_t CFVRepository::GetMaxDataTypeId() { return MaxId(m_hDatatypeList, "DataType_Id"); }

uint16_t CFVRepository::GetRIRule(const char* name) {
  // The default is still looked up as a row, so its id comes from the table, and is 0 if the table
  // has no "None".
  if (name == nullptr || *name == '\0') name = "None";
  return IdOfName(m_hRIRuleList, "RI_Rule_Id", "RI_Rule_Name", name);
}

// An id without a row reads as "None", so passing the result back to the name overload may give a
// different id from the one put in.
const char* CFVRepository::GetRIRule(uint16_t id) {
  const char* name = NameOfId(m_hRIRuleList, "RI_Rule_Id", "RI_Rule_Name", id);
  return name != nullptr ? name : "None";
}

DECOR_TYPE CFVRepository::FeatureIdToDecorType(uint16_t featureId) {
  // Looked up at each call, so a reloaded feature list is followed. A feature the list lacks
  // has no id, so no id (not even 0) is taken for it.
  if (featureId == 0) return DECOR_NONE;
  // These names are matched without the option to ignore case, unlike in FeatureNameToDecorType.
  if (featureId == GetFeatureId("Font")) return DECOR_FONT;
  if (featureId == GetFeatureId("Color1")) return DECOR_COLOR1;
  if (featureId == GetFeatureId("Color2")) return DECOR_COLOR2;
  return DECOR_NONE;
}

// Works on the text alone and needs no loaded feature list.
DECOR_TYPE CFVRepository::FeatureNameToDecorType(const char* name) {
  if (name == nullptr) return DECOR_NONE;
  if (EqualNoCase(name, "Font")) return DECOR_FONT;
  if (EqualNoCase(name, "Color1")) return DECOR_COLOR1;
  if (EqualNoCase(name, "Color2")) return DECOR_COLOR2;
  return DECOR_NONE;
}

namespace {

// The first "Property Feature List" row of the pair; 0 when none.
RTM_ROW FindPropertyFeature(RTM_HANDLE table, uint16_t propertyId, uint16_t featureId) {
  const int propCol = Column(table, "Property_Id");
  const int featCol = Column(table, "Feature_Id");
  if (propCol < 0 || featCol < 0) return 0;
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    // Both cells are cut to 16 bits, so they compare equal to the unsigned ids even when stored as
    // negative numbers.
    if (static_cast<uint16_t>(RtmGetValue(propCol, row).lValue) == propertyId &&
        static_cast<uint16_t>(RtmGetValue(featCol, row).lValue) == featureId)
      return row;
  }
  return 0;
}

// The row must not be 0, since it goes to RtmIsNull untested; both callers check it first.
bool HasValue(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int c = Column(table, column);
  return c >= 0 && !RtmIsNull(c, row);
}

}  // namespace

FEATURE_TYPE CFVRepository::GetPropertyFeatureType(uint16_t propertyId, uint16_t featureId) {
  const RTM_ROW row = FindPropertyFeature(m_hPropertyFeatureList, propertyId, featureId);
  if (row == 0) return FEATURE_TYPE_NONE;
  // Text takes precedence: a row with both values filled is a string feature.
  // GetPropertyFeatureValue tests in the same order, and the two must stay in step, or a caller
  // would read the value as the wrong type.
  if (HasValue(m_hPropertyFeatureList, "String_Value", row)) return FEATURE_TYPE_STRING;
  if (HasValue(m_hPropertyFeatureList, "Int_Value", row)) return FEATURE_TYPE_NUMBER;
  return FEATURE_TYPE_NONE;
}

RTM_VAL CFVRepository::GetPropertyFeatureValue(uint16_t propertyId, uint16_t featureId) {
  const RTM_ROW row = FindPropertyFeature(m_hPropertyFeatureList, propertyId, featureId);
  if (row != 0) {
    if (HasValue(m_hPropertyFeatureList, "String_Value", row))
      return RtmGetValue(Column(m_hPropertyFeatureList, "String_Value"), row);
    if (HasValue(m_hPropertyFeatureList, "Int_Value", row))
      return RtmGetValue(Column(m_hPropertyFeatureList, "Int_Value"), row);
  }
  // -1 stands for no row and for a row with both values NULL. A numeric feature may itself hold
  // -1, so only GetPropertyFeatureType tells the cases apart.
  return RTM_VAL(-1);
}

// Walks the chain of physical objects and returns the first that agrees in type, system and name.
// The name must match in case too, and objects without a name are passed over. The result is the
// object in the chain itself, not a copy.
CFVObject* CFVRepository::GetPhysicalObj(uint16_t typeId, uint16_t systemId, const char* name) {
  if (name == nullptr) return nullptr;
  for (CFVObject* object = m_pFirstPhysicalObj; object != nullptr; object = object->GetNextInContext()) {
    if (object->GetType() != typeId || object->GetSysId() != systemId) continue;
    const char* objectName = object->GetName();
    if (objectName != nullptr && std::strcmp(objectName, name) == 0) return object;
  }
  return nullptr;
}
