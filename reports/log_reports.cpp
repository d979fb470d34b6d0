// The server-log reports. The handler reads the trace status, the trace objects, containers and
// sessions, lets the host set its filter through the "Filter" keyword call, runs the row's trace
// query with LogEntryFilter deciding which entries stay, and fills the "Log" row set.
//
// Every cell is read by its column's type, checked once per row set: a number only from an
// integer column, a text only from a text column, a time only from a date column; a column of
// another type reads as NULL. Row sets can come from a file (the log archive), so a cell is
// never taken for what it is not.
//
// Lookups per entry go through hash maps built once per fill (and, for the filter, once per
// filter and trace-object list), each keeping the first row of its key.
#include "reports/log_reports.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/text_chunks.h"

namespace {

constexpr const char* kStatusQuery = "Repository Get Trace Status";
constexpr const char* kTraceObjectsQuery = "Repository Get Trace Objects";
constexpr const char* kTraceContainersQuery = "Repository Get Trace Containers";
constexpr const char* kSessionsQuery = "Repository Get Sessions";
constexpr const char* kByUserReport = "Log Entries By User";
constexpr const char* kByObjectReport = "Log Entries By Object";

// The longest description, in bytes.
constexpr size_t kDescriptionLimit = 255;

bool IsInteger(int type) { return type == RTM_SHORT || type == RTM_LONG; }

using Kind = LogColumnKind;

bool Fits(int type, Kind kind) {
  return kind == Kind::kNumber ? IsInteger(type) : kind == Kind::kText ? type == RTM_STRING : type == RTM_DATE;
}

// The number in a cell of a number column; false for NULL or no column.
bool ReadNumber(int column, RTM_ROW row, int64_t& value) {
  if (column < 0 || row == 0 || RtmIsNull(column, row)) return false;
  value = RtmGetValue(column, row).lValue;
  return true;
}

int64_t NumberOr0(int column, RTM_ROW row) {
  int64_t value = 0;
  return ReadNumber(column, row, value) ? value : 0;
}

// The text of a cell of a text column; null for NULL or no column.
const char* ReadText(int column, RTM_ROW row) {
  if (column < 0 || row == 0) return nullptr;
  return RtmGetValue(column, row).pszValue;
}

// The date of a cell of a date column; null for NULL or no column.
const NRV_TM* ReadTime(int column, RTM_ROW row) {
  if (column < 0 || row == 0) return nullptr;
  return RtmGetValue(column, row).pTime;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The key of a 16-bit id (class, event, property, feature, physical property): its low 16 bits,
// as a short column keeps them.
uint16_t Low16(int64_t value) { return static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu); }

// Seconds since 1970 of a server date-time, read as local wall-clock time: the C library decides
// whether daylight saving time applies (the cell itself does not say). Whole hours without a
// change of offset inside them are kept, so a long log costs about two conversions per hour.
class LocalSeconds {
 public:
  int64_t operator()(const NRV_TM& time) {
    const int64_t key = ((static_cast<int64_t>(time.tm_year) * 16 + time.tm_mon) * 32 + time.tm_mday) * 32 +
                        time.tm_hour;
    const bool inRange = time.tm_min >= 0 && time.tm_min < 60 && time.tm_sec >= 0 && time.tm_sec < 60 &&
                         time.tm_mon >= 0 && time.tm_mon < 12 && time.tm_mday >= 1 && time.tm_mday <= 31 &&
                         time.tm_hour >= 0 && time.tm_hour < 24;
    if (!inRange) return Convert(time);
    if (m_valid && key == m_hourKey) return m_hourStart + time.tm_min * 60 + time.tm_sec;
    NRV_TM start = time;
    start.tm_min = 0;
    start.tm_sec = 0;
    NRV_TM last = time;
    last.tm_min = 59;
    last.tm_sec = 59;
    const int64_t first = Convert(start);
    m_valid = Convert(last) - first == 3599;
    m_hourKey = key;
    m_hourStart = first;
    return m_valid ? first + time.tm_min * 60 + time.tm_sec : Convert(time);
  }
  void Reset() { m_valid = false; }

 private:
  static int64_t Convert(const NRV_TM& time) {
    NRV_TM local = time;
    local.tm_isdst = -1;
    return platform::MakeTime(local);
  }
  bool m_valid = false;
  int64_t m_hourKey = 0;
  int64_t m_hourStart = 0;
};

// The columns of a trace row set that the filter and the fill read.
struct TraceColumns {
  int sequence = -1, time = -1, session = -1, event = -1, object = -1, container = -1, user = -1, tag1 = -1,
      tag2 = -1, value = -1;

  static TraceColumns Of(RTM_HANDLE t) {
    TraceColumns c;
    c.sequence = LogColumnOf(t, "Sequence", Kind::kNumber);
    c.time = LogColumnOf(t, "Trace_Time", Kind::kTime);
    c.session = LogColumnOf(t, "Session_Id", Kind::kNumber);
    c.event = LogColumnOf(t, "Event_Id", Kind::kNumber);
    c.object = LogColumnOf(t, "Object_Id", Kind::kNumber);
    c.container = LogColumnOf(t, "Container_Id", Kind::kNumber);
    c.user = LogColumnOf(t, "User_Id", Kind::kNumber);
    c.tag1 = LogColumnOf(t, "Tag_1", Kind::kNumber);
    c.tag2 = LogColumnOf(t, "Tag_2", Kind::kNumber);
    c.value = LogColumnOf(t, "Value", Kind::kText);
    return c;
  }
};

// The first row of each key of an integer column, keyed by the value or by its low 16 bits.
std::unordered_map<int64_t, RTM_ROW> IndexRows(RTM_HANDLE table, const char* column, bool low16) {
  std::unordered_map<int64_t, RTM_ROW> index;
  if (table == 0 || !RtmIsTable(table)) return index;
  const int c = LogColumnOf(table, column, Kind::kNumber);
  if (c < 0) return index;
  index.reserve(RtmGetRowCount(table));
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    int64_t key = 0;
    if (!ReadNumber(c, row, key)) continue;
    index.try_emplace(low16 ? Low16(key) : key, row);
  }
  return index;
}

RTM_ROW Find(const std::unordered_map<int64_t, RTM_ROW>& index, int64_t key) {
  const auto found = index.find(key);
  return found != index.end() ? found->second : 0;
}

// One id list of the host's filter. Short lists are searched as they are; a longer one is put
// into a hash set once. A count without an array matches nothing.
template <class Id>
class IdList {
 public:
  void Set(uint32_t count, const Id* ids) {
    m_count = count;
    m_ids = ids;
    m_set.clear();
    if (ids != nullptr && count > kLinearLimit) {
      m_set.reserve(count);
      for (uint32_t i = 0; i < count; ++i) m_set.insert(ids[i]);
    }
  }
  bool Filters() const { return m_count != 0; }
  bool Contains(Id id) const {
    if (m_ids == nullptr) return false;
    if (m_count > kLinearLimit) return m_set.count(id) != 0;
    for (uint32_t i = 0; i < m_count; ++i)
      if (m_ids[i] == id) return true;
    return false;
  }

 private:
  static constexpr uint32_t kLinearLimit = 16;
  uint32_t m_count = 0;
  const Id* m_ids = nullptr;
  std::unordered_set<Id> m_set;
};

// What LogEntryFilter keeps between its calls: the columns of the trace row set, the host's
// lists, the trace objects by id and the time conversion. The filter stays the same from the
// opening "Filter" call to the closing one, and everything is dropped at those calls and at each
// fill (an archive segment brings its own lists), so each part is made once, when its handle or
// the work area first differs.
struct FilterState {
  const LOG_REPORT_WORKAREA* workArea = nullptr;
  const LOG_FILTER* filter = nullptr;
  IdList<int32_t> users, sessions, containers, objects;
  IdList<int16_t> classes, events;

  RTM_HANDLE traceTable = 0;
  TraceColumns trace;

  RTM_HANDLE objectsTable = 0;
  int objectClassId = -1, objectContainerId = -1;
  std::unordered_map<int64_t, RTM_ROW> objectsById;

  LocalSeconds seconds;

  void Reset() {
    workArea = nullptr;
    filter = nullptr;
    traceTable = 0;
    objectsTable = 0;
    objectsById.clear();
    seconds.Reset();
  }

  void Prepare(const LOG_REPORT_WORKAREA* wa, RTM_HANDLE table) {
    if (wa != workArea || wa->filter != filter) {
      Reset();
      workArea = wa;
      filter = wa->filter;
      users.Set(filter->userCount, filter->userIds);
      sessions.Set(filter->sessionCount, filter->sessionIds);
      classes.Set(filter->classCount, filter->classIds);
      events.Set(filter->eventCount, filter->eventIds);
      containers.Set(filter->containerCount, filter->containerIds);
      objects.Set(filter->objectCount, filter->objectIds);
    }
    if (table != traceTable) {
      traceTable = table;
      trace = TraceColumns::Of(table);
    }
  }

  // The trace objects' row of an object id, 0 when there is none.
  RTM_ROW TraceObject(RTM_HANDLE table, int64_t id) {
    if (table == 0) return 0;
    if (table != objectsTable) {
      objectsTable = table;
      objectsById = IndexRows(table, "Object_Id", false);
      objectClassId = LogColumnOf(table, "Class_Id", Kind::kNumber);
      objectContainerId = LogColumnOf(table, "Container_Id", Kind::kNumber);
    }
    return Find(objectsById, id);
  }
};

FilterState& Filter() {
  static FilterState state;
  return state;
}

// The row callback of the trace query: the filter's answer for each row (the closing row 0 is
// kept, as every row without a filter is).
int TraceRowCallback(unsigned long row, void* context) {
  return LogEntryFilter(static_cast<RTM_ROW>(row), static_cast<LOG_REPORT_WORKAREA*>(context));
}

// ---- The report row set ----

struct LogColumn {
  const char* name;
  int type;
};

// The columns of each layout, in order.
constexpr LogColumn kLayouts[3][18] = {
    {{"Trace_Time", RTM_DATE},         {"User", RTM_STRING},               {"Session", RTM_LONG},
     {"Event", RTM_STRING},            {"Description", RTM_STRING},        {"Object Class", RTM_STRING},
     {"~Object Name", RTM_STRING},     {"Log Name", RTM_STRING},           {"~Tag 1", RTM_LONG},
     {"~Tag 2", RTM_LONG},             {"~Value", RTM_STRING},             {"Container Class", RTM_STRING},
     {"Container Name", RTM_STRING},   {"~Container Class Id", RTM_SHORT}, {"~#-1Container Id", RTM_LONG},
     {"~Object Class Id", RTM_SHORT},  {"~#-1Object Id", RTM_LONG},        {"~User Id", RTM_LONG}},
    {{"User", RTM_STRING},             {"Session", RTM_LONG},              {"Trace_Time", RTM_DATE},
     {"Event", RTM_STRING},            {"Description", RTM_STRING},        {"Object Class", RTM_STRING},
     {"~Object Name", RTM_STRING},     {"Log Name", RTM_STRING},           {"~Tag 1", RTM_LONG},
     {"~Tag 2", RTM_LONG},             {"~Value", RTM_STRING},             {"~Container Class Id", RTM_SHORT},
     {"~#-1Container Id", RTM_LONG},   {"Container Class", RTM_STRING},    {"Container Name", RTM_STRING},
     {"~Object Class Id", RTM_SHORT},  {"~#-1Object Id", RTM_LONG},        {"~User Id", RTM_LONG}},
    {{"Object Class", RTM_STRING},     {"~Object Name", RTM_STRING},       {"Log Name", RTM_STRING},
     {"Container Class", RTM_STRING},  {"Container Name", RTM_STRING},     {"~Container Class Id", RTM_SHORT},
     {"~#-1Container Id", RTM_LONG},   {"Trace_Time", RTM_DATE},           {"Event", RTM_STRING},
     {"Description", RTM_STRING},      {"~Tag 1", RTM_LONG},               {"~Tag 2", RTM_LONG},
     {"~Value", RTM_STRING},           {"User", RTM_STRING},               {"Session", RTM_LONG},
     {"~Object Class Id", RTM_SHORT},  {"~#-1Object Id", RTM_LONG},        {"~User Id", RTM_LONG}},
};

// The marked columns, in the order they are marked (all but "Trace_Time" and "Event").
constexpr const char* kMarked[] = {"User",           "Session",          "Object Class",     "~Object Name",
                                   "Log Name",       "~Container Class Id", "~#-1Container Id", "Container Class",
                                   "Container Name", "~Object Class Id", "~#-1Object Id",    "~User Id",
                                   "Description",    "~Tag 1",           "~Tag 2",           "~Value"};

// The report's columns by meaning.
struct ReportColumns {
  int time, user, session, event, description, objectClass, objectName, logName, tag1, tag2, value, containerClass,
      containerName, containerClassId, containerId, objectClassId, objectId, userId;

  static ReportColumns Of(RTM_HANDLE t) {
    auto at = [t](const char* name) { return RtmGetColumnIndex(t, name); };
    return {at("Trace_Time"),       at("User"),           at("Session"),          at("Event"),
            at("Description"),      at("Object Class"),   at("~Object Name"),     at("Log Name"),
            at("~Tag 1"),           at("~Tag 2"),         at("~Value"),           at("Container Class"),
            at("Container Name"),   at("~Container Class Id"), at("~#-1Container Id"), at("~Object Class Id"),
            at("~#-1Object Id"),    at("~User Id")};
  }
};

// The host's format of a description (the same text when the host has none).
std::string DescriptionFormat(uint32_t id) {
  switch (id) {
    case 24023: return platform::LoadString(id, "%s set to %d");
    case 24024: return platform::LoadString(id, "%s set to '%s'");
    case 24026: return platform::LoadString(id, "Feature %s set to '%s'");
    case 24028: return platform::LoadString(id, "Feature %s: %s set to '%s'");
    case 24029: return platform::LoadString(id, "Physical property %s set to %d");
    case 24030: return platform::LoadString(id, "Physical property %s set to '%s'");
    default: return platform::LoadString(id, "Physical property %s cleared");
  }
}

// The events that have a description, by their names in the trace event list.
enum class EventKind { kOther, kProperty, kFeature, kPhysicalProperty, kText };

EventKind KindOfEvent(const char* name) {
  if (name == nullptr) return EventKind::kOther;
  if (std::strcmp(name, "Update property") == 0) return EventKind::kProperty;
  if (std::strcmp(name, "Update feature") == 0) return EventKind::kFeature;
  if (std::strcmp(name, "Update physical property") == 0) return EventKind::kPhysicalProperty;
  if (std::strcmp(name, "Server message") == 0 || std::strcmp(name, "Note") == 0) return EventKind::kText;
  return EventKind::kOther;
}

struct EventInfo {
  const char* name;
  EventKind kind;
};

// The formats of the descriptions.
constexpr uint32_t kFormatIds[] = {24023, 24024, 24026, 24028, 24029, 24030, 24031};

// The lookups of one fill: each list by its key, with the columns read from it.
struct Lookups {
  std::unordered_map<int64_t, RTM_ROW> classById, userById, propertyById, featureById, physicalById, objectById,
      containerById;
  int className = -1, userName = -1, eventName = -1, propertyName = -1, propertyType = -1, propertyIsText = -1,
      featureName = -1, physicalName = -1;
  int objectClassId = -1, objectName = -1, objectLogName = -1;
  int containerClassId = -1, containerName = -1;
  std::unordered_map<int64_t, EventInfo> eventByKey;  // name and kind of each event id's first row
  std::string formats[std::size(kFormatIds)];

  explicit Lookups(const LOG_REPORT_WORKAREA& wa) {
    auto live = [](RTM_HANDLE t) { return t != 0 && RtmIsTable(t) ? t : RTM_HANDLE(0); };
    const RTM_HANDLE classes = live(wa.classList), users = live(wa.userList), events = live(wa.traceEventList),
                     properties = live(wa.propertyList), features = live(wa.featureList),
                     physical = live(wa.physicalPropertyList), objects = live(wa.traceObjects),
                     containers = live(wa.traceContainers);
    classById = IndexRows(classes, "Class_Id", true);
    userById = IndexRows(users, "Server_User_Id", false);
    const auto eventById = IndexRows(events, "Event_Id", true);
    propertyById = IndexRows(properties, "Property_Id", true);
    featureById = IndexRows(features, "Feature_Id", true);
    physicalById = IndexRows(physical, "Physical_Property_Id", true);
    objectById = IndexRows(objects, "Object_Id", false);
    containerById = IndexRows(containers, "Object_Id", false);
    className = LogColumnOf(classes, "Class_Name", Kind::kText);
    userName = LogColumnOf(users, "Object_Name", Kind::kText);
    eventName = LogColumnOf(events, "Event_Name", Kind::kText);
    propertyName = LogColumnOf(properties, "Property_Name", Kind::kText);
    propertyType = LogColumnOf(properties, "Data_Type", Kind::kNumber);
    propertyIsText = LogColumnOf(properties, "Is_Text", Kind::kNumber);
    featureName = LogColumnOf(features, "Feature_Name", Kind::kText);
    physicalName = LogColumnOf(physical, "Physical_Property_Name", Kind::kText);
    objectClassId = LogColumnOf(objects, "Class_Id", Kind::kNumber);
    objectName = LogColumnOf(objects, "Object_Name", Kind::kText);
    objectLogName = LogColumnOf(objects, "Log_Name", Kind::kText);
    containerClassId = LogColumnOf(containers, "Class_Id", Kind::kNumber);
    containerName = LogColumnOf(containers, "Object_Name", Kind::kText);
    eventByKey.reserve(eventById.size());
    for (const auto& [key, row] : eventById) {
      const char* name = ReadText(eventName, row);
      if (name != nullptr) eventByKey.emplace(key, EventInfo{name, KindOfEvent(name)});
    }
    for (size_t i = 0; i < std::size(kFormatIds); ++i) formats[i] = DescriptionFormat(kFormatIds[i]);
  }

  // The format of that id, loaded once per fill.
  const char* Format(uint32_t id) const {
    for (size_t i = 0; i < std::size(kFormatIds); ++i)
      if (kFormatIds[i] == id) return formats[i].c_str();
    return "";
  }

  const char* ClassName(int64_t classId) const {
    return ReadText(className, Find(classById, Low16(classId)));
  }

  // The data type of a property's entry: its "Data_Type" (1 a number, 2 a text). Without one,
  // "Is_Text" 1 says a text; otherwise the entry tells: a number in Tag_2 is a number, a Value with
  // no Tag_2 a text (string properties have "Is_Text" 0, which marks long texts only), and an
  // entry with neither takes "Is_Text" 0 as a number. 0 when nothing tells.
  int64_t PropertyType(RTM_ROW row, bool hasTag2, const char* value) const {
    int64_t known = 0;
    if (ReadNumber(propertyType, row, known)) return known;
    const bool hasIsText = ReadNumber(propertyIsText, row, known);
    if (hasIsText && known != 0) return 2;
    if (hasTag2) return 1;
    if (value != nullptr) return 2;
    return hasIsText ? 1 : 0;
  }
};

// The description formatted, cut to at most 255 bytes on a character boundary.
std::string Describe(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // One byte past the limit is kept so the cut can tell whether a character runs across it.
  std::string text = platform::VFormatLimited(kDescriptionLimit + 1, format, args);
  va_end(args);
  text.resize(Utf8PrefixLength(text, kDescriptionLimit));
  return text;
}

void SetText(RTM_HANDLE report, RTM_ROW row, int column, const char* text) {
  if (column >= 0 && text != nullptr) RtmSetValue(report, row, column, RTM_VAL(text));
}

void SetNumber(RTM_HANDLE report, RTM_ROW row, int column, int64_t value) {
  if (column >= 0) RtmSetValue(report, row, column, RTM_VAL(value));
}

// The description of an entry of that event; false when it has none.
bool Description(const Lookups& look, EventKind kind, const TraceColumns& tc, RTM_ROW in, std::string& text) {
  // A NULL tag reads as 0, a NULL value as an empty text.
  int64_t tag1 = 0, tag2 = 0;
  ReadNumber(tc.tag1, in, tag1);
  const bool hasTag2 = ReadNumber(tc.tag2, in, tag2);
  const char* value = ReadText(tc.value, in);
  const int32_t number = static_cast<int32_t>(tag2);

  if (kind == EventKind::kProperty) {
    const RTM_ROW property = Find(look.propertyById, Low16(tag1));
    if (property == 0) return false;
    const char* name = OrEmpty(ReadText(look.propertyName, property));
    switch (look.PropertyType(property, hasTag2, value)) {
      case 1: text = Describe(look.Format(24023), name, number); return true;
      case 2: text = Describe(look.Format(24024), name, OrEmpty(value)); return true;
      default: return false;
    }
  }
  if (kind == EventKind::kFeature) {
    const RTM_ROW feature = Find(look.featureById, Low16(tag1));
    if (feature == 0) return false;
    const char* name = OrEmpty(ReadText(look.featureName, feature));
    if (tag2 == 0) {
      text = Describe(look.Format(24026), name, OrEmpty(value));
      return true;
    }
    const RTM_ROW property = Find(look.propertyById, Low16(tag2));
    if (property == 0) return false;
    text = Describe(look.Format(24028), name, OrEmpty(ReadText(look.propertyName, property)), OrEmpty(value));
    return true;
  }
  if (kind == EventKind::kPhysicalProperty) {
    const RTM_ROW physical = Find(look.physicalById, Low16(tag1));
    if (physical == 0) return false;
    const char* name = OrEmpty(ReadText(look.physicalName, physical));
    if (hasTag2) text = Describe(look.Format(24029), name, number);
    else if (value != nullptr) text = Describe(look.Format(24030), name, value);
    else text = Describe(look.Format(24031), name);
    return true;
  }
  if (kind == EventKind::kText) {
    const std::string_view whole = OrEmpty(value);
    text.assign(whole.substr(0, Utf8PrefixLength(whole, kDescriptionLimit)));
    return true;
  }
  return false;
}

void FillRow(RTM_HANDLE report, const ReportColumns& rc, RTM_ROW out, const Lookups& look,
             const TraceColumns& tc, RTM_ROW in) {
  int64_t number = 0;
  if (const NRV_TM* time = ReadTime(tc.time, in)) RtmSetValue(report, out, rc.time, RTM_VAL(time));
  if (ReadNumber(tc.user, in, number)) {
    SetNumber(report, out, rc.userId, number);
    SetText(report, out, rc.user, ReadText(look.userName, Find(look.userById, number)));
  }
  if (ReadNumber(tc.session, in, number)) SetNumber(report, out, rc.session, number);

  const EventInfo* event = nullptr;
  if (ReadNumber(tc.event, in, number)) {
    const auto found = look.eventByKey.find(Low16(number));
    if (found != look.eventByKey.end()) event = &found->second;
  }
  if (event != nullptr) SetText(report, out, rc.event, event->name);

  if (ReadNumber(tc.tag1, in, number)) SetNumber(report, out, rc.tag1, number);
  if (ReadNumber(tc.tag2, in, number)) SetNumber(report, out, rc.tag2, number);
  SetText(report, out, rc.value, ReadText(tc.value, in));

  int64_t objectId = 0;
  if (ReadNumber(tc.object, in, objectId) && objectId != 0) {
    SetNumber(report, out, rc.objectId, objectId);
    const RTM_ROW object = Find(look.objectById, objectId);
    if (object == 0) {
      CFVObject::ReportError(NRVRC_INTERNAL, 16, "Internal error. Unknown object id %ld occurs in log entry %ld",
                             static_cast<long>(objectId), static_cast<long>(NumberOr0(tc.sequence, in)));
    } else {
      int64_t classId = 0;
      if (ReadNumber(look.objectClassId, object, classId)) {
        SetNumber(report, out, rc.objectClassId, classId);
        SetText(report, out, rc.objectClass, look.ClassName(classId));
      }
      const char* name = ReadText(look.objectName, object);
      SetText(report, out, rc.objectName, name);
      const char* logName = ReadText(look.objectLogName, object);
      SetText(report, out, rc.logName, logName != nullptr && logName[0] != '\0' ? logName : name);

      int64_t containerId = 0;
      if (ReadNumber(tc.container, in, containerId) && containerId != 0) {
        SetNumber(report, out, rc.containerId, containerId);
        const RTM_ROW container = Find(look.containerById, containerId);
        if (container != 0) {
          if (ReadNumber(look.containerClassId, container, classId)) {
            SetNumber(report, out, rc.containerClassId, classId);
            SetText(report, out, rc.containerClass, look.ClassName(classId));
          }
          SetText(report, out, rc.containerName, ReadText(look.containerName, container));
        }
      }
    }
  }

  if (event != nullptr) {
    std::string description;
    if (Description(look, event->kind, tc, in, description)) SetText(report, out, rc.description, description.c_str());
  }
}

// The repository's object handle for the "Filter" call.
uint32_t FilterRepositoryHandle() {
  return CFVObject::m_pCurrentRepository != nullptr ? CFVObject::m_pCurrentRepository->GetHandle() : 0;
}

// A query's code with "no rows" taken as success with no row set.
NRVRC RowsOrNone(NRVRC rc) { return rc == NRV_DBI_NO_ROWS ? NRVRC_OK : rc; }

void FreeTable(RTM_HANDLE& table) {
  if (table != 0 && RtmIsTable(table)) RtmDeleteTable(table);
  table = 0;
}

}  // namespace

// A column of another type is never read: cells are read only through positions found so, from
// rows of the table they were found in.
int LogColumnOf(RTM_HANDLE table, const char* name, LogColumnKind kind) {
  if (table == 0) return -1;
  const int column = RtmGetColumnIndex(table, name);
  if (column < 0) return -1;
  return Fits(RtmGetColumnType(table, column), kind) ? column : -1;
}

int32_t LogLayoutOf(const char* reportName, const char* byUserName, const char* byObjectName) {
  if (reportName == nullptr) return LOG_LAYOUT_CHRONOLOGICAL;
  if (byUserName != nullptr && std::strcmp(reportName, byUserName) == 0) return LOG_LAYOUT_BY_USER;
  if (byObjectName != nullptr && std::strcmp(reportName, byObjectName) == 0) return LOG_LAYOUT_BY_OBJECT;
  return LOG_LAYOUT_CHRONOLOGICAL;
}

int LogFilterBegin(LOG_REPORT_WORKAREA* workArea, NRV_KEYWORD_CALLBACK keywordCallback) {
  if (keywordCallback == nullptr) {
    Filter().Reset();
    return 1;
  }
  const int answer = keywordCallback(FilterRepositoryHandle(), "Filter", reinterpret_cast<char*>(workArea), 0);
  Filter().Reset();
  return answer;
}

void LogFilterEnd(LOG_REPORT_WORKAREA* workArea, NRV_KEYWORD_CALLBACK keywordCallback) {
  Filter().Reset();
  if (keywordCallback == nullptr) return;
  keywordCallback(FilterRepositoryHandle(), "Filter", reinterpret_cast<char*>(workArea), 1);
}

int LogEntryFilter(RTM_ROW row, LOG_REPORT_WORKAREA* workArea) {
  if (row == 0 || workArea == nullptr || workArea->filter == nullptr) return 1;
  const RTM_HANDLE table = RtmGetRowTable(row);
  if (table == 0) return 1;
  FilterState& state = Filter();
  state.Prepare(workArea, table);
  const TraceColumns& c = state.trace;
  const LOG_FILTER& f = *workArea->filter;

  int64_t user = 0, object = 0, number = 0;
  const bool hasUser = ReadNumber(c.user, row, user);
  const bool hasObject = ReadNumber(c.object, row, object);
  if (workArea->layout == LOG_LAYOUT_BY_USER && !hasUser) return 0;
  if (workArea->layout == LOG_LAYOUT_BY_OBJECT && !hasObject) return 0;

  if (f.earliestTime != 0 || f.latestTime != 0) {
    const NRV_TM* time = ReadTime(c.time, row);
    if (time == nullptr) return 0;  // an entry without a time is in no range
    const int64_t seconds = state.seconds(*time);
    if (seconds < f.earliestTime) return 0;
    if (f.latestTime > 0 && seconds > f.latestTime) return 0;
  }
  if (state.users.Filters() && (!hasUser || !state.users.Contains(static_cast<int32_t>(user)))) return 0;
  if (state.sessions.Filters() &&
      (!ReadNumber(c.session, row, number) || !state.sessions.Contains(static_cast<int32_t>(number))))
    return 0;
  if (state.events.Filters() &&
      (!ReadNumber(c.event, row, number) || !state.events.Contains(static_cast<int16_t>(Low16(number)))))
    return 0;
  if (!state.classes.Filters() && !state.containers.Filters() && !state.objects.Filters()) return 1;

  if (!hasObject || object == 0) return 0;
  const int32_t id = static_cast<int32_t>(object);
  if (id == workArea->lastAcceptedObjectId) return 1;
  if (state.objects.Filters() && !state.objects.Contains(id)) return 0;
  if (state.classes.Filters() || state.containers.Filters()) {
    const RTM_ROW traceObject = state.TraceObject(workArea->traceObjects, object);
    if (traceObject == 0) return 1;
    if (state.classes.Filters() &&
        (!ReadNumber(state.objectClassId, traceObject, number) ||
         !state.classes.Contains(static_cast<int16_t>(Low16(number)))))
      return 0;
    if (state.containers.Filters()) {
      const int64_t container = NumberOr0(state.objectContainerId, traceObject);
      if (container == 0 || !state.containers.Contains(static_cast<int32_t>(container))) return 0;
    }
  }
  workArea->lastAcceptedObjectId = id;
  return 1;
}

RTM_HANDLE CreateLogReportTable(int32_t layout) {
  const int l = layout >= 0 && layout <= 2 ? layout : LOG_LAYOUT_CHRONOLOGICAL;
  const RTM_HANDLE table = RtmCreateTable("Log", 256, 15);
  if (table == 0) return 0;
  for (const LogColumn& column : kLayouts[l]) {
    if (RtmAddColumn(table, column.type, column.name) < 0) {
      RtmDeleteTable(table);
      return 0;
    }
  }
  for (const char* name : kMarked) RtmMarkColumn(table, RtmGetColumnIndex(table, name));
  return table;
}

NRVRC FillLogReport(RTM_HANDLE report, RTM_HANDLE trace, LOG_REPORT_WORKAREA* workArea) {
  Filter().Reset();
  if (report == 0 || !RtmIsTable(report) || workArea == nullptr) return NRVRC_INTERNAL;
  if (trace == 0 || !RtmIsTable(trace)) return 0;
  const ReportColumns rc = ReportColumns::Of(report);
  const TraceColumns tc = TraceColumns::Of(trace);
  const Lookups look(*workArea);
  NRVRC code = 0;
  for (RTM_ROW in = RtmGetRow(trace, 0); in != 0; in = RtmGetNextRow(trace, in)) {
    const RTM_ROW out = RtmAddRow(report);
    if (out == 0) {
      code = NRVRC_INTERNAL;
      break;
    }
    FillRow(report, rc, out, look, tc, in);
  }
  return code;
}

NRVRC LogEntriesRetrieve(int index, unsigned long, CFVRepository* repository, int16_t* result,
                         NRV_KEYWORD_CALLBACK keywordCallback, NRV_ROW_CALLBACK, void*) {
  if (result != nullptr) *result = 0;
  CFVRepository* repo = repository != nullptr ? repository : CFVObject::m_pCurrentRepository;
  if (repo == nullptr || index < 0 || index >= CFVObject::m_nRetrieveFunctionCount ||
      CFVObject::m_RetrieveFunctionTable == nullptr)
    return NRVRC_INTERNAL;
  const CFVObject::RetrieveFunction& entry = CFVObject::m_RetrieveFunctionTable[index];
  if (entry.queryName == nullptr || entry.queryName[0] == '\0') return NRVRC_INTERNAL;

  LOG_REPORT_WORKAREA wa{};
  wa.classList = repo->GetClassTable();
  wa.traceEventList = repo->GetTraceEventTable();
  wa.userList = repo->GetUserList();
  wa.propertyList = repo->GetPropertyTable();
  wa.physicalPropertyList = repo->GetPhysicalPropertyTable();
  wa.featureList = repo->GetFeatureTable();

  RTM_HANDLE status = 0, trace = 0, report = 0;
  NRVRC rc = 0;
  [&] {
    int16_t handle = 0;
    rc = RowsOrNone(CFVObject::ServerExecuteQuery(kStatusQuery, nullptr, &handle, 1, 0, repo, nullptr, nullptr,
                                                  nullptr));
    status = static_cast<RTM_HANDLE>(handle);
    if (rc != 0) return;
    const RTM_ROW first = status != 0 ? RtmGetRow(status, 0) : 0;
    int64_t count = 0;
    if (!ReadNumber(LogColumnOf(status, "Count", Kind::kNumber), first, count) || count <= 0) return;
    wa.entryCount = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    LocalSeconds seconds;
    if (const NRV_TM* start = ReadTime(LogColumnOf(status, "Start time", Kind::kTime), first))
      wa.startTime = seconds(*start);
    if (const NRV_TM* end = ReadTime(LogColumnOf(status, "End time", Kind::kTime), first))
      wa.endTime = seconds(*end);

    // The user list is the repository's, read once when nobody has read it yet.
    if (repo->GetUserList() == 0) {
      rc = RowsOrNone(repo->LoadUsers());
      if (rc != 0) return;
      wa.userList = repo->GetUserList();
    }

    const std::pair<const char*, RTM_HANDLE*> lists[] = {
        {kTraceObjectsQuery, &wa.traceObjects}, {kTraceContainersQuery, &wa.traceContainers}, {kSessionsQuery, &wa.sessions}};
    const unsigned long hints[] = {200, 50, 30};
    for (size_t i = 0; i < std::size(lists); ++i) {
      handle = 0;
      rc = RowsOrNone(
          CFVObject::ServerExecuteQuery(lists[i].first, nullptr, &handle, hints[i], 0, repo, nullptr, nullptr, nullptr));
      *lists[i].second = static_cast<RTM_HANDLE>(handle);
      if (rc != 0) return;
    }

    wa.layout = LogLayoutOf(entry.name, kByUserReport, kByObjectReport);
    if (LogFilterBegin(&wa, keywordCallback) == 0) {
      rc = NRVRC_CANCELLED;
      return;
    }

    handle = 0;
    rc = RowsOrNone(CFVObject::ServerExecuteQuery(entry.queryName, nullptr, &handle, wa.entryCount, 0, repo, nullptr,
                                                  TraceRowCallback, &wa));
    trace = static_cast<RTM_HANDLE>(handle);
    if (rc != 0 || trace == 0 || RtmGetRowCount(trace) == 0) return;

    report = CreateLogReportTable(wa.layout);
    rc = report != 0 ? FillLogReport(report, trace, &wa) : NRVRC_INTERNAL;
  }();

  if (rc == 0 && report != 0 && result != nullptr) *result = static_cast<int16_t>(report);
  else FreeTable(report);
  FreeTable(status);
  FreeTable(wa.traceObjects);
  FreeTable(wa.traceContainers);
  FreeTable(wa.sessions);
  FreeTable(trace);
  LogFilterEnd(&wa, keywordCallback);
  return rc;
}
