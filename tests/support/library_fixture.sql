-- A stored library for the tests and the demo, written by the repository's owner after the
-- install, with the repository's schema first in the search path. Its ids are 9000 to 9299;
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

-- A diagram with every kind of object (ids 9100 to 9299):
--
--   9100 diagram "Full Diagram" of the library (DBMS 2, client 101)
--   Entities: 9101 Customer, 9102 Order, 9103 Note Keeper (hidden), 9104 Customer View (derived),
--     9105 Person, 9106 Employee
--   9110 a text block
--   9111 dependency Customer -> Order (identifying), 9112 subtype Person -> Employee
--     (complete, discriminator 9125)
--   Attributes, each entity's logical order along "Successor_Attribute_Id":
--     Customer  9120 Customer Id (key) -> 9122 Region -> 9121 Customer Name
--     Order     9124 Customer Id (foreign key along 9111, parent and base 9120) -> 9123 Order Id
--     Person    9126 Person Id (key) -> 9125 Person Type
--     Employee  9127 Person Id (foreign key along 9112, parent and base 9126)
--     Note Keeper 9130 -> 9128 -> 9129 -> 9128 (a loop behind a start)
--     Customer View 9131 -> 9132 -> 9131 (a loop without a start)
--   Key groups, members in the order written: 9140 Customer PK (9120), 9141 Order PK (9124,
--     9123), 9142 Order FK (9124), 9143 Customer AK (9122, 9121)
--   9145 domain "Name Domain" local to the diagram (parent: the library's A); shared: A, B
--   Tables 9150 CUSTOMER (twin 9101), 9151 ORDERS (twin 9102); 9157 synonym CUST of 9150
--   Columns: 9152 CUSTOMER_ID (9120, A), 9153 CUSTOMER_NAME (9121, the local domain), 9154 REGION
--     (9122, B) of 9150; 9156 CUSTOMER_ID (9124, A) 1st and 9155 ORDER_ID (9123, A) 2nd of 9151
--   Indexes: 9160 XPKCUSTOMER (twin 9140; member 9161 on 9152), 9162 XPKORDERS (twin 9141;
--     members 9164 on 9156 first, 9163 on 9155 second), 9165 XIEREGION (no members)
--   Subject areas: 9170 Sales (members 9101, 9102, 9110 and a "Member_Id" 0 row), 9171 Empty
--     Area (no member row); 9172 stored display "Sales Display" of 9170
--   9175 report "Entity Report"
--   Features (1 Font, 2 Color1, 3 Color2, 4 Rectangle, 5 Contents, 6 Is Current): the diagram's
--     font; Customer: font "Default Font", Color1 "Black", Color2 "White", Is Current 1, and a
--     rectangle per stored display 9172; Order: font "Missing Font" and Color2 "Mauve" (neither
--     known); the text block: Contents text; 9120 Color1 "White"; 9123 a font without a name.
INSERT INTO "nrv_Object" ("Object_Id", "Class_Id", "Object_Name", "Container_Id", "Parent_Container_Occurrence",
                          "Parent_Container_Relationship", "Version", "Twin_Id") VALUES
  (9100, 3, 'Full Diagram', 9000, 0, 0, 4, 0),
  (9102, 4, 'Order', 9100, 0, 0, 2, 0),
  (9101, 4, 'Customer', 9100, 0, 0, 3, 0),
  (9103, 4, 'Note Keeper', 9100, 0, 0, 1, 0),
  (9104, 4, 'Customer View', 9100, 0, 0, 1, 0),
  (9105, 4, 'Person', 9100, 0, 0, 1, 0),
  (9106, 4, 'Employee', 9100, 0, 0, 1, 0),
  (9110, 15, 'Reminder', 9100, 0, 0, 1, 0),
  (9112, 7, '', 9100, 0, 0, 1, 0),
  (9111, 7, 'places', 9100, 0, 0, 70000, 0),
  (9121, 5, 'Customer Name', 9100, 0, 0, 1, 0),
  (9120, 5, 'Customer Id', 9100, 0, 0, 2, 0),
  (9122, 5, 'Region', 9100, 0, 0, 1, 0),
  (9123, 5, 'Order Id', 9100, 0, 0, 1, 0),
  (9124, 5, 'Customer Id', 9100, 0, 0, 1, 0),
  (9125, 5, 'Person Type', 9100, 0, 0, 1, 0),
  (9126, 5, 'Person Id', 9100, 0, 0, 1, 0),
  (9127, 5, 'Person Id', 9100, 0, 0, 1, 0),
  (9128, 5, 'Looped A', 9100, 0, 0, 1, 0),
  (9129, 5, 'Looped B', 9100, 0, 0, 1, 0),
  (9130, 5, 'Loop Start', 9100, 0, 0, 1, 0),
  (9132, 5, 'Circle B', 9100, 0, 0, 1, 0),
  (9131, 5, 'Circle A', 9100, 0, 0, 1, 0),
  (9141, 10, 'Order PK', 9100, 0, 0, 2, 0),
  (9140, 10, 'Customer PK', 9100, 0, 0, 1, 0),
  (9142, 10, 'Order FK', 9100, 0, 0, 1, 0),
  (9143, 10, 'Customer AK', 9100, 0, 0, 1, 0),
  (9145, 6, 'Name Domain', 9100, 0, 0, 1, 0),
  (9150, 8, 'CUSTOMER', 9100, 0, 0, 1, 9101),
  (9151, 8, 'ORDERS', 9100, 0, 0, 1, 9102),
  (9152, 9, 'CUSTOMER_ID', 9100, 0, 0, 1, 9120),
  (9153, 9, 'CUSTOMER_NAME', 9100, 0, 0, 1, 9121),
  (9154, 9, 'REGION', 9100, 0, 0, 1, 9122),
  (9155, 9, 'ORDER_ID', 9100, 0, 0, 1, 9123),
  (9156, 9, 'CUSTOMER_ID', 9100, 0, 0, 1, 9124),
  (9157, 11, 'CUST', 9100, 0, 0, 1, 0),
  (9162, 12, 'XPKORDERS', 9100, 0, 0, 2, 9141),
  (9160, 12, 'XPKCUSTOMER', 9100, 0, 0, 1, 9140),
  (9161, 13, '', 9100, 0, 0, 1, 0),
  (9163, 13, '', 9100, 0, 0, 2, 0),
  (9164, 13, '', 9100, 0, 0, 1, 0),
  (9165, 12, 'XIEREGION', 9100, 0, 0, 1, 0),
  (9171, 17, 'Empty Area', 9100, 0, 0, 1, 0),
  (9170, 17, 'Sales', 9100, 0, 0, 2, 0),
  (9172, 18, 'Sales Display', 9100, 0, 0, 1, 0),
  (9175, 20, 'Entity Report', 9100, 0, 0, 1, 0);

INSERT INTO "nrv_Diagram" ("Diagram_Id", "DBMS_Id", "Client_Id", "Is_Template", "Entity_Count", "Relationship_Count",
                           "Attribute_Count", "Object_Count", "Feature_Count", "Physical_Property_Count") VALUES
  (9100, 2, 101, 0, 6, 2, 13, 46, 11, 0);

INSERT INTO "nrv_Entity" ("Entity_Id", "Is_Hidden", "Is_Derived") VALUES
  (9102, 0, 0), (9101, 0, 0), (9103, 1, 0), (9104, 0, 1), (9105, 0, 0), (9106, 0, 0);

-- Rule ids: 1 None, 2 Restrict, 3 Cascade, 4 Set Null, 5 Set Default.
INSERT INTO "nrv_Relationship" ("Relationship_Id", "Relationship_Type_Id", "Parent_Id", "Child_Id",
                                "Parent_Child_Verb_Phrase", "Child_Parent_Verb_Phrase", "Parent_Update_Rule",
                                "Parent_Insert_Rule", "Parent_Delete_Rule", "Child_Update_Rule", "Child_Insert_Rule",
                                "Child_Delete_Rule") VALUES
  (9112, 3, 9105, 9106, '', '', 2, 1, 3, 1, 2, 1),
  (9111, 1, 9101, 9102, 'places', 'is placed by', 2, 1, 3, 2, 2, 1);
INSERT INTO "nrv_Dependency_Relationship" ("Relationship_Id", "Child_Cardinality", "Nulls_Allowed") VALUES
  (9111, 'Z', 0);
INSERT INTO "nrv_Subtype_Relationship" ("Relationship_Id", "Discriminator_Id") VALUES (9112, 9125);

INSERT INTO "nrv_Attribute" ("Attribute_Id", "Entity_Id", "Is_Primary_Key", "Is_Foreign_Key",
                             "Successor_Attribute_Id") VALUES
  (9121, 9101, 0, 0, 0), (9122, 9101, 0, 0, 9121), (9120, 9101, 1, 0, 9122),
  (9123, 9102, 1, 0, 0), (9124, 9102, 1, 1, 9123),
  (9125, 9105, 0, 0, 0), (9126, 9105, 1, 0, 9125),
  (9127, 9106, 1, 1, 0),
  (9128, 9103, 0, 0, 9129), (9129, 9103, 0, 0, 9128), (9130, 9103, 0, 0, 9128),
  (9131, 9104, 0, 0, 9132), (9132, 9104, 0, 0, 9131);
INSERT INTO "nrv_Foreign_Key" ("Attribute_Id", "Relationship_Id", "Base_Attribute_Id", "Parent_Attribute_Id") VALUES
  (9127, 9112, 9126, 9126), (9124, 9111, 9120, 9120);

-- Group types: 1 Primary Key, 2 Foreign Key, 3 Alternate Key. Members go in in their order.
INSERT INTO "nrv_Attribute_Group" ("Group_Id", "Att_Group_Type_Id") VALUES
  (9141, 1), (9140, 1), (9142, 2), (9143, 3);
INSERT INTO "nrv_Attribute_Group_Member" ("Group_Id", "Attribute_Id") VALUES
  (9143, 9122), (9141, 9124), (9140, 9120), (9142, 9124), (9141, 9123), (9143, 9121);

INSERT INTO "nrv_Domain" ("Domain_Id", "DataType_Id", "Maximum_Length", "Data_Precision", "Nulls_Allowed",
                          "Parent_Domain_Id", "Field_Name", "DataType_Override") VALUES
  (9145, 2, 60, 0, 1, 9001, 'NAME_FIELD', NULL);

INSERT INTO "nrv_Table" ("Table_Id") VALUES (9151), (9150);
INSERT INTO "nrv_Synonym" ("Synonym_Id", "Table_Id", "Is_Public") VALUES (9157, 9150, 1);
INSERT INTO "nrv_Column" ("Column_Id", "Table_Id", "Sequence_Number", "Domain_Id") VALUES
  (9155, 9151, 2, 9001), (9152, 9150, 1, 9001), (9154, 9150, 3, 9002), (9153, 9150, 2, 9145), (9156, 9151, 1, 9001);

-- Index types: 1 Primary Key, 4 Inversion.
INSERT INTO "nrv_Index" ("Index_Id", "Index_Type_Id", "Is_Clustered", "Is_Unique", "Sort_Order", "Is_Generated",
                         "Table_Id") VALUES
  (9162, 1, 0, 1, 0, 1, 9151), (9160, 1, 1, 1, 0, 1, 9150), (9165, 4, 0, 0, 1, 0, 9150);
INSERT INTO "nrv_Index_Member" ("Member_Id", "Index_Id", "Column_Id", "Sequence_Number", "Sort_Order") VALUES
  (9163, 9162, 9155, 2, 1), (9161, 9160, 9152, 1, 0), (9164, 9162, 9156, 1, 0);

INSERT INTO "nrv_Subject_Area" ("Subject_Area_Id") VALUES (9171), (9170);
INSERT INTO "nrv_Subject_Area_Member" ("Subject_Area_Id", "Member_Id") VALUES
  (9170, 9110), (9170, 0), (9170, 9102), (9170, 9101);
INSERT INTO "nrv_Stored_Display" ("Stored_Display_Id", "Subject_Area_Id") VALUES (9172, 9170);

INSERT INTO "nrv_Object_Feature" ("Object_Id", "Feature_Id", "Property_Id", "Stored_Display_Id", "String_Value",
                                  "Int_Value") VALUES
  (9101, 4, 0, 9172, '10,10,120,80', NULL),
  (9102, 3, 0, 0, 'Mauve', NULL),
  (9101, 1, 1, 0, 'Default Font', NULL),
  (9100, 1, 0, 0, 'Default Font', NULL),
  (9101, 6, 0, 0, NULL, 1),
  (9102, 1, 1, 0, 'Missing Font', NULL),
  (9101, 3, 0, 0, 'White', NULL),
  (9101, 2, 0, 0, 'Black', NULL),
  (9110, 5, 70, 0, 'Remember the orders', NULL),
  (9120, 2, 0, 0, 'White', NULL),
  (9123, 1, 1, 0, NULL, NULL);

INSERT INTO "nrv_Object_Text_Value" ("Object_Id", "Property_Id", "Sequence_Number", "Value") VALUES
  (9110, 70, 1, 'in the list.'), (9110, 70, 0, 'Every order is kept ');

SELECT setval('"nrv_Object_Id_Seq"', greatest(9299, (SELECT last_value FROM "nrv_Object_Id_Seq")));
