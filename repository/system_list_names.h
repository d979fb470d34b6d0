// The 23 system lists in the order of the cache file (position 1 to 23).
#pragma once

namespace zovev_repository {

// Must change together with the literal 23 in FileTableSlot and DeleteSystemTables, which do not
// read this constant.
inline constexpr int kSystemListCount = 23;
// Index plus one is the position, and FileTableSlot's handles follow the same order: "Font List"
// at index 17 gives position 18, hence m_hFontList. Names match by exact case.
inline constexpr const char* kSystemListFileOrder[kSystemListCount] = {
    "Class List",           "Permission Type List",   "Property List",
    "Physical Property List", "Feature List",         "Property Feature List",
    "Datatype List",        "Physical Datatype List", "Physical Object Type List",
    "Macro Relationship List", "Trace Event List",    "DBMS List",
    "Client List",          "Lock Type List",         "Relationship Type List",
    "Attribute Group Type List", "Index Type List",   "Font List",
    "Color List",           "RI Rule List",           "Action List",
    "Action Grouping",      "Merge Option List",
};

}  // namespace zovev_repository
