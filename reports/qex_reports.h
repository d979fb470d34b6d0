// The change-control, security, library-manager and diagram merge reports: their titles (also
// the profile sections of their saved definitions), report ids, option tables and the lookups
// behind their columns. The entry points are CFVObject::UpdateReport, SecurityReport,
// LibraryManagerReport and CFV2WayMergeScript::MergeContentReport.
#pragma once
#include <cstdint>

#include "dbi/report_engine.h"

class CFVUserInfo;

inline constexpr const char* kQexUpdateReportTitle = "QEX Change Control Report";
inline constexpr const char* kQexSecurityReportTitle = "QEX Security Manager Report";
inline constexpr const char* kQexLibraryReportTitle = "QEX Library Manager Report";
inline constexpr const char* kQexMergeReportTitle = "QEX Diagram Merge Report";

inline constexpr int16_t kQexSecurityReportId = 22120;
inline constexpr int16_t kQexLibraryReportId = 22130;
inline constexpr int16_t kQexMergeReportId = 22140;

// The option tables, each ended by the row {-1, -1, null, null}.
extern const QEXREPOPTION QexUpRepOptions[26];
extern const QEXREPOPTION QexSecRepOptions[8];
extern const QEXREPOPTION QexLibRepOptions[10];
extern const QEXREPOPTION Qex2WayRepOptions[10];

// Change control: the user information of the second row's object when the second row is set,
// else of the current row's; read from the server once per object and run and kept in the
// block's map. Null without a row, a map, an object or a factory.
CFVUserInfo* QexUpRepGetUserInfo(QEXREPCBPARAM* block);
// Library manager: a new record from the current row of the data source (the caller deletes
// it); null without a current row.
CFVUserInfo* QexLibRepGetUserInfo(QEXREPCBPARAM* block);
// The text of the named column in the current row of the data source; empty without a row, a
// column or a value.
NRV_STRING* QexRtmRepColumnVal(QEXREPCBPARAM* block, const char* column);
