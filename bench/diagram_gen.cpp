// Generated repository contents for the benchmarks that open diagrams: a library with four
// domains and diagrams of any size, written by SQL into the repository's tables (set-based
// INSERT ... SELECT over generate_series; the tables' own triggers track the rows).
//
// Each entity has eight attributes in a logical order, a primary key and its index, a table twin
// with eight column twins; every second entity is the child of a dependency relationship and
// every tenth of a subtype relationship, each with a foreign-key attribute and group; every third
// has an alternate key of two members and an inversion index of two members; every tenth table
// has a synonym, every fortieth entity a text block. Five subject areas with a stored display
// each hold the entities; entities and keys carry fonts, colours and rectangles, half the
// entities a definition text in two pieces, every table a comment. About 24.6 objects an entity.
#include "diagram_gen.h"

#include <cstdio>
#include <map>

namespace zovev_bench {
namespace {

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "diagram generator: %s\n", PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

// Replaces every ":NAME" of the generating SQL by its number (only numbers of the program go in).
std::string Fill(std::string sql, const std::map<std::string, long>& values) {
  for (const auto& [name, value] : values) sql = ReplaceKey(sql, ":" + name, value);
  return sql;
}

const char* const kLibrarySql = R"SQL(
INSERT INTO "nrv_Object" ("Object_Id", "Class_Id", "Object_Name", "Container_Id", "Version") VALUES
  (:L, 2, 'Bench Library', 1, 1), (:L + 1, 6, 'Root Domain', :L, 1), (:L + 2, 6, 'Name Domain', :L, 1),
  (:L + 3, 6, 'Amount Domain', :L, 1), (:L + 4, 6, 'Flag Domain', :L, 1);
INSERT INTO "nrv_Library" ("Library_Id", "Default_DBMS_Id", "Physical_Property_Count") VALUES (:L, 2, 0);
INSERT INTO "nrv_Domain" ("Domain_Id", "DataType_Id", "Maximum_Length", "Data_Precision", "Nulls_Allowed",
                          "Parent_Domain_Id", "Field_Name", "DataType_Override") VALUES
  (:L + 1, 2, 40, 0, 1, 0, 'ROOT_FIELD', NULL), (:L + 2, 2, 20, 0, 1, :L + 1, 'NAME_FIELD', NULL),
  (:L + 3, 4, 10, 2, 0, :L + 1, 'AMOUNT_FIELD', 'NUMERIC(10,2)'), (:L + 4, 3, 1, 0, 1, 0, 'FLAG_FIELD', NULL);
)SQL";

// One diagram :D of :E entities, entity k's block starting at :B + k * 32:
//   +0 entity, +1..+8 attributes (+1 the key, +8 the foreign key of a child), +9 table,
//   +10..+17 columns (twins of +1..+8), +18 primary key group, +19 its index, +20 the index's
//   member, +21 the relationship to the entity's parent, +22 the foreign key group, +23 an
//   alternate key, +24 its inversion index with members +25 and +26, +27 a text block, +28 a
//   synonym of the table. After the blocks (:A = :B + :E * 32): subject area :A + 2s and its
//   stored display :A + 2s + 1 (s = 0..4), local domains :A + 20..22, a report :A + 30.
// A child's parent: k - 1 for odd k (dependency), k - 2 when k % 10 = 4 (subtype).
const char* const kDiagramSql = R"SQL(
CREATE TEMP TABLE bench_block ON COMMIT DROP AS
SELECT k, :B + k * 32 AS b,
       CASE WHEN k % 2 = 1 THEN 2 WHEN k % 10 = 4 AND k >= 2 THEN 3 ELSE 0 END AS rel,
       :B + (CASE WHEN k % 2 = 1 THEN k - 1 ELSE k - 2 END) * 32 AS pb
  FROM generate_series(0, :E - 1) AS k;

INSERT INTO "nrv_Object" ("Object_Id", "Class_Id", "Object_Name", "Container_Id",
                          "Parent_Container_Occurrence", "Parent_Container_Relationship", "Version", "Twin_Id")
SELECT :D, 3, 'Bench Diagram ' || :E, :L, 0, 0, 1, 0
UNION ALL SELECT b, 4, 'Entity ' || k, :D, 0, 0, 1, 0 FROM bench_block
UNION ALL SELECT b + j, 5, CASE WHEN j = 1 THEN 'Entity ' || k || ' Id' ELSE 'Attribute ' || j END, :D, b, 1, 1, 0
  FROM bench_block, generate_series(1, 8) AS j
UNION ALL SELECT b + 9, 8, 'ENTITY_' || k, :D, 0, 0, 1, b FROM bench_block
UNION ALL SELECT b + 9 + j, 9, CASE WHEN j = 1 THEN 'ENTITY_' || k || '_ID' ELSE 'COLUMN_' || j END, :D, b + 9, 1, 1,
                 b + j
  FROM bench_block, generate_series(1, 8) AS j
UNION ALL SELECT b + 18, 10, 'Entity ' || k || ' PK', :D, 0, 0, 1, 0 FROM bench_block
UNION ALL SELECT b + 19, 12, 'XPKENTITY_' || k, :D, b + 9, 1, 1, b + 18 FROM bench_block
UNION ALL SELECT b + 20, 13, '', :D, b + 19, 3, 1, 0 FROM bench_block
UNION ALL SELECT b + 21, 7, CASE WHEN rel = 2 THEN 'owns' ELSE '' END, :D, 0, 0, 1, 0 FROM bench_block WHERE rel <> 0
UNION ALL SELECT b + 22, 10, 'Entity ' || k || ' FK', :D, 0, 0, 1, 0 FROM bench_block WHERE rel <> 0
UNION ALL SELECT b + 23, 10, 'Entity ' || k || ' AK', :D, 0, 0, 1, 0 FROM bench_block WHERE k % 3 = 0
UNION ALL SELECT b + 24, 12, 'XAKENTITY_' || k, :D, b + 9, 1, 1, b + 23 FROM bench_block WHERE k % 3 = 0
UNION ALL SELECT b + 24 + j, 13, '', :D, b + 24, 3, 1, 0 FROM bench_block, generate_series(1, 2) AS j WHERE k % 3 = 0
UNION ALL SELECT b + 27, 15, 'Note ' || k, :D, 0, 0, 1, 0 FROM bench_block WHERE k % 40 = 0
UNION ALL SELECT b + 28, 11, 'SYN_' || k, :D, 0, 0, 1, 0 FROM bench_block WHERE k % 10 = 0
UNION ALL SELECT :A + 2 * s, 17, 'Area ' || s, :D, 0, 0, 1, 0 FROM generate_series(0, 4) AS s
UNION ALL SELECT :A + 2 * s + 1, 18, 'Display ' || s, :D, :A + 2 * s, 1, 1, 0 FROM generate_series(0, 4) AS s
UNION ALL SELECT :A + 20 + i, 6, 'Local Domain ' || i, :D, 0, 0, 1, 0 FROM generate_series(0, 2) AS i
UNION ALL SELECT :A + 30, 20, 'Entity Report', :D, 0, 0, 1, 0;

INSERT INTO "nrv_Entity" ("Entity_Id", "Is_Hidden", "Is_Derived") SELECT b, 0, 0 FROM bench_block;

INSERT INTO "nrv_Attribute" ("Attribute_Id", "Entity_Id", "Is_Primary_Key", "Is_Foreign_Key", "Successor_Attribute_Id")
SELECT b + j, b, CASE WHEN j = 1 THEN 1 ELSE 0 END, CASE WHEN j = 8 AND rel <> 0 THEN 1 ELSE 0 END,
       CASE WHEN j < 8 THEN b + j + 1 ELSE 0 END
  FROM bench_block, generate_series(1, 8) AS j;

INSERT INTO "nrv_Relationship" ("Relationship_Id", "Relationship_Type_Id", "Parent_Id", "Child_Id",
                                "Parent_Child_Verb_Phrase", "Child_Parent_Verb_Phrase", "Parent_Update_Rule",
                                "Parent_Insert_Rule", "Parent_Delete_Rule", "Child_Update_Rule", "Child_Insert_Rule",
                                "Child_Delete_Rule")
SELECT b + 21, rel, pb, b, CASE WHEN rel = 2 THEN 'owns' ELSE '' END, CASE WHEN rel = 2 THEN 'belongs to' ELSE '' END,
       2, 1, 3, 1, 2, 1
  FROM bench_block WHERE rel <> 0;
INSERT INTO "nrv_Dependency_Relationship" ("Relationship_Id", "Child_Cardinality", "Nulls_Allowed")
SELECT b + 21, 'Z', 0 FROM bench_block WHERE rel = 2;
INSERT INTO "nrv_Subtype_Relationship" ("Relationship_Id", "Discriminator_Id")
SELECT b + 21, pb + 2 FROM bench_block WHERE rel = 3;
INSERT INTO "nrv_Foreign_Key" ("Attribute_Id", "Relationship_Id", "Base_Attribute_Id", "Parent_Attribute_Id")
SELECT b + 8, b + 21, pb + 1, pb + 1 FROM bench_block WHERE rel <> 0;

INSERT INTO "nrv_Attribute_Group" ("Group_Id", "Att_Group_Type_Id")
SELECT b + 18, 1 FROM bench_block
UNION ALL SELECT b + 22, 2 FROM bench_block WHERE rel <> 0
UNION ALL SELECT b + 23, 3 FROM bench_block WHERE k % 3 = 0;
-- Members go in in their order: the alternate key's second attribute before its first.
INSERT INTO "nrv_Attribute_Group_Member" ("Group_Id", "Attribute_Id")
SELECT g, a FROM (
  SELECT b + 18 AS g, b + 1 AS a, 0 AS o FROM bench_block
  UNION ALL SELECT b + 22, b + 8, 0 FROM bench_block WHERE rel <> 0
  UNION ALL SELECT b + 23, b + 3, 0 FROM bench_block WHERE k % 3 = 0
  UNION ALL SELECT b + 23, b + 2, 1 FROM bench_block WHERE k % 3 = 0) m
 ORDER BY g, o;

INSERT INTO "nrv_Domain" ("Domain_Id", "DataType_Id", "Maximum_Length", "Data_Precision", "Nulls_Allowed",
                          "Parent_Domain_Id", "Field_Name", "DataType_Override")
SELECT :A + 20 + i, 2, 30 + i, 0, 1, :L + 2, 'LOCAL_FIELD_' || i, NULL FROM generate_series(0, 2) AS i;

INSERT INTO "nrv_Table" ("Table_Id") SELECT b + 9 FROM bench_block;
INSERT INTO "nrv_Synonym" ("Synonym_Id", "Table_Id", "Is_Public") SELECT b + 28, b + 9, 1 FROM bench_block WHERE k % 10 = 0;
INSERT INTO "nrv_Column" ("Column_Id", "Table_Id", "Sequence_Number", "Domain_Id")
SELECT b + 9 + j, b + 9, j, CASE WHEN j = 2 AND k % 4 = 0 THEN :A + 20 + k % 3 ELSE :L + 1 + j % 4 END
  FROM bench_block, generate_series(1, 8) AS j;

INSERT INTO "nrv_Index" ("Index_Id", "Index_Type_Id", "Is_Clustered", "Is_Unique", "Sort_Order", "Is_Generated")
SELECT b + 19, 1, 1, 1, 0, 1 FROM bench_block
UNION ALL SELECT b + 24, 4, 0, 0, 1, 1 FROM bench_block WHERE k % 3 = 0;
INSERT INTO "nrv_Index_Member" ("Member_Id", "Index_Id", "Column_Id", "Sequence_Number", "Sort_Order")
SELECT b + 20, b + 19, b + 10, 1, 0 FROM bench_block
UNION ALL SELECT b + 24 + j, b + 24, b + 13 - j, j, 0 FROM bench_block, generate_series(1, 2) AS j WHERE k % 3 = 0;

INSERT INTO "nrv_Subject_Area" ("Subject_Area_Id") SELECT :A + 2 * s FROM generate_series(0, 4) AS s;
INSERT INTO "nrv_Subject_Area_Member" ("Subject_Area_Id", "Member_Id")
SELECT :A + 2 * (k % 5), b FROM bench_block
UNION ALL SELECT :A, b + 27 FROM bench_block WHERE k % 40 = 0;
INSERT INTO "nrv_Stored_Display" ("Stored_Display_Id", "Subject_Area_Id")
SELECT :A + 2 * s + 1, :A + 2 * s FROM generate_series(0, 4) AS s;

-- Features: 1 Font, 2 Color1, 4 Rectangle, 5 Contents.
INSERT INTO "nrv_Object_Feature" ("Object_Id", "Feature_Id", "Property_Id", "Stored_Display_Id", "String_Value",
                                  "Int_Value")
SELECT :D, 1, 0, 0, 'Default Font', NULL::integer
UNION ALL SELECT b, 1, 1, 0, 'Default Font', NULL FROM bench_block
UNION ALL SELECT b, 2, 0, 0, 'Black', NULL FROM bench_block
UNION ALL SELECT b, 4, 0, :A + 2 * (k % 5) + 1,
                 (k % 50 * 150) || ',' || (k / 50 * 100) || ',' || (k % 50 * 150 + 120) || ',' || (k / 50 * 100 + 80),
                 NULL FROM bench_block
UNION ALL SELECT b + 1, 2, 0, 0, 'White', NULL FROM bench_block
UNION ALL SELECT b + 27, 5, 70, 0, 'Kept for the bench', NULL FROM bench_block WHERE k % 40 = 0;

-- Texts: 2 Definition, 70 the text block's.
INSERT INTO "nrv_Object_Text_Value" ("Object_Id", "Property_Id", "Sequence_Number", "Value")
SELECT b, 2, 0, 'Entity ' || k || ' holds the rows ' FROM bench_block WHERE k % 2 = 0
UNION ALL SELECT b, 2, 1, 'that the bench reads.' FROM bench_block WHERE k % 2 = 0
UNION ALL SELECT b + 27, 70, 0, 'A note of the bench' FROM bench_block WHERE k % 40 = 0;

-- Physical values: 5 Comment of every table.
INSERT INTO "nrv_Object_Physical_Property" ("Object_Id", "Physical_Property_Id", "Sequence_Number",
                                            "Value_Sequence_Number", "Int_Value", "String_Value", "Value_Object_Id")
SELECT b + 9, 5, 0, 0, NULL, 'Table of entity ' || k, NULL FROM bench_block;

INSERT INTO "nrv_Diagram" ("Diagram_Id", "DBMS_Id", "Client_Id", "Is_Template", "Entity_Count", "Relationship_Count",
                           "Attribute_Count", "Object_Count", "Feature_Count", "Physical_Property_Count")
SELECT :D, 2, 101, 0, :E, (SELECT count(*) FROM bench_block WHERE rel <> 0), :E * 8,
       (SELECT count(*) FROM "nrv_Object" WHERE "Container_Id" = :D),
       (SELECT count(*) FROM "nrv_Object_Feature" f JOIN "nrv_Object" o ON o."Object_Id" = f."Object_Id"
         WHERE o."Container_Id" = :D OR o."Object_Id" = :D), 0;
)SQL";

}  // namespace

std::string ReplaceKey(std::string sql, const std::string& key, long value) {
  const std::string text = std::to_string(value);
  for (size_t at = sql.find(key); at != std::string::npos; at = sql.find(key, at + text.size()))
    sql.replace(at, key.size(), text);
  return sql;
}

bool GenerateLibrary(PGconn* conn, uint32_t library) {
  return Exec(conn, "BEGIN") && Exec(conn, Fill(kLibrarySql, {{"L", library}})) && Exec(conn, "COMMIT");
}

bool GenerateDiagram(PGconn* conn, uint32_t library, uint32_t diagram, uint32_t base, long entities) {
  const std::string sql = Fill(kDiagramSql, {{"L", library},
                                             {"D", diagram},
                                             {"B", base},
                                             {"E", entities},
                                             {"A", base + entities * kDiagramBlock}});
  return Exec(conn, "BEGIN") && Exec(conn, sql) && Exec(conn, "COMMIT");
}

}  // namespace zovev_bench
