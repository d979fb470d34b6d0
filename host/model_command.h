// `norva model REPO FILE`: builds a library and a diagram in memory from a JSON description of
// domains, entities, attributes, relationships and the entities' tables with their indexes and
// synonyms, migrates the parents' keys into the children, gives each table a column per
// attribute, lets each table choose its primary-key index and prints the result. Nothing is
// written to the server.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

#include "host/repository_commands.h"

namespace host {

// The largest model file read, the deepest nesting of its arrays and objects, and the longest
// name of a diagram, entity or attribute and the longest verb phrase.
inline constexpr size_t kMaxModelFile = 4 * 1024 * 1024;
inline constexpr size_t kMaxModelDepth = 32;
// Objects keep names of at most 128 characters: a longer name would be cut and could collide.
inline constexpr size_t kMaxModelName = 128;
// The longest text of a text block.
inline constexpr size_t kMaxModelText = 4096;
// The most attributes key migration copies into the children of a model: each relationship
// copies its parent's whole key, so a long chain of identifying relationships makes copies that
// grow with the square of its length.
inline constexpr size_t kMaxModelCopies = 2000000;

struct ModelOptions {
  RepositoryOptions repository = {};  // the repository and the connection options
  std::string file = {};
};

// What a model file describes.
struct ModelDomain {
  std::string name;
  std::string parent;    // a domain of the file; empty for a root
  std::string datatype;  // a data-type text such as VARCHAR(40); empty when inherited
};
// Text properties by property name, in the order given.
using ModelTextProps = std::vector<std::pair<std::string, std::string>>;
struct ModelAttribute {
  std::string name;
  bool key = false;
  std::string domain;  // a domain of the file; empty for none (a migrated copy takes its origin's)
  uint32_t id = 0;     // the stored object it stands for; 0 for none
  ModelTextProps textProps = {};
};
struct ModelIndex {
  std::string name;
  // The key group: empty for the primary key, A... alternate, IE... inversion, or a key group of
  // the entity's "keyGroups" by its exact name.
  std::string group;
  bool unique = false;
  std::vector<std::string> members;  // column names (the entity's attributes, migrated ones too)
  std::vector<std::string> descending = {};  // the members sorted descending
  uint32_t id = 0;                      // the stored object it stands for; 0 for none
  bool hasMembers = false;              // "members" was given
  bool hasGroup = false;                // "group" was given
};
// A column of a table, read by the window only (`norva model` gives each table a column per
// attribute).
struct ModelColumn {
  std::string name;
  std::string domain;  // a domain of the diagram or its library by name; empty for none
  uint32_t id = 0;
};
// A key group of an entity, read by the window only: its type is a name of the repository's
// group types ("Primary Key", "Foreign Key", "Alternate Key", "Inversion Entry").
struct ModelKeyGroup {
  std::string name;
  std::string type;
  // Attributes of the entity by exact name, in order; in an entity with an "id" a name may be
  // one of its stored attributes that the file leaves out (see ModelOutside).
  std::vector<std::string> members;
  uint32_t id = 0;
};
struct ModelSynonym {
  std::string name;
  bool isPublic = false;
};
struct ModelTable {
  bool present = false;
  std::string name;  // the entity's name when not given
  std::string owner;
  std::vector<ModelIndex> indexes;
  std::vector<ModelSynonym> synonyms;
  uint32_t id = 0;             // the stored object it stands for; 0 for none
  bool hasOwner = false;       // "owner" was given
  bool hasIndexes = false;     // "indexes" was given
  bool hasColumns = false;     // "columns" was given
  std::vector<ModelColumn> columns = {};
};
struct ModelEntity {
  std::string name;
  std::vector<ModelAttribute> attributes;
  ModelTable table;
  uint32_t id = 0;  // the stored object it stands for; 0 for none
  ModelTextProps textProps = {};
  bool hasKeyGroups = false;  // "keyGroups" was given
  std::vector<ModelKeyGroup> keyGroups = {};
};
struct ModelRelationship {
  std::string parent;
  std::string child;
  std::string phrase;
  bool identifying = false;     // the migrated attributes become key attributes of the child
  bool subtype = false;         // a subtype relationship: the supertype's key migrates as key
  std::string discriminator;    // a subtype's discriminator, an attribute of the parent; may be empty
  uint32_t id = 0;              // the stored object it stands for; 0 for none
};
// What a file names that it does not hold: a relationship's end (an entity) or discriminator (an
// attribute) by an id no object of the file has, or a key-group member of an entity with an id
// naming no attribute of the file. Only a stored diagram can hold it; the reason refuses it
// otherwise.
struct ModelOutside {
  std::string reason;
  uint32_t id = 0;         // the id named; 0 for a member
  bool entity = false;     // the id names an entity (else an attribute)
  uint32_t entityId = 0;   // a member's entity
  std::string attribute;   // a member's name
};
struct ModelPhysicalObject {
  std::string name;
  std::string type;                     // a name of the repository's physical-object types
  std::vector<std::string> references;  // physical objects of the file it refers to
};
struct ModelSubjectArea {
  std::string name;
  std::vector<std::string> members;         // entities of the file
  std::vector<std::string> storedDisplays;  // names of its stored displays
};
struct ModelDescription {
  std::string diagram;
  std::vector<ModelSubjectArea> subjectAreas;
  std::vector<std::string> textBlocks;  // the contents of each text block
  std::vector<ModelDomain> domains;
  std::vector<ModelPhysicalObject> physicalObjects;
  std::vector<ModelEntity> entities;
  std::vector<ModelRelationship> relationships;
  bool hasRelationships = false;  // "relationships" was given
  std::vector<ModelOutside> outside = {};  // in the file's order
};

// Parses and checks a model file's text:
//   {"diagram": D,
//    "domains": [{"name": N, "parent": P, "datatype": "VARCHAR(40)"}],
//    "entities": [{"id": 7, "name": E, "properties": {"Definition": "text"},
//                  "attributes": [{"id": 8, "name": A, "key": true, "domain": N, "properties": {}}],
//                  "table": {"name": T, "owner": O,
//                            "indexes": [{"name": X, "group": "AK1", "unique": true,
//                                         "members": [A]}],
//                            "synonyms": [{"name": S, "public": true}]}}],
//    "relationships": [{"parent": P, "child": C, "phrase": T, "identifying": true},
//                      {"parent": P, "child": C, "phrase": T, "subtype": true, "discriminator": A}]}
// Names are 1 to kMaxModelName bytes without control characters; entity names and domain names
// are unique without regard to case, a domain's parent and an attribute's domain name domains of
// the file and the parents form no cycle, relationships name entities of the file, and a
// discriminator (only of a subtype) names an attribute of the parent exactly; no identifying or
// subtype relationship joins an entity to itself, and none form a cycle. A table's index
// names are unique without regard to case, and an index's group is empty (the primary key) or
// begins with A (an alternate key) or IE (an inversion entry), either case; an index names a
// column once, and tables' names are unique without regard to case. Everything but the names of
// the diagram, entities, attributes, domains, indexes and synonyms may be left out; a key that
// is not one of those shown, or a key given twice in one object, is refused. False with a reason
// otherwise. An entity's or attribute's "id" (1 to 2147483647) names the stored object it stands
// for and is given at most once in the file; "properties" gives text properties by name (names of
// at most kMaxModelName bytes, texts of at most kMaxModelText bytes).
// For the window, all optional, each object with an "id" of the same space:
//   relationships: "id"; "parent", "child" may be entity ids, "discriminator" an attribute id of
//     the parent (an id no object of the file has goes to outside);
//   entities: "keyGroups": [{"id", "name", "type", "members": [attribute names]}], names unique
//     without regard to case, members exact names of the entity's attributes, each once (in an
//     entity with an id a member naming none goes to outside);
//   tables: "id", "columns": [{"id", "name", "domain"}], names unique without regard to case; an
//     index's members must name them when they are given;
//   indexes: "id", "descending": [members], and a "group" naming one of the entity's key groups.
// With alone (the file is all there is, as for `norva model`) the first of outside is refused
// with its reason, and so is a key group whose type is none of the four group types.
bool ParseModel(const std::string& text, ModelDescription& description, std::string& error, bool alone = false);

// Reads and parses a model file (at most kMaxModelFile bytes). False with a reason otherwise.
bool ReadModelFile(const std::string& path, ModelDescription& description, std::string& error, bool alone = false);

// Names compared without regard to ASCII case.
std::string Folded(const std::string& name);

// Sets the text properties on the object, by the property names of its class. False with a
// reason for a name the repository does not know (the properties before it are set).
bool SetModelTextProps(CFVObject* object, const ModelTextProps& props, std::string& error);

// Builds the model in memory under the current repository (whose system tables give the class
// and relationship-type ids) through the library's class factory: keys migrate (each relationship
// copies its parent's key once; attributes of one name in an entity are unified), each entity with
// key attributes gets its "Primary Key" group PK_E, subtypes resolve their discriminators and the
// dependency relationships determine their types; the library holds the domains, and each table
// gets a column per attribute of its entity (unified ones share one; in logical order, with the
// attribute's domain or, for a migrated copy, its origin's), its indexes with their members and
// key groups, and its synonyms, and then chooses its primary-key index. Every create order is
// taken before anything is printed; one that would pass 65535 stops the build, naming the object.
// Prints the model to out and frees everything it made. A build of more than a second shows its
// steps on the status display. Key migration stops with a reason beyond maxCopies copies.
// Answers the exit code (0, or 1 after the reason went to err).
int BuildAndPrintModel(const ModelDescription& description, std::ostream& out, std::ostream& err,
                       size_t maxCopies = kMaxModelCopies);

// The exit code of a model file that is refused (unreadable, too large, or not a model).
inline constexpr int kExitRefusedFile = 2;

// Reads the file, connects, opens the repository as `norva open` does, builds and prints the
// model, closes the repository and disconnects. Answers the exit code: 0, kExitRefusedFile for a
// refused file (before connecting), or 1 for a failure after it was read.
int RunModel(const ModelOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
