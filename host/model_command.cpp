// `norva model`.
#include "host/model_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/class_factory.h"
#include "host/connect.h"
#include "host/status.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/pointer_map.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/library.h"
#include "zovev/migrator.h"
#include "zovev/object.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/table.h"
#include "zovev/text_block.h"

namespace host {

std::string Folded(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

using nlohmann::json;

// The system of the object-valued physical property through which physical objects refer to one
// another: the repository's own DBMS.
constexpr int kReferenceSystem = 2;

// The most entities one walk line names: a graph of many paths to one entity can make a walk
// far longer than the model.
constexpr size_t kMaxWalkLine = 10000;

// The deepest nesting of arrays and objects in text, strings skipped; parsing stops beyond
// limit.
size_t NestingDepth(const std::string& text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// A key of the file as a message shows it: quoted, escaped, a long one cut.
std::string ShownKey(const std::string& key) {
  return json(Shown(key)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Refuses a key of the object that is not one of known, naming it and where it stands.
bool CheckKeys(const json& object, std::initializer_list<const char*> known, const std::string& where,
               std::string& error) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool found = false;
    for (const char* k : known) found = found || it.key() == k;
    if (found) continue;
    error = where + ": unknown key " + ShownKey(it.key()) + " (the keys here are";
    const char* separator = " ";
    for (const char* k : known) {
      error += separator + std::string(k);
      separator = ", ";
    }
    error += ")";
    return false;
  }
  return true;
}

// What a member of an array under the key is called in messages: "entities" holds entities.
std::string MemberName(const std::string& arrayKey) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"domains", "domain"},         {"entities", "entity"},       {"attributes", "attribute"},
      {"relationships", "relationship"}, {"indexes", "index"},     {"synonyms", "synonym"},
      {"physicalObjects", "physical object"}, {"subjectAreas", "subject area"}, {"textBlocks", "text block"}};
  for (const auto& [key, name] : kNames)
    if (arrayKey == key) return name;
  return arrayKey.empty() ? "member" : ShownKey(arrayKey) + " member";
}

// Parses the text as JSON, refusing a key given twice in one object (the plain parse keeps one of
// them without a word): the reason names the key and where it stands, as the checks below name
// places ("entity 2, attribute 1"). Discarded on invalid JSON.
json ParseWithoutRepeatedKeys(const std::string& text, std::string& repeated) {
  // A first pass reads the events alone, to name the first key given twice in one object; the
  // second builds the value. (The parser's own callback form rescans an array at the end of each
  // object in it, which makes a long array of objects quadratic.)
  struct Frame {
    bool object;
    std::string where;     // the place, "the model" for the top
    std::string key;       // the key read last (an object) or the key the array stands under
    size_t members = 0;    // the values read so far (an array)
    std::unordered_set<std::string> keys;
  };
  struct KeyCheck : json::json_sax_t {
    std::vector<Frame> frames;
    std::string& repeated;
    explicit KeyCheck(std::string& out) : repeated(out) {}
    static std::string Join(const std::string& where, const std::string& part) {
      return where == "the model" ? part : where + ", " + part;
    }
    // The place of a value that starts now in the innermost container.
    void PlaceOfNext(std::string& where, std::string& underKey) {
      underKey.clear();
      if (frames.empty()) {
        where = "the model";
        return;
      }
      Frame& parent = frames.back();
      if (parent.object) {
        underKey = parent.key;
        where = parent.key == "table" ? Join(parent.where, "table") : Join(parent.where, ShownKey(parent.key));
      } else {
        where = Join(parent.where, MemberName(parent.key) + " " + std::to_string(++parent.members));
      }
    }
    bool Start(bool object) {
      Frame frame;
      frame.object = object;
      std::string underKey;
      PlaceOfNext(frame.where, underKey);
      // An array is named by its members; it takes the key it stands under along.
      if (!frame.object) {
        if (!frames.empty() && frames.back().object) frame.where = frames.back().where;
        frame.key = underKey;
      }
      frames.push_back(std::move(frame));
      return true;
    }
    bool End() {
      if (!frames.empty()) frames.pop_back();
      return true;
    }
    bool Value() {
      if (!frames.empty() && !frames.back().object) ++frames.back().members;
      return true;
    }
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Start(true); }
    bool end_object() override { return End(); }
    bool start_array(std::size_t) override { return Start(false); }
    bool end_array() override { return End(); }
    bool key(string_t& name) override {
      if (!frames.empty()) {
        Frame& frame = frames.back();
        frame.key = name;
        if (!frame.keys.insert(frame.key).second && repeated.empty())
          repeated = frame.where + ": the key " + ShownKey(frame.key) + " is given twice";
      }
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  };
  KeyCheck check(repeated);
  if (!json::sax_parse(text, &check, json::input_format_t::json, true)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

// A name: a string of 1 to kMaxModelName bytes without control characters.
bool GetName(const json& object, const char* key, const std::string& where, std::string& out,
             std::string& error) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    error = where + ": \"" + key + "\" must be a string";
    return false;
  }
  out = it->get<std::string>();
  if (out.empty() || out.size() > kMaxModelName) {
    error = where + ": \"" + key + "\" must be 1 to " + std::to_string(kMaxModelName) + " bytes long";
    return false;
  }
  for (unsigned char c : out)
    if (c < 0x20 || c == 0x7f) {
      error = where + ": \"" + key + "\" holds a control character";
      return false;
    }
  return true;
}

bool GetFlag(const json& object, const char* key, const std::string& where, bool& out, std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_boolean()) {
    error = where + ": \"" + key + "\" must be true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

// An optional array member; false with a reason when it is there but no array of objects.
bool GetObjects(const json& object, const char* key, const std::string& where, const json*& out,
                std::string& error) {
  out = nullptr;
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_array()) {
    error = where + ": \"" + key + "\" must be an array";
    return false;
  }
  for (const json& member : *it)
    if (!member.is_object()) {
      error = where + ": every member of \"" + key + "\" must be an object";
      return false;
    }
  out = &*it;
  return true;
}

// An optional name: absent leaves out unchanged; present, it must be a name.
bool GetOptionalName(const json& object, const char* key, const std::string& where, std::string& out,
                     std::string& error) {
  if (!object.contains(key)) return true;
  return GetName(object, key, where, out, error);
}

// An optional array of names.
bool GetNames(const json& object, const char* key, const std::string& where, std::vector<std::string>& out,
              std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_array()) {
    error = where + ": \"" + key + "\" must be an array";
    return false;
  }
  for (const json& member : *it) {
    json holder = json::object();
    holder[key] = member;
    std::string name;
    if (!GetName(holder, key, where, name, error)) return false;
    out.push_back(std::move(name));
  }
  return true;
}

// An index's key-group name: empty (the primary key), or beginning with A (an alternate key) or
// IE (an inversion entry), either case; at most kMaxModelName bytes without control characters.
bool GetGroupName(const json& object, const std::string& where, std::string& out, std::string& error) {
  out.clear();
  auto it = object.find("group");
  if (it == object.end()) return true;
  if (!it->is_string()) {
    error = where + ": \"group\" must be a string";
    return false;
  }
  out = it->get<std::string>();
  if (out.empty()) return true;
  std::string checked;
  if (!GetName(object, "group", where, checked, error)) return false;
  const std::string folded = Folded(out);
  if (folded[0] != 'a' && folded.rfind("ie", 0) != 0) {
    error = where + ": \"group\" must be empty (the primary key) or begin with A (an alternate key) or IE "
                    "(an inversion entry)";
    return false;
  }
  return true;
}

// An optional object id: a whole number from 1 to 2147483647, given once in the file.
bool GetId(const json& object, const std::string& where, std::unordered_set<uint32_t>& ids, uint32_t& out,
           std::string& error) {
  auto it = object.find("id");
  if (it == object.end()) return true;
  if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 2147483647LL) {
    error = where + ": \"id\" must be a whole number from 1 to 2147483647";
    return false;
  }
  out = static_cast<uint32_t>(it->get<long long>());
  if (!ids.insert(out).second) {
    error = where + ": id " + std::to_string(out) + " is given twice";
    return false;
  }
  return true;
}

// Optional text properties by name: an object of strings.
bool GetTextProps(const json& object, const std::string& where, ModelTextProps& out, std::string& error) {
  auto it = object.find("properties");
  if (it == object.end()) return true;
  if (!it->is_object()) {
    error = where + ": \"properties\" must be an object";
    return false;
  }
  for (auto p = it->begin(); p != it->end(); ++p) {
    const std::string& name = p.key();
    if (name.empty() || name.size() > kMaxModelName) {
      error = where + ": a property name must be 1 to " + std::to_string(kMaxModelName) + " bytes long";
      return false;
    }
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7f) {
        error = where + ": property name " + ShownKey(name) + " holds a control character";
        return false;
      }
    if (!p->is_string()) {
      error = where + ": property " + ShownKey(name) + " must be a string";
      return false;
    }
    if (p->get<std::string>().size() > kMaxModelText) {
      error = where + ": property " + ShownKey(name) + " must be at most " + std::to_string(kMaxModelText) +
              " bytes long";
      return false;
    }
    out.emplace_back(name, p->get<std::string>());
  }
  return true;
}

// A table's columns, for the window: unique names without regard to case, an optional domain by
// name and an optional id.
bool ParseColumns(const json& t, const std::string& where, std::unordered_set<uint32_t>& ids, ModelTable& table,
                  std::string& error) {
  const json* columns = nullptr;
  if (!GetObjects(t, "columns", where, columns, error)) return false;
  table.hasColumns = columns != nullptr;
  std::unordered_set<std::string> names;
  for (size_t i = 0; columns != nullptr && i < columns->size(); ++i) {
    const json& c = (*columns)[i];
    const std::string whereColumn = where + ", column " + std::to_string(i + 1);
    ModelColumn column;
    if (!CheckKeys(c, {"id", "name", "domain"}, whereColumn, error)) return false;
    if (!GetName(c, "name", whereColumn, column.name, error) || !GetId(c, whereColumn, ids, column.id, error) ||
        !GetOptionalName(c, "domain", whereColumn, column.domain, error))
      return false;
    if (!names.insert(Folded(column.name)).second) {
      error = where + ": column " + column.name + " is named twice";
      return false;
    }
    table.columns.push_back(std::move(column));
  }
  return true;
}

bool ParseTable(const json& t, const ModelEntity& entity, std::unordered_set<uint32_t>& ids, ModelTable& table,
                std::string& error) {
  const std::string& entityName = entity.name;
  const std::string where = "entity " + entityName + ", table";
  if (!t.is_object()) {
    error = where + ": must be an object";
    return false;
  }
  if (!CheckKeys(t, {"id", "name", "owner", "columns", "indexes", "synonyms"}, where, error)) return false;
  table.present = true;
  table.name = entityName;
  table.hasOwner = t.contains("owner");
  table.hasIndexes = t.contains("indexes");
  if (!GetOptionalName(t, "name", where, table.name, error) || !GetOptionalName(t, "owner", where, table.owner, error) ||
      !GetId(t, where, ids, table.id, error) || !ParseColumns(t, where, ids, table, error))
    return false;
  std::unordered_set<std::string> columnNames;
  for (const ModelColumn& c : table.columns) columnNames.insert(Folded(c.name));
  const json* indexes = nullptr;
  if (!GetObjects(t, "indexes", where, indexes, error)) return false;
  std::unordered_set<std::string> indexNames;
  for (size_t i = 0; indexes != nullptr && i < indexes->size(); ++i) {
    const json& x = (*indexes)[i];
    const std::string whereIndex = where + ", index " + std::to_string(i + 1);
    ModelIndex index;
    if (!CheckKeys(x, {"id", "name", "group", "unique", "members", "descending"}, whereIndex, error)) return false;
    if (!GetName(x, "name", whereIndex, index.name, error) || !GetId(x, whereIndex, ids, index.id, error) ||
        !GetFlag(x, "unique", whereIndex, index.unique, error))
      return false;
    // A group that names a key group of the entity exactly stands for it; any other follows the
    // naming of the key groups' kinds.
    bool listed = false;
    if (auto g = x.find("group"); g != x.end() && g->is_string())
      for (const ModelKeyGroup& k : entity.keyGroups) listed = listed || k.name == g->get<std::string>();
    if (listed ? !GetName(x, "group", whereIndex, index.group, error) : !GetGroupName(x, whereIndex, index.group, error))
      return false;
    index.hasGroup = x.contains("group");
    if (!indexNames.insert(Folded(index.name)).second) {
      error = where + ": index " + index.name + " is named twice";
      return false;
    }
    index.hasMembers = x.contains("members");
    if (!GetNames(x, "members", whereIndex, index.members, error) ||
        !GetNames(x, "descending", whereIndex, index.descending, error))
      return false;
    // Members name columns without regard to case: one column is a member once.
    std::unordered_map<std::string, size_t> memberAt;
    for (size_t m = 0; m < index.members.size(); ++m) {
      auto [at, added] = memberAt.emplace(Folded(index.members[m]), m);
      if (!added) {
        error = whereIndex + " (" + index.name + "): members " + std::to_string(at->second + 1) + " (" +
                index.members[at->second] + ") and " + std::to_string(m + 1) + " (" + index.members[m] +
                ") name one column";
        return false;
      }
      if (table.hasColumns && columnNames.count(at->first) == 0) {
        error = whereIndex + " (" + index.name + "): member " + index.members[m] + " names no column of the table";
        return false;
      }
    }
    std::unordered_set<std::string> descending;
    for (const std::string& d : index.descending) {
      if (memberAt.count(Folded(d)) == 0) {
        error = whereIndex + " (" + index.name + "): descending " + d + " is no member";
        return false;
      }
      if (!descending.insert(Folded(d)).second) {
        error = whereIndex + " (" + index.name + "): descending " + d + " is given twice";
        return false;
      }
    }
    table.indexes.push_back(std::move(index));
  }
  const json* synonyms = nullptr;
  if (!GetObjects(t, "synonyms", where, synonyms, error)) return false;
  for (size_t i = 0; synonyms != nullptr && i < synonyms->size(); ++i) {
    const std::string whereSynonym = where + ", synonym " + std::to_string(i + 1);
    ModelSynonym synonym;
    if (!CheckKeys((*synonyms)[i], {"name", "public"}, whereSynonym, error)) return false;
    if (!GetName((*synonyms)[i], "name", whereSynonym, synonym.name, error) ||
        !GetFlag((*synonyms)[i], "public", whereSynonym, synonym.isPublic, error))
      return false;
    table.synonyms.push_back(std::move(synonym));
  }
  return true;
}

// An entity's key groups, for the window: unique names without regard to case, a type name, and
// members naming attributes of the entity exactly, each once.
bool ParseKeyGroups(const json& e, std::unordered_set<uint32_t>& ids, ModelEntity& entity,
                    std::vector<ModelOutside>& outside, std::string& error) {
  const std::string where = "entity " + entity.name;
  const json* groups = nullptr;
  if (!GetObjects(e, "keyGroups", where, groups, error)) return false;
  entity.hasKeyGroups = groups != nullptr;
  std::unordered_set<std::string> names, attributes;
  if (groups != nullptr)
    for (const ModelAttribute& a : entity.attributes) attributes.insert(a.name);
  for (size_t i = 0; groups != nullptr && i < groups->size(); ++i) {
    const json& g = (*groups)[i];
    const std::string whereGroup = where + ", key group " + std::to_string(i + 1);
    ModelKeyGroup group;
    if (!CheckKeys(g, {"id", "name", "type", "members"}, whereGroup, error)) return false;
    if (!GetName(g, "name", whereGroup, group.name, error) || !GetName(g, "type", whereGroup, group.type, error) ||
        !GetId(g, whereGroup, ids, group.id, error) || !GetNames(g, "members", whereGroup, group.members, error))
      return false;
    if (!names.insert(Folded(group.name)).second) {
      error = where + ": key group " + group.name + " is named twice";
      return false;
    }
    std::unordered_set<std::string> members;
    for (const std::string& m : group.members) {
      if (attributes.count(m) == 0) {
        // A stored entity's group may name a stored attribute the file leaves out.
        const std::string reason = whereGroup + " (" + group.name + "): no attribute " + m;
        if (entity.id == 0) {
          error = reason;
          return false;
        }
        ModelOutside o;
        o.reason = reason;
        o.entityId = entity.id;
        o.attribute = m;
        outside.push_back(std::move(o));
      }
      if (!members.insert(m).second) {
        error = whereGroup + " (" + group.name + "): attribute " + m + " is a member twice";
        return false;
      }
    }
    entity.keyGroups.push_back(std::move(group));
  }
  return true;
}

// Holds the library while the model is built and printed, then frees it with the diagram and
// everything in it.
struct LibraryHold {
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  void Set(CFVLibrary* made) {
    library = made;
    if (library != nullptr) library->Use();
  }
  void SetDiagram(CFVDiagram* made) {
    diagram = made;
    if (diagram != nullptr) diagram->Use();
  }
  ~LibraryHold() {
    if (diagram != nullptr) {
      diagram->DropContents(nullptr);
      diagram->Drop();
    }
    if (library == nullptr) return;
    library->DropContents(nullptr);
    library->DropFromContextChain();
    library->Drop();
  }
};

// The entity's attributes in logical order (an order linked into a loop ends where it repeats).
std::vector<CFVAttribute*> LogicalOrder(CFVEntity* entity) {
  std::vector<CFVAttribute*> order;
  // A loop is found by a mark moved to the walk's place at every power of two of steps, without
  // a set of the attributes met; only then is the order cut before the first one met again.
  CFVAttribute* mark = nullptr;
  for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr; a = a->GetNextLogical()) {
    if (a == mark) {
      std::unordered_set<CFVAttribute*> seen;
      for (size_t k = 0; k < order.size(); ++k)
        if (!seen.insert(order[k]).second) {
          order.resize(k);
          break;
        }
      break;
    }
    order.push_back(a);
    if ((order.size() & (order.size() - 1)) == 0) mark = a;
  }
  return order;
}

// How many of a set of names begin with a given text: a trie of the names, each node counting
// the names that pass through it.
class PrefixCount {
 public:
  void Add(const std::string& name) {
    uint32_t node = 0;
    for (unsigned char c : name) {
      auto [it, fresh] = m_Next.try_emplace(Key(node, c), static_cast<uint32_t>(m_Count.size()));
      if (fresh) m_Count.push_back(0);
      node = it->second;
      ++m_Count[node];
    }
  }
  size_t Count(const std::string& prefix) const {
    uint32_t node = 0;
    for (unsigned char c : prefix) {
      auto it = m_Next.find(Key(node, c));
      if (it == m_Next.end()) return 0;
      node = it->second;
    }
    return m_Count[node];
  }

 private:
  static uint64_t Key(uint32_t node, unsigned char c) { return (uint64_t{node} << 8) | c; }
  std::unordered_map<uint64_t, uint32_t> m_Next;
  std::vector<uint32_t> m_Count{0};
};

// A set of names that stays a short list while it is small, as most entities' names are, and
// becomes a hash set beyond that.
class NameSet {
 public:
  // True when the name was not in the set.
  bool Insert(const std::string& name) {
    if (!m_Set.empty()) return m_Set.insert(name).second;
    if (Listed(name)) return false;
    if (m_List.size() < kListed) {
      m_List.push_back(name);
      return true;
    }
    m_Set.reserve(2 * kListed);
    for (std::string& listed : m_List) m_Set.insert(std::move(listed));
    m_List.clear();
    m_List.shrink_to_fit();
    return m_Set.insert(name).second;
  }
  bool Contains(const std::string& name) const { return m_Set.empty() ? Listed(name) : m_Set.count(name) != 0; }

 private:
  static constexpr size_t kListed = 16;
  bool Listed(const std::string& name) const { return std::find(m_List.begin(), m_List.end(), name) != m_List.end(); }

  std::vector<std::string> m_List;
  std::unordered_set<std::string> m_Set;
};

// The names of an entity's attributes and columns as key migration sees them. A copy whose name
// an attribute of the entity bears exactly is unified with it (one column); a copy whose name
// differs from a name of the entity only in case is renamed.
struct EntityNames {
  NameSet exact;                                         // every attribute name
  NameSet folded;                                        // every attribute and column name, folded
  std::unordered_map<std::string, std::string> renamed;  // a migrated name and the name its copies take
  std::unordered_map<std::string, std::string> column;   // a renamed copy's name and its column's
  std::unique_ptr<PrefixCount> prefixes;                  // every attribute's name, from the first rename

  void Add(CFVAttribute* attribute) {
    const std::string name = attribute->GetName();
    if (exact.Insert(name)) folded.Insert(Folded(name));
    if (prefixes != nullptr) prefixes->Add(name);
  }
  // The column name of the attributes of one exact name.
  std::string ColumnName(const std::string& name) const {
    auto found = column.find(name);
    return found != column.end() ? found->second : name;
  }
};

// Appends suffix to name, cutting the name so that the whole keeps within kMaxModelName bytes.
std::string WithSuffix(const std::string& name, const std::string& suffix) {
  return name.substr(0, kMaxModelName - suffix.size()) + suffix;
}

// The name a copy takes when its name differs from one of the entity only in case, as a merge
// renames an object: "/" and a number, the number 2 and one more for each attribute of the entity
// whose name begins with the copy's; its column the same number after "_". A number at which
// either name is taken already gives way to the next.
std::string RenamedCopy(CFVEntity* entity, EntityNames& names, const std::string& name) {
  if (names.prefixes == nullptr) {
    names.prefixes = std::make_unique<PrefixCount>();
    CFVObject** chain = entity->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nAttributeClass));
    for (CFVObject* o = chain != nullptr ? *chain : nullptr; o != nullptr; o = o->GetNextInContext())
      if (o->GetName() != nullptr) names.prefixes->Add(o->GetName());
  }
  for (size_t n = 2 + names.prefixes->Count(name);; ++n) {
    const std::string attribute = WithSuffix(name, "/" + std::to_string(n));
    const std::string column = WithSuffix(name, "_" + std::to_string(n));
    if (names.folded.Contains(Folded(attribute)) || names.folded.Contains(Folded(column))) continue;
    names.folded.Insert(Folded(column));
    names.column.emplace(attribute, column);
    return attribute;
  }
}

// The relationships along which keys migrate as key attributes of the child.
bool MigratesAsKey(const ModelRelationship& r) { return r.identifying || r.subtype; }

// Names a relationship of the file by its place and its entities.
std::string RelationshipLabel(const ModelDescription& d, size_t i) {
  const ModelRelationship& r = d.relationships[i];
  return "relationship " + std::to_string(i + 1) + " (" + r.parent + " to " + r.child + ")";
}

// A key migrates as part of the child's key along identifying and subtype relationships, so such
// a relationship of an entity to itself, or a cycle of them, would make a key contain itself.
// False with the reason, naming the relationship, for the first found.
bool CheckKeyMigration(const ModelDescription& d, std::string& error) {
  std::unordered_map<std::string, size_t> byName;
  for (size_t e = 0; e < d.entities.size(); ++e) byName.emplace(Folded(d.entities[e].name), e);
  const size_t n = d.entities.size();
  std::vector<std::vector<size_t>> outgoing(n);
  std::vector<size_t> parentOf(d.relationships.size()), childOf(d.relationships.size());
  for (size_t i = 0; i < d.relationships.size(); ++i) {
    const ModelRelationship& r = d.relationships[i];
    auto parent = byName.find(Folded(r.parent));
    auto child = byName.find(Folded(r.child));
    if (!MigratesAsKey(r) || parent == byName.end() || child == byName.end()) continue;
    const char* kind = r.subtype ? "a subtype" : "an identifying";
    if (parent->second == child->second) {
      error = RelationshipLabel(d, i) + ": " + kind + " relationship of an entity to itself would make the key of " +
              d.entities[parent->second].name + " contain itself";
      return false;
    }
    parentOf[i] = parent->second;
    childOf[i] = child->second;
    outgoing[parent->second].push_back(i);
  }
  // Depth first from each entity in the file's order; a relationship to an entity still on the
  // path closes a cycle.
  enum : uint8_t { kNew, kOnPath, kDone };
  std::vector<uint8_t> state(n, kNew);
  struct Step {
    size_t entity;
    size_t next;          // the next of its outgoing relationships to follow
    size_t relationship;  // the relationship it was reached by
  };
  std::vector<Step> path;
  for (size_t start = 0; start < n; ++start) {
    if (state[start] != kNew) continue;
    path.push_back({start, 0, 0});
    state[start] = kOnPath;
    while (!path.empty()) {
      Step& top = path.back();
      if (top.next == outgoing[top.entity].size()) {
        state[top.entity] = kDone;
        path.pop_back();
        continue;
      }
      const size_t i = outgoing[top.entity][top.next++];
      const size_t child = childOf[i];
      if (state[child] == kNew) {
        state[child] = kOnPath;
        path.push_back({child, 0, i});
        continue;
      }
      if (state[child] != kOnPath) continue;
      // The cycle: from the child's place on the path to the top, and back to the child.
      size_t from = path.size();
      while (from-- > 0 && path[from].entity != child) {
      }
      bool subtype = d.relationships[i].subtype;
      for (size_t k = from + 1; k < path.size(); ++k) subtype = subtype || d.relationships[path[k].relationship].subtype;
      std::string cycle;
      constexpr size_t kShown = 10;
      const size_t length = path.size() - from;
      for (size_t k = from; k < path.size() && k - from < kShown; ++k)
        cycle += d.entities[path[k].entity].name + ", ";
      cycle += length > kShown ? "... (" + std::to_string(length) + " entities), " : "";
      cycle += d.entities[child].name;
      error = RelationshipLabel(d, i) + ": closes a cycle of identifying " +
              std::string(subtype ? "and subtype " : "") + "relationships (" + cycle + "); the key of " +
              d.entities[child].name + " would contain itself";
      return false;
    }
  }
  return true;
}

// The key an entity migrates: its key attributes that are not unified with another, in logical
// order.
std::vector<CFVAttribute*> MigratingKey(CFVEntity* entity) {
  std::vector<CFVAttribute*> keys;
  for (CFVAttribute* a : LogicalOrder(entity))
    if (a->IsPrimaryKey() && a->GetUnify() != CFVAttribute::kUnified) keys.push_back(a);
  return keys;
}

// Copies keys, the key of the relationship's parent, into the child: one attribute for each,
// carried by the relationship, migrated from the parent's, with the owned attribute the key
// descends from as its base, a key attribute of the child when asked. Makes at most budget
// copies, and none when the key has more attributes; the copies made are taken off the budget.
// False when the key did not fit.
bool MigrateKeys(CFVClassFactory* factory, CFVRelationship* relationship, const std::vector<CFVAttribute*>& keys,
                 bool asKey, EntityNames& names, size_t& budget) {
  CFVEntity* child = relationship->GetChild();
  if (child == nullptr) return true;
  if (keys.size() > budget) return false;
  for (CFVAttribute* key : keys) {
    std::string name = key->GetName();
    if (auto renamed = names.renamed.find(name); renamed != names.renamed.end())
      name = renamed->second;
    else if (!names.exact.Contains(name) && names.folded.Contains(Folded(name)))
      name = names.renamed.emplace(name, RenamedCopy(child, names, name)).first->second;
    CFVAttribute* copy = factory->CreateAttribute(name.c_str(), child, 0);
    if (copy == nullptr) continue;
    --budget;
    copy->SetCarrierRel(relationship);
    key->MakeChild(copy);
    copy->SetBaseAttribute(key->GetBaseAttribute() != nullptr ? key->GetBaseAttribute() : key);
    if (asKey) copy->SetPrimary(1);
    names.Add(copy);
  }
  return true;
}

// The domain of each owned attribute that names one.
using AttributeDomains = CFVPointerMap<CFVDomain*>;

// The domain the file names for the attribute a migrated copy descends from (itself when it is an
// owned one); a chain of parents linked into a loop stops where it repeats. The answers found
// along a climb are kept, so that the copies of a long line of keys cost one climb in all, and a
// climb that meets a kept answer allocates nothing.
class OriginDomains {
 public:
  explicit OriginDomains(const AttributeDomains& named) : m_Named(named) {}

  CFVDomain* Of(CFVAttribute* attribute) {
    if (attribute->GetParentAttribute() == nullptr) return Named(attribute);
    m_Climb.clear();
    // A loop is found by a mark moved to the climb's place at every power of two of steps; only
    // then is the first attribute met again looked for.
    CFVAttribute* mark = nullptr;
    CFVAttribute* origin = attribute;
    CFVDomain* found = nullptr;
    while (true) {
      if (CFVDomain* const* kept = m_Kept.Find(origin)) {
        found = *kept;
        break;
      }
      if (origin->GetParentAttribute() == nullptr) {
        found = Named(origin);
        break;
      }
      if (origin == mark) return Named(FirstRepeated(origin));  // its answer depends on the start
      m_Climb.push_back(origin);
      if ((m_Climb.size() & (m_Climb.size() - 1)) == 0) mark = origin;
      origin = origin->GetParentAttribute();
    }
    for (CFVAttribute* a : m_Climb) m_Kept.Put(a, found, false);
    return found;
  }

 private:
  CFVDomain* Named(CFVAttribute* origin) const {
    CFVDomain* const* domain = m_Named.Find(origin);
    return domain != nullptr ? *domain : nullptr;
  }
  // The first attribute of the climb (then last, met again) that the climb had met before.
  CFVAttribute* FirstRepeated(CFVAttribute* last) const {
    std::unordered_set<CFVAttribute*> seen;
    for (CFVAttribute* a : m_Climb)
      if (!seen.insert(a).second) return a;
    return last;
  }

  const AttributeDomains& m_Named;
  AttributeDomains m_Kept;
  std::vector<CFVAttribute*> m_Climb;
};

// The data-type text of a domain's values as it inherits them, for the DBMS of its container,
// and whether any part of it came from an ancestor.
std::string InheritedDataType(CFVDomain* domain, bool& inherited) {
  int fromType = 0, fromLength = 0, fromPrecision = 0;
  const int16_t type = domain->GetDataType(&fromType);
  const int16_t length = domain->GetDataLength(&fromLength);
  const int16_t precision = domain->GetPrecision(&fromPrecision);
  inherited = fromType != 0 || fromLength != 0 || fromPrecision != 0;
  CFVObject* container = domain->GetContext();
  const uint16_t dbms = container != nullptr ? container->GetDBMSId() : 0;
  std::string text;
  CFVObject::m_pCurrentRepository->DecodeDataType(dbms, static_cast<uint16_t>(type < 0 ? 0 : type),
                                                  static_cast<uint16_t>(length < 0 ? 0 : length), precision,
                                                  domain->GetDataTypeOverride(), text);
  return text.empty() ? "no data type" : text;
}

// The steps of a build on the status line, once the build has taken more than a second: each
// step's bar, labelled, with the share of its items done. The clock is read every so many items.
class BuildSteps {
 public:
  BuildSteps() : m_start(std::chrono::steady_clock::now()) {}
  ~BuildSteps() { End(); }
  BuildSteps(const BuildSteps&) = delete;
  BuildSteps& operator=(const BuildSteps&) = delete;

  void Step(const char* label, size_t done, size_t total) {
    if (!m_shown) {
      if ((++m_calls & 0x3FF) != 0 && done != 0 && done != total) return;
      if (std::chrono::steady_clock::now() - m_start < std::chrono::seconds(1)) return;
      m_shown = true;
    }
    StatusStep(label, total == 0 ? 100 : static_cast<int>(done * 100 / total));
  }
  // Clears the bar before the result is printed.
  void End() {
    if (m_shown) StatusHook(" ");
    m_shown = false;
  }

 private:
  std::chrono::steady_clock::time_point m_start;
  size_t m_calls = 0;
  bool m_shown = false;
};

}  // namespace

static bool ParseWholeModel(const std::string& text, ModelDescription& description, std::string& error);

// The reason against the first key group whose type is none of the group types; empty when
// there is none.
static std::string UnknownGroupType(const ModelDescription& description) {
  static const char* const kTypes[] = {"Primary Key", "Foreign Key", "Alternate Key", "Inversion Entry"};
  for (const ModelEntity& e : description.entities)
    for (const ModelKeyGroup& g : e.keyGroups)
      if (std::find(std::begin(kTypes), std::end(kTypes), g.type) == std::end(kTypes))
        return "entity " + e.name + ", key group " + g.name + ": no key-group type " + g.type;
  return "";
}

bool ParseModel(const std::string& text, ModelDescription& description, std::string& error, bool alone) {
  if (!ParseWholeModel(text, description, error)) return false;
  if (!alone) return true;
  if (!description.outside.empty()) {
    error = description.outside.front().reason;
    return false;
  }
  if (std::string reason = UnknownGroupType(description); !reason.empty()) {
    error = reason;
    return false;
  }
  return true;
}

bool ParseWholeModel(const std::string& text, ModelDescription& description, std::string& error) {
  description = ModelDescription{};
  if (NestingDepth(text, kMaxModelDepth) > kMaxModelDepth) {
    error = "nested deeper than " + std::to_string(kMaxModelDepth) + " levels";
    return false;
  }
  std::string repeated;
  const json root = ParseWithoutRepeatedKeys(text, repeated);
  if (root.is_discarded()) {
    error = "not valid JSON";
    return false;
  }
  if (!repeated.empty()) {
    error = repeated;
    return false;
  }
  if (!root.is_object()) {
    error = "the model must be a JSON object";
    return false;
  }
  if (!CheckKeys(root,
                 {"diagram", "domains", "entities", "relationships", "subjectAreas", "textBlocks", "physicalObjects"},
                 "the model", error))
    return false;
  if (!GetName(root, "diagram", "the model", description.diagram, error)) return false;

  // Domains: unique names (case aside), parents among them, no cycle of parents.
  const json* domains = nullptr;
  if (!GetObjects(root, "domains", "the model", domains, error)) return false;
  std::unordered_map<std::string, size_t> domainByName;
  for (size_t i = 0; domains != nullptr && i < domains->size(); ++i) {
    const std::string where = "domain " + std::to_string(i + 1);
    ModelDomain domain;
    if (!CheckKeys((*domains)[i], {"name", "parent", "datatype"}, where, error)) return false;
    if (!GetName((*domains)[i], "name", where, domain.name, error) ||
        !GetOptionalName((*domains)[i], "parent", "domain " + domain.name, domain.parent, error) ||
        !GetOptionalName((*domains)[i], "datatype", "domain " + domain.name, domain.datatype, error))
      return false;
    if (!domainByName.emplace(Folded(domain.name), i).second) {
      error = "domain " + domain.name + " is named twice";
      return false;
    }
    description.domains.push_back(std::move(domain));
  }
  for (const ModelDomain& domain : description.domains) {
    if (domain.parent.empty()) continue;
    if (domainByName.find(Folded(domain.parent)) == domainByName.end()) {
      error = "domain " + domain.name + ": no domain " + domain.parent;
      return false;
    }
  }
  // Each domain is climbed once: a climb ends at a root or at a domain whose climb has ended
  // before; one that meets a domain of its own climb has come round to it.
  {
    enum : char { kUnseen, kClimbing, kClimbed };
    std::vector<char> state(description.domains.size(), kUnseen);
    std::vector<size_t> climb;
    for (size_t i = 0; i < description.domains.size(); ++i) {
      climb.clear();
      for (size_t d = i; state[d] != kClimbed;) {
        if (state[d] == kClimbing) {
          error = "domain " + description.domains[d].name + " is its own ancestor";
          return false;
        }
        state[d] = kClimbing;
        climb.push_back(d);
        const std::string& parent = description.domains[d].parent;
        if (parent.empty()) break;
        d = domainByName.at(Folded(parent));
      }
      for (size_t c : climb) state[c] = kClimbed;
    }
  }
  std::unordered_set<std::string> domainNames;
  for (const auto& entry : domainByName) domainNames.insert(entry.first);

  // Physical objects of the diagram: unique names (case aside), a type, references among them.
  const json* physical = nullptr;
  if (!GetObjects(root, "physicalObjects", "the model", physical, error)) return false;
  std::unordered_set<std::string> physicalNames;
  for (size_t i = 0; physical != nullptr && i < physical->size(); ++i) {
    const json& o = (*physical)[i];
    const std::string where = "physical object " + std::to_string(i + 1);
    ModelPhysicalObject object;
    if (!CheckKeys(o, {"name", "type", "references"}, where, error)) return false;
    if (!GetName(o, "name", where, object.name, error) || !GetName(o, "type", "physical object " + object.name, object.type, error))
      return false;
    if (!physicalNames.insert(Folded(object.name)).second) {
      error = "physical object " + object.name + " is named twice";
      return false;
    }
    if (!GetNames(o, "references", "physical object " + object.name, object.references, error)) return false;
    description.physicalObjects.push_back(std::move(object));
  }
  for (const ModelPhysicalObject& object : description.physicalObjects)
    for (const std::string& name : object.references)
      if (physicalNames.count(Folded(name)) == 0) {
        error = "physical object " + object.name + ": no physical object " + name;
        return false;
      }

  auto entities = root.find("entities");
  if (entities == root.end() || !entities->is_array()) {
    error = "the model: \"entities\" must be an array";
    return false;
  }
  std::unordered_map<std::string, size_t> byName;
  std::unordered_set<uint32_t> ids;  // every "id" of the file
  for (size_t i = 0; i < entities->size(); ++i) {
    const json& e = (*entities)[i];
    const std::string where = "entity " + std::to_string(i + 1);
    if (!e.is_object()) {
      error = where + ": must be an object";
      return false;
    }
    if (!CheckKeys(e, {"id", "name", "properties", "attributes", "keyGroups", "table"}, where, error)) return false;
    ModelEntity entity;
    if (!GetName(e, "name", where, entity.name, error)) return false;
    if (!GetId(e, "entity " + entity.name, ids, entity.id, error) ||
        !GetTextProps(e, "entity " + entity.name, entity.textProps, error))
      return false;
    if (!byName.emplace(Folded(entity.name), i).second) {
      error = "entity " + entity.name + " is named twice";
      return false;
    }
    const json* attributes = nullptr;
    if (!GetObjects(e, "attributes", "entity " + entity.name, attributes, error)) return false;
    std::unordered_map<std::string, size_t> attributeNames;
    for (size_t j = 0; attributes != nullptr && j < attributes->size(); ++j) {
      const std::string whereAttribute = "entity " + entity.name + ", attribute " + std::to_string(j + 1);
      ModelAttribute attribute;
      if (!CheckKeys((*attributes)[j], {"id", "name", "key", "domain", "properties"}, whereAttribute, error))
        return false;
      if (!GetId((*attributes)[j], whereAttribute, ids, attribute.id, error) ||
          !GetTextProps((*attributes)[j], whereAttribute, attribute.textProps, error) ||
          !GetName((*attributes)[j], "name", whereAttribute, attribute.name, error) ||
          !GetFlag((*attributes)[j], "key", whereAttribute, attribute.key, error) ||
          !GetOptionalName((*attributes)[j], "domain", whereAttribute, attribute.domain, error))
        return false;
      if (!attribute.domain.empty() && domainNames.count(Folded(attribute.domain)) == 0) {
        error = whereAttribute + ": no domain " + attribute.domain;
        return false;
      }
      if (!attributeNames.emplace(Folded(attribute.name), j).second) {
        error = "entity " + entity.name + ": attribute " + attribute.name + " is named twice";
        return false;
      }
      entity.attributes.push_back(std::move(attribute));
    }
    if (!ParseKeyGroups(e, ids, entity, description.outside, error)) return false;
    auto table = e.find("table");
    if (table != e.end() && !ParseTable(*table, entity, ids, entity.table, error)) return false;
    description.entities.push_back(std::move(entity));
  }
  // Table names are unique without regard to case, as the entities' are.
  std::unordered_map<std::string, size_t> tableOf;
  for (size_t i = 0; i < description.entities.size(); ++i) {
    const ModelEntity& entity = description.entities[i];
    if (!entity.table.present) continue;
    auto [at, added] = tableOf.emplace(Folded(entity.table.name), i);
    if (!added) {
      const ModelEntity& first = description.entities[at->second];
      error = "entities " + first.name + " and " + entity.name + " have tables of one name (" + first.table.name +
              (first.table.name == entity.table.name ? "" : ", " + entity.table.name) + ")";
      return false;
    }
  }

  const json* relationships = nullptr;
  if (!GetObjects(root, "relationships", "the model", relationships, error)) return false;
  description.hasRelationships = relationships != nullptr;
  // A relationship's ends and its discriminator may be given by the id of an entity or an
  // attribute of the file, so that they follow a rename.
  std::unordered_map<uint32_t, std::string> nameById;
  std::unordered_map<uint32_t, size_t> entityOfAttribute;
  if (relationships != nullptr)
    for (size_t i = 0; i < description.entities.size(); ++i) {
      const ModelEntity& e = description.entities[i];
      if (e.id != 0) nameById.emplace(e.id, e.name);
      for (const ModelAttribute& a : e.attributes)
        if (a.id != 0) {
          nameById.emplace(a.id, a.name);
          entityOfAttribute.emplace(a.id, i);
        }
    }
  // A name, or an id of the file standing for its object's name; an attribute's id when of is
  // set, of that entity.
  // An id that no object of the file has goes to outside (the name stays empty).
  auto nameOrId = [&](const json& r, const char* key, const std::string& where, const ModelEntity* of,
                      std::string& out, bool& outsideFile) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_number_integer()) return GetName(r, key, where, out, error);
    const long long id = it->get<long long>();
    if (id < 1 || id > 2147483647LL) {
      error = where + ": \"" + key + "\" must be a name or a whole number from 1 to 2147483647";
      return false;
    }
    const auto named = nameById.find(static_cast<uint32_t>(id));
    if (named == nameById.end() && ids.count(static_cast<uint32_t>(id)) == 0) {
      ModelOutside o;
      o.reason = where + ": \"" + key + "\" " + std::to_string(id) + " is no id of the file";
      o.id = static_cast<uint32_t>(id);
      o.entity = std::string(key) != "discriminator";
      description.outside.push_back(std::move(o));
      outsideFile = true;
      return true;
    }
    const bool isAttribute = named != nameById.end() && entityOfAttribute.count(named->first) != 0;
    if (named == nameById.end() || isAttribute != (of != nullptr) ||
        (of != nullptr && &description.entities[entityOfAttribute.at(named->first)] != of)) {
      error = where + ": \"" + key + "\" " + std::to_string(id) + " is no id of " +
              (of != nullptr ? "an attribute of entity " + of->name : std::string("an entity of the file"));
      return false;
    }
    out = named->second;
    return true;
  };
  for (size_t i = 0; relationships != nullptr && i < relationships->size(); ++i) {
    const json& r = (*relationships)[i];
    const std::string where = "relationship " + std::to_string(i + 1);
    ModelRelationship relationship;
    bool parentOutside = false, childOutside = false, discriminatorOutside = false;
    if (!CheckKeys(r, {"id", "parent", "child", "phrase", "identifying", "subtype", "discriminator"}, where, error))
      return false;
    if (!GetId(r, where, ids, relationship.id, error) || !nameOrId(r, "parent", where, nullptr, relationship.parent, parentOutside) ||
        !nameOrId(r, "child", where, nullptr, relationship.child, childOutside) ||
        !GetFlag(r, "identifying", where, relationship.identifying, error) ||
        !GetFlag(r, "subtype", where, relationship.subtype, error))
      return false;
    if (r.contains("phrase") && !GetName(r, "phrase", where, relationship.phrase, error)) return false;
    if (r.contains("discriminator")) {
      auto parent = byName.find(Folded(relationship.parent));
      const ModelEntity* of = parent != byName.end() ? &description.entities[parent->second] : nullptr;
      if (r["discriminator"].is_number_integer() && of == nullptr && !parentOutside) {
        error = where + ": no entity " + relationship.parent;
        return false;
      }
      if (!nameOrId(r, "discriminator", where, of, relationship.discriminator, discriminatorOutside))
        return false;
    }
    for (const std::string* name : {&relationship.parent, &relationship.child})
      if (!name->empty() && byName.find(Folded(*name)) == byName.end()) {
        error = where + ": no entity " + *name;
        return false;
      }
    if (!relationship.discriminator.empty() || discriminatorOutside) {
      if (!relationship.subtype) {
        error = where + ": only a subtype relationship has a discriminator";
        return false;
      }
    }
    if (!relationship.discriminator.empty() && !relationship.parent.empty()) {
      // The discriminator is looked up by its exact name among the parent's attributes.
      const ModelEntity& parent = description.entities[byName.at(Folded(relationship.parent))];
      bool found = false;
      for (const ModelAttribute& a : parent.attributes) found = found || a.name == relationship.discriminator;
      if (!found) {
        error = where + ": entity " + parent.name + " has no attribute " + relationship.discriminator;
        return false;
      }
    }
    description.relationships.push_back(std::move(relationship));
  }
  if (!CheckKeyMigration(description, error)) return false;

  // Subject areas name entities of the file; text blocks hold a text of at most 4 KiB.
  const json* subjectAreas = nullptr;
  if (!GetObjects(root, "subjectAreas", "the model", subjectAreas, error)) return false;
  std::unordered_set<std::string> areaNames;
  for (size_t i = 0; subjectAreas != nullptr && i < subjectAreas->size(); ++i) {
    const json& a = (*subjectAreas)[i];
    const std::string where = "subject area " + std::to_string(i + 1);
    ModelSubjectArea area;
    if (!CheckKeys(a, {"name", "members", "storedDisplays"}, where, error)) return false;
    if (!GetName(a, "name", where, area.name, error)) return false;
    if (!areaNames.insert(Folded(area.name)).second) {
      error = "subject area " + area.name + " is named twice";
      return false;
    }
    const std::string named = "subject area " + area.name;
    if (!GetNames(a, "members", named, area.members, error) ||
        !GetNames(a, "storedDisplays", named, area.storedDisplays, error))
      return false;
    for (const std::string& member : area.members)
      if (byName.find(Folded(member)) == byName.end()) {
        error = named + ": no entity " + member;
        return false;
      }
    description.subjectAreas.push_back(std::move(area));
  }
  const json* textBlocks = nullptr;
  if (!GetObjects(root, "textBlocks", "the model", textBlocks, error)) return false;
  for (size_t i = 0; textBlocks != nullptr && i < textBlocks->size(); ++i) {
    const std::string where = "text block " + std::to_string(i + 1);
    if (!CheckKeys((*textBlocks)[i], {"text"}, where, error)) return false;
    auto text = (*textBlocks)[i].find("text");
    if (text == (*textBlocks)[i].end() || !text->is_string()) {
      error = where + ": \"text\" must be a string";
      return false;
    }
    if (text->get<std::string>().size() > kMaxModelText) {
      error = where + ": \"text\" must be at most " + std::to_string(kMaxModelText) + " bytes long";
      return false;
    }
    description.textBlocks.push_back(text->get<std::string>());
  }
  return true;
}

bool ReadModelFile(const std::string& path, ModelDescription& description, std::string& error, bool alone) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a readable file";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxModelFile) {
    error = "larger than " + std::to_string(kMaxModelFile) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "not a readable file";
    return false;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxModelFile) {
      error = "larger than " + std::to_string(kMaxModelFile) + " bytes";
      return false;
    }
  }
  return ParseModel(text, description, error, alone);
}

bool SetModelTextProps(CFVObject* object, const ModelTextProps& props, std::string& error) {
  for (const auto& [name, text] : props) {
    const uint16_t id = object->GetPropertyId(name.c_str());
    if (id == 0) {
      error = "no text property " + name;
      return false;
    }
    object->SetTextProp(id, NRV_DT_TEXTPTR, 0, text.c_str());
  }
  return true;
}

int BuildAndPrintModel(const ModelDescription& description, std::ostream& out, std::ostream& err,
                       size_t maxCopies) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (factory == nullptr || CFVObject::m_pCurrentRepository == nullptr) {
    err << "norva model: no repository is open\n";
    return 1;
  }
  if (CFVRepository::m_nEntityClass == 0 || CFVRepository::m_nAttributeClass == 0 ||
      CFVRepository::m_nRelationshipClass == 0 || CFVRepository::m_nIdRelType == 0 ||
      CFVRepository::m_nNonIdRelType == 0) {
    err << "norva model: the repository's system tables lack the entity, attribute or relationship "
           "class or the \"Identifying\" or \"Non-identifying\" type\n";
    return 1;
  }
  if (CFVRepository::m_nAttGroupClass == 0 || CFVObject::m_pCurrentRepository->GetAttGroupTypeId("Primary Key") == 0) {
    err << "norva model: the repository's system tables lack the attribute-group class or the \"Primary Key\" "
           "group type\n";
    return 1;
  }
  bool physical = !description.domains.empty() || !description.physicalObjects.empty();
  for (const ModelEntity& e : description.entities) physical = physical || e.table.present;
  if (physical && (CFVRepository::m_nDomainClass == 0 || CFVRepository::m_nTableClass == 0 ||
                   CFVRepository::m_nColumnClass == 0 || CFVRepository::m_nIndexClass == 0 ||
                   CFVRepository::m_nIndexMemberClass == 0 || CFVRepository::m_nSynonymClass == 0 ||
                   CFVRepository::m_nPhysicalObjClass == 0 ||
                   CFVObject::m_pCurrentRepository->GetIndexTypeId("Primary Key") == 0)) {
    err << "norva model: the repository's system tables lack the domain, table, column, index, index-member, "
           "synonym or physical-object class or the \"Primary Key\" index type\n";
    return 1;
  }
  if ((!description.subjectAreas.empty() &&
       (CFVRepository::m_nSubjectAreaClass == 0 || CFVRepository::m_nStoredDisplayClass == 0)) ||
      (!description.textBlocks.empty() && CFVRepository::m_nTextBlockClass == 0)) {
    err << "norva model: the repository's system tables lack the subject-area, stored-display or text-block class\n";
    return 1;
  }
  for (const ModelRelationship& r : description.relationships)
    if (r.subtype && CFVRepository::m_nCompleteRelType == 0) {
      err << "norva model: the repository's system tables lack the \"Complete Subtype\" type\n";
      return 1;
    }
  // A description that was not parsed from a file is held to the same rules.
  if (!description.outside.empty()) {
    err << "norva model: " << description.outside.front().reason << '\n';
    return 1;
  }
  if (std::string reason = UnknownGroupType(description); !reason.empty()) {
    err << "norva model: " << reason << '\n';
    return 1;
  }
  if (std::string error; !CheckKeyMigration(description, error)) {
    err << "norva model: " << error << '\n';
    return 1;
  }

  BuildSteps steps;
  LibraryHold hold;
  hold.Set(factory->CreateLibrary(description.diagram.c_str(), nullptr, 0));
  CFVDiagram* diagram = hold.library != nullptr ? factory->CreateDiagram(description.diagram.c_str(), hold.library, 0) : nullptr;
  hold.SetDiagram(diagram);
  if (diagram == nullptr) {
    err << "norva model: out of memory\n";
    return 1;
  }
  // The library's data types are those of the repository's own DBMS.
  char dbms[] = "PostgreSQL";
  hold.library->SetProperty("DBMS", NRV_DT_STRING, sizeof dbms, dbms);
  // The library's domains, built from the end of the file like the rest (below), then their
  // parents and data types.
  std::unordered_map<std::string, CFVDomain*> domains;
  std::unordered_map<std::string, size_t> domainIndex;
  for (size_t i = 0; i < description.domains.size(); ++i) domainIndex.emplace(Folded(description.domains[i].name), i);
  for (size_t i = description.domains.size(); i-- > 0;) {
    CFVDomain* domain = factory->CreateDomain(description.domains[i].name.c_str(), hold.library, 0);
    if (domain == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    domains.emplace(Folded(description.domains[i].name), domain);
  }
  // Parents are set deepest domain first: each domain's parent then has no parent yet, so the
  // check that a parent is no descendant looks at one domain only.
  {
    const size_t n = description.domains.size();
    std::vector<size_t> depth(n, 0);
    std::vector<bool> known(n, false);
    std::vector<size_t> climb;
    for (size_t i = 0; i < n; ++i) {
      size_t d = i;
      for (climb.clear(); !known[d];) {
        climb.push_back(d);
        if (description.domains[d].parent.empty()) break;
        d = domainIndex.at(Folded(description.domains[d].parent));
      }
      // The climb ended at a root (its last domain) or below a domain whose depth is known.
      size_t below = known[d] ? depth[d] + 1 : 0;
      for (size_t k = climb.size(); k-- > 0; ++below) {
        depth[climb[k]] = below;
        known[climb[k]] = true;
      }
    }
    std::vector<size_t> byDepth(n);
    for (size_t i = 0; i < n; ++i) byDepth[i] = i;
    std::stable_sort(byDepth.begin(), byDepth.end(), [&depth](size_t a, size_t b) { return depth[a] > depth[b]; });
    for (size_t i : byDepth) {
      const ModelDomain& d = description.domains[i];
      if (!d.parent.empty()) domains.at(Folded(d.name))->SetParent(domains.at(Folded(d.parent)));
    }
  }
  for (const ModelDomain& d : description.domains)
    if (!d.datatype.empty()) domains.at(Folded(d.name))->EncodeDomainDatatype(d.datatype.c_str(), hold.library);
  // The domain each owned attribute of the file names.
  AttributeDomains domainOf;
  {
    size_t named = 0;
    for (const ModelEntity& e : description.entities)
      for (const ModelAttribute& a : e.attributes) named += a.domain.empty() ? 0 : 1;
    domainOf.Reserve(named);
  }

  // Chains keep their newest member first: the model is built from the end of the file, so that
  // the diagram's walks meet entities and relationships in the file's order.
  const size_t entityCount = description.entities.size();
  std::vector<CFVEntity*> entities(entityCount, nullptr);
  std::vector<EntityNames> names(entityCount);
  std::unordered_map<std::string, size_t> byName;
  byName.reserve(entityCount);
  for (size_t i = entityCount; i-- > 0;) {
    steps.Step("Entities", entityCount - i, entityCount);
    const ModelEntity& e = description.entities[i];
    CFVEntity* entity = factory->CreateEntity(e.name.c_str(), diagram, 0);
    if (entity == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    if (std::string error; !SetModelTextProps(entity, e.textProps, error)) {
      err << "norva model: entity " << e.name << ": " << error << '\n';
      return 1;
    }
    for (const ModelAttribute& a : e.attributes) {
      CFVAttribute* attribute = factory->CreateAttribute(a.name.c_str(), entity, 0);
      if (attribute == nullptr) {
        err << "norva model: out of memory\n";
        return 1;
      }
      if (std::string error; !SetModelTextProps(attribute, a.textProps, error)) {
        err << "norva model: entity " << e.name << ", attribute " << a.name << ": " << error << '\n';
        return 1;
      }
      if (a.key) attribute->SetPrimary(1);
      if (!a.domain.empty()) domainOf.Put(attribute, domains.at(Folded(a.domain)), false);
      names[i].Add(attribute);
    }
    byName.emplace(Folded(e.name), i);
    entities[i] = entity;
  }

  // Relationships, in the file's order; each names entities of the file (ParseModel saw to it).
  const size_t relationshipCount = description.relationships.size();
  std::vector<CFVRelationship*> relationships(relationshipCount, nullptr);
  std::vector<size_t> parentOf(relationshipCount), childOf(relationshipCount);
  for (size_t i = relationshipCount; i-- > 0;) {
    steps.Step("Relationships", relationshipCount - i, relationshipCount);
    const ModelRelationship& r = description.relationships[i];
    const size_t parent = byName.at(Folded(r.parent));
    const size_t child = byName.at(Folded(r.child));
    CFVRelationship* relationship = nullptr;
    if (r.subtype) {
      CFVSubtypeRelationship* subtype = factory->CreateSubtypeRelationship(entities[parent], entities[child], 0);
      if (subtype != nullptr) {
        subtype->SetType(CFVRepository::m_nCompleteRelType);
        if (!r.discriminator.empty()) subtype->SetDiscriminatorName(r.discriminator.c_str());
      }
      relationship = subtype;
    } else {
      // The type is a first guess: the relationship determines its own from what it carries.
      relationship = factory->CreateDependencyRelationship(entities[parent], entities[child], 0);
      if (relationship != nullptr)
        relationship->SetType(r.identifying ? CFVRepository::m_nIdRelType : CFVRepository::m_nNonIdRelType);
    }
    if (relationship == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    relationship->SetParentPhrase(r.phrase.c_str());
    relationships[i] = relationship;
    parentOf[i] = parent;
    childOf[i] = child;
  }

  // A subtype's and an identifying relationship's keys migrate as key attributes of the child.
  auto asKey = [&](size_t i) { return MigratesAsKey(description.relationships[i]); };
  // Keys migrate parents first, so that a key migrated into an entity migrates on from it: an
  // entity's outgoing relationships are taken once all the relationships that add to its key
  // are done (they form no cycle), and its key is then one attribute of each name it unifies.
  {
    const size_t n = entities.size();
    std::vector<size_t> incoming(n, 0);
    std::vector<std::vector<size_t>> outgoing(n);
    for (size_t i = 0; i < relationships.size(); ++i) {
      outgoing[parentOf[i]].push_back(i);
      if (asKey(i)) ++incoming[childOf[i]];
    }
    size_t migrated = 0;
    std::deque<size_t> ready;
    for (size_t e = 0; e < n; ++e)
      if (incoming[e] == 0) ready.push_back(e);
    size_t budget = maxCopies;
    while (!ready.empty()) {
      const size_t e = ready.front();
      ready.pop_front();
      entities[e]->UnifyAttributes();
      const std::vector<CFVAttribute*> key = MigratingKey(entities[e]);
      for (size_t i : outgoing[e]) {
        steps.Step("Migrating keys", migrated++, relationshipCount);
        if (!MigrateKeys(factory, relationships[i], key, asKey(i), names[childOf[i]], budget)) {
          err << "norva model: " << RelationshipLabel(description, i) << ": key migration would copy more than "
              << maxCopies << " key attributes\n";
          return 1;
        }
        if (asKey(i) && --incoming[childOf[i]] == 0) ready.push_back(childOf[i]);
      }
    }
  }
  // Attributes of one name in an entity are unified: the host shows them as one, with one column.
  for (CFVEntity* entity : entities) entity->UnifyAttributes();

  // Each entity's key attributes, in logical order, form its primary-key group.
  std::vector<CFVAttGroup*> groups;
  size_t grouped = 0;
  for (CFVEntity* entity : entities) {
    steps.Step("Key groups", grouped++, entityCount);
    std::vector<CFVAttribute*> keys;
    for (CFVAttribute* a : LogicalOrder(entity))
      if (a->IsPrimaryKey() && a->GetUnify() != CFVAttribute::kUnified) keys.push_back(a);
    if (keys.empty()) continue;
    const std::string name = std::string("PK_") + entity->GetName();
    CFVAttGroup* group = entity->GetAttGroup(name.c_str(), "Primary Key");
    if (group == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    for (CFVAttribute* key : keys) group->Enroll(key);
    groups.push_back(group);
  }
  diagram->SetDiscriminators();
  diagram->DetermineRelTypes();

  // Each table: a column per attribute of its entity in logical order (chained from the end, so
  // that the table's walk meets them in that order), with the domain of the attribute's origin;
  // attributes unified with another share its column, which takes the domain of the first of
  // them that has one when the representative has none; its indexes with their members in the
  // order given, each tied to its key group; its synonyms.
  // Then every table chooses its primary-key index.
  struct BuiltTable {
    CFVTable* table;
    CFVEntity* entity;
    std::vector<CFVColumn*> columns;
    std::vector<CFVSynonym*> synonyms;
  };
  std::vector<BuiltTable> tables;
  OriginDomains origins(domainOf);
  for (size_t i = 0; i < entityCount; ++i) {
    steps.Step("Tables", i, entityCount);
    const ModelTable& t = description.entities[i].table;
    if (!t.present) continue;
    CFVEntity* entity = entities[i];
    CFVTable* table = factory->CreateTable(t.name.c_str(), diagram, 0, CFVRepository::m_nTableClass);
    if (table == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    table->SetTwin(entity);
    entity->SetTwin(table);
    if (!t.owner.empty()) table->SetOwner(t.owner.c_str());
    BuiltTable built{table, entity, {}, {}};
    const std::vector<CFVAttribute*> order = LogicalOrder(entity);
    // The attribute each column stands for, and its domain.
    auto representative = [](CFVAttribute* a) {
      CFVAttribute* target = a->GetUnificationTarget();
      return a->GetUnify() == CFVAttribute::kUnified && target != nullptr ? target : a;
    };
    // Most entities unify no attributes: each attribute then has its own column with its origin's
    // domain, and the representatives are looked up only when one is unified.
    std::vector<CFVAttribute*> owners;
    std::vector<CFVDomain*> ownerDomains;
    std::vector<CFVDomain*> originDomains(order.size(), nullptr);
    bool anyUnified = false;
    for (size_t k = 0; k < order.size(); ++k) {
      CFVAttribute* a = order[k];
      originDomains[k] = origins.Of(a);
      if (representative(a) == a) {
        owners.push_back(a);
        ownerDomains.push_back(originDomains[k]);
      } else {
        anyUnified = true;
      }
    }
    std::unordered_map<CFVAttribute*, size_t> ownerAt;
    if (anyUnified) {
      for (size_t k = 0; k < owners.size(); ++k) ownerAt.emplace(owners[k], k);
      for (size_t k = 0; k < order.size(); ++k)
        if (auto found = ownerAt.find(representative(order[k])); found != ownerAt.end())
          if (CFVDomain*& domain = ownerDomains[found->second]; domain == nullptr) domain = originDomains[k];
    }
    built.columns.assign(owners.size(), nullptr);
    std::unordered_map<std::string, CFVColumn*> columnByName;
    columnByName.reserve(owners.size());
    for (size_t k = owners.size(); k-- > 0;) {
      CFVAttribute* attribute = owners[k];
      CFVDomain* domain = ownerDomains[k];
      const std::string name = names[i].ColumnName(attribute->GetName());
      CFVColumn* column =
          domain != nullptr ? factory->CreateColumn(name.c_str(), table, domain, 0, CFVRepository::m_nColumnClass)
                            : factory->CreateColumn(name.c_str(), table, 0, CFVRepository::m_nColumnClass);
      if (column == nullptr) {
        err << "norva model: out of memory\n";
        return 1;
      }
      column->SetSequence(static_cast<int>(k));
      column->SetTwin(attribute);
      attribute->SetTwin(column);
      built.columns[k] = column;
      columnByName.emplace(Folded(name), column);
    }
    // A unified attribute's twin is its representative's column; the column's is the
    // representative.
    if (anyUnified)
      for (CFVAttribute* a : order)
        if (CFVAttribute* owner = representative(a); owner != a)
          if (auto found = ownerAt.find(owner); found != ownerAt.end()) a->SetTwin(built.columns[found->second]);
    for (size_t x = t.indexes.size(); x-- > 0;) {
      const ModelIndex& in = t.indexes[x];
      std::vector<CFVColumn*> members;
      // The columns met, looked for along the members while they are few.
      std::unordered_set<CFVColumn*> memberColumns;
      auto firstMeeting = [&](CFVColumn* column) {
        if (in.members.size() <= 16) return std::find(members.begin(), members.end(), column) == members.end();
        return memberColumns.insert(column).second;
      };
      for (const std::string& name : in.members) {
        auto found = columnByName.find(Folded(name));
        if (found == columnByName.end()) {
          err << "norva model: table " << t.name << ", index " << in.name << ": no column " << name << '\n';
          return 1;
        }
        // An index holds a column once.
        if (!firstMeeting(found->second)) {
          err << "norva model: table " << t.name << ", index " << in.name << ": column " << found->second->GetName()
              << " is a member twice\n";
          return 1;
        }
        members.push_back(found->second);
      }
      CFVIndex* index = factory->CreateIndex(in.name.c_str(), table, 0);
      if (index == nullptr) {
        err << "norva model: out of memory\n";
        return 1;
      }
      index->SetUnique(in.unique ? 1 : 0);
      // A group named in the entity's key groups keeps the kind given there; the primary key's
      // is the entity's own.
      std::string groupName = in.group;
      const char* groupType = nullptr;
      for (const ModelKeyGroup& k : description.entities[i].keyGroups)
        if (k.name == in.group) {
          if (k.type == "Primary Key") groupName.clear();
          else groupType = k.type == "Alternate Key" ? "Alternate Key" : "Inversion Entry";
        }
      if (!groupName.empty()) {
        // The key group the index implements, made of the members' attributes.
        const bool alternate = groupType != nullptr ? groupType[0] == 'A' : Folded(groupName)[0] == 'a';
        CFVAttGroup* group = entity->GetAttGroup(groupName.c_str(), alternate ? "Alternate Key" : "Inversion Entry");
        if (group == nullptr) {
          err << "norva model: out of memory\n";
          return 1;
        }
        for (CFVColumn* column : members)
          if (CFVAttribute* attribute = column->GetAttribute()) group->Enroll(attribute);
        if (groupType != nullptr) {
          index->SetTwin(group);
          index->SetType(CFVObject::m_pCurrentRepository->GetIndexTypeId(alternate ? "Alternate Key" : "Inversion"));
        }
      }
      if (groupType == nullptr && index->FindTwin(entity, groupName.c_str()) != 0) {
        err << "norva model: table " << t.name << ", index " << in.name << ": no key group " << in.group << '\n';
        return 1;
      }
      for (size_t m = 0; m < members.size(); ++m) {
        CFVIndexMember* member = factory->CreateIndexMember(index, members[m], 0);
        if (member == nullptr) {
          err << "norva model: out of memory\n";
          return 1;
        }
        member->SetSequence(static_cast<int16_t>(m + 1));
      }
    }
    for (const ModelSynonym& sy : t.synonyms) {
      CFVSynonym* synonym = factory->CreateSynonym(sy.name.c_str(), entity, 0);
      if (synonym == nullptr) {
        err << "norva model: out of memory\n";
        return 1;
      }
      int32_t isPublic = sy.isPublic ? 1 : 0;
      synonym->SetProperty("Public", NRV_DT_INTEGER, sizeof isPublic, &isPublic);
      built.synonyms.push_back(synonym);
    }
    tables.push_back(std::move(built));
  }
  diagram->DeterminePKIndexes();

  // Subject areas with their members and stored displays (chained from the end, so that the
  // subject area's walk meets them in the file's order); text blocks with their contents.
  std::vector<CFVSubjectArea*> subjectAreas;
  for (const ModelSubjectArea& a : description.subjectAreas) {
    CFVSubjectArea* area = factory->CreateSubjectArea(a.name.c_str(), diagram, 0);
    if (area == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    for (const std::string& member : a.members) area->AddMember(entities[byName.at(Folded(member))]);
    for (size_t k = a.storedDisplays.size(); k-- > 0;)
      if (factory->CreateStoredDisplay(a.storedDisplays[k].c_str(), area, 0) == nullptr) {
        err << "norva model: out of memory\n";
        return 1;
      }
    subjectAreas.push_back(area);
  }
  std::vector<CFVTextBlock*> textBlocks;
  for (const std::string& text : description.textBlocks) {
    CFVTextBlock* block = factory->CreateTextBlock(diagram, 0);
    if (block == nullptr) {
      err << "norva model: out of memory\n";
      return 1;
    }
    block->SetProperty("Contents", NRV_DT_STRING, static_cast<uint16_t>(text.size() + 1), const_cast<char*>(text.c_str()));
    textBlocks.push_back(block);
  }

  // The diagram's physical objects, each made as the kind its type calls for, then their
  // references through the object-valued property "Tablespace" (they decide the create order).
  std::vector<CFVObject*> physicalObjects;
  std::unordered_map<std::string, CFVObject*> physicalByName;
  if (!description.physicalObjects.empty()) {
    CFVRepository* repository = CFVObject::m_pCurrentRepository;
    uint16_t reference = 0;
    int isNumber = 0, isText = 0, isObject = 0;
    uint16_t valueClass = 0;
    const bool referable = repository->GetPhysicalPropInfo("Tablespace", kReferenceSystem, reference, isNumber,
                                                           isText, isObject, valueClass) != 0 &&
                           isObject != 0;
    for (size_t i = description.physicalObjects.size(); i-- > 0;) {
      const ModelPhysicalObject& o = description.physicalObjects[i];
      const uint16_t type = repository->GetPhysicalObjTypeId(o.type.c_str());
      CFVObject* object = nullptr;
      if (type == 0 || repository->Allocate(CFVRepository::m_nPhysicalObjClass, type, o.name.c_str(), diagram, 0, 0,
                                            object, nullptr) != 0 ||
          object == nullptr) {
        if (object != nullptr) object->Drop();
        err << "norva model: physical object " << o.name << ": the repository makes no physical object of type "
            << o.type << '\n';
        return 1;
      }
      physicalByName.emplace(Folded(o.name), object);
      physicalObjects.insert(physicalObjects.begin(), object);
    }
    for (size_t i = 0; i < description.physicalObjects.size(); ++i) {
      steps.Step("Physical objects", i, description.physicalObjects.size());
      const ModelPhysicalObject& o = description.physicalObjects[i];
      if (!o.references.empty() && !referable) {
        err << "norva model: the repository's system tables lack the object-valued physical property "
               "\"Tablespace\"\n";
        return 1;
      }
      for (const std::string& name : o.references)
        physicalObjects[i]->SetPhysicalProp(reference, physicalByName.at(Folded(name)), -1);
    }
  }

  // Every create order is taken before anything is printed, each once (a cycle of physical
  // objects shows its message as each is asked): an order that would pass the highest a 16-bit
  // order holds leaves the object without one, and the build stops there, naming it.
  std::vector<std::vector<uint16_t>> attributeOrders(entityCount);  // in each entity's logical order
  // Each entity's logical order, taken with the orders and printed as it was (taking orders
  // changes no order).
  std::vector<std::vector<CFVAttribute*>> logicalOrders(entityCount);
  std::vector<uint16_t> groupOrders, physicalOrders;
  {
    const auto passed = [&err](const std::string& what) {
      err << "norva model: the create order of " << what << " passes 65535; the model cannot be ordered\n";
      return 1;
    };
    const size_t total = entityCount + groups.size() + domains.size() + tables.size() + physicalObjects.size();
    size_t taken = 0;
    for (size_t i = 0; i < entityCount; ++i) {
      steps.Step("Create orders", taken++, total);
      logicalOrders[i] = LogicalOrder(entities[i]);
      for (CFVAttribute* a : logicalOrders[i]) {
        const uint16_t order = a->GetCreateOrder();
        if (order == 0) return passed(std::string("attribute ") + entities[i]->GetName() + "." + a->GetName());
        attributeOrders[i].push_back(order);
      }
    }
    for (CFVAttGroup* group : groups) {
      steps.Step("Create orders", taken++, total);
      const uint16_t order = group->GetCreateOrder();
      CFVEntity* entity = group->GetEntity();
      if (order == 0)
        return passed(std::string("key group ") + (entity != nullptr ? entity->GetName() : "?") + "." + group->GetName());
      groupOrders.push_back(order);
    }
    for (const ModelDomain& d : description.domains) {
      steps.Step("Create orders", taken++, total);
      if (domains.at(Folded(d.name))->GetCreateOrder() == 0) return passed("domain " + d.name);
    }
    for (const BuiltTable& built : tables) {
      steps.Step("Create orders", taken++, total);
      for (CFVColumn* column : built.columns)
        if (column->GetCreateOrder() == 0)
          return passed(std::string("column ") + built.table->GetName() + "." + column->GetName());
      CFVObject** indexes = built.table->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nIndexClass));
      for (CFVObject* o = indexes != nullptr ? *indexes : nullptr; o != nullptr; o = o->GetNextInContext())
        if (CFVObject** members = o->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nIndexMemberClass)))
          for (CFVObject* m = *members; m != nullptr; m = m->GetNextInContext())
            if (auto* member = dynamic_cast<CFVIndexMember*>(m); member != nullptr && member->GetCreateOrder() == 0)
              return passed(std::string("index member ") + built.table->GetName() + "." + o->GetName() + "." +
                            (member->GetColumn() != nullptr ? member->GetColumn()->GetName() : "?"));
    }
    for (CFVObject* object : physicalObjects) {
      steps.Step("Create orders", taken++, total);
      const uint16_t order = object->GetCreateOrder();
      if (order == 0) return passed(std::string("physical object ") + object->GetName());
      physicalOrders.push_back(order);
    }
  }
  steps.End();

  for (size_t i = 0; i < entityCount; ++i) {
    CFVEntity* entity = entities[i];
    out << "entity " << entity->GetName() << '\n';
    const std::vector<CFVAttribute*>& order = logicalOrders[i];
    for (size_t k = 0; k < order.size(); ++k) {
      CFVAttribute* a = order[k];
      out << "  " << a->GetName() << ": " << (a->IsPrimaryKey() ? "key" : "non-key") << ", create order "
          << attributeOrders[i][k];
      if (CFVAttribute* from = a->GetParentAttribute()) {
        CFVEntity* owner = from->GetEntity();
        out << ", from " << (owner != nullptr ? owner->GetName() : "?") << '.' << from->GetName();
      }
      if (a->GetUnify() == CFVAttribute::kUnified) out << ", unified";
      out << '\n';
    }
  }
  for (CFVRelationship* relationship : relationships) {
    std::string name;
    relationship->GetScriptName(name, 0, 0);
    out << "relationship " << name << ": " << relationship->GetTypeName();
    if (auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(relationship))
      if (CFVAttribute* discriminator = subtype->GetDiscriminatorAttr())
        out << ", discriminator " << discriminator->GetName();
    out << '\n';
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    CFVAttGroup* group = groups[g];
    CFVRepository* repository = CFVObject::m_pCurrentRepository;
    const char* type = repository->GetAttGroupTypeName(group->GetType());
    CFVEntity* entity = group->GetEntity();
    out << "key group " << (entity != nullptr ? entity->GetName() : "?") << '.' << group->GetName() << " ("
        << (type != nullptr ? type : "") << "):";
    for (int i = 0; i < group->GetSize(); ++i) out << (i == 0 ? " " : ", ") << group->GetMember(i)->GetName();
    out << ", order " << groupOrders[g] << '\n';
  }
  CFVMigrator* walker = diagram->GetMigrator();
  for (CFVEntity* entity : entities) {
    out << "walk down from " << entity->GetName() << ':';
    if (walker != nullptr) {
      walker->StartAt(entity, 0);
      size_t count = 0;
      for (CFVObject* o = walker->GetNext(NRV_MIGRATE_DOWN); o != nullptr; o = walker->GetNext(NRV_MIGRATE_DOWN)) {
        if (++count > kMaxWalkLine) {
          out << " ...";
          break;
        }
        out << (count == 1 ? " " : ", ") << o->GetName();
      }
      walker->Abandon();
    }
    out << '\n';
  }
  std::unordered_map<CFVDomain*, std::pair<std::string, bool>> dataTypes;
  for (const BuiltTable& built : tables) {
    CFVTable* table = built.table;
    out << "table " << table->GetName() << " of " << built.entity->GetName();
    if (const char* owner = table->GetOwner()) out << ", owner " << owner;
    out << '\n';
    for (CFVColumn* column : built.columns) {
      out << "  column " << column->GetName() << ": ";
      CFVDomain* domain = column->GetDomain();
      if (domain == nullptr) {
        out << "no domain\n";
        continue;
      }
      // A domain's data type is taken once for all its columns.
      auto [known, fresh] = dataTypes.try_emplace(domain);
      if (fresh) known->second.first = InheritedDataType(domain, known->second.second);
      const std::string& type = known->second.first;
      const bool inherited = known->second.second;
      out << "domain " << domain->GetName() << ", " << type << (inherited ? " (inherited)" : "") << '\n';
    }
    CFVIndex* primary = table->GetPKIndex();
    out << "  primary-key index: " << (primary != nullptr ? primary->GetName() : "none") << '\n';
    CFVObject** indexes = table->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nIndexClass));
    for (CFVObject* o = indexes != nullptr ? *indexes : nullptr; o != nullptr; o = o->GetNextInContext()) {
      auto* index = dynamic_cast<CFVIndex*>(o);
      if (index == nullptr) continue;
      std::string group;
      index->GetGroupName(group);
      out << "  index " << index->GetName() << " (" << group << (index->IsUnique() ? ", unique" : "") << "):";
      // Members by sequence; a table has at most 32767 of them.
      int shown = 0;
      const std::unordered_map<int16_t, CFVIndexMember*> bySequence = index->MembersBySequence();
      for (int16_t n = 1; n > 0 && shown < index->GetSize(); ++n) {
        auto found = bySequence.find(n);
        if (found == bySequence.end()) break;
        CFVIndexMember* member = found->second;
        CFVColumn* column = member->GetColumn();
        out << (shown++ == 0 ? " " : ", ") << (column != nullptr ? column->GetName() : "?");
      }
      out << '\n';
    }
    for (CFVSynonym* synonym : built.synonyms)
      out << "  synonym " << synonym->GetName() << (synonym->IsPublic() != 0 ? ", public" : "") << '\n';
  }
  for (CFVSubjectArea* area : subjectAreas) {
    out << "subject area " << area->GetName() << ':';
    size_t shown = 0;
    for (CFVObject* member : area->GetMembers()) out << (shown++ == 0 ? " " : ", ") << member->GetName();
    out << "; stored displays:";
    shown = 0;
    CFVObject** displays = area->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nStoredDisplayClass));
    for (CFVObject* o = displays != nullptr ? *displays : nullptr; o != nullptr; o = o->GetNextInContext())
      out << (shown++ == 0 ? " " : ", ") << o->GetName();
    out << '\n';
  }
  for (CFVTextBlock* block : textBlocks) {
    std::string name;
    block->GetScriptName(name, 0, 1);
    out << name << '\n';
  }
  // A cycle of references showed its message while the orders were taken and still gives each
  // object a number.
  for (size_t p = 0; p < physicalObjects.size(); ++p) {
    CFVObject* object = physicalObjects[p];
    const uint16_t order = physicalOrders[p];
    std::string name;
    object->GetScriptName(name, 0, 1);
    const char* type = CFVObject::m_pCurrentRepository->GetPhysicalObjTypeName(object->GetType());
    out << "physical object " << object->GetName() << " (" << (type != nullptr ? type : "?")
        << "): create order " << order << ", script name " << name << '\n';
  }
  return 0;
}

int RunModel(const ModelOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  ModelDescription description;
  std::string error;
  if (!ReadModelFile(options.file, description, error, true)) {
    err << "norva model: " << options.file << ": " << error << '\n';
    return kExitRefusedFile;
  }
  return RunOnOpenRepository("model", options.repository, out, err, interactive,
                             [&](CFVRepository&) { return BuildAndPrintModel(description, out, err); });
}

}  // namespace host
