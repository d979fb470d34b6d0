// The lines of `norva show`.
#include "host/show_print.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/physical_obj.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/table.h"

namespace host {

namespace {

// Contexts deeper than this are not followed (a diagram nests four levels at most).
constexpr int kDepthLimit = 64;

// Turns open repository objects into indented text, two blanks per level. PrintLibrary and
// PrintDiagram walk an iterator and hand each object to PrintObject, which writes its ObjectLine
// and then its features and properties one level deeper. ObjectLine starts with class, name, id
// and version, and AppendLinks adds what the object's class has to tell. Names of types, features
// and physical properties come from the current repository, so that has to be set for them to
// appear; without it placeholders or plain ids are printed. The objects have to be open already,
// as nothing here opens or closes them.
std::string Indent(int depth) { return std::string(2 * static_cast<size_t>(std::max(depth, 0)), ' '); }

// Null and empty text both become "-", so a field on the line is not left blank. The result is the
// argument itself or a literal, and lives no longer than the text passed in.
const char* OrNone(const char* text) { return text != nullptr && *text != '\0' ? text : "-"; }

// Accepts null, so callers can pass a link that is not set and get "-". A relationship is asked
// for its name through its own class.
std::string NameOf(CFVObject* object) {
  if (object == nullptr) return "-";
  if (auto* relationship = dynamic_cast<CFVRelationship*>(object)) return OrNone(relationship->GetName());
  return OrNone(object->GetName());
}

// "Entity.Attribute" for an attribute, so that a key's parent and base read unambiguously.
std::string QualifiedName(CFVAttribute* attribute) {
  // An attribute without an entity gives its bare name, without the point.
  if (attribute == nullptr) return "-";
  CFVEntity* entity = attribute->GetEntity();
  return (entity != nullptr ? NameOf(entity) + "." : std::string()) + NameOf(attribute);
}

// Unlike NameOf, this needs an object that is not null. The suffix shows the kind of relationship,
// and a subtype is tested for before a dependency.
std::string ClassNameOf(CFVObject* object) {
  const char* name = object->GetClassName();
  std::string text = name != nullptr && *name != '\0' ? name : "?";
  if (auto* relationship = dynamic_cast<CFVRelationship*>(object)) {
    if (dynamic_cast<CFVSubtypeRelationship*>(relationship) != nullptr)
      text += " (subtype)";
    else if (dynamic_cast<CFVDependencyRelationship*>(relationship) != nullptr)
      text += " (dependency)";
  }
  return text;
}

// Takes the lookup as a member pointer, so that physical object, attribute group and index types
// share one handling of a missing repository or an unknown id, which both print "-".
const char* TypeName(const char* (CFVRepository::*lookup)(uint16_t), uint16_t id) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  return OrNone(repository != nullptr ? (repository->*lookup)(id) : nullptr);
}

// Writes nothing for an object without a twin, so the word on the line means that one is linked.
void AppendTwin(CFVObject* object, std::ostream& line) {
  if (CFVObject* twin = object->GetTwin()) line << " twin " << ClassNameOf(twin) << ' ' << NameOf(twin);
}

void AppendDomain(CFVDomain* domain, std::ostream& line) {
  line << " parent " << NameOf(domain->GetParent()) << " type " << domain->GetDomainType();
  // The getters want a place to report inheritance. It is overwritten by one call after another
  // and not printed, so the line does not tell an inherited value from the domain's own.
  int inherited = 0;
  line << " data type " << domain->GetDataType(&inherited) << " length " << domain->GetDataLength(&inherited)
       << " precision " << domain->GetPrecision(&inherited) << " nulls " << domain->AreNullsAllowed(&inherited);
  const char* field = domain->GetFieldName();
  if (field != nullptr && *field != '\0') line << " field " << field;
  const char* override = domain->GetDataTypeOverride();
  if (override != nullptr && *override != '\0') line << " override " << override;
  if (CFVAttribute* attribute = domain->GetLocalTo()) line << " local to " << QualifiedName(attribute);
}

void AppendEntity(CFVEntity* entity, std::ostream& line) {
  if (!entity->IsVisible()) line << " hidden";
  if (entity->IsDerived()) line << " derived";
  // The logical order; one linked into a loop ends where it comes back.
  std::string order;
  // insert reports false for an attribute met before, which ends the walk. A chain A, B and back
  // to A prints "A, B (loop)".
  std::unordered_set<CFVAttribute*> seen;
  for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr; a = a->GetNextLogical()) {
    if (!seen.insert(a).second) {
      order += " (loop)";
      break;
    }
    order += (order.empty() ? "" : ", ") + NameOf(a);
  }
  if (!order.empty()) line << " logical order " << order;
}

// Carrier, parent and base are printed for a foreign key even when they are not set, each then as
// "-"; a local domain appears only when there is one.
void AppendAttribute(CFVAttribute* attribute, std::ostream& line) {
  if (attribute->IsPrimaryKey()) line << " primary key";
  if (attribute->IsForeignKey())
    line << " foreign key carrier " << NameOf(attribute->GetCarrierRel()) << " parent "
         << QualifiedName(attribute->GetParentAttribute()) << " base " << QualifiedName(attribute->GetBaseAttribute());
  if (CFVDomain* domain = attribute->GetLocalDomain()) line << " local domain " << NameOf(domain);
}

void AppendRelationship(CFVRelationship* relationship, std::ostream& line) {
  line << " type " << OrNone(relationship->GetTypeName()) << " parent " << NameOf(relationship->GetParent())
       << " child " << NameOf(relationship->GetChild());
  if (auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(relationship)) {
    // The attribute is preferred. The bare id is printed only when no attribute is linked but an
    // id other than 0 is stored; with neither, nothing is added.
    if (CFVAttribute* discriminator = subtype->GetDiscriminatorAttr())
      line << " discriminator " << QualifiedName(discriminator);
    else if (subtype->GetDiscriminatorId() != 0)
      line << " discriminator id " << subtype->GetDiscriminatorId();
  }
}

// Null entries are skipped before the separator is added, so A, null, B gives "A, B". An empty
// result means there was nothing to name, and callers then leave out the word "members".
template <typename T>
std::string JoinNames(const std::vector<T*>& objects, bool withClass) {
  std::string text;
  for (T* o : objects) {
    if (o == nullptr) continue;
    text += text.empty() ? "" : ", ";
    if (withClass) text += ClassNameOf(o) + ' ';
    text += NameOf(o);
  }
  return text;
}

// What an object of the diagram (or of the library) links to, after its line's first part.
void AppendLinks(CFVObject* object, std::ostream& line) {
  // These tests are separate and not an else chain, so an object that matches several classes gets
  // the part of each, in this order. One that matches none keeps only the first part of its line.
  if (auto* library = dynamic_cast<CFVLibrary*>(object)) line << " DBMS " << library->GetDBMSId();
  if (auto* diagram = dynamic_cast<CFVDiagram*>(object)) {
    line << " DBMS " << diagram->GetDBMSId();
    if (diagram->IsTemplate()) line << " template";
  }
  if (auto* domain = dynamic_cast<CFVDomain*>(object)) AppendDomain(domain, line);
  if (auto* physical = dynamic_cast<CFVPhysicalObj*>(object))
    line << " type " << TypeName(&CFVRepository::GetPhysicalObjTypeName, physical->GetType()) << " system "
         << physical->GetSysId();
  if (auto* entity = dynamic_cast<CFVEntity*>(object)) AppendEntity(entity, line);
  if (auto* attribute = dynamic_cast<CFVAttribute*>(object)) AppendAttribute(attribute, line);
  if (auto* relationship = dynamic_cast<CFVRelationship*>(object)) AppendRelationship(relationship, line);
  if (auto* group = dynamic_cast<CFVAttGroup*>(object)) {
    line << " type " << TypeName(&CFVRepository::GetAttGroupTypeName, group->GetType());
    const std::string members = JoinNames(group->GetMembers(), false);
    if (!members.empty()) line << " members " << members;
  }
  if (auto* synonym = dynamic_cast<CFVSynonym*>(object)) {
    if (CFVTable* table = synonym->GetTable()) line << " table " << NameOf(table);
    if (synonym->IsPublic()) line << " public";
  }
  if (dynamic_cast<CFVTable*>(object) != nullptr) AppendTwin(object, line);
  if (auto* column = dynamic_cast<CFVColumn*>(object)) {
    // The twin stands between the sequence and the domain; both it and the domain are left out
    // when not linked.
    line << " sequence " << column->GetSequence();
    AppendTwin(object, line);
    if (CFVDomain* domain = column->GetDomain()) line << " domain " << NameOf(domain);
  }
  if (auto* index = dynamic_cast<CFVIndex*>(object)) {
    line << " type " << TypeName(&CFVRepository::GetIndexTypeName, index->GetType());
    if (index->IsUnique()) line << " unique";
    if (index->IsClustered()) line << " clustered";
    AppendTwin(object, line);
  }
  if (auto* member = dynamic_cast<CFVIndexMember*>(object)) {
    line << " sequence " << member->GetSequence() << " column " << NameOf(member->GetColumn());
    if (member->GetSortOrder()) line << " descending";
  }
  if (auto* subjectArea = dynamic_cast<CFVSubjectArea*>(object)) {
    const std::string members = JoinNames(subjectArea->GetMembers(), true);
    if (!members.empty()) line << " members " << members;
  }
  if (auto* display = dynamic_cast<CFVStoredDisplay*>(object))
    if (display->IsCurrent()) line << " current";
}

void PrintFeatures(CFVObject* object, int depth, std::ostream& out) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  for (int i = 0; i < object->GetFeatureCount(); ++i) {
    const uint16_t id = object->GetFeatureId(i);
    // A feature the repository cannot name is printed by its id, so it still shows up in the
    // output.
    const char* name = repository != nullptr ? repository->GetFeatureName(id) : nullptr;
    out << Indent(depth) << "feature ";
    if (name != nullptr && *name != '\0')
      out << name;
    else
      out << "id " << id;
    // Property id 0 means the feature belongs to no property, and the "of" part is left out.
    if (const uint16_t property = object->GetFeaturePropId(i)) {
      const char* propertyName = CFVObject::GetPropertyName(property);
      out << " of " << (propertyName != nullptr && *propertyName != '\0' ? propertyName : std::to_string(property));
    }
    out << " = ";
    const RTM_VAL value = object->GetFeatureValue(i);
    // The type decides which member of the value may be read; a type other than number or string
    // prints "unset" without touching the value.
    switch (object->GetFeatureType(i)) {
      case FEATURE_TYPE_NUMBER: out << value.lValue; break;
      case FEATURE_TYPE_STRING: out << (value.pszValue != nullptr ? value.pszValue : ""); break;
      default: out << "unset"; break;
    }
    if (CFVObject* display = object->GetFeatureStoredDisplay(i)) out << " display " << NameOf(display);
    out << '\n';
  }
}

void PrintProperties(CFVObject* object, int depth, std::ostream& out) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  for (int i = 0; i < object->GetPhysicalPropCount(); ++i) {
    const uint16_t id = object->GetPhysicalPropId(i);
    const char* name = repository != nullptr ? repository->GetPhysicalPropName(id) : nullptr;
    std::string values;
    object->GetPhysicalPropString(i, values);
    out << Indent(depth) << "physical " << (name != nullptr ? name : "?") << " = " << values << '\n';
  }
  for (int i = 0; i < object->GetTextPropIdArraySize(); ++i) {
    const char* name = CFVObject::GetPropertyName(object->GetTextPropIdArray(i));
    // The text is fetched by property name, so a property without one is skipped.
    if (name == nullptr || *name == '\0') continue;
    std::string preview;
    object->DisplayTextProp(name, preview);
    out << Indent(depth) << "text " << name << ": " << preview << '\n';
  }
}

void PrintDecoration(CFVDecoration* decoration, int depth, std::ostream& out) {
  if (decoration == nullptr) return;
  out << Indent(depth);
  if (auto* font = dynamic_cast<CFVFont*>(decoration)) {
    const LOGFONT* f = font->GetLogFont();
    // The face name may fill its array without a closing zero, so the length is bounded by the
    // array's size.
    std::string face(f->lfFaceName, strnlen(f->lfFaceName, sizeof f->lfFaceName));
    out << "font " << NameOf(font) << " face " << OrNone(face.c_str()) << " points " << font->GetPointSize()
        << " weight " << f->lfWeight;
    if (f->lfItalic) out << " italic";
    if (f->lfUnderline) out << " underline";
    if (f->lfStrikeOut) out << " strikeout";
  } else if (auto* color = dynamic_cast<CFVColor*>(decoration)) {
    char value[16];
    // Six digits are the minimum width: 255 prints as 0x0000ff. A 32-bit value takes at most eight
    // digits, so with the prefix and the closing zero 11 of the 16 bytes are used.
    std::snprintf(value, sizeof value, "0x%06x", static_cast<unsigned>(color->GetColorValue()));
    out << "color " << NameOf(color) << " value " << value;
  } else {
    out << "decoration " << NameOf(decoration);
  }
  // A negative index is not printed; 0 is a valid one.
  if (decoration->GetIndex() >= 0) out << " index " << decoration->GetIndex();
  out << '\n';
}

// How many contexts lie between the object and the diagram; -1 when the diagram is not above it.
int DepthIn(CFVObject* object, CFVDiagram* diagram) {
  // The object itself counts as 0 and one directly in the diagram as 1. The limit also ends the
  // walk when contexts form a loop, and the answer is then -1.
  int depth = 0;
  for (CFVObject* o = object; o != nullptr && depth < kDepthLimit; o = o->GetContext(), ++depth)
    if (o == diagram) return depth;
  return -1;
}

}  // namespace

// The line has no indent and no line break, so a caller can place it inside its own output.
std::string ObjectLine(CFVObject* object) {
  std::ostringstream line;
  line << ClassNameOf(object) << ' ' << NameOf(object) << " id " << object->GetId() << " version "
       << object->GetVersion();
  AppendLinks(object, line);
  return line.str();
}

void PrintObject(CFVObject* object, int depth, std::ostream& out) {
  out << Indent(depth) << ObjectLine(object) << '\n';
  PrintFeatures(object, depth + 1, out);
  PrintProperties(object, depth + 1, out);
}

void PrintLibrary(CFVLibrary* library, std::ostream& out) {
  PrintObject(library, 0, out);
  std::vector<CFVObject*> members;
  // Without an iterator only the library's own line and details are printed. The iterator belongs
  // to this function and is deleted after the walk.
  if (CFVIterator* iterator = library->GetIterator(NRV_ORDER_NO_DIAGRAMS)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) members.push_back(o);
    delete iterator;
  }
  // Sorted by class and then by id, so the output does not depend on the order of loading: class 1
  // with id 20 comes before class 2 with id 9. Members equal in both keep the iterator's order.
  std::stable_sort(members.begin(), members.end(), [](CFVObject* a, CFVObject* b) {
    return a->GetClass() != b->GetClass() ? a->GetClass() < b->GetClass() : a->GetId() < b->GetId();
  });
  for (CFVObject* member : members) PrintObject(member, 1, out);
}

void PrintDiagram(CFVDiagram* diagram, int depth, std::ostream& out) {
  PrintObject(diagram, depth, out);
  // Slots of the decoration table may be null; PrintDecoration writes nothing for those.
  for (int i = 0; i < diagram->GetSizeDiagDecorTable(); ++i) PrintDecoration(diagram->GetDecoration(i), depth + 1, out);
  CFVIterator* iterator = diagram->GetIterator(NRV_ORDER_SKIPPED);
  if (iterator == nullptr) return;
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) {
    // An object whose chain does not reach the diagram gives -1 and is printed as if directly
    // below it, as is the diagram itself with 0. With depth 1, an object two contexts down gets
    // depth 3, which is six blanks.
    const int below = DepthIn(o, diagram);
    PrintObject(o, depth + (below > 0 ? below : 1), out);
  }
  delete iterator;
}

}  // namespace host
