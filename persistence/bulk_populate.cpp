// Bulk population of a container saved as a whole: new ids for every object, then the object table
// and the three property tables, then one writer per class table. Every table binds fixed
// variables once and refills them for each row, so a row costs no allocation; the only one per
// chunk of ids is the id array.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dbi/server_proc.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/physical_obj.h"
#include "zovev/physical_props.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/table.h"
#include "zovev/text_chunks.h"
#include "zovev/timer.h"

namespace {

// A table that cannot be opened for bulk copy (or the user name that cannot be read); a column
// that cannot be bound.
constexpr NRVRC kOpenFailed = 39;
constexpr NRVRC kBindFailed = 40;
// The most ids one request reserves.
constexpr unsigned long kIdsPerRequest = 1024;
// Buffer sizes of the text columns, the terminating zero included.
constexpr size_t kNameSize = 129;
constexpr size_t kLogNameSize = 254;
// One byte more than a chunk, so that a piece of kTextChunkSize bytes still leaves room for the
// zero TakePiece puts behind it.
constexpr size_t kPieceSize = kTextChunkSize + 1;
constexpr size_t kCardinalitySize = 8;
// The last argument of nrv_sys_info: a value of the server's own type.
constexpr int32_t kServerValue = 0x10;
constexpr size_t kServerValueSize = 40;

// The terminator every text column is bound with: the values are zero-terminated texts.
char g_terminator[1] = {0};

// One column as it is bound: the variable, its name and number, type and width.
struct Column {
  // The address of a variable the caller owns. It must stay alive and in place until the table is
  // closed, because later rows are sent by refilling it, not by binding again.
  void* value;
  const char* name;
  // The column's number in the table, not its place in the list: nrv_Object binds 6 and then 8, 12
  // and 15. BulkCopySetNull takes the same number, so a changed number here needs the same change
  // there.
  int32_t number;
  int32_t type;
  // The size in bytes of the variable behind value: 4, 2 or 1 for a number, the whole buffer with
  // its terminator for a text.
  int32_t width;
};

// Opens the table for bulk copy and binds its columns: 0, 39 or 40.
NRVRC OpenTable(CFVServerProc* server, const char* table, std::initializer_list<Column> columns) {
  // The repository is tested here although it is not used here: SendRow and CloseTable go through
  // it without a test of their own, so they may be called only after OpenTable has returned 0.
  if (server == nullptr || CFVObject::m_pCurrentRepository == nullptr || server->BulkCopyInit(table) != 0)
    return kOpenFailed;
  for (const Column& c : columns) {
    // A number is delimited by its width alone, so only a text is given a terminator.
    void* terminator = c.type == NRV_BCP_TEXT ? g_terminator : nullptr;
    if (server->BulkCopyBind(c.value, terminator, c.name, c.number, c.type, c.width) != 0) return kBindFailed;
  }
  return 0;
}

// Sends whatever the bound variables hold at this moment. It names no table, so every variable has
// to be filled first, and one table has to be closed before the next is opened.
NRVRC SendRow() { return CFVObject::m_pCurrentRepository->BulkCopySendRow(); }
// Flushes the rows of the open table. Its result counts as much as that of a row: a writer has
// succeeded only when this has answered 0 as well.
NRVRC CloseTable() { return CFVObject::m_pCurrentRepository->FlushBulkCopy(); }

// The width is given by hand because the type is lost behind the void pointer. It has to match the
// variable: 2 for the int16_t behind Class_Id, 1 for the int8_t behind Is_Primary_Key.
Column Int(void* value, const char* name, int32_t number, int32_t width) {
  return Column{value, name, number, NRV_BCP_NUMBER, width};
}
Column Text(char* value, const char* name, int32_t number, size_t size) {
  return Column{value, name, number, NRV_BCP_TEXT, static_cast<int32_t>(size)};
}

// Copies at most size - 1 bytes of text, never cutting a character, and a terminator.
void CopyCut(char* buffer, size_t size, std::string_view text) {
  const size_t length = Utf8PrefixLength(text, size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}
// A null text is copied as an empty one, so the buffer never keeps the value of the row before.
void CopyCut(char* buffer, size_t size, const char* text) {
  CopyCut(buffer, size, std::string_view(text != nullptr ? text : ""));
}

// Copies the next piece of rest to buffer with a terminator and takes it off rest; its length.
size_t TakePiece(std::string_view& rest, char* buffer) {
  const size_t length = NextTextChunkLength(rest, TextCutRule::kWhiteSpace);
  // An empty view may hold a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (length > 0) std::memcpy(buffer, rest.data(), length);
  buffer[length] = '\0';
  // Shortening rest is what ends the callers' loops, which run until it is empty. A non-empty text
  // must therefore always yield a piece of at least one byte.
  rest.remove_prefix(length);
  return length;
}

// The number of pieces a text is written in; an empty text takes none.
unsigned long PieceCount(std::string_view text) {
  unsigned long pieces = 0;
  // The cut rule has to be the one TakePiece uses; with another rule the pieces would fall
  // differently and the count would no longer agree with the rows written.
  for (; !text.empty(); ++pieces) text.remove_prefix(NextTextChunkLength(text, TextCutRule::kWhiteSpace));
  return pieces;
}

// Whether the text property is one the container's own property writer writes ("Description",
// "Auto-Archive"), not a text row.
bool IsContainerOwnText(CFVObject* container, uint16_t id) {
  // The test for 0 keeps a property with id 0 from matching should the lookup of either name
  // answer 0.
  return id != 0 && (id == container->GetPropertyId("Description") || id == container->GetPropertyId("Auto-Archive"));
}

// The text rows the object takes; a container's own texts take none.
unsigned long TextRows(CFVObject* object, bool isContainer) {
  // An ordinary object writes all its texts, so its own count serves. The container is counted
  // here instead, leaving out exactly the properties that PropertyRows::TextProps passes over.
  if (!isContainer) return object->GetTextPropRows();
  unsigned long rows = 0;
  const int count = object->GetTextPropIdArraySize();
  for (int i = 0; i < count; ++i) {
    if (IsContainerOwnText(object, object->GetTextPropIdArray(i))) continue;
    const char* value = object->GetTextPropValueArray(i);
    // A null value counts as an empty text and adds nothing, just as TextProps sends no row for
    // it.
    rows += PieceCount(value != nullptr ? value : "");
  }
  return rows;
}

// The id of an object as the container reports it; 0 for none.
int32_t IdIn(CFVObject* container, CFVObject* object) {
  // The null test is made here so that callers can pass optional links as they are. A missing link
  // is then stored as 0, not as NULL, unless the writer marks the column: a relationship without a
  // parent gets Parent_Id 0, a domain without a parent gets NULL.
  return object != nullptr ? container->GetReferenceId(object) : 0;
}

void Lap(CFVTimer& timer, CFVObject* container, const char* label) {
  // Timing is a side product: without a repository, or with timing off, nothing happens, and no
  // result is reported that a writer would have to check.
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  if (repository != nullptr && repository->IsTiming()) repository->ShowTiming(timer, container, label, 1, 0, 1);
}

// The rows of one object (or the container) in the three property tables. The variables are
// bound once per table; each writer refills them per row.
struct PropertyRows {
  // The server that the tables are bound on. It and the container are borrowed. The addresses of
  // the fields below are bound, so this struct must not move or go away while a table is open.
  CFVServerProc* server;
  CFVObject* container;
  int32_t objectId = 0;
  // The three tables share these variables. propertyId is bound as Property_Id or
  // Physical_Property_Id, and sequence numbers the values of a physical property but the pieces of
  // a text property. Each writer must therefore set every field its own table binds and not count
  // on what an earlier writer left.
  int16_t featureId = 0, propertyId = 0, sequence = 0, pieceNumber = 0;
  int32_t storedDisplayId = 0, valueObjectId = 0, intValue = 0;
  // No writer changes this, so each physical property row is sent with Is_Inherited 0.
  int8_t inherited = 0;
  char text[kPieceSize] = {};

  // Sends one row per feature that is kept. The object id is set once, ahead of the loop, because
  // it is the same for all of them; everything else is refilled for each row.
  NRVRC Features(CFVObject* object) {
    objectId = IdIn(container, object);
    const int count = object->GetFeatureCount();
    for (int i = 0; i < count; ++i) {
      // A feature of a stored display that is skipped (left out of a sub-diagram) goes with it.
      CFVObject* display = object->GetFeatureStoredDisplay(i);
      if (display != nullptr && display->IsSkipped()) continue;
      featureId = static_cast<int16_t>(object->GetFeatureId(i));
      propertyId = static_cast<int16_t>(object->GetFeaturePropId(i));
      // A feature that belongs to no stored display passes the test above and is stored with
      // Stored_Display_Id 0.
      storedDisplayId = IdIn(container, display);
      const FEATURE_TYPE type = object->GetFeatureType(i);
      const RTM_VAL value = object->GetFeatureValue(i);
      const bool isText = type == FEATURE_TYPE_STRING;
      const bool isNumber = type == FEATURE_TYPE_NUMBER;
      // Only the member of the value that its type names is read. A text feature "Bold" sends
      // String_Value "Bold" and Int_Value NULL, a number feature 7 sends NULL and 7, and a feature
      // of another type sends NULL in both. A text longer than one piece is cut here, not
      // continued in a further row.
      CopyCut(text, kPieceSize, isText ? value.pszValue : nullptr);
      intValue = isNumber ? static_cast<int32_t>(value.lValue) : 0;
      // The marks are set both ways for each row, so that a NULL of one feature does not carry
      // over to the next. 5 and 6 are the numbers under which String_Value and Int_Value are bound
      // in CFVObject::ServerPopulate.
      server->BulkCopySetNull(5, isText ? 0 : 1);
      server->BulkCopySetNull(6, isNumber ? 0 : 1);
      if (const NRVRC rc = SendRow(); rc != 0) return rc;
    }
    return 0;
  }

  // Two counters tell the rows of a property apart: sequence numbers its values, pieceNumber the
  // pieces of one value. A property with the number 5 and then a text of three pieces takes four
  // rows, with the pairs (0, 0), (1, 0), (1, 1) and (1, 2).
  NRVRC PhysicalProps(CFVObject* object) {
    objectId = IdIn(container, object);
    const int count = object->GetPhysicalPropCount();
    for (int i = 0; i < count; ++i) {
      propertyId = static_cast<int16_t>(object->GetPhysicalPropId(i));
      const int values = object->GetPhysicalPropValueCount(i);
      for (int j = 0; j < values; ++j) {
        sequence = static_cast<int16_t>(j);
        // Starts again for each value, so the first row of a value always has piece number 0.
        pieceNumber = 0;
        const PHYSPROP_TYPE type = object->GetPhysicalPropType(i, j);
        const RTM_VAL value = object->GetPhysicalPropValue(i, j);
        const bool isObject = type == PHYSPROP_TYPE_OBJECT;
        const bool isNumber = type == PHYSPROP_TYPE_NUMBER;
        // An object value is stored as the id the container reports for it, so the objects must
        // have been given their ids before this runs.
        valueObjectId = isObject ? IdIn(container, static_cast<CFVObject*>(value.pValue)) : 0;
        intValue = isNumber ? static_cast<int32_t>(value.lValue) : 0;
        text[0] = '\0';
        // The marks are set once per value, ahead of the loop over its pieces: all pieces share
        // one type, and none of them is empty when the text is not. The numbers are those of
        // Value_Object_Id, String_Value and Int_Value in the binding of
        // nrv_Object_Physical_Property.
        server->BulkCopySetNull(5, isObject ? 0 : 1);
        server->BulkCopySetNull(7, isNumber ? 0 : 1);
        std::string_view rest =
            type == PHYSPROP_TYPE_STRING && value.pszValue != nullptr ? value.pszValue : std::string_view();
        // A value that is not a non-empty text is one row; a text is one row per piece.
        server->BulkCopySetNull(6, rest.empty() ? 1 : 0);
        // The body has to run once even when rest is empty, because that single pass sends the row
        // of a number, an object or an empty text. A loop that tested first would drop those
        // values.
        do {
          TakePiece(rest, text);
          if (const NRVRC rc = SendRow(); rc != 0) return rc;
          ++pieceNumber;
        } while (!rest.empty());
      }
    }
    return 0;
  }

  // The container's "Description" and "Auto-Archive" are written by its own property writer.
  NRVRC TextProps(CFVObject* object, bool isContainer) {
    objectId = IdIn(container, object);
    const int count = object->GetTextPropIdArraySize();
    for (int i = 0; i < count; ++i) {
      const uint16_t id = object->GetTextPropIdArray(i);
      // This must stay the same test as in TextRows, or the count of text pieces would differ from
      // the rows sent.
      if (isContainer && IsContainerOwnText(object, id)) continue;
      const char* value = object->GetTextPropValueArray(i);
      std::string_view rest = value != nullptr ? value : std::string_view();
      propertyId = static_cast<int16_t>(id);
      // The loop variable is itself the bound Sequence_Number, so a text of three pieces is sent
      // as rows 0, 1 and 2. The test comes first here, unlike in PhysicalProps: a null or empty
      // text sends no row at all.
      for (sequence = 0; !rest.empty(); ++sequence) {
        TakePiece(rest, text);
        if (const NRVRC rc = SendRow(); rc != 0) return rc;
      }
    }
    return 0;
  }
};

// Walks the container first, then every object of the iterator, through one writer; the last
// table's close answers.
template <typename Write>
NRVRC WriteEach(CFVIterator* iterator, Write write) {
  // The container comes from GetObject, apart from the walk, and the flag tells the writer which
  // of the two it has been given. The first failure ends the walk and is returned as it is,
  // without closing the table.
  if (const NRVRC rc = write(iterator->GetObject(), true); rc != 0) return rc;
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
    if (const NRVRC rc = write(o, false); rc != 0) return rc;
  return CloseTable();
}

// The objects of one class that the container yields, as that class; others are passed over.
template <typename T, typename Row>
NRVRC EachOf(CFVIterator* container, uint16_t classId, Row row) {
  // The iterator holds a single position, and GetNext is called only after row has returned. The
  // row function must therefore not walk the same iterator; the members of attribute groups are
  // read through a second one for this reason.
  for (CFVObject* o = container->GetFirst(classId); o != nullptr; o = container->GetNext()) {
    auto* object = dynamic_cast<T*>(o);
    if (object == nullptr) continue;
    if (const NRVRC rc = row(object); rc != 0) return rc;
  }
  return 0;
}

// Opens a class table, sends a row for each object of the class the filter keeps (filling the
// variables first), and closes it.
template <typename T, typename Fill>
NRVRC WriteClassTable(CFVIterator* container, const char* table, uint16_t classId,
                      std::initializer_list<Column> columns, Fill fill, unsigned long* count = nullptr) {
  // Cleared before the table is opened, so a failed open leaves 0 and not an old number.
  // Afterwards it counts the objects that fill kept, not all those looked at.
  if (count != nullptr) *count = 0;
  CFVServerProc* server = CFVObject::GetServerProc();
  if (const NRVRC rc = OpenTable(server, table, columns); rc != 0) return rc;
  const NRVRC rc = EachOf<T>(container, classId, [&](T* object) -> NRVRC {
    // An object that fill turns down is no error: 0 lets the walk go on, and neither a row nor a
    // count comes of it.
    if (!fill(object)) return 0;
    if (count != nullptr) ++*count;
    return SendRow();
  });
  if (rc != 0) return rc;
  return CloseTable();
}

}  // namespace

// ---- Ids, counts and the object and property tables ----

NRVRC CFVObject::ServerAssignIds(CFVIterator* objects, unsigned long count) {
  if (objects == nullptr) return 0;
  NRVRC rc = 0;
  CFVObject* object = objects->GetFirst(0);
  while (count > 0 && object != nullptr) {
    // For 2500 objects the requests are for 1024, 1024 and 452 ids. The number is held in an
    // int32_t because its address is handed to the call as a 4-byte value.
    int32_t n = static_cast<int32_t>(std::min(count, kIdsPerRequest));
    std::vector<int32_t> ids(static_cast<size_t>(n), 0);
    rc = ServerCall("nrv_object_get_id", nullptr, 2, NRV_PARAM_COUNT | NRV_PARAM_NUMBER, &n, 4,
                    NRV_PARAM_OUTPUT | NRV_PARAM_FANOUT | NRV_PARAM_NUMBER, ids.data(), 4);
    if (rc != 0) return rc;
    // The whole batch is checked before the first id is given out, so a bad answer changes no
    // object of this batch. Objects of earlier batches keep the ids they already have.
    for (int32_t id : ids) {
      // A server that answers fewer ids than asked gives no object an id of 0 to write.
      if (id <= 0) {
        ReportError(NRVRC_INTERNAL, 16, "Procedure nrv_object_get_id gave the invalid id %ld for %ld objects",
                    static_cast<long>(id), static_cast<long>(n));
        return NRVRC_INTERNAL;
      }
    }
    for (int32_t id : ids) {
      // The walk may end before the ids do when count is larger than the number of objects. The
      // ids left over are not used, and the null object also ends the outer loop.
      if (object == nullptr) break;
      object->SetId(static_cast<uint32_t>(id));
      object = objects->GetNext();
    }
    // Reduced by what was requested. As n is never more than count, the unsigned value cannot wrap
    // below 0.
    count -= static_cast<unsigned long>(n);
  }
  return rc;
}

// Counts with the same cut as TextProps, so each non-empty text adds its number of pieces and a
// null or empty one adds nothing.
unsigned long CFVObject::GetTextPropRows() {
  unsigned long rows = 0;
  const int count = GetTextPropIdArraySize();
  for (int i = 0; i < count; ++i) {
    const char* value = GetTextPropValueArray(i);
    rows += PieceCount(value != nullptr ? value : "");
  }
  return rows;
}

unsigned long CFVObject::GetPhysicalPropRows() {
  unsigned long rows = 0;
  const int count = GetPhysicalPropCount();
  for (int i = 0; i < count; ++i) {
    const int values = GetPhysicalPropValueCount(i);
    for (int j = 0; j < values; ++j) {
      const RTM_VAL value = GetPhysicalPropValue(i, j);
      const bool text = GetPhysicalPropType(i, j) == PHYSPROP_TYPE_STRING && value.pszValue != nullptr;
      const unsigned long pieces = text ? PieceCount(value.pszValue) : 0;
      // Follows the loop in PropertyRows::PhysicalProps, where each value takes at least one row.
      // A number, an empty text and a text of three pieces make 1 + 1 + 3 = 5 rows.
      rows += pieces > 0 ? pieces : 1;
    }
  }
  return rows;
}

// The counts are complete before the first row is sent. After a failure they therefore tell what
// was to be written, not how much of it arrived.
NRVRC CFVObject::ServerPopulate(CFVIterator* iterator, unsigned long& objects, unsigned long& features,
                                unsigned long& physicalProperties, unsigned long& textPieces) {
  objects = features = physicalProperties = textPieces = 0;
  if (iterator == nullptr || iterator->GetObject() == nullptr) return 0;
  CFVObject* container = iterator->GetObject();
  unsigned long total = 0;
  auto add = [&](CFVObject* object, bool isContainer) {
    const unsigned long featureCount = object->GetFeatureCount();
    const auto propertyCount = static_cast<unsigned long>(object->GetPhysicalPropCount());
    const unsigned long pieces = TextRows(object, isContainer);
    total += featureCount + propertyCount + pieces;
    features += featureCount;
    physicalProperties += propertyCount;
    textPieces += pieces;
  };
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) {
    ++objects;
    total += o->GetRows();
    add(o, false);
  }
  // The container is added apart because it is not one of the objects counted: it gets no row in
  // nrv_Object here, only rows in the property tables.
  add(container, true);
  // Nothing to write: not even the container's own properties.
  if (objects == 0) {
    features = physicalProperties = textPieces = 0;
    return 0;
  }

  CFVRepository* repository = m_pCurrentRepository;
  if (repository == nullptr) return kOpenFailed;
  CFVTimer timer(1, 8);
  // The total is handed over before any table is opened, which is why a whole walk of the objects
  // comes first.
  repository->StartBulkCopy(total);
  // Ids have to be in place before the first table, because rows refer to one another: the first
  // object may name the last one as its twin. The container is not given an id here unless the
  // iterator yields it, so it must already have one.
  if (const NRVRC rc = ServerAssignIds(iterator, objects); rc != 0) return rc;

  int32_t serverId = 0;
  char userName[kNameSize] = {};
  char serverValue[kServerValueSize] = {};
  // The procedure answers three values, and each needs a place to go. Only the user name is used
  // afterwards, for Created_By.
  if (ServerCall("nrv_sys_info", nullptr, 3, NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &serverId, 4,
                 NRV_PARAM_OUTPUT | NRV_PARAM_TEXT, userName, static_cast<int32_t>(kNameSize),
                 NRV_PARAM_OUTPUT | kServerValue, serverValue, static_cast<int32_t>(kServerValueSize)) != 0)
    return kOpenFailed;
  // Ends the name inside its buffer even if the answer fills all 129 bytes, since it is bound
  // below as a zero-terminated text.
  userName[kNameSize - 1] = '\0';

  CFVServerProc* server = GetServerProc();
  {
    int32_t objectId = 0, twinId = 0, parentId = 0, version = 0;
    // Like userName, this is filled once and not touched again: all rows of nrv_Object carry the
    // same container and the same creator.
    auto containerId = static_cast<int32_t>(container->GetId());
    int16_t classId = 0;
    char name[kNameSize] = {};
    char logName[kLogNameSize] = {};
    std::string scriptName;
    NRVRC rc = OpenTable(server, "nrv_Object",
                         {Int(&objectId, "Object_Id", 1, 4), Int(&classId, "Class_Id", 2, 2),
                          Text(name, "Object_Name", 3, kNameSize), Text(logName, "Log_Name", 4, kLogNameSize),
                          Int(&twinId, "Twin_Id", 5, 4), Int(&containerId, "Container_Id", 6, 4),
                          Int(&parentId, "Parent_Container_Occurrence", 8, 4),
                          Text(userName, "Created_By", 12, kNameSize), Int(&version, "Version", 15, 4)});
    if (rc != 0) return rc;
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) {
      objectId = IdIn(container, o);
      classId = o->GetClass();
      CopyCut(name, kNameSize, o->GetName());
      // The string is reused for each object and cleared first, so that a name left from the
      // object before cannot end up in this row.
      scriptName.clear();
      o->GetScriptName(scriptName, 0, 0);
      CopyCut(logName, kLogNameSize, scriptName);
      // An object without a twin is stored with Twin_Id 0.
      twinId = IdIn(container, o->GetTwin());
      parentId = static_cast<int32_t>(o->GetParentId());
      // An object that has no version yet becomes version 1. It is set on the object itself, not
      // just in the row, so that memory and table agree after the save.
      if (o->GetVersion() == 0) o->SetVersion(1);
      version = static_cast<int32_t>(o->GetVersion());
      if ((rc = SendRow()) != 0) return rc;
    }
    if ((rc = CloseTable()) != 0) return rc;
    Lap(timer, container, "Write object table");
  }

  // One set of variables serves all three property tables. Each OpenTable below binds the fields
  // again under the numbers of its own table, so the tables have to be written one after the
  // other.
  PropertyRows rows{server, container};
  NRVRC rc = OpenTable(server, "nrv_Object_Feature",
                       {Int(&rows.objectId, "Object_Id", 1, 4), Int(&rows.featureId, "Feature_Id", 2, 2),
                        Int(&rows.propertyId, "Property_Id", 3, 2),
                        Int(&rows.storedDisplayId, "Stored_Display_Id", 4, 4),
                        Text(rows.text, "String_Value", 5, kPieceSize), Int(&rows.intValue, "Int_Value", 6, 4)});
  // The flag is ignored because the container's features are written like those of any other
  // object. Only the text table treats the container differently.
  if (rc == 0) rc = WriteEach(iterator, [&](CFVObject* o, bool) { return rows.Features(o); });
  if (rc != 0) return rc;
  Lap(timer, container, "Write features");

  rc = OpenTable(server, "nrv_Object_Physical_Property",
                 {Int(&rows.objectId, "Object_Id", 1, 4), Int(&rows.propertyId, "Physical_Property_Id", 2, 2),
                  Int(&rows.sequence, "Sequence_Number", 3, 2),
                  Int(&rows.pieceNumber, "Value_Sequence_Number", 4, 2),
                  Int(&rows.valueObjectId, "Value_Object_Id", 5, 4), Text(rows.text, "String_Value", 6, kPieceSize),
                  Int(&rows.intValue, "Int_Value", 7, 4), Int(&rows.inherited, "Is_Inherited", 8, 1)});
  if (rc == 0) rc = WriteEach(iterator, [&](CFVObject* o, bool) { return rows.PhysicalProps(o); });
  if (rc != 0) return rc;
  Lap(timer, container, "Write physical props");

  rc = OpenTable(server, "nrv_Object_Text_Value",
                 {Int(&rows.objectId, "Object_Id", 1, 4), Int(&rows.propertyId, "Property_Id", 2, 2),
                  Int(&rows.sequence, "Sequence_Number", 3, 2), Text(rows.text, "Value", 4, kPieceSize)});
  if (rc == 0) rc = WriteEach(iterator, [&](CFVObject* o, bool isContainer) { return rows.TextProps(o, isContainer); });
  Lap(timer, container, "Write text props");
  return rc;
}

// ---- Class tables ----

NRVRC CFVEntity::ServerPopulate(CFVIterator* container, unsigned long& entities) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0, hidden = 0, upstream = 0, derived = 0;
  return WriteClassTable<CFVEntity>(
      container, "nrv_Entity", CFVRepository::m_nEntityClass,
      {Int(&id, "Entity_Id", 1, 4), Int(&hidden, "Is_Hidden", 2, 4), Int(&upstream, "Is_Upstream", 3, 4),
       Int(&derived, "Is_Derived", 4, 4)},
      [&](CFVEntity* e) {
        id = IdIn(owner, e);
        // The column holds the opposite of what the object answers: a visible entity is stored as
        // 0.
        hidden = e->IsVisible() ? 0 : 1;
        // The flag itself (8), not 1.
        upstream = e->IsFlagged(kReachedUp);
        derived = e->IsDerived() ? 1 : 0;
        return true;
      },
      &entities);
}

NRVRC CFVRelationship::ServerPopulate(CFVIterator* container, unsigned long& relationships) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0, parentId = 0, childId = 0;
  int16_t type = 0;
  // Each element is bound on its own under the column its Rule index names, and the fill loop
  // stores by the same index. The order of the Rule values therefore need not match the order of
  // the columns.
  int16_t rules[kRuleCount] = {};
  char parentPhrase[kNameSize] = {}, childPhrase[kNameSize] = {};
  return WriteClassTable<CFVRelationship>(
      container, "nrv_Relationship", CFVRepository::m_nRelationshipClass,
      {Int(&id, "Relationship_Id", 1, 4), Int(&type, "Relationship_Type_Id", 2, 2), Int(&parentId, "Parent_Id", 3, 4),
       Int(&childId, "Child_Id", 4, 4), Text(parentPhrase, "Parent_Child_Verb_Phrase", 5, kNameSize),
       Text(childPhrase, "Child_Parent_Verb_Phrase", 6, kNameSize),
       Int(&rules[kParentUpdate], "Parent_Update_Rule", 7, 2), Int(&rules[kParentInsert], "Parent_Insert_Rule", 8, 2),
       Int(&rules[kParentDelete], "Parent_Delete_Rule", 9, 2), Int(&rules[kChildUpdate], "Child_Update_Rule", 10, 2),
       Int(&rules[kChildInsert], "Child_Insert_Rule", 11, 2), Int(&rules[kChildDelete], "Child_Delete_Rule", 12, 2)},
      [&](CFVRelationship* r) {
        id = IdIn(owner, r);
        type = static_cast<int16_t>(r->GetType());
        parentId = IdIn(owner, r->GetParent());
        childId = IdIn(owner, r->GetChild());
        CopyCut(parentPhrase, kNameSize, r->GetParentPhrase());
        CopyCut(childPhrase, kNameSize, r->GetChildPhrase());
        for (int i = 0; i < kRuleCount; ++i) rules[i] = static_cast<int16_t>(r->GetRule(static_cast<Rule>(i)));
        return true;
      },
      &relationships);
}

NRVRC CFVDependencyRelationship::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0;
  int8_t nulls = 0;
  char cardinality[kCardinalitySize] = {};
  // Walks all relationships and picks by type, so each row here shares its Relationship_Id with a
  // row of nrv_Relationship.
  return WriteClassTable<CFVRelationship>(
      container, "nrv_Dependency_Relationship", CFVRepository::m_nRelationshipClass,
      {Int(&id, "Relationship_Id", 1, 4), Text(cardinality, "Child_Cardinality", 2, kCardinalitySize),
       Int(&nulls, "Nulls_Allowed", 3, 1)},
      [&](CFVRelationship* r) {
        // The type alone decides whether there is a row; a relationship of any other type is
        // passed over.
        const uint16_t type = r->GetType();
        if (type != CFVRepository::m_nIdRelType && type != CFVRepository::m_nNonIdRelType &&
            type != CFVRepository::m_nManyManyRelType && type != CFVRepository::m_nDerivedRelType)
          return false;
        // The cast only supplies the details. A relationship of a fitting type that is not of this
        // class still gets its row, with an empty cardinality and Nulls_Allowed 0.
        auto* dependency = dynamic_cast<CFVDependencyRelationship*>(r);
        id = IdIn(owner, r);
        CopyCut(cardinality, kCardinalitySize, dependency != nullptr ? dependency->GetChildCardinality().c_str() : "");
        nulls = static_cast<int8_t>(dependency != nullptr ? dependency->AreNullsAllowed() : 0);
        return true;
      });
}

NRVRC CFVSubtypeRelationship::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0, discriminatorId = 0;
  return WriteClassTable<CFVRelationship>(
      container, "nrv_Subtype_Relationship", CFVRepository::m_nRelationshipClass,
      {Int(&id, "Relationship_Id", 1, 4), Int(&discriminatorId, "Discriminator_Id", 2, 4)},
      [&](CFVRelationship* r) {
        // As in the dependency table, the relationship's own answer picks the row and the cast
        // below only fetches the discriminator. If the cast fails or there is no discriminator,
        // the row is sent with Discriminator_Id 0.
        if (!r->IsSubtype()) return false;
        auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(r);
        id = IdIn(owner, r);
        discriminatorId = subtype != nullptr ? IdIn(owner, subtype->GetDiscriminatorAttr()) : 0;
        return true;
      });
}

NRVRC CFVAttribute::ServerPopulate(CFVIterator* container, unsigned long& attributes) {
  CFVObject* owner = container->GetObject();
  auto* diagram = dynamic_cast<CFVDiagram*>(owner);
  // No logical chain is longer than the attributes of the container; a chain that loops ends
  // there.
  const auto steps = static_cast<unsigned long>(container->GetCount(CFVRepository::m_nAttributeClass));
  int32_t id = 0, entityId = 0, foreignKey = 0, successorId = 0, sequence = 0;
  int8_t primaryKey = 0;
  NRVRC rc = WriteClassTable<CFVAttribute>(
      container, "nrv_Attribute", CFVRepository::m_nAttributeClass,
      {Int(&id, "Attribute_Id", 1, 4), Int(&entityId, "Entity_Id", 2, 4), Int(&primaryKey, "Is_Primary_Key", 3, 1),
       Int(&foreignKey, "Is_Foreign_Key", 4, 4), Int(&successorId, "Successor_Attribute_Id", 5, 4),
       Int(&sequence, "Sequence", 6, 4)},
      [&](CFVAttribute* a) {
        id = IdIn(owner, a);
        entityId = IdIn(owner, a->GetContext());
        primaryKey = static_cast<int8_t>(a->IsPrimaryKey());
        foreignKey = a->IsForeignKey();
        CFVAttribute* successor = a->GetNextLogical();
        // Passes over attributes that are left out, so that the stored chain joins up. In the
        // chain A, B, C with B skipped, the successor of A is C. If three attributes are counted
        // and the skipped ones form a loop, the steps at n = 0, 1 and 2 are followed and n = 3
        // gives null.
        for (unsigned long n = 0; successor != nullptr && successor->IsSkipped(); ++n)
          successor = n < steps ? successor->GetNextLogical() : nullptr;
        // When no kept successor is found, a diagram is asked for the id it holds for this
        // attribute. A container that is not a diagram gives 0.
        successorId = successor != nullptr ? IdIn(owner, successor)
                      : diagram != nullptr ? static_cast<int32_t>(diagram->GetDanglingSuccessorId(a))
                                           : 0;
        sequence = a->GetSequence();
        return true;
      },
      &attributes);
  if (rc != 0) return rc;

  int32_t relationshipId = 0, baseId = 0, parentId = 0;
  // A second walk over the same attributes. It can bind id again because WriteClassTable has
  // closed nrv_Attribute by now. No count is passed, so the caller's number stays that of the
  // attributes, not of both tables together.
  return WriteClassTable<CFVAttribute>(
      container, "nrv_Foreign_Key", CFVRepository::m_nAttributeClass,
      {Int(&id, "Attribute_Id", 1, 4), Int(&relationshipId, "Relationship_Id", 2, 4),
       Int(&baseId, "Base_Attribute_Id", 3, 4), Int(&parentId, "Parent_Attribute_Id", 4, 4)},
      [&](CFVAttribute* a) {
        // Only foreign keys get a row here, so an attribute that is one has a row in both tables
        // under the same Attribute_Id.
        if (!a->IsForeignKey()) return false;
        id = IdIn(owner, a);
        relationshipId = IdIn(owner, a->GetCarrierRel());
        baseId = IdIn(owner, a->GetBaseAttribute());
        parentId = IdIn(owner, a->GetParentAttribute());
        return true;
      });
}

NRVRC CFVAttGroup::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0;
  int16_t type = 0;
  NRVRC rc = WriteClassTable<CFVAttGroup>(
      container, "nrv_Attribute_Group", CFVRepository::m_nAttGroupClass,
      {Int(&id, "Group_Id", 1, 4), Int(&type, "Att_Group_Type_Id", 2, 2)},
      [&](CFVAttGroup* g) {
        id = IdIn(owner, g);
        type = static_cast<int16_t>(g->GetType());
        return true;
      });
  if (rc != 0) return rc;

  int32_t attributeId = 0;
  // The member table is opened by hand because WriteClassTable sends at most one row per object,
  // while a group has one row for each member.
  CFVServerProc* server = GetServerProc();
  if ((rc = OpenTable(server, "nrv_Attribute_Group_Member",
                      {Int(&id, "Group_Id", 1, 4), Int(&attributeId, "Attribute_Id", 2, 4)})) != 0)
    return rc;
  // One walk of the members, turned to each group in turn.
  CFVIterator* members = nullptr;
  rc = EachOf<CFVAttGroup>(container, CFVRepository::m_nAttGroupClass, [&](CFVAttGroup* g) -> NRVRC {
    id = IdIn(owner, g);
    // The first group creates the member iterator and later groups only turn it to themselves. If
    // none could be had, the group writes no members and the next group tries again.
    if (members == nullptr) members = g->GetIterator(0x20);
    else members->IterateOver(g);
    if (members == nullptr) return 0;
    for (CFVObject* m = members->GetFirst(0); m != nullptr; m = members->GetNext()) {
      attributeId = IdIn(owner, m);
      if (const NRVRC sent = SendRow(); sent != 0) return sent;
    }
    return 0;
  });
  // Deleted before the result is looked at, so the iterator is released on failure as well. With
  // no groups it is still null, which delete accepts.
  delete members;
  if (rc != 0) return rc;
  return CloseTable();
}

NRVRC CFVSubjectArea::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0;
  NRVRC rc = WriteClassTable<CFVSubjectArea>(container, "nrv_Subject_Area", CFVRepository::m_nSubjectAreaClass,
                                             {Int(&id, "Subject_Area_Id", 1, 4)}, [&](CFVSubjectArea* s) {
                                               id = IdIn(owner, s);
                                               return true;
                                             });
  if (rc != 0) return rc;

  int32_t memberId = 0;
  if ((rc = OpenTable(GetServerProc(), "nrv_Subject_Area_Member",
                      {Int(&id, "Subject_Area_Id", 1, 4), Int(&memberId, "Member_Id", 2, 4)})) != 0)
    return rc;
  // An area without members has its row in nrv_Subject_Area and none here. As id is refilled per
  // area and memberId per member, the rows of one area differ only in Member_Id.
  rc = EachOf<CFVSubjectArea>(container, CFVRepository::m_nSubjectAreaClass, [&](CFVSubjectArea* s) -> NRVRC {
    id = IdIn(owner, s);
    for (CFVObject* m : s->GetMembers()) {
      memberId = IdIn(owner, m);
      if (const NRVRC sent = SendRow(); sent != 0) return sent;
    }
    return 0;
  });
  if (rc != 0) return rc;
  return CloseTable();
}

NRVRC CFVStoredDisplay::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0, subjectAreaId = 0;
  return WriteClassTable<CFVStoredDisplay>(
      container, "nrv_Stored_Display", CFVRepository::m_nStoredDisplayClass,
      {Int(&id, "Stored_Display_Id", 1, 4), Int(&subjectAreaId, "Subject_Area_Id", 2, 4)},
      [&](CFVStoredDisplay* d) {
        id = IdIn(owner, d);
        // The context of a stored display is written as its subject area; without one the id is 0.
        subjectAreaId = IdIn(owner, d->GetContext());
        return true;
      });
}

NRVRC CFVDomain::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  CFVServerProc* server = GetServerProc();
  int32_t id = 0, parentId = 0;
  int16_t dataType = 0, length = 0, precision = 0, nulls = 0;
  char fieldName[kNameSize] = {}, dataTypeOverride[kNameSize] = {};
  // This table does not go through WriteClassTable, because each row also sets NULL marks and a
  // mark that fails has to end the walk with its own error code, which a fill function returning
  // true or false could not pass on.
  NRVRC rc = OpenTable(server, "nrv_Domain",
                       {Int(&id, "Domain_Id", 1, 4), Int(&dataType, "DataType_Id", 2, 2),
                        Int(&length, "Maximum_Length", 3, 2), Int(&precision, "Data_Precision", 4, 2),
                        Int(&nulls, "Nulls_Allowed", 5, 2), Int(&parentId, "Parent_Domain_Id", 6, 4),
                        Text(fieldName, "Field_Name", 7, kNameSize),
                        Text(dataTypeOverride, "DataType_Override", 8, kNameSize)});
  if (rc != 0) return rc;
  rc = EachOf<CFVDomain>(container, CFVRepository::m_nDomainClass, [&](CFVDomain* d) -> NRVRC {
    id = IdIn(owner, d);
    // The domain's own values; one it leaves unset (inherited or none at all) is NULL, and so is
    // a precision of 0 that was read from a NULL cell.
    dataType = d->m_nDataType;
    length = d->m_nDataLength;
    precision = d->m_nPrecision;
    nulls = static_cast<int16_t>(d->m_nNullsAllowed);
    parentId = IdIn(owner, d->GetParent());
    CopyCut(fieldName, kNameSize, d->GetFieldName());
    CopyCut(dataTypeOverride, kNameSize, d->GetDataTypeOverride());
    // A precision of 0 is ambiguous, and the flag settles it: 0 with m_bPrecisionNull set goes
    // back as NULL, 0 without it is stored as the number 0.
    const bool precisionNull =
        d->m_nPrecision == kPrecisionUnset || (d->m_nPrecision == 0 && d->m_bPrecisionNull != 0);
    // Pairs of column number and NULL mark. A domain with data type 5 and length -1 gives {2, 0}
    // and {3, 1}: the variable still holds -1, but NULL is stored. The two texts are judged after
    // copying, so a null and an empty one are both NULL.
    const int nullMarks[][2] = {{2, d->m_nDataType < 0},
                                {3, d->m_nDataLength < 0},
                                {4, precisionNull},
                                {5, d->m_nNullsAllowed == kNullsUnset},
                                {6, parentId == 0},
                                {7, fieldName[0] == '\0'},
                                {8, dataTypeOverride[0] == '\0'}};
    // All seven marks are set for each row, to 0 as well as to 1, so that a NULL of one domain
    // does not stay on for the next.
    for (const auto& mark : nullMarks)
      if (const NRVRC set = server->BulkCopySetNull(mark[0], mark[1] != 0 ? 1 : 0); set != 0) return set;
    return SendRow();
  });
  if (rc != 0) return rc;
  return CloseTable();
}

NRVRC CFVTable::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0;
  return WriteClassTable<CFVTable>(container, "nrv_Table", CFVRepository::m_nTableClass, {Int(&id, "Table_Id", 1, 4)},
                                   [&](CFVTable* t) {
                                     CFVObject* twin = t->GetTwin();
                                     // A table goes with its twin: if the twin is left out, so is
                                     // the row. A table that has no twin is kept.
                                     if (twin != nullptr && twin->IsSkipped()) return false;
                                     id = IdIn(owner, t);
                                     return true;
                                   });
}

NRVRC CFVSynonym::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0, tableId = 0, isPublic = 0;
  return WriteClassTable<CFVSynonym>(
      container, "nrv_Synonym", CFVRepository::m_nSynonymClass,
      {Int(&id, "Synonym_Id", 1, 4), Int(&tableId, "Table_Id", 2, 4), Int(&isPublic, "Is_Public", 3, 4)},
      [&](CFVSynonym* s) {
        id = IdIn(owner, s);
        CFVObject* context = s->GetContext();
        // The table is reached in two steps, from the synonym to its context and from there to the
        // context's twin. If either is missing, Table_Id is 0.
        tableId = IdIn(owner, context != nullptr ? context->GetTwin() : nullptr);
        isPublic = s->IsPublic();
        return true;
      });
}

NRVRC CFVColumn::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0, tableId = 0, sequence = 0, domainId = 0;
  return WriteClassTable<CFVColumn>(container, "nrv_Column", CFVRepository::m_nColumnClass,
                                    {Int(&id, "Column_Id", 1, 4), Int(&tableId, "Table_Id", 2, 4),
                                     Int(&sequence, "Sequence_Number", 3, 4), Int(&domainId, "Domain_Id", 4, 4)},
                                    [&](CFVColumn* c) {
                                      id = IdIn(owner, c);
                                      // Here the context itself is the table, without the step to
                                      // a twin that the synonym takes.
                                      tableId = IdIn(owner, c->GetContext());
                                      sequence = c->GetSequence();
                                      // A column without a domain is stored with Domain_Id 0, not
                                      // NULL.
                                      domainId = IdIn(owner, c->GetDomain());
                                      return true;
                                    });
}

NRVRC CFVIndex::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0, clustered = 0, unique = 0;
  int16_t type = 0, sortOrder = 0, generated = 0;
  return WriteClassTable<CFVIndex>(
      container, "nrv_Index", CFVRepository::m_nIndexClass,
      {Int(&id, "Index_Id", 1, 4), Int(&type, "Index_Type_Id", 2, 2), Int(&clustered, "Is_Clustered", 3, 4),
       Int(&unique, "Is_Unique", 4, 4), Int(&sortOrder, "Sort_Order", 5, 2), Int(&generated, "Is_Generated", 6, 2)},
      [&](CFVIndex* x) {
        id = IdIn(owner, x);
        type = static_cast<int16_t>(x->GetType());
        // The bits as held: 2 when clustered, 4 when unique.
        clustered = x->IsClustered();
        unique = x->IsUnique();
        // Reduced to 0 or 1 whatever the index holds, unlike the two bit values above, which are
        // stored unchanged.
        sortOrder = x->GetSortOrder() != 0 ? 1 : 0;
        generated = x->GetGenerated();
        return true;
      });
}

NRVRC CFVIndexMember::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0, indexId = 0, columnId = 0, sequence = 0;
  int16_t sortOrder = 0;
  return WriteClassTable<CFVIndexMember>(
      container, "nrv_Index_Member", CFVRepository::m_nIndexMemberClass,
      {Int(&id, "Member_Id", 1, 4), Int(&indexId, "Index_Id", 2, 4), Int(&columnId, "Column_Id", 3, 4),
       Int(&sequence, "Sequence_Number", 4, 4), Int(&sortOrder, "Sort_Order", 5, 2)},
      [&](CFVIndexMember* m) {
        id = IdIn(owner, m);
        // The index is the member's context. The column is a separate link, and where there is
        // none Column_Id is 0.
        indexId = IdIn(owner, m->GetContext());
        columnId = IdIn(owner, m->GetColumn());
        sequence = m->GetSequence();
        // Brought to 0 or 1 in the same way as for the index itself, so both Sort_Order columns
        // hold the same kind of value.
        sortOrder = m->GetSortOrder() != 0 ? 1 : 0;
        return true;
      });
}

NRVRC CFVPhysicalObj::ServerPopulate(CFVIterator* container) {
  CFVObject* owner = container->GetObject();
  int32_t id = 0;
  int16_t systemId = 0, type = 0;
  return WriteClassTable<CFVPhysicalObj>(
      container, "nrv_Physical_Object", CFVRepository::m_nPhysicalObjClass,
      {Int(&id, "Physical_Object_Id", 1, 4), Int(&systemId, "System_Id", 2, 2),
       Int(&type, "Physical_Object_Type_Id", 3, 2)},
      [&](CFVPhysicalObj* p) {
        id = IdIn(owner, p);
        // System and type are narrowed to 16 bits because both columns are bound with a width of
        // 2.
        systemId = static_cast<int16_t>(p->GetSysId());
        type = static_cast<int16_t>(p->GetType());
        return true;
      });
}
