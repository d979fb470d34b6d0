-- A stored library for the tests and the demo, written by the repository's owner after the
-- install, with the repository's schema first in the search path. Its ids are 9000 to 9099;
-- the id sequence is moved past them.
--
--   9000 library "Fixture Library" (DBMS 2), in the repository
--   9001 domain A, 9002 B (parent A), 9003 C (parent B), 9004 N (every cell that may be NULL is)
--   9010 to 9018 a physical object of each kind the loaders tell apart, 9019 a TABLESPACE
--   9050 diagram "Fixture Diagram" of the library, 9051 its table T1 naming the table trigger
--
-- Physical values (physical property: object):
--   text in three pieces  Server Expression (22): the validation rule 9013
--   two values            Server Value (20): the edit style 9016
--   number                Domain Required (11): A; Fill Factor (1): 9019
--   text                  Owner (3): 9019; Comment (5): the library
--   object                Valid Value (30): the rule 9013 names the valid value 9014
--                         Domain Default (8): A names the default 9015
--                         Table Trigger (6): the table 9051 names the table trigger 9018
--   reference 0           Domain Default (8): B
-- Text properties: Definition (2) of the library in two pieces and of A in three, Trigger Code
-- (50) of the trigger template in two, Comment (35) of C in one.
-- Rows go in out of order, so that only a query's ordering puts them in place.
INSERT INTO "nrv_Object" ("Object_Id", "Class_Id", "Object_Name", "Container_Id", "Parent_Container_Occurrence",
                          "Parent_Container_Relationship", "Version") VALUES
  (9000, 2, 'Fixture Library', 1, 0, 0, 3),
  (9003, 6, 'C', 9000, 0, 0, 1),
  (9001, 6, 'A', 9000, 0, 0, 2),
  (9002, 6, 'B', 9000, 0, 0, 1),
  (9004, 6, 'N', 9000, 0, 0, 1),
  (9010, 16, 'Audit Template', 9000, 0, 0, 1),
  (9011, 16, 'Script Frame', 9000, 0, 0, 1),
  (9012, 16, 'Procedure Template', 9000, 0, 0, 1),
  (9013, 16, 'Percent Rule', 9000, 0, 0, 2),
  (9014, 16, 'Fifty', 9000, 9013, 3, 1),
  (9015, 16, 'Zero Default', 9000, 0, 0, 1),
  (9016, 16, 'Drop Down', 9000, 0, 0, 1),
  (9017, 16, 'Money Format', 9000, 0, 0, 1),
  (9018, 16, 'Stamp Trigger', 9000, 0, 0, 1),
  (9019, 16, 'Main Space', 9000, 0, 0, 1),
  (9050, 3, 'Fixture Diagram', 9000, 0, 0, 1),
  (9051, 8, 'T1', 9050, 0, 0, 1);

INSERT INTO "nrv_Library" ("Library_Id", "Default_DBMS_Id", "Physical_Property_Count") VALUES (9000, 2, 1);

INSERT INTO "nrv_Domain" ("Domain_Id", "DataType_Id", "Maximum_Length", "Data_Precision", "Nulls_Allowed",
                          "Parent_Domain_Id", "Field_Name", "DataType_Override") VALUES
  (9003, 4, 10, 2, 0, 9002, 'C_FIELD', 'NUMERIC(10,2)'),
  (9001, 2, 40, 0, 1, 0, 'A_FIELD', NULL),
  (9002, 2, 20, 0, 1, 9001, 'B_FIELD', NULL),
  (9004, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

-- Types: 1 Trigger Template, 3 Pre/Post Template, 4 Stored Procedure Template, 5 Validation
-- Rule, 6 Valid Value, 7 Default, 8 Edit Style, 9 Display Format, 2 Table Trigger, 11 TABLESPACE.
INSERT INTO "nrv_Physical_Object" ("Physical_Object_Id", "System_Id", "Physical_Object_Type_Id") VALUES
  (9019, 2, 11), (9010, 0, 1), (9011, 0, 3), (9012, 0, 4), (9013, 0, 5), (9014, 0, 6), (9015, 0, 7),
  (9016, 0, 8), (9017, 0, 9), (9018, 0, 2);

INSERT INTO "nrv_Table" ("Table_Id") VALUES (9051);

INSERT INTO "nrv_Object_Physical_Property" ("Object_Id", "Physical_Property_Id", "Sequence_Number",
                                            "Value_Sequence_Number", "Int_Value", "String_Value",
                                            "Value_Object_Id") VALUES
  (9013, 22, 0, 2, NULL, ' < 100', NULL),
  (9013, 30, 0, 0, NULL, NULL, 9014),
  (9013, 22, 0, 0, NULL, 'VALUE >', NULL),
  (9013, 22, 0, 1, NULL, '= 0 AND VALUE', NULL),
  (9016, 20, 1, 0, NULL, 'No', NULL),
  (9016, 20, 0, 0, NULL, 'Yes', NULL),
  (9001, 11, 0, 0, 1, NULL, NULL),
  (9001, 8, 0, 0, NULL, NULL, 9015),
  (9002, 8, 0, 0, NULL, NULL, 0),
  (9019, 3, 0, 0, NULL, 'admin', NULL),
  (9019, 1, 0, 0, 80, NULL, NULL),
  (9000, 5, 0, 0, NULL, 'Shared by every diagram', NULL),
  (9051, 6, 0, 0, NULL, NULL, 9018);

INSERT INTO "nrv_Object_Text_Value" ("Object_Id", "Property_Id", "Sequence_Number", "Value") VALUES
  (9001, 2, 2, 'every name.'),
  (9000, 2, 1, 'diagrams of the tests.'),
  (9001, 2, 0, 'The root domain '),
  (9010, 50, 1, 'END'),
  (9000, 2, 0, 'The library of the '),
  (9001, 2, 1, 'of '),
  (9010, 50, 0, 'BEGIN '),
  (9003, 35, 0, 'Two decimals');

SELECT setval('"nrv_Object_Id_Seq"', greatest(9099, (SELECT last_value FROM "nrv_Object_Id_Seq")));
