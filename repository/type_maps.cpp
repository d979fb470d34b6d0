// The hashed lookups over "Physical Property List" and "Physical Datatype List", the
// physical-property display table for the host, and the conversion between a data-type text such
// as NUMBER(10,2) and its parts.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "zovev/repository.h"

namespace {

int Column(RTM_HANDLE table, const char* name) {
  return table != 0 ? RtmGetColumnIndex(table, name) : -1;
}

// The row only while it still belongs to the table (a map may outlive a replaced table).
bool RowOf(RTM_HANDLE table, RTM_ROW row) { return table != 0 && row != 0 && RtmGetRowTable(row) == table; }

uint16_t ReadShort(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int c = Column(table, column);
  if (c < 0) return 0;
  return static_cast<uint16_t>(RtmGetValue(c, row).lValue);
}

int ReadInt(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int c = Column(table, column);
  if (c < 0) return 0;
  return static_cast<int>(RtmGetValue(c, row).lValue);
}

const char* ReadText(RTM_HANDLE table, const char* column, RTM_ROW row) {
  const int c = Column(table, column);
  if (c < 0 || RtmGetColumnType(table, c) != RTM_STRING) return nullptr;
  return RtmGetValue(c, row).pszValue;
}

// The decimal number at the start of text after leading blanks; 0 when there is none. Values
// beyond the limit stay at the limit.
long LeadingNumber(const char* text, bool allowSign, long limit) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (allowSign && (*text == '-' || *text == '+')) negative = *text++ == '-';
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > limit) value = limit;
  }
  return negative ? -value : value;
}

}  // namespace

uint32_t CFVRepository::NameSysHash(const char* name, uint16_t system) {
  uint32_t h = system;
  if (name == nullptr) return h;
  for (const char* p = name; *p != '\0'; ++p) {
    int8_t c = static_cast<int8_t>(*p);
    if (c >= 'a' && c <= 'z') c = static_cast<int8_t>(c - 'a' + 'A');
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(c));
  }
  return h;
}

void CFVRepository::BuildNameSysLookups(RTM_HANDLE& table, CFVMapSysIdToRow& idMap, CFVNameSysMap& nameMap,
                                        const char* idColumn, const char* nameColumn, const char* systemColumn) {
  idMap.RemoveAll();
  nameMap.clear();
  if (table == 0) return;
  const int idCol = Column(table, idColumn);
  const int nameCol = Column(table, nameColumn);
  const int sysCol = Column(table, systemColumn);
  const bool nameIsText = nameCol >= 0 && RtmGetColumnType(table, nameCol) == RTM_STRING;
  const uint32_t rows = RtmGetRowCount(table);
  nameMap.reserve(rows);
  for (uint32_t i = 0; i < rows; ++i) {
    const RTM_ROW row = RtmGetRow(table, i);
    if (row == 0) break;
    const uint16_t id = idCol >= 0 ? static_cast<uint16_t>(RtmGetValue(idCol, row).lValue) : 0;
    const uint16_t system = sysCol >= 0 ? static_cast<uint16_t>(RtmGetValue(sysCol, row).lValue) : 0;
    idMap.SetAt(system, id, row);
    const char* name = nameIsText ? RtmGetValue(nameCol, row).pszValue : nullptr;
    // Rows whose keys collide take the next free key.
    uint32_t key = NameSysHash(name, system);
    while (nameMap.count(key) != 0) ++key;
    nameMap.emplace(key, row);
  }
}

RTM_ROW CFVRepository::GetNameSysRow(RTM_HANDLE table, const CFVNameSysMap& nameMap, const char* nameColumn,
                                     const char* systemColumn, const char* name, int system) {
  if (system == -1) {
    // The system of the connection in use; without a connection no system is known. The
    // repository's lists name each DBMS under its own id: the connection's DBMS is looked up there
    // by name first, since a server's version number (150000 and up, changing with every minor
    // release) does not fit a 16-bit system id. A DBMS the list does not name falls back to the
    // version number.
    CFVServerProc* connection = GetServerProc();
    if (connection == nullptr) return 0;
    const char* dbmsName = ExtAppServerGetDbmsName(connection);
    const uint16_t dbms = dbmsName != nullptr && *dbmsName != '\0' ? GetDBMSId(dbmsName) : 0;
    system = dbms != 0 ? dbms : connection->GetDbmsVers();
  }
  if (table == 0 || name == nullptr) return 0;
  const int nameCol = Column(table, nameColumn);
  const int sysCol = Column(table, systemColumn);
  if (nameCol < 0 || sysCol < 0 || RtmGetColumnType(table, nameCol) != RTM_STRING) return 0;
  const uint16_t wanted = static_cast<uint16_t>(system);
  uint32_t key = NameSysHash(name, wanted);
  for (auto it = nameMap.find(key); it != nameMap.end(); it = nameMap.find(++key)) {
    const RTM_ROW row = it->second;
    if (!RowOf(table, row)) continue;
    const char* rowName = RtmGetValue(nameCol, row).pszValue;
    if (rowName != nullptr && strcasecmp(rowName, name) == 0 &&
        static_cast<uint16_t>(RtmGetValue(sysCol, row).lValue) == wanted)
      return row;
  }
  return 0;
}

RTM_ROW CFVRepository::GetPhysicalPropRow(uint16_t propertyId) {
  RTM_ROW row = 0;
  if (!m_PhysicalPropIdMap.Lookup(0, propertyId, row) || !RowOf(m_hPhysicalPropertyList, row)) return 0;
  return row;
}

RTM_ROW CFVRepository::GetPhysicalPropRow(const char* name, int system) {
  return GetNameSysRow(m_hPhysicalPropertyList, m_PhysicalPropNameMap, "Physical_Property_Name", "System_Id", name,
                       system);
}

uint16_t CFVRepository::GetPhysicalPropId(const char* name, int system) {
  const RTM_ROW row = GetPhysicalPropRow(name, system);
  return row != 0 ? ReadShort(m_hPhysicalPropertyList, "Physical_Property_Id", row) : 0;
}

const char* CFVRepository::GetPhysicalPropName(uint16_t propertyId) {
  const RTM_ROW row = GetPhysicalPropRow(propertyId);
  return row != 0 ? ReadText(m_hPhysicalPropertyList, "Physical_Property_Name", row) : nullptr;
}

uint16_t CFVRepository::GetPhysicalPropSystemId(uint16_t propertyId) {
  const RTM_ROW row = GetPhysicalPropRow(propertyId);
  return row != 0 ? ReadShort(m_hPhysicalPropertyList, "System_Id", row) : 0;
}

// The kind of value a physical property takes, from its row.
static void ReadValueKind(RTM_HANDLE t, RTM_ROW row, int& isNumber, int& isString, int& isObject,
                          uint16_t& valueClassId) {
  isNumber = ReadInt(t, "Is_Number", row);
  isString = ReadInt(t, "Is_String", row);
  isObject = ReadInt(t, "Is_Object", row);
  valueClassId = ReadShort(t, "Value_Object_Class_Id", row);
}

int CFVRepository::GetPhysicalPropInfo(const char* name, int system, uint16_t& id, int& isNumber, int& isString,
                                       int& isObject, uint16_t& valueClassId) {
  const RTM_ROW row = GetPhysicalPropRow(name, system);
  if (row == 0) return 0;
  const RTM_HANDLE t = m_hPhysicalPropertyList;
  id = ReadShort(t, "Physical_Property_Id", row);
  ReadValueKind(t, row, isNumber, isString, isObject, valueClassId);
  return 1;
}

int CFVRepository::GetPhysicalPropInfo(uint16_t propertyId, const char*& name, uint16_t& systemId, int& isNumber,
                                       int& isString, int& isObject, uint16_t& valueClassId) {
  const RTM_ROW row = GetPhysicalPropRow(propertyId);
  if (row == 0) return 0;
  const RTM_HANDLE t = m_hPhysicalPropertyList;
  name = ReadText(t, "Physical_Property_Name", row);
  systemId = ReadShort(t, "System_Id", row);
  ReadValueKind(t, row, isNumber, isString, isObject, valueClassId);
  return 1;
}

short CFVRepository::GetRtmNrvPhysicalProps() {
  if (m_hPhysicalPropDisplay != 0 && RtmIsTable(m_hPhysicalPropDisplay)) {
    RtmClearTable(m_hPhysicalPropDisplay);
    return static_cast<short>(m_hPhysicalPropDisplay);
  }
  m_hPhysicalPropDisplay = RtmCreateTable("Nrv Physical Properties", 0, 6);
  if (m_hPhysicalPropDisplay == 0) return 0;
  static const struct {
    int type;
    const char* name;
  } kColumns[] = {
      {RTM_STRING, "Name"},         {RTM_STRING, "System Name"}, {RTM_LONG, "Number"},
      {RTM_STRING, "String"},       {RTM_LONG, "Value Object"},  {RTM_LONG, "Copy"},
  };
  for (const auto& column : kColumns) {
    const int c = RtmAddColumn(m_hPhysicalPropDisplay, column.type, column.name);
    if (c >= 0) RtmMarkColumn(m_hPhysicalPropDisplay, c);
  }
  return static_cast<short>(m_hPhysicalPropDisplay);
}

const char* CFVRepository::GetPhysicalDataTypeName(uint16_t dbmsId, uint16_t typeId) {
  if (dbmsId == 0) return GetDataTypeName(typeId);
  RTM_ROW row = 0;
  if (!m_DataTypePairMap.Lookup(dbmsId, typeId, row) || !RowOf(m_hPhysicalDatatypeList, row)) return "";
  const char* name = ReadText(m_hPhysicalDatatypeList, "DataType_Name", row);
  return name != nullptr ? name : "";
}

int CFVRepository::EncodeDataType(uint16_t dbmsId, const char* text, uint16_t& typeId, uint16_t& length,
                                  int16_t& scale, std::string& rest) {
  typeId = 0;
  length = 0;
  scale = 0;
  const std::string whole = text != nullptr ? text : "";
  std::string name = whole;
  if (!whole.empty() && whole.back() == ')') {
    // The last "(" parts the name from its arguments; without one both are the whole text.
    const size_t open = whole.rfind('(');
    std::string arguments = whole;
    if (open != std::string::npos) {
      name = whole.substr(0, open);
      arguments = whole.substr(open + 1);
    }
    length = static_cast<uint16_t>(LeadingNumber(arguments.c_str(), false, 0xFFFF));
    const size_t comma = arguments.find(',');
    if (comma != std::string::npos) {
      const long s = LeadingNumber(arguments.c_str() + comma + 1, true, 0x7FFF);
      // An explicit scale of 0 is kept apart from no scale.
      scale = static_cast<int16_t>(s == 0 ? -1 : s);
    }
  }
  // An empty name is no type, even where the list holds a row without a name.
  const RTM_ROW row = name.empty() ? 0
                                   : GetNameSysRow(m_hPhysicalDatatypeList, m_DataTypeNameMap, "DataType_Name",
                                                   "DBMS_Id", name.c_str(), dbmsId);
  if (row != 0) typeId = ReadShort(m_hPhysicalDatatypeList, "DataType_Id", row);
  rest = typeId == 0 ? whole : std::string();
  return 1;
}

int CFVRepository::DecodeDataType(uint16_t dbmsId, uint16_t typeId, uint16_t length, int16_t scale, const char* rest,
                                  std::string& text) {
  if (typeId == 0) {
    text = rest != nullptr ? rest : "";
    return 1;
  }
  const char* name = GetPhysicalDataTypeName(dbmsId, typeId);
  text = name != nullptr ? name : "";
  if (text.empty()) return 0;
  // A stored name such as CHAR() carries empty arguments; they are replaced by the real ones.
  if (text.back() == ')') text.erase(text.size() >= 2 ? text.size() - 2 : 0);
  char arguments[32];
  if (scale > 0) {
    std::snprintf(arguments, sizeof arguments, "(%u,%u)", static_cast<unsigned>(length), static_cast<unsigned>(scale));
  } else if (scale == -1) {
    std::snprintf(arguments, sizeof arguments, "(%u,0)", static_cast<unsigned>(length));
  } else if (length != 0) {
    std::snprintf(arguments, sizeof arguments, "(%u)", static_cast<unsigned>(length));
  } else {
    arguments[0] = '\0';
  }
  text += arguments;
  return 1;
}
