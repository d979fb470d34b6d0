// The column layouts of the diagram open's entity, attribute and dependency-relationship rows, as
// the scripted connection answers them in the open tests.
#pragma once
#include <vector>

#include "dbi/driver.h"

namespace zovev_test {

// Fixes the names, kinds and order of the columns that scripted rows have to follow. A cell
// carries no column name, so a row is matched to its layout by position: an entity row has seven
// cells, with the name third and the container pair last. Adding, removing or moving a column here
// means changing each row written against it.
inline const std::vector<dbi::Column> kEntityColumns = {
    {"Entity_Id", dbi::ColumnKind::Integer}, {"Version", dbi::ColumnKind::Integer},   {"Object_Name", dbi::ColumnKind::Text},
    {"Is_Hidden", dbi::ColumnKind::Short},   {"Is_Derived", dbi::ColumnKind::Short}, {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
    {"Parent_Container_Relationship", dbi::ColumnKind::Short}};

// Twelve cells to a row. Unlike the other two layouts, the container pair is not last here:
// Domain_Id follows it, so the tail of a row cannot be copied from one of the others.
inline const std::vector<dbi::Column> kAttributeColumns = {
    {"Attribute_Id", dbi::ColumnKind::Integer},        {"Version", dbi::ColumnKind::Integer},
    {"Object_Name", dbi::ColumnKind::Text},            {"Entity_Id", dbi::ColumnKind::Integer},
    {"Successor_Attribute_Id", dbi::ColumnKind::Integer}, {"Is_Primary_Key", dbi::ColumnKind::Short},
    {"Relationship_Id", dbi::ColumnKind::Integer},     {"Parent_Attribute_Id", dbi::ColumnKind::Integer},
    {"Base_Attribute_Id", dbi::ColumnKind::Integer},   {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
    {"Parent_Container_Relationship", dbi::ColumnKind::Short}, {"Domain_Id", dbi::ColumnKind::Integer}};

// Seventeen cells to a row. The six rule columns run parent first, then child, each in the order
// update, insert, delete.
inline const std::vector<dbi::Column> kDependencyColumns = {
    {"Relationship_Id", dbi::ColumnKind::Integer},  {"Version", dbi::ColumnKind::Integer},
    {"Relationship_Type_Id", dbi::ColumnKind::Short}, {"Parent_Id", dbi::ColumnKind::Integer},
    {"Child_Id", dbi::ColumnKind::Integer},         {"Child_Cardinality", dbi::ColumnKind::Text},
    {"Parent_Child_Verb_Phrase", dbi::ColumnKind::Text}, {"Child_Parent_Verb_Phrase", dbi::ColumnKind::Text},
    {"Parent_Update_Rule", dbi::ColumnKind::Short}, {"Parent_Insert_Rule", dbi::ColumnKind::Short},
    {"Parent_Delete_Rule", dbi::ColumnKind::Short}, {"Child_Update_Rule", dbi::ColumnKind::Short},
    {"Child_Insert_Rule", dbi::ColumnKind::Short},  {"Child_Delete_Rule", dbi::ColumnKind::Short},
    {"Nulls_Allowed", dbi::ColumnKind::Short},      {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
    {"Parent_Container_Relationship", dbi::ColumnKind::Short}};

}  // namespace zovev_test
