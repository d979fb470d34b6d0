// Subject areas, their stored displays and the subject-area iterator.
#include "zovev/subject_area.h"

#include <cstring>
#include <string>

#include "script_insert.h"
#include "dbi/server_proc.h"
#include "platform/strings.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/repository.h"
#include "persistence/write_steps.h"

// Keeps the membership of a subject area, compares and transforms it against another image, and
// stores subject areas and their displays on the server. Members are held as object handles in
// insertion order, with a map from handle to position, and are turned into live objects only when
// asked for. A transformation either changes the membership directly or, given a script, only
// inserts member updates. Server operations likewise have two routes: in review mode they write
// script entries, otherwise they call stored procedures. A create must have its id before members
// are enrolled, and the iterator walks the stored-display chain alone.
CFVObject* CFVSubjectArea::m_pFirst = nullptr;
CFVObject* CFVStoredDisplay::m_pFirst = nullptr;

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
// Input and output at once: the variable holding the id is sent with the create call and read back
// from the same place afterwards.
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

std::string ScriptName(CFVObject* object) {
  std::string name;
  if (object != nullptr) object->GetScriptName(name, 1, 1);
  return name;
}

const char* NameOf(CFVObject* object) { return object != nullptr ? object->GetName() : ""; }

// The live member whose identity with object is anything but "different"; null when none.
CFVObject* Counterpart(CFVObject* object, const std::vector<CFVObject*>& others) {
  // The question is put to object, in list order, and the first acceptable answer wins. An
  // undecided or modified answer counts as a match here, not just an identical one.
  for (CFVObject* other : others)
    if (object->CompareIdentity(other) != NRVCOMP_DIFFERENT) return other;
  return nullptr;
}

// Whether some object of mine takes member for anything but "different", asked from mine.
bool Holds(const std::vector<CFVObject*>& mine, CFVObject* member) {
  // This is the reverse direction of Counterpart: there one object questions a list, here each
  // object of the list is the one questioned.
  for (CFVObject* own : mine)
    if (own->CompareIdentity(member) != NRVCOMP_DIFFERENT) return true;
  return false;
}

}  // namespace

// ---- The subject area ----

CFVSubjectArea::CFVSubjectArea(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nSubjectAreaClass, name, context, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVSubjectArea));
}

CFVSubjectArea::~CFVSubjectArea() { DeleteObject(this, sizeof(CFVSubjectArea)); }

CFVObject** CFVSubjectArea::GetContextChainAnchor(int16_t classId) {
  // The test for 0 keeps an unregistered stored-display class from claiming a request for class 0.
  // Other classes go to the base.
  if (CFVRepository::m_nStoredDisplayClass != 0 && classId == static_cast<int16_t>(CFVRepository::m_nStoredDisplayClass))
    return &m_pFirstStoredDisplay;
  return CFVObject::GetContextChainAnchor(classId);
}

CFVIterator* CFVSubjectArea::GetIterator(uint16_t order) {
  // The result may be null, and whoever asked for the iterator deletes it when the walk is over,
  // as TransformTo does.
  return Factory() != nullptr ? Factory()->CreateSubjectAreaIterator(this, order) : nullptr;
}

void CFVSubjectArea::AddMember(CFVObject* object) {
  if (object == nullptr) return;
  const NRV_HANDLE handle = object->GetHandle();
  // A handle of 0 marks an emptied slot in m_Members, so it can never be recorded as a member. An
  // object already present keeps its first position.
  if (handle == 0 || m_MemberAt.count(handle) != 0) return;
  // The size before the push is the index the handle is about to get, so these two lines must stay
  // in this order.
  m_MemberAt.emplace(handle, m_Members.size());
  m_Members.push_back(handle);
}

void CFVSubjectArea::RemoveMemberAt(CFVObject* object) {
  if (object == nullptr) return;
  const auto it = m_MemberAt.find(object->GetHandle());
  if (it == m_MemberAt.end()) return;
  // The slot is emptied rather than erased, because erasing would shift later handles and make
  // their positions in m_MemberAt wrong. Removing the second of three members leaves the third at
  // index 2.
  m_Members[it->second] = 0;
  m_MemberAt.erase(it);
  ++m_nRemoved;
  // Compaction waits until more than 16 slots are empty and they make up over half the list, which
  // keeps single removals cheap. With 30 slots the 16th removal does nothing (16 is not above 16),
  // while the 17th compacts, since 34 exceeds 30. With 40 slots it takes the 21st.
  if (m_nRemoved > 16 && m_nRemoved * 2 > m_Members.size()) Compact();
}

void CFVSubjectArea::ClearMembers() {
  m_Members.clear();
  m_MemberAt.clear();
  m_nRemoved = 0;
}

void CFVSubjectArea::Compact() {
  std::vector<NRV_HANDLE> kept;
  // An upper bound: handles whose objects are gone are dropped below as well, though m_nRemoved
  // does not count them.
  kept.reserve(m_Members.size() - m_nRemoved);
  m_MemberAt.clear();
  for (NRV_HANDLE handle : m_Members) {
    if (handle == 0 || LiveObject(handle) == nullptr) continue;
    // Positions are those in the new list, so the map is rebuilt from empty together with it. The
    // order of the surviving members does not change.
    m_MemberAt.emplace(handle, kept.size());
    kept.push_back(handle);
  }
  m_Members.swap(kept);
  m_nRemoved = 0;
}

// Returns a separate list of live members in the order they were added, so a caller may add or
// remove members while walking it. Asking can compact the stored handles, which has to wait until
// the loop over m_Members has ended.
std::vector<CFVObject*> CFVSubjectArea::GetMembers() {
  std::vector<CFVObject*> members;
  members.reserve(m_MemberAt.size());
  bool gone = false;
  for (NRV_HANDLE handle : m_Members) {
    if (handle == 0) continue;
    if (CFVObject* member = LiveObject(handle))
      members.push_back(member);
    else
      gone = true;
  }
  // A member deleted since it was recorded is forgotten.
  if (gone) Compact();
  return members;
}

int CFVSubjectArea::ContainsObject(CFVObject* object) {
  if (object == nullptr) return 0;
  const NRV_HANDLE handle = object->GetHandle();
  // A recorded handle alone is not enough: it must still lead to this very object, so a handle
  // left behind by a deleted member does not count.
  return m_MemberAt.count(handle) != 0 && LiveObject(handle) == object ? 1 : 0;
}

// Counts live members only, by building the whole list, so the cost grows with the membership and
// a call may compact it.
unsigned int CFVSubjectArea::GetMemberCount() { return static_cast<unsigned int>(GetMembers().size()); }

CFVStoredDisplay* CFVSubjectArea::GetCurrentStoredDisplay() {
  // A display chosen explicitly wins; otherwise the first on the chain stands in, which is null
  // when the subject area has no displays.
  if (m_pCurrentStoredDisplay != nullptr) return m_pCurrentStoredDisplay;
  return static_cast<CFVStoredDisplay*>(m_pFirstStoredDisplay);
}

NRVCOMP CFVSubjectArea::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVObject::CompareIdentity(other);
  if (result != NRVCOMP_UNDECIDED) return result;
  // Names decide, with case significant, only after the base rule has left the question open.
  return std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

int CFVSubjectArea::IsModified(CFVObject* other) {
  auto* theirs = dynamic_cast<CFVSubjectArea*>(other);
  if (theirs == nullptr) return CFVObject::IsModified(other);
  // In a diagram opened through a subject area, the main subject area and the one it stands for
  // share a name.
  CFVObject* diagram = GetContext();
  // This comparison can rename one of the two objects. If this one bears the main subject name it
  // takes the other's name, otherwise the other takes this one's. It happens before the base
  // comparison, which then meets equal names.
  if (diagram != nullptr && diagram->GetSubObjectId() != 0) {
    char main[64] = {};
    GetFullSubjectName(main, sizeof main);
    if (std::strcmp(GetName(), main) == 0)
      SetName(theirs->GetName());
    else
      theirs->SetName(GetName());
  }
  if (CFVObject::IsModified(other) != 0) return 1;
  const std::vector<CFVObject*> mine = GetMembers();
  const std::vector<CFVObject*> others = theirs->GetMembers();
  // With equal counts, the loop below asks only whether each member here has a counterpart on the
  // other side.
  if (mine.size() != others.size()) return 1;
  for (CFVObject* member : mine)
    if (Counterpart(member, others) == nullptr) return 1;
  return 0;
}

// The membership differences as member updates, by the same tests as the copy: a remove for each
// member that no member of the target takes for anything but different, then an add for each
// stored member of the target (with an image) that no member here takes for anything but
// different, so that no member is both kept and added again. A member's image, when it stands on
// the other side, is asked first, so that only changed members walk the other side.
void CFVSubjectArea::TransformMembersToScript(CFVSubjectArea* theirs, CFVUpdateScript* script) {
  CFVClassFactory* factory = m_pClassFactory;
  if (factory == nullptr) return;
  const std::vector<CFVObject*> mine = GetMembers();
  const std::vector<CFVObject*> others = theirs->GetMembers();
  for (CFVObject* member : mine) {
    CFVObject* image = member->GetImage();
    const bool kept = (image != nullptr && theirs->ContainsObject(image) &&
                       member->CompareIdentity(image) != NRVCOMP_DIFFERENT) ||
                      Counterpart(member, others) != nullptr;
    if (!kept) script->Insert(factory->CreateDoRemoveMember(this, member));
  }
  for (CFVObject* member : others) {
    // An unsaved member, or one without image, is passed over whatever this side holds.
    CFVObject* image = member->GetImage();
    if (member->GetId() == 0 || image == nullptr) continue;
    // The image is the one questioned, the same direction as in Holds, so the shortcut and the
    // full walk apply the same test.
    const bool present =
        (ContainsObject(image) && image->CompareIdentity(member) != NRVCOMP_DIFFERENT) || Holds(mine, member);
    if (!present) script->Insert(factory->CreateDoAddMember(this, member));
  }
}

NRVRC CFVSubjectArea::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* theirs = dynamic_cast<CFVSubjectArea*>(target);
  if (theirs == nullptr || theirs == this) return CFVObject::TransformTo(target, property, script);
  // With a script, the membership here stays as it is: the differences become updates, and the
  // base adds its own to the same script.
  if (script != nullptr) {
    TransformMembersToScript(theirs, script);
    return CFVObject::TransformTo(target, property, script);
  }
  CFVObject* diagram = GetContext();
  // A target member that lies in this subject area's own diagram (the temporary of a refresh
  // holds the diagram's objects) is the member itself; only members of another diagram stand
  // for a counterpart here, found by identity.
  CFVObject* home = GetDiagram();
  std::vector<CFVObject*> local;
  std::vector<CFVObject*> others;
  for (CFVObject* member : theirs->GetMembers()) {
    // Without a diagram of its own, this subject area treats each target member as foreign, to be
    // matched by identity.
    if (home != nullptr && member->GetDiagram() == home)
      local.push_back(member);
    else
      others.push_back(member);
  }
  // Members that left. The walk is over a copy, so removals do not disturb it.
  for (CFVObject* member : GetMembers())
    if (!theirs->ContainsObject(member) && Counterpart(member, others) == nullptr) RemoveMemberAt(member);
  // The whole local list can be passed, since AddMember ignores objects already present.
  for (CFVObject* member : local) AddMember(member);
  // Members that came: a target member is present when some member of ours takes it for anything
  // but different, the same test as above, so no pair is both kept and added again.
  const std::vector<CFVObject*> mine = GetMembers();
  // The list in mine was taken after the departures and local additions, so it reflects the
  // membership these members would join.
  for (CFVObject* member : others) {
    if (Holds(mine, member) || member->GetId() == 0 || member->GetImage() == nullptr) continue;
    CFVObject* found = nullptr;
    if (CFVIterator* iterator = diagram != nullptr ? diagram->GetIterator(0) : nullptr) {
      // Finding the object to add needs an identical answer, which is stricter than Holds. A
      // modified answer is enough to keep an existing member, but not to pick a new one from the
      // diagram.
      for (CFVObject* o = iterator->GetFirst(member->GetClass()); o != nullptr; o = iterator->GetNext())
        if (o->CompareIdentity(member) == NRVCOMP_IDENTICAL) {
          found = o;
          break;
        }
      delete iterator;
    }
    // Also reached when there is no diagram to search, since found then stays null.
    if (found == nullptr) {
      ReportError(2, 16,
                  "Internal error attempting to add member %s to subject area %s in diagram %s. The member "
                  "doesn't occur in the diagram",
                  member->GetName(), GetName(), NameOf(diagram));
      // Stops midway: removals and additions made so far remain, and the base transformation is
      // not run.
      return 2;
    }
    AddMember(found);
  }
  return CFVObject::TransformTo(target, property, script);
}

int CFVSubjectArea::ShouldBeArchived() {
  if (CFVObject::ShouldBeArchived() != 0) return 1;
  // One member without an image is enough; an empty membership adds no reason to archive.
  for (CFVObject* member : GetMembers())
    if (member->GetImage() == nullptr) return 1;
  return 0;
}

NRVRC CFVSubjectArea::AddStoredMembers() {
  for (CFVObject* member : GetMembers()) {
    // Members without an id are skipped because outside review mode ServerAddMember reports an
    // error for them, which would end the whole create.
    if (member->GetId() == 0) continue;
    const NRVRC rc = ServerAddMember(member);
    // The first failure ends the loop, leaving the members already enrolled in place.
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

NRVRC CFVSubjectArea::ServerCreate() {
  // Unlike the delete, review mode does not return here: the member, property and feature steps
  // below run in both modes.
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Create %s {\\b%s\\}", GetClassName(), GetName());
  } else {
    int32_t accessId = GetUpdateAccessId();
    std::string name = GetName();
    auto id = persistence::CreateId(this);
    const NRVRC rc = ServerCall("nrv_subject_area_create", nullptr, 3, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kInOutNumber, &id, 4);
    if (rc != NRVRC_OK) return rc;
    // The answered id must be taken before AddStoredMembers, because ServerAddMember refuses a
    // subject area whose id is still 0.
    if (const NRVRC taken = persistence::TakeAnsweredId(this, id); taken != NRVRC_OK) return taken;
    SetVersion(1);
  }
  NRVRC rc = AddStoredMembers();
  // Each step runs only while the earlier ones succeeded, so the first error is the one returned.
  // Definition and Author are sent only when they have text; the flag, index and features are
  // always attempted.
  if (rc == NRVRC_OK && HasTextProp("Definition")) rc = ServerSetProperty("Definition");
  if (rc == NRVRC_OK && HasTextProp("Author")) rc = ServerSetProperty("Author");
  if (rc == NRVRC_OK) rc = ServerSetProperty("Flag");
  if (rc == NRVRC_OK) rc = ServerSetProperty("Lorix Index");
  if (rc == NRVRC_OK) rc = ServerSetFeatures();
  return rc;
}

NRVRC CFVSubjectArea::DeleteOnServer(int32_t editFlag) {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete %s {\\b%s\\}", GetClassName(), GetName());
    return NRVRC_OK;
  }
  // An id of 0 means the server has no row to delete, which counts as success.
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto id = static_cast<int32_t>(GetId());
  return ServerCall("nrv_subject_area_delete", nullptr, 3, kNumber, &accessId, 4, kNumber, &id, 4, kNumber,
                    &editFlag, 4);
}

NRVRC CFVSubjectArea::ServerDelete() { return DeleteOnServer(0); }

namespace {

// The " in %s" tail of a member line: the diagram's script name when the subject area lies in one.
std::string InDiagram(CFVObject* subjectArea) {
  CFVObject* context = subjectArea->GetContext();
  // The last test covers a diagram class that is not registered: a context of class 0 would
  // otherwise pass for a diagram.
  if (context == nullptr || context->GetClass() != static_cast<int16_t>(CFVRepository::m_nDiagramClass) || CFVRepository::m_nDiagramClass == 0) return "";
  return " in " + ScriptName(context);
}

}  // namespace

NRVRC CFVSubjectArea::ServerAddMember(CFVObject* member) {
  if (member == nullptr) return NRVRC_OK;
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoAddMember(this, member) : nullptr, NRVUPDATE_CREATE,
                "Add %s to %s%s", ScriptName(member).c_str(), ScriptName(this).c_str(), InDiagram(this).c_str());
    return NRVRC_OK;
  }
  // Null means both have ids. The subject area is tested first, so when neither has been created
  // the message names the subject area.
  const char* what = GetId() == 0 ? "subject area" : member->GetId() == 0 ? "member" : nullptr;
  if (what != nullptr) {
    ReportError(32, 16,
                "Attempt to add member %s to subject area %s in diagram %s before the %s has been created in the "
                "repository",
                member->GetName(), GetName(), NameOf(GetContext()), what);
    return 32;
  }
  int32_t accessId = GetUpdateAccessId();
  auto id = static_cast<int32_t>(GetId());
  auto memberId = static_cast<int32_t>(member->GetId());
  CFVObject* memberContext = member->GetContext();
  // A member with no context sends 0, the same as one whose context has a class other than -1.
  int32_t fromList = memberContext != nullptr && memberContext->GetClass() == -1 ? 1 : 0;
  return ServerCall("nrv_subject_area_enroll", nullptr, 4, kNumber, &accessId, 4, kNumber, &id, 4, kNumber, &memberId,
                    4, kNumber, &fromList, 4);
}

NRVRC CFVSubjectArea::ServerRemoveMember(CFVObject* member) {
  if (member == nullptr) return NRVRC_OK;
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoRemoveMember(this, member) : nullptr, NRVUPDATE_CREATE,
                "Remove member %s from %s%s", ScriptName(member).c_str(), ScriptName(this).c_str(),
                InDiagram(this).c_str());
    return NRVRC_OK;
  }
  // Where an add reports an error for a missing id, a removal succeeds quietly, as there is no
  // stored membership to take away.
  if (GetId() == 0 || member->GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto id = static_cast<int32_t>(GetId());
  auto memberId = static_cast<int32_t>(member->GetId());
  return ServerCall("nrv_subject_area_remove", nullptr, 3, kNumber, &accessId, 4, kNumber, &id, 4, kNumber, &memberId,
                    4);
}

// ---- The stored display ----

CFVStoredDisplay::CFVStoredDisplay(const char* name, CFVSubjectArea* subjectArea, uint32_t id)
    : CFVObject(CFVRepository::m_nStoredDisplayClass, name, subjectArea, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVStoredDisplay));
}

CFVStoredDisplay::~CFVStoredDisplay() { DeleteObject(this, sizeof(CFVStoredDisplay)); }

NRVCOMP CFVStoredDisplay::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVObject::CompareIdentity(other);
  if (result != NRVCOMP_UNDECIDED) return result;
  CFVObject* mine = GetContext();
  CFVObject* theirs = other->GetContext();
  // Displays with the same name differ when their subject areas do. The same context, or none on
  // both sides, goes on to the names; otherwise both must exist and compare as identical, and
  // modified is not enough.
  if (mine != theirs && (mine == nullptr || theirs == nullptr || mine->Compare(theirs, 0) != NRVCOMP_IDENTICAL))
    return NRVCOMP_DIFFERENT;
  return std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

CFVObject* CFVStoredDisplay::Copy(CFVObject* context, NRV_COPY_FLAGS flags) {
  // The repository allocates no stored displays: the factory makes the copy.
  auto* subjectArea = dynamic_cast<CFVSubjectArea*>(context);
  if (subjectArea == nullptr || m_pClassFactory == nullptr) return nullptr;
  // The copy keeps the name and id of this display, and only its subject area is new.
  return PostCopy(m_pClassFactory->CreateStoredDisplay(GetName(), subjectArea, GetId()), flags);
}

int CFVStoredDisplay::IsCurrent() {
  const int i = FindFeature("Is Current", nullptr, nullptr, nullptr);
  // A missing feature, or one that does not hold a number, means not current; the type must be
  // checked before lValue is read.
  if (i < 0 || GetFeatureType(i) != FEATURE_TYPE_NUMBER) return 0;
  return GetFeatureValue(i).lValue != 0 ? 1 : 0;
}

NRVRC CFVStoredDisplay::ServerCreate() {
  CFVObject* subjectArea = GetContext();
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE, "Create %s in %s",
                ScriptName(this).c_str(), ScriptName(subjectArea).c_str());
  } else {
    int32_t accessId = GetUpdateAccessId();
    std::string name = GetName();
    auto subjectAreaId = static_cast<int32_t>(subjectArea != nullptr ? subjectArea->GetId() : 0);
    auto id = persistence::CreateId(this);
    const NRVRC rc = ServerCall("nrv_stored_display_create", nullptr, 4, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kNumber, &subjectAreaId, 4, kInOutNumber, &id, 4);
    if (rc != NRVRC_OK) return rc;
    // The answered id is taken before the properties and features are sent, and a failure here
    // skips them all.
    if (const NRVRC taken = persistence::TakeAnsweredId(this, id); taken != NRVRC_OK) return taken;
    SetVersion(1);
  }
  NRVRC rc = NRVRC_OK;
  if (HasTextProp("Definition")) rc = ServerSetProperty("Definition");
  if (rc == NRVRC_OK && HasTextProp("Author")) rc = ServerSetProperty("Author");
  if (rc == NRVRC_OK) rc = ServerSetProperty("Print Info");
  if (rc == NRVRC_OK) rc = ServerSetFeatures();
  return rc;
}

NRVRC CFVStoredDisplay::ServerDelete() {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE, "Delete %s from %s",
                ScriptName(this).c_str(), ScriptName(GetContext()).c_str());
    return NRVRC_OK;
  }
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto id = static_cast<int32_t>(GetId());
  return ServerCall("nrv_stored_display_delete", nullptr, 2, kNumber, &accessId, 4, kNumber, &id, 4);
}

// ---- The subject-area iterator ----

CFVSubjectAreaIterator::CFVSubjectAreaIterator(CFVSubjectArea* subjectArea, uint16_t order)
    : CFVIterator(subjectArea, order) {
  AddObject(this, sizeof(CFVSubjectAreaIterator));
  // The base constructor cannot reach this class's override, so the walk is set up here, once the
  // base part exists.
  CFVSubjectAreaIterator::Initialize(m_nSelect);
}

CFVSubjectAreaIterator::~CFVSubjectAreaIterator() { DeleteObject(this, sizeof(CFVSubjectAreaIterator)); }

void CFVSubjectAreaIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  // A negative selection, or an iterator without an object, keeps whatever state the base
  // initialisation left.
  if (select < 0 || m_pObject == nullptr) return;
  // The stored-display chain, for its class and for everything alike.
  if (select == 0 || static_cast<uint16_t>(select) == CFVRepository::m_nStoredDisplayClass) {
    CFVObject** anchor =
        m_pObject->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nStoredDisplayClass));
    if (anchor != nullptr) {
      SetChainWalk(anchor);
      return;
    }
  }
  // Another class, or a missing chain, leaves nothing to walk, replacing what the base set up.
  SetNothing();
}

int CFVSubjectAreaIterator::Yields(uint16_t classId) {
  // The test for 0 stops an unregistered stored-display class from matching a request for class 0.
  return classId != 0 && classId == CFVRepository::m_nStoredDisplayClass ? 1 : 0;
}

// Supplies no objects of its own; the stored displays come from the chain walk that Initialize
// sets.
CFVObject* CFVSubjectAreaIterator::Get() { return nullptr; }
