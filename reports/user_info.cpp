// The user information of the reports: who created and last updated an object, and when.
#include "zovev/user_info.h"

#include <cstdio>

#include "zovev/class_factory.h"
#include "zovev/object.h"

// Holds who created and last updated an object, and when, and turns the times into report text. A
// record is filled from given values, from a server query for an object, or from a row of a table;
// the last two share ReadRow. CFVUserInfoMap keeps records by id and owns them, while those made
// by CFVClassFactory belong to the caller until stored there.
CFVUserInfo::CFVUserInfo(const char* createdBy, const char* updatedBy, NRV_TM updated, NRV_TM created)
    : m_strCreatedBy(createdBy != nullptr ? createdBy : ""),
      m_strUpdatedBy(updatedBy != nullptr ? updatedBy : ""),
      m_tmUpdated(updated),
      m_tmCreated(created) {}

CFVUserInfo::CFVUserInfo(CFVObject* object) {
  if (object == nullptr) return;
  // The query takes the object's id through the repository's keyword, never as a handle.
  int16_t table = 0;
  CFVObject::ServerExecuteQuery("Object Get Info", nullptr, &table, 1, object->GetId(),
                                CFVObject::m_pCurrentRepository, nullptr, nullptr, nullptr);
  // The query hands back its result through the table handle; one still at 0 means there is
  // nothing to read or release. ReadRow copies the values, so the table can be deleted right after
  // it.
  if (table == 0) return;
  const RTM_ROW row = RtmGetRow(table, 0);
  if (row != 0) ReadRow(table, row);
  RtmDeleteTable(table);
}

CFVUserInfo::CFVUserInfo(int16_t table, RTM_ROW row) { ReadRow(table, row); }

// Finds the columns by name, so their order does not matter. A missing column, one of another type
// or a null value leaves the field empty or zero. The table is not released here; that stays with
// whoever opened it.
void CFVUserInfo::ReadRow(int16_t table, RTM_ROW row) {
  const auto rtm = static_cast<RTM_HANDLE>(table);
  auto text = [&](const char* name, std::string& out) {
    const int column = RtmGetColumnIndex(rtm, name);
    out.clear();
    if (column < 0 || RtmGetColumnType(rtm, column) != RTM_STRING || RtmIsNull(column, row)) return;
    out = RtmGetValue(column, row).pszValue;
  };
  auto time = [&](const char* name, NRV_TM& out) {
    const int column = RtmGetColumnIndex(rtm, name);
    out = NRV_TM{};
    if (column < 0 || RtmGetColumnType(rtm, column) != RTM_DATE || RtmIsNull(column, row)) return;
    out = *RtmGetValue(column, row).pTime;
  };
  time("Created", m_tmCreated);
  text("Created By", m_strCreatedBy);
  time("Updated", m_tmUpdated);
  text("Updated By", m_strUpdatedBy);
}

void CFVUserInfo::GetCreated(std::string& date, std::string& time) const {
  FormatReportDateTime(date, time, m_tmCreated);
}

void CFVUserInfo::GetUpdated(std::string& date, std::string& time) const {
  FormatReportDateTime(date, time, m_tmUpdated);
}

void FormatReportDateTime(std::string& date, std::string& time, const NRV_TM& when) {
  static const char* const kMonths[12] = {"Jan",  "Feb",  "March", "April", "May", "June",
                                          "July", "Aug",  "Sept",  "Oct",   "Nov", "Dec"};
  // Without a usable time, such as the zeroed one ReadRow leaves, both strings keep what they
  // held, so callers should pass them empty. The month test also guards the index into kMonths.
  if (when.tm_year == 0 || when.tm_mon < 0 || when.tm_mon > 11) return;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s %d %d", kMonths[when.tm_mon], when.tm_mday, when.tm_year + 1900);
  date = buffer;
  // Hours 0 and 12 both show as 12: 0:05 gives "12:05 AM" and 13:05 gives " 1:05 PM", padded to
  // two places.
  const int hour = when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12;
  std::snprintf(buffer, sizeof buffer, "%2d:%.2d %s", hour, when.tm_min, when.tm_hour < 12 ? "AM" : "PM");
  time = buffer;
}

CFVUserInfoMap::~CFVUserInfoMap() {
  for (auto& [id, record] : m_Records) delete record;
}

CFVUserInfo* CFVUserInfoMap::Lookup(uint32_t id) const {
  const auto found = m_Records.find(id);
  return found != m_Records.end() ? found->second : nullptr;
}

void CFVUserInfoMap::SetAt(uint32_t id, CFVUserInfo* record) {
  CFVUserInfo*& slot = m_Records[id];
  // A replaced record is deleted, but storing the same pointer again must not free it. A new id
  // starts with a null slot, which delete ignores.
  if (slot != record) delete slot;
  slot = record;
}

// The factory's three forms.
CFVUserInfo* CFVClassFactory::CreateUserInfo(const char* createdBy, const char* updatedBy, NRV_TM updated,
                                             NRV_TM created) {
  return new (std::nothrow) CFVUserInfo(createdBy, updatedBy, updated, created);
}
CFVUserInfo* CFVClassFactory::CreateUserInfo(CFVObject* object) { return new (std::nothrow) CFVUserInfo(object); }
CFVUserInfo* CFVClassFactory::CreateUserInfo(int16_t table, RTM_ROW row) {
  return new (std::nothrow) CFVUserInfo(table, row);
}
