// `norva model REPO FILE`: builds a library and a diagram in memory from a JSON description of
// entities, attributes and relationships, migrates the parents' keys into the children and prints
// the entities, the relationships and the entity walks down. Nothing is written to the server.
#pragma once
#include <cstddef>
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

struct ModelOptions {
  RepositoryOptions repository = {};  // the repository and the connection options
  std::string file = {};
};

// What a model file describes.
struct ModelAttribute {
  std::string name;
  bool key = false;
};
struct ModelEntity {
  std::string name;
  std::vector<ModelAttribute> attributes;
};
struct ModelRelationship {
  std::string parent;
  std::string child;
  std::string phrase;
  bool identifying = false;     // the migrated attributes become key attributes of the child
  bool subtype = false;         // a subtype relationship: the supertype's key migrates as key
  std::string discriminator;    // a subtype's discriminator, an attribute of the parent; may be empty
};
struct ModelDescription {
  std::string diagram;
  std::vector<ModelEntity> entities;
  std::vector<ModelRelationship> relationships;
};

// Parses and checks a model file's text:
//   {"diagram": D, "entities": [{"name": E, "attributes": [{"name": A, "key": true}]}],
//    "relationships": [{"parent": P, "child": C, "phrase": T, "identifying": true},
//                      {"parent": P, "child": C, "phrase": T, "subtype": true, "discriminator": A}]}
// Names are 1 to kMaxModelName bytes without control characters; entity names are unique without
// regard to case, relationships name entities of the file, and a discriminator (only of a
// subtype) names an attribute of the parent exactly. "attributes", "relationships", "key",
// "phrase", "identifying", "subtype" and "discriminator" may be left out. False with a reason
// otherwise.
bool ParseModel(const std::string& text, ModelDescription& description, std::string& error);

// Reads and parses a model file (at most kMaxModelFile bytes). False with a reason otherwise.
bool ReadModelFile(const std::string& path, ModelDescription& description, std::string& error);

// Builds the model in memory under the current repository (whose system tables give the class
// and relationship-type ids) through the library's class factory: keys migrate, each entity with
// key attributes gets its "Primary Key" group PK_E, subtypes resolve their discriminators and the
// dependency relationships determine their types. Prints it to out and frees it again. Answers the exit code (0, or 1 after the reason went to err).
int BuildAndPrintModel(const ModelDescription& description, std::ostream& out, std::ostream& err);

// Reads the file, connects, opens the repository as `norva open` does, builds and prints the
// model, closes the repository and disconnects. Answers the exit code (0 or 1).
int RunModel(const ModelOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
