// Who created and who last updated an object, and when: the user information of the
// change-control and library-manager reports.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "rowset/rtm.h"

class CFVObject;

class CFVUserInfo {
 public:
  CFVUserInfo(const char* createdBy, const char* updatedBy, NRV_TM updated, NRV_TM created);
  // Reads the object's record from the server ("Object Get Info"); empty when none comes back.
  explicit CFVUserInfo(CFVObject* object);
  // Reads one row of a report's row set.
  CFVUserInfo(int16_t table, RTM_ROW row);

  // Fills the record from the row's "Created", "Created By", "Updated" and "Updated By"; a
  // missing column or a NULL cell leaves an empty name or no time.
  void ReadRow(int16_t table, RTM_ROW row);
  // The created or updated time as a date and a time text (both left as they were when there is
  // no time).
  void GetCreated(std::string& date, std::string& time) const;
  void GetUpdated(std::string& date, std::string& time) const;

  const std::string& GetCreatedBy() const { return m_strCreatedBy; }
  const std::string& GetUpdatedBy() const { return m_strUpdatedBy; }
  const NRV_TM& GetUpdatedTime() const { return m_tmUpdated; }
  const NRV_TM& GetCreatedTime() const { return m_tmCreated; }

 private:
  std::string m_strCreatedBy;
  std::string m_strUpdatedBy;
  NRV_TM m_tmUpdated{};
  NRV_TM m_tmCreated{};
};

// A date ("March 3 1998") and a 12-hour time (" 2:05 PM") of a calendar time; nothing is written
// for a time in the year 1900 or a month outside 0 to 11.
void FormatReportDateTime(std::string& date, std::string& time, const NRV_TM& when);

// The records of one report run by object id; the map owns them.
class CFVUserInfoMap {
 public:
  CFVUserInfoMap() = default;
  ~CFVUserInfoMap();
  CFVUserInfoMap(const CFVUserInfoMap&) = delete;
  CFVUserInfoMap& operator=(const CFVUserInfoMap&) = delete;

  // The record of the id, null when none.
  CFVUserInfo* Lookup(uint32_t id) const;
  // Stores the record under the id (a record stored there before is deleted).
  void SetAt(uint32_t id, CFVUserInfo* record);
  size_t GetCount() const { return m_Records.size(); }

 private:
  std::unordered_map<uint32_t, CFVUserInfo*> m_Records;
};
