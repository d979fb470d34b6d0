// The query keyword table and the base object's keyword evaluation.
#include "zovev/keyword.h"

#include <cstdio>

#include "zovev/object.h"

// The order of the rows is the order in which a query text is searched for them.
const QUERY_KEYWORD CFVObject::m_KeywordTable[] = {
    {QP_OBJECT_ID, "%Object_Id", 1},
    {QP_VERSION, "%Version", 1},
    {QP_REPOSITORY_OBJECT_ID, "%Repository_Object_Id", 0},
    {QP_SESSION_ID, "%Session_Id", 0},
    {QP_USER_ID, "%User_Id", 0},
    {QP_LIBRARY_ID, "%Library_Id", 1},
    {QP_DIAGRAM_ID, "%Diagram_Id", 1},
    {QP_DIAGRAM_VERSION, "%Diagram_Version", 1},
    {QP_ACCESS_ID, "%Access_Id", 1},
    {QP_LIBRARY_CLASS, "%Library_Class", 0},
    {QP_DIAGRAM_CLASS, "%Diagram_Class", 0},
    {QP_TEXT_BLOCK_CLASS, "%Text_Block_Class", 0},
    {QP_SUBJECT_AREA_CLASS, "%Subject_Area_Class", 0},
    {QP_STORED_DISPLAY_CLASS, "%Stored_Display_Class", 0},
    {QP_PERM_PROFILE_CLASS, "%Perm_Profile_Class", 0},
    {QP_USER_CLASS, "%User_Class", 0},
    {QP_INDEPENDENT, "%Independent", 0},
    {QP_SNAPSHOT, "%Snapshot", 0},
    {QP_PHYSICAL_OBJ_TYPE, "%PhysicalObjType", 0},
    {QP_CLASS_ID, "%Class_Id", 1},
    {QP_FULL_SUBJECT_NAME, "%FullSubjectName", 0},
    {QP_SUBJECT_AREA_ID, "%Subject_Area_Id", 1},
    {QP_ENTITY_CLASS, "%Entity_Class", 0},
    {QP_REPOSITORY_DIAGRAM_ID, "%Repository_Diagram_Id", 0},
    {QP_REPOSITORY_SUBJECT_AREA_ID, "%Repository_Subject_Area_Id", 0},
    {QP_REPOSITORY_CLASS_ID, "%Repository_Class_Id", 0},
    {QP_PARENT_OBJECT_ID, "%Parent_Object_Id", 1},
    {QP_PARENT_DIAGRAM_ID, "%Parent_Diagram_Id", 1},
    {QP_ENTITY_ID, "%Entity_Id", 0},
    {QP_REPORT_DEF_CLASS, "%Report_Def_Class", 0},
    {QP_REPORT_DEF_NAME, "%Report_Def_Name", 0},
};

// Computed from the table itself, so the loop in FindQueryKeyword takes in a new row without
// another edit.
const int CFVObject::m_nKeywordCount = static_cast<int>(sizeof m_KeywordTable / sizeof m_KeywordTable[0]);

// A row added or removed stops the build here until the number is changed with it.
static_assert(sizeof CFVObject::m_KeywordTable / sizeof CFVObject::m_KeywordTable[0] == 31,
              "the keyword table holds 31 rows");

// Scans the rows in order and answers a pointer into the static table, which the caller must not
// free. An id without a row gives null.
const QUERY_KEYWORD* FindQueryKeyword(QUERY_PARAMETER id) {
  for (int i = 0; i < CFVObject::m_nKeywordCount; ++i)
    if (CFVObject::m_KeywordTable[i].id == id) return &CFVObject::m_KeywordTable[i];
  return nullptr;
}

// Answers 1 with the value as decimal text in out, or 0 with out left as it was. Only five
// keywords are handled here; others, such as QP_LIBRARY_ID, fall to the default even though the
// table has a row for them.
int CFVObject::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  // Wide enough for the longest value: a 64-bit unsigned long takes 20 digits and the terminator.
  char text[24];
  switch (keyword) {
    case QP_OBJECT_ID:
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(m_nId));
      break;
    case QP_VERSION:
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(m_nVersion));
      break;
    // These two print the caller's objectId, not the object's own id. With m_nId 3 and objectId 7
    // they give "7", while QP_OBJECT_ID gives "3".
    case QP_REPOSITORY_OBJECT_ID:
    case QP_ENTITY_ID:
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(objectId));
      break;
    case QP_CLASS_ID:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(m_nClass));
      break;
    default:
      return 0;
  }
  out = text;
  return 1;
}
