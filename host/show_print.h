// The lines `norva show` prints for a library and a diagram: one line per object, indented by
// two blanks per depth, then the object's display features, physical properties and text
// properties on lines of their own one level deeper.
#pragma once
#include <ostream>
#include <string>

class CFVObject;
class CFVLibrary;
class CFVDiagram;

namespace host {

// The class name, then the name, id and version, then what the object links to:
//   Library     DBMS
//   Domain      parent, type, data type, length, precision, nulls, field, override, local to
//   Physical    type and system
//   Diagram     DBMS, template
//   Entity      hidden, derived, logical order
//   Attribute   primary key, foreign key (carrier, parent, base), local domain
//   Relationship (dependency | subtype) type, parent, child, discriminator
//   Attribute Group  type, members in order
//   Synonym     table, public
//   Table, Column, Index  twin; a column's sequence and domain; an index's type and flags
//   Index Member  sequence, column, descending
//   Subject Area  members in order
//   Stored Display  current
std::string ObjectLine(CFVObject* object);

// The object's line, then its features, physical properties and text properties.
void PrintObject(CFVObject* object, int depth, std::ostream& out);

// The library at depth 0, then each of its members but the diagrams at depth 1, each class
// group by id, so that the output is stable.
void PrintLibrary(CFVLibrary* library, std::ostream& out);

// The diagram at depth, its fonts and colours in the order of its decoration table, then every
// object of its walk (skipped ones too) below it, indented by how deep it sits in the diagram.
void PrintDiagram(CFVDiagram* diagram, int depth, std::ostream& out);

}  // namespace host
