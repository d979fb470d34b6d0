// Matching support for merging: unmatching an object (and what it holds) from its image so that
// it is stored as a new object, the recursive reset of client handles, the duplicate count of a
// name, and renaming an object so that its name no longer clashes.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "dup_names.h"
#include "zovev/att_group.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/model_stamp.h"
#include "zovev/object.h"
#include "zovev/safe_string.h"

namespace {

// Steps of the unmatching of one object: the image is remembered as the unmatched image, the
// option kept in the spare word, the image link and the id dropped, a client handle shared with
// the image taken from the image; a logical object's twin follows.
void UnmatchOne(CFVObject* object, uint16_t option) {
  CFVObject* image = object->GetImage();
  if (image == nullptr) return;
  object->SetUnmatchedImage(image);
  object->SetWord(option);
  object->SetImage(nullptr);
  object->SetId(0);
  if (object->GetClientHandle() == image->GetClientHandle()) image->SetClientHandle(0);
  if (!object->IsPhysical()) {
    if (CFVObject* twin = object->GetTwin()) twin->Unmatch(option);
  }
}

std::string Lower(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Adds the names (without regard to case) of the container's objects of the class, the one
// left out aside.
void CollectNames(CFVObject* container, int16_t classId, CFVObject* leftOut, std::unordered_set<std::string>& names) {
  if (container == nullptr) return;
  CFVIterator* iterator = container->GetIterator(NRV_ORDER_RELEASE);
  if (iterator == nullptr) return;
  for (CFVObject* other = iterator->GetFirst(static_cast<uint16_t>(classId)); other != nullptr;
       other = iterator->GetNext())
    if (other != leftOut && other->GetClass() == classId) names.insert(Lower(other->GetName()));
  delete iterator;
}

// The name with the duplicate number appended in format, the name shortened so that the suffix
// fits the name limit; while another object of the class in the context, or in the image's
// context, already has the result, the next number is taken.
std::string NumberedName(CFVObject* object, const char* format) {
  const std::string name = object->GetName();
  int number = object->GetDupCount(2, static_cast<int>(name.size()));
  CFVObject* image = object->GetImage();
  CFVDupNameScope* scope = CFVDupNameScope::Active();
  std::unordered_set<std::string> names;
  if (scope == nullptr) {
    CollectNames(object->GetContext(), object->GetClass(), object, names);
    if (image != nullptr) CollectNames(image->GetContext(), object->GetClass(), image, names);
  }
  auto taken = [&](const std::string& lowered) {
    if (scope == nullptr) return names.count(lowered) != 0;
    return scope->Taken(object->GetContext(), object->GetClass(), object, lowered) ||
           (image != nullptr && scope->Taken(image->GetContext(), object->GetClass(), image, lowered));
  };
  for (;;) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, format, number);
    // The name is cut as a name is: back to a whole UTF-8 character.
    const int room = CFVObject::kNameLimit - static_cast<int>(std::strlen(suffix));
    std::string candidate = CFVSafeString(room, name).Str() + suffix;
    if (!taken(Lower(candidate.c_str()))) return candidate;
    ++number;
  }
}

// Clears the client handle of the object, then those of its logical twin and of everything its
// walk yields, each with what it holds in turn. Every object is taken once: a walk that yields
// nested contents (a diagram's yields its entities' attributes) would otherwise be walked again
// under each container above it. A walk that does not descend (a library's stops at its
// diagrams) is still followed into every object it yields.
void ResetHandlesOnce(CFVObject* object, std::unordered_set<CFVObject*>& done) {
  if (object == nullptr || !done.insert(object).second) return;
  if (object->GetClientHandle() != 0) object->SetClientHandle(0);
  if (!object->IsPhysical()) ResetHandlesOnce(object->GetTwin(), done);
  CFVIterator* iterator = object->GetIterator(NRV_ORDER_RELEASE);
  if (iterator == nullptr) return;
  for (CFVObject* held = iterator->GetFirst(0); held != nullptr; held = iterator->GetNext())
    ResetHandlesOnce(held, done);
  delete iterator;
}

}  // namespace

void CFVObject::Unmatch(uint16_t option) {
  UnmatchOne(this, option);
  CFVIterator* iterator = GetIterator(NRV_ORDER_RELEASE);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
    UnmatchOne(object, option);
  delete iterator;
}

void CFVColumn::Unmatch(uint16_t option) {
  if (m_pDomain != nullptr && m_pDomain->GetLocalTo() != nullptr) m_pDomain->Unmatch(option);
  CFVObject::Unmatch(option);
}

void CFVDomain::Unmatch(uint16_t option) {
  if (IsLocal() || (m_pParent != nullptr && m_pParent->GetParent() != nullptr)) CFVObject::Unmatch(option);
}

void CFVObject::ResetClientHandles() {
  std::unordered_set<CFVObject*> done;
  ResetHandlesOnce(this, done);
}

int CFVObject::GetDupCount(int start, int length) {
  if (CFVDupNameScope* scope = CFVDupNameScope::Active()) {
    int count = start + scope->Count(GetContext(), this, this, length);
    if (CFVObject* image = GetImage()) count += scope->Count(image->GetContext(), this, image, length);
    return count;
  }
  int count = start;
  const size_t compared = length > 0 ? static_cast<size_t>(length) : 0;
  const uint16_t classId = static_cast<uint16_t>(GetClass());
  const char* name = GetName();
  auto countIn = [&](CFVObject* container, CFVObject* leftOut) {
    if (container == nullptr) return;
    CFVIterator* iterator = container->GetIterator(NRV_ORDER_RELEASE);
    if (iterator == nullptr) return;
    for (CFVObject* other = iterator->GetFirst(classId); other != nullptr; other = iterator->GetNext())
      if (other != leftOut && static_cast<uint16_t>(other->GetClass()) == classId && std::strncmp(name, other->GetName(), compared) == 0) ++count;
    delete iterator;
  };
  countIn(GetContext(), this);
  if (CFVObject* image = GetImage()) countIn(image->GetContext(), image);
  return count;
}

namespace {

// Sets the name, the open scope's index following.
void SetNameInScope(CFVObject* object, const std::string& name) {
  CFVDupNameScope* scope = CFVDupNameScope::Active();
  if (scope != nullptr) scope->Renaming(object);
  object->SetName(name.c_str());
  if (scope != nullptr) scope->Renamed(object);
}

}  // namespace

void CFVObject::Rename() { SetNameInScope(this, NumberedName(this, IsPhysical() ? "_%d" : "/%d")); }

void CFVAttGroup::Rename() {
  SetNameInScope(this, NumberedName(this, "%d"));
  if (CFVObject* twin = GetTwin()) twin->Rename();
}

// ---- The index of names of a scope ----

CFVDupNameScope::CFVDupNameScope() : m_pOuter(s_pActive) { s_pActive = this; }

CFVDupNameScope::~CFVDupNameScope() { s_pActive = m_pOuter; }

void CFVDupNameScope::Validate() {
  if (m_nStamp == CFVModelStamp::Current() && m_nNameCount == CFVModelStamp::Names()) return;
  m_Names.clear();
  m_Holding.clear();
  m_nStamp = CFVModelStamp::Current();
  m_nNameCount = CFVModelStamp::Names();
}

CFVDupNameScope::Names& CFVDupNameScope::Of(CFVObject* container, int16_t classId) {
  Validate();
  std::unique_ptr<Names>& slot = m_Names[{container, classId}];
  if (slot != nullptr) return *slot;
  slot = std::make_unique<Names>();
  ++m_nMade;
  // The walk that the count and the taken names would make.
  CFVIterator* iterator = container->GetIterator(NRV_ORDER_RELEASE);
  if (iterator == nullptr) return *slot;
  for (CFVObject* other = iterator->GetFirst(static_cast<uint16_t>(classId)); other != nullptr;
       other = iterator->GetNext()) {
    if (other->GetClass() != classId || slot->members.count(other) != 0) continue;
    const std::string name = other->GetName();
    slot->members.emplace(other, name);
    m_Holding[other].push_back(slot.get());
    slot->names.Insert(name);
    ++slot->lowered[Lower(name.c_str())];
  }
  delete iterator;
  return *slot;
}

size_t CFVDupNameScope::NameRanks::CountPrefix(const std::string& prefix) const {
  // The names that begin with prefix run from prefix to the first text after all of them: the
  // prefix with its last byte below 0xFF raised by one and the rest cut.
  std::string after = prefix;
  while (!after.empty() && static_cast<unsigned char>(after.back()) == 0xFF) after.pop_back();
  if (after.empty()) return m_Tree.size() - Below(prefix, false);
  after.back() = static_cast<char>(static_cast<unsigned char>(after.back()) + 1);
  return Below(after, false) - Below(prefix, false);
}

int CFVDupNameScope::Count(CFVObject* container, CFVObject* object, CFVObject* leftOut, int length) {
  if (container == nullptr) return 0;
  const Names& names = Of(container, object->GetClass());
  const std::string name = object->GetName();
  const size_t compared = length > 0 ? static_cast<size_t>(length) : 0;
  // A compare longer than the name takes in its end: only the same name agrees.
  const bool whole = compared > name.size();
  const std::string prefix = whole ? name : name.substr(0, compared);
  auto agrees = [&](const std::string& other) { return whole ? other == prefix : other.starts_with(prefix); };
  int count = static_cast<int>(whole ? names.names.Count(prefix) : names.names.CountPrefix(prefix));
  if (auto self = names.members.find(leftOut); self != names.members.end() && agrees(self->second)) --count;
  return count;
}

bool CFVDupNameScope::Taken(CFVObject* container, int16_t classId, CFVObject* leftOut, const std::string& lowered) {
  if (container == nullptr) return false;
  const Names& names = Of(container, classId);
  auto found = names.lowered.find(lowered);
  int count = found != names.lowered.end() ? found->second : 0;
  if (auto self = names.members.find(leftOut); self != names.members.end() && Lower(self->second.c_str()) == lowered)
    --count;
  return count > 0;
}

void CFVDupNameScope::Renaming(CFVObject*) {
  Validate();
  m_nRenameFrom = CFVModelStamp::Names();
}

void CFVDupNameScope::Renamed(CFVObject* object) {
  // Only this one name changed: the indexes that hold the object follow it.
  if (m_nStamp != CFVModelStamp::Current() || CFVModelStamp::Names() != m_nRenameFrom + 1) {
    Validate();
    return;
  }
  m_nNameCount = CFVModelStamp::Names();
  const std::string name = object->GetName();
  auto holding = m_Holding.find(object);
  if (holding == m_Holding.end()) return;
  for (Names* names : holding->second) {
    auto member = names->members.find(object);
    if (member == names->members.end()) continue;
    names->names.Erase(member->second);
    if (--names->lowered[Lower(member->second.c_str())] == 0) names->lowered.erase(Lower(member->second.c_str()));
    member->second = name;
    names->names.Insert(name);
    ++names->lowered[Lower(name.c_str())];
  }
}
