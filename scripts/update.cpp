// Updates: order numbers, flags and decisions, links, converses and the two executions of each
// kind of elementary change.
#include "zovev/update.h"

#include <algorithm>

#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/nrv_item.h"
#include "zovev/object.h"
#include "zovev/physical_props.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

#include "walker.h"

namespace {

// The host's answer for a window change it did not apply; also given when the object to change
// in the window has no client object.
constexpr NRVRC kNotApplied = 79;

// The physical property that a set is never preceded by a clear of in the window.
constexpr uint16_t kNoWindowClearProperty = 392;

// Drops every entry equal to the update and keeps the others in order; an update that is not in
// the list leaves it unchanged, so repeated removal does no harm.
void RemoveFrom(std::vector<CFVUpdate*>& links, CFVUpdate* update) {
  links.erase(std::remove(links.begin(), links.end(), update), links.end());
}

// An update's execution whose object has gone.
NRVRC ObjectGone(const char* operation) {
  // The operation name fills the %s of the message, so each caller passes the words that should
  // open the second sentence, such as "Create" or "Add member".
  CFVObject::ReportError(NRVRC_INTERNAL, 16, "Internal error. %s of an update whose object no longer exists",
                         operation);
  return NRVRC_INTERNAL;
}

// Read at each call, so a factory set later is picked up. It may be null, and each
// AllocateConverse tests for that before creating anything.
CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

// One matching bit in one parent is enough. With kUserCancelled | kAutoCancelled, a parent
// cancelled in either way counts. An update without parents gives 0.
int AnyParent(CFVUpdate* update, uint16_t bits) {
  for (CFVUpdate* parent : update->Parents())
    if ((parent->GetFlags() & bits) != 0) return 1;
  return 0;
}

// Whether some parent lacks all of the bits.
int AnyParentWithout(CFVUpdate* update, uint16_t bits) {
  // A parent holding just one of the bits does not count as lacking them. With no parents the
  // answer is 0, so callers treat a root as meeting the condition.
  for (CFVUpdate* parent : update->Parents())
    if ((parent->GetFlags() & bits) == 0) return 1;
  return 0;
}

}  // namespace

// ---- CFVUpdate ----

CFVUpdate::CFVUpdate(CFVObject* object) : m_Object(object) {}

// Takes the update out of everything that points at it: the link lists of parents and children,
// and the singly linked update chains of the object and its image. If the object is already gone
// there is no chain left to mend.
CFVUpdate::~CFVUpdate() {
  // No update keeps a link to this one once it is gone.
  for (CFVUpdate* parent : m_Parents) RemoveFrom(parent->m_Children, this);
  for (CFVUpdate* child : m_Children) RemoveFrom(child->m_Parents, this);
  // Converse links on both sides clear themselves with the converse link member.
  // Out of the update chain of the object (and of its image).
  if (CFVObject* object = m_Object.Get()) {
    // The image has its own first update, so both chains are searched; the image may be null and
    // is then skipped.
    CFVObject* owners[2] = {object, object->GetImage()};
    for (CFVObject* owner : owners) {
      if (owner == nullptr) continue;
      CFVUpdate* head = owner->GetOwnFirstUpdate();
      // The head has no predecessor to patch, so the owner's first pointer moves on instead.
      if (head == this) {
        owner->SetFirstUpdate(m_pNextInObjectChain);
        continue;
      }
      // The chain has no back pointers, so the predecessor is found by walking from the head. In a
      // chain A, B, C, removing B makes A point to C.
      for (CFVUpdate* u = head; u != nullptr; u = u->m_pNextInObjectChain) {
        if (u->m_pNextInObjectChain == this) {
          u->m_pNextInObjectChain = m_pNextInObjectChain;
          break;
        }
      }
    }
  }
}

// An index outside the list, negative ones included, gives null instead of reading past the
// vector.
CFVUpdate* CFVUpdate::GetParent(int i) const {
  return i >= 0 && i < GetParentCount() ? m_Parents[static_cast<size_t>(i)] : nullptr;
}

CFVUpdate* CFVUpdate::GetChild(int i) const {
  return i >= 0 && i < GetChildCount() ? m_Children[static_cast<size_t>(i)] : nullptr;
}

// The base versions do nothing and report success, so a kind of update that has no work on one
// side needs no override to let execution go on.
NRVRC CFVUpdate::ServerExecute() { return NRVRC_OK; }
NRVRC CFVUpdate::WindowExecute(NRV_WINDOW, int) { return NRVRC_OK; }
void CFVUpdate::SetNrvItemStatus(NRVRC) {}

// Answers whether two updates clash, with NRVCOMP_IDENTICAL meaning a conflict. Updates of
// different objects never clash; on the same object, the same operation clashes, and so does
// anything against a delete. What remains is undecided and left to the overrides, which call this
// first and then refine the answer.
NRVCOMP CFVUpdate::ConflictsWith(CFVUpdate* other) {
  if (other == nullptr) return NRVCOMP_DIFFERENT;
  CFVObject* object = GetObject();
  CFVObject* theirs = other->GetObject();
  if (object == nullptr || theirs == nullptr || object->Compare(theirs, 0) != NRVCOMP_IDENTICAL)
    return NRVCOMP_DIFFERENT;
  // The call is virtual, so a subclass narrows what counts as the same operation, for example to
  // the same property or the same member.
  if (CompareOperation(other) == NRVCOMP_IDENTICAL) return NRVCOMP_IDENTICAL;
  if (IsDelete() || other->IsDelete()) return NRVCOMP_IDENTICAL;
  return NRVCOMP_UNDECIDED;
}

// Compares only the kind of change. Updates that also carry a property, feature or member override
// this to compare those as well.
NRVCOMP CFVUpdate::CompareOperation(CFVUpdate* other) {
  return other != nullptr && GetUpdateClass() == other->GetUpdateClass() ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

// Spreads a conflict upwards and then down again. The first walker climbs from this update through
// its ancestors; at each root it reaches, the second walker marks the root's whole subtree as
// automatically cancelled. Each update on the way up is also marked as in conflict.
void CFVUpdate::AutoCancel() {
  // Two walkers are needed because a downward walk starts while the upward one is still under way;
  // sharing one would lose the upward position.
  scripts::Walker up;
  scripts::Walker down;
  up->StartAt(this, NRV_MIGRATE_UP);
  for (CFVUpdate* u = up->GetNext(); u != nullptr; u = up->GetNext()) {
    CFVObject* object = u->GetObject();
    CFVObject* context = object != nullptr ? object->GetContext() : nullptr;
    // The create of an object whose context is a library is not used as a cancelling root, so one
    // conflict below it does not cancel everything else under it. It is still marked as in
    // conflict.
    const bool libraryCreate =
        u->IsCreate() && context != nullptr && context->GetClass() == static_cast<int16_t>(CFVRepository::m_nLibraryClass);
    if (!libraryCreate && u->GetParentCount() == 0) u->CancelWithChildren(down.Get(), kAutoCancelled);
    u->SetInConflict();
  }
}

// Records the user's choice to drop this change and returns 1, or returns 0 if the choice is
// refused. A top-level update can be decided again and again, but a lower one keeps its first
// decision.
int CFVUpdate::UserCancel() {
  if (!IsTopLevel() && (m_nFlags & kDecided) != 0) return 0;
  ClearFlags(kUserRetained);
  SetFlags(kUserCancelled | kDecided);
  // The two sides of a converse pair exclude each other, so cancelling this one retains the other.
  // The converse does not get kDecided, so it can still be decided directly.
  if (m_pConverse != nullptr) {
    m_pConverse->ClearFlags(kUserCancelled | kAutoCancelled);
    m_pConverse->SetFlags(kUserRetained);
  }
  return 1;
}

// Unlike the user's decision, this one is never refused and leaves the converse alone. Setting
// kDecided also stops later user decisions on updates that are not top level.
void CFVUpdate::SecurityCancel() { SetFlags(kSecurityCancelled | kDecided); }

// The mirror of UserCancel: the same refusal for decided lower updates, and here the converse
// becomes cancelled. It also lifts an automatic cancel, so the user can override the result of a
// conflict.
int CFVUpdate::UserRetain() {
  if (!IsTopLevel() && (m_nFlags & kDecided) != 0) return 0;
  ClearFlags(kUserCancelled | kAutoCancelled);
  SetFlags(kUserRetained | kDecided);
  if (m_pConverse != nullptr) {
    m_pConverse->ClearFlags(kUserRetained);
    m_pConverse->SetFlags(kUserCancelled);
  }
  return 1;
}

// A change the user chose to keep stays, and so does one whose converse is already cancelled,
// since otherwise both sides of the pair would be dropped.
int CFVUpdate::CanBeCancelled() {
  if ((m_nFlags & kUserRetained) != 0) return 0;
  if (m_pConverse != nullptr && m_pConverse->IsCancelledByUser()) return 0;
  return 1;
}

// Tells whether this change only brings back the state known to a historical script. It finds the
// counterpart object, through the converse or else by id in the script's pre-image, and compares
// it with the changed state. Null, a script that is not historical and the update's own script all
// give 0.
int CFVUpdate::IsUndo(CFVUpdateScript* other) {
  if (other == nullptr || !other->IsHistorical() || m_pScript == other) return 0;
  CFVObject* object = GetObject();
  if (object == nullptr) return 0;
  CFVObject* counterpart = nullptr;
  if (m_pConverse != nullptr) {
    counterpart = m_pConverse->GetObject();
  } else {
    CFVObject* preImage = other->GetPreImage();
    if (preImage == nullptr) return 0;
    // No object of that id in the pre-image is a normal case: no undo, no message.
    const uint32_t handle = CFVObject::ObjectFromId(nullptr, object->GetId(), preImage);
    // A zero handle means the id was not found, so there is nothing to compare with and Deref must
    // not be reached.
    if (handle == 0) return 0;
    counterpart = CFVObject::Deref(handle, 0xFFFF);
  }
  if (counterpart == nullptr) return 0;
  // The image is preferred as this side of the comparison; an object without one stands for
  // itself.
  CFVObject* mine = object->GetImage() != nullptr ? object->GetImage() : object;
  return mine->Compare(counterpart, 1) == NRVCOMP_IDENTICAL ? 1 : 0;
}

// The base has no converse to offer. Callers must accept null here, as the overrides also return
// it when there is no earlier state to restore.
CFVUpdate* CFVUpdate::AllocateConverse() { return nullptr; }
NRVUPDATE CFVUpdate::GetOperation() { return NRVUPDATE_NOTE; }
void CFVUpdate::GetPropertyName(std::string& out) { out.clear(); }
void CFVUpdate::GetNewValue(std::string& out) { out.clear(); }
void CFVUpdate::GetOldValue(std::string& out) { out.clear(); }

// The original value is taken from the converse's old value, so without a converse the output is
// emptied rather than left with the caller's earlier text.
void CFVUpdate::GetOrigValue(std::string& out) {
  if (m_pConverse != nullptr)
    m_pConverse->GetOldValue(out);
  else
    out.clear();
}

uint16_t CFVUpdate::GetUpdateClass() { return 0; }
int CFVUpdate::IsVisual() { return 0; }
CFVObject* CFVUpdate::GetTo() { return nullptr; }
uint16_t CFVUpdate::GetPropertyId() { return 0; }
// Depends on the links at the time of the call, so linking or unlinking can change the answer, and
// with it whether a decision may be revised.
int CFVUpdate::IsTopLevel() { return m_Parents.empty() ? 1 : 0; }

// An update whose object is gone is refused, not allowed. The update passes itself along so the
// object can judge this particular change.
int CFVUpdate::HasPermission() {
  CFVObject* object = GetObject();
  return object != nullptr ? object->HasPermission(GetUpdateClass(), this) : 0;
}

int CFVUpdate::CheckDependentObjects() {
  CFVObject* object = GetObject();
  return object != nullptr ? object->CheckDependentObjects() : 0;
}

int CFVUpdate::IsCreate() { return GetUpdateClass() == CFVRepository::m_nDoCreate ? 1 : 0; }
int CFVUpdate::IsDelete() { return GetUpdateClass() == CFVRepository::m_nDoDelete ? 1 : 0; }

// Never returns null: with no current repository, or no name for the class, the result is an empty
// string.
const char* CFVUpdate::GetOperationName() {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const char* name = repository != nullptr ? repository->GetActionName(GetUpdateClass()) : nullptr;
  return name != nullptr ? name : "";
}

// Returns whether this update sets the "Is Primary Key" property of an attribute; isKey separately
// receives the new setting. Turning the key off therefore returns 1 with isKey 0. isKey is cleared
// first, so it is defined on every early return.
int CFVUpdate::IsUpdatePrimaryKey(int& isKey) {
  isKey = 0;
  // The CFVDoSetProperty constructor calls this from its body, where the cast to that class
  // already succeeds. The property id must have been set by then, as it is compared below.
  auto* setProperty = dynamic_cast<CFVDoSetProperty*>(this);
  if (setProperty == nullptr) return 0;
  CFVObject* object = GetObject();
  auto* to = dynamic_cast<CFVAttribute*>(setProperty->GetTo());
  if (object == nullptr || dynamic_cast<CFVAttribute*>(object) == nullptr || to == nullptr) return 0;
  const uint16_t keyId = to->GetPropertyId("Is Primary Key");
  if (keyId == 0 || setProperty->GetPropertyId() != keyId) return 0;
  isKey = to->IsPrimaryKey();
  return 1;
}

// Sets the given bits on the updates of the downward walk. A caller in the middle of many cancels
// can pass its own walker to reuse it; null makes a temporary one and calls again.
void CFVUpdate::CancelWithChildren(CFVUpdateMigrator* migrator, uint16_t bits) {
  if (migrator == nullptr) {
    scripts::Walker walker;
    CancelWithChildren(walker.Get(), bits);
    return;
  }
  migrator->StartAt(this, NRV_MIGRATE_DOWN);
  for (CFVUpdate* u = migrator->GetNext(); u != nullptr; u = migrator->GetNext()) u->SetFlags(bits);
}

// Takes the update out of the graph and closes the gap by joining each parent to each child, so
// dependencies that ran through it survive. Two parents and three children lead to six link calls.
void CFVUpdate::Unlink() {
  for (CFVUpdate* parent : m_Parents) RemoveFrom(parent->m_Children, this);
  for (CFVUpdate* child : m_Children) RemoveFrom(child->m_Parents, this);
  // The children go under every parent, with or without a script: the rule needs none.
  for (CFVUpdate* parent : m_Parents)
    for (CFVUpdate* child : m_Children) CFVUpdateScript::LinkParentChild(parent, child);
  if (m_pConverse != nullptr) {
    // Kept in a local because the member is reset below. The other side is cleared only if it
    // still points back here, so a converse already paired with another update keeps that pairing.
    CFVUpdate* converse = m_pConverse;
    if (converse->m_pConverse == this) converse->SetConverse(nullptr);
    SetConverse(nullptr);
  }
}

// Order numbers in the constructors build on this. A null object counts as 0, so a create without
// an object gets plain 1000.
uint16_t CFVUpdate::CreateOrderOf(CFVObject* object) { return object != nullptr ? object->GetCreateOrder() : 0; }

CFVClientObject* CFVUpdate::ClientOf(CFVObject* object) const {
  return object != nullptr ? object->GetClientObject() : nullptr;
}

// Stores the result in the host item of the object while the item holds no result yet.
static void StoreItemStatus(CFVObject* object, NRVRC result) {
  // Both the object and its host item are optional, and the first result wins: only the value -1
  // counts as no result, so a later call cannot overwrite a status already stored.
  if (object == nullptr) return;
  auto* item = static_cast<NRV_ITEM*>(object->GetNrvItem());
  if (item != nullptr && item->nStatus == -1) item->nStatus = static_cast<int16_t>(result);
}

// ---- Create ----

CFVDoCreate::CFVDoCreate(CFVObject* object) : CFVUpdate(object) {
  // Creates count upwards from 1000 and deletes downwards from 1001, so the two run in opposite
  // directions. Create orders 5 and 7 give creates 1005 and 1007, but deletes 996 and 994.
  SetOrder(Order(1000 + CreateOrderOf(object)));
}

NRVRC CFVDoCreate::ServerExecute() {
  CFVObject* object = GetObject();
  return object != nullptr ? object->ServerCreate() : ObjectGone("Create");
}

// A missing client object is answered with kNotApplied before any host call, and in that case no
// item status is stored. Otherwise the host's result goes both to the item and to the caller.
NRVRC CFVDoCreate::WindowExecute(NRV_WINDOW window, int) {
  CFVObject* object = GetObject();
  if (object == nullptr) return ObjectGone("Create");
  CFVClientObject* client = ClientOf(object);
  if (client == nullptr) return kNotApplied;
  const NRVRC rc = client->WindowCreate(window);
  SetNrvItemStatus(rc);
  return rc;
}

void CFVDoCreate::SetNrvItemStatus(NRVRC result) { StoreItemStatus(GetObject(), result); }

// Whatever the base leaves undecided is no conflict for a create, as only another create or a
// delete of the same object can clash with it.
NRVCOMP CFVDoCreate::ConflictsWith(CFVUpdate* other) {
  const NRVCOMP result = CFVUpdate::ConflictsWith(other);
  return result == NRVCOMP_UNDECIDED ? NRVCOMP_DIFFERENT : result;
}

// A new object cannot be kept while something it depends on is cancelled, so the parents must be
// retained first.
int CFVDoCreate::UserRetain() {
  if (AnyParent(this, kUserCancelled | kAutoCancelled)) return 0;
  return CFVUpdate::UserRetain();
}

// A create can only be undone by a delete, so any other converse settles the answer at once.
// Without a converse the base compares with the pre-image.
int CFVDoCreate::IsUndo(CFVUpdateScript* other) {
  if (m_pConverse != nullptr && !m_pConverse->IsDelete()) return 0;
  return CFVUpdate::IsUndo(other);
}

// The converse delete is made only for an object that has an image; a create without one has no
// converse.
CFVUpdate* CFVDoCreate::AllocateConverse() {
  CFVObject* object = GetObject();
  if (object == nullptr || object->GetImage() == nullptr || Factory() == nullptr) return nullptr;
  return Factory()->CreateDoDelete(object);
}

uint16_t CFVDoCreate::GetUpdateClass() { return CFVRepository::m_nDoCreate; }

// An attribute without a parent attribute, or a relationship that is not part of a many-to-many
// association, counts as top level even when it has parent updates. The user can therefore change
// the decision on it repeatedly. Other objects follow the parent links.
int CFVDoCreate::IsTopLevel() {
  CFVObject* object = GetObject();
  if (auto* relationship = dynamic_cast<CFVRelationship*>(object)) {
    if (relationship->GetManyToManyAssoc() == nullptr) return 1;
  } else if (auto* attribute = dynamic_cast<CFVAttribute*>(object)) {
    if (attribute->GetParentAttribute() == nullptr) return 1;
  }
  return CFVUpdate::IsTopLevel();
}

CFVDBMSDoCreate::CFVDBMSDoCreate(CFVObject* object) : CFVDoCreate(object) {}

// Follows the same steps as the base create but calls the host's DBMS variant; the server side is
// inherited unchanged.
NRVRC CFVDBMSDoCreate::WindowExecute(NRV_WINDOW window, int) {
  CFVObject* object = GetObject();
  if (object == nullptr) return ObjectGone("Create");
  CFVClientObject* client = ClientOf(object);
  if (client == nullptr) return kNotApplied;
  const NRVRC rc = client->WindowCreateFromDBMS(window);
  SetNrvItemStatus(rc);
  return rc;
}

// ---- Delete ----

CFVDoDelete::CFVDoDelete(CFVObject* object) : CFVUpdate(object) {
  // Counting down makes an object with a higher create order get a lower delete number, so
  // dependents come before what they depend on when numbers ascend.
  SetOrder(Order(1001 - CreateOrderOf(object)));
}

NRVRC CFVDoDelete::ServerExecute() {
  CFVObject* object = GetObject();
  return object != nullptr ? object->ServerDelete() : ObjectGone("Delete");
}

NRVRC CFVDoDelete::WindowExecute(NRV_WINDOW window, int) {
  CFVObject* object = GetObject();
  if (object == nullptr) return ObjectGone("Delete");
  CFVClientObject* client = ClientOf(object);
  if (client == nullptr) return kNotApplied;
  const NRVRC rc = client->WindowDelete(window);
  SetNrvItemStatus(rc);
  return rc;
}

void CFVDoDelete::SetNrvItemStatus(NRVRC result) { StoreItemStatus(GetObject(), result); }

void CFVDoDelete::AutoCancel() { CFVUpdate::AutoCancel(); }

// A delete may be cancelled only after all its parents are cancelled, by the user or
// automatically. A delete without parents passes this test and goes on to the base rules.
int CFVDoDelete::UserCancel() {
  if (AnyParentWithout(this, kUserCancelled | kAutoCancelled)) return 0;
  return CFVUpdate::UserCancel();
}

// Asks the parents through the virtual call, so with deletes above deletes the question travels up
// the whole chain, and one refusal anywhere stops it.
int CFVDoDelete::CanBeCancelled() {
  for (CFVUpdate* parent : m_Parents)
    if (parent->CanBeCancelled() == 0) return 0;
  return CFVUpdate::CanBeCancelled();
}

// Decided by the converse alone; the script is not consulted, and a delete without a converse is
// never an undo.
int CFVDoDelete::IsUndo(CFVUpdateScript*) { return m_pConverse != nullptr && m_pConverse->IsCreate() ? 1 : 0; }

// Needs no image, unlike the converse of a create.
CFVUpdate* CFVDoDelete::AllocateConverse() {
  CFVObject* object = GetObject();
  if (object == nullptr || Factory() == nullptr) return nullptr;
  return Factory()->CreateDoCreate(object);
}

uint16_t CFVDoDelete::GetUpdateClass() { return CFVRepository::m_nDoDelete; }

CFVDBMSDoDelete::CFVDBMSDoDelete(CFVObject* object) : CFVDoDelete(object) {}

NRVRC CFVDBMSDoDelete::WindowExecute(NRV_WINDOW window, int) {
  CFVObject* object = GetObject();
  if (object == nullptr) return ObjectGone("Delete");
  CFVClientObject* client = ClientOf(object);
  if (client == nullptr) return kNotApplied;
  const NRVRC rc = client->WindowDeleteFromDBMS(window);
  SetNrvItemStatus(rc);
  return rc;
}

// ---- Members ----

CFVMemberUpdate::CFVMemberUpdate(CFVObject* object, CFVObject* member) : CFVUpdate(object), m_Member(member) {}

// Adding two different members to one object is not the same operation, so the member's identity
// is compared once the kinds match. A missing member on this side gives different.
NRVCOMP CFVMemberUpdate::CompareOperation(CFVUpdate* other) {
  const NRVCOMP result = CFVUpdate::CompareOperation(other);
  if (result != NRVCOMP_IDENTICAL) return result;
  auto* theirs = dynamic_cast<CFVMemberUpdate*>(other);
  CFVObject* member = GetMember();
  if (theirs == nullptr || member == nullptr) return NRVCOMP_DIFFERENT;
  return member->CompareIdentity(theirs->GetMember());
}

// Add member's and remove member's conflict rule: the base answer unless it is undecided; then
// the same member added on one side and removed on the other conflicts.
template <class Opposite>
static NRVCOMP MemberConflict(CFVMemberUpdate* update, CFVUpdate* other, NRVCOMP base) {
  // The base has already settled same-operation and delete cases; only the undecided rest reaches
  // the member test. Adding member M here and removing M there conflicts, while removing another
  // member does not.
  if (base != NRVCOMP_UNDECIDED) return base;
  auto* opposite = dynamic_cast<Opposite*>(other);
  CFVObject* member = update->GetMember();
  if (opposite == nullptr || member == nullptr) return NRVCOMP_DIFFERENT;
  return member->CompareIdentity(opposite->GetMember());
}

CFVDoAddMember::CFVDoAddMember(CFVObject* object, CFVObject* member) : CFVMemberUpdate(object, member) {
  // Adding both create orders puts the number above those of both creates when neither order is 0.
  // Object 5 and member 7 give 1012, after the creates at 1005 and 1007.
  SetOrder(Order(1000 + CreateOrderOf(member) + CreateOrderOf(object)));
}

NRVRC CFVDoAddMember::ServerExecute() {
  CFVObject* object = GetObject();
  CFVObject* member = GetMember();
  // IsGone catches a member that was given but has since disappeared, so that it is reported
  // rather than passed on as null.
  if (object == nullptr || m_Member.IsGone()) return ObjectGone("Add member");
  return object->ServerAddMember(member);
}

NRVRC CFVDoAddMember::WindowExecute(NRV_WINDOW window, int) {
  CFVObject* object = GetObject();
  if (object == nullptr || m_Member.IsGone()) return ObjectGone("Add member");
  CFVClientObject* client = ClientOf(object);
  if (client == nullptr) return kNotApplied;
  return client->WindowAddMember(window, GetMember());
}

NRVCOMP CFVDoAddMember::ConflictsWith(CFVUpdate* other) {
  return MemberConflict<CFVDoRemoveMember>(this, other, CFVUpdate::ConflictsWith(other));
}

int CFVDoAddMember::IsUndo(CFVUpdateScript* other) {
  // With a converse present its kind alone decides, and the base comparison with the pre-image is
  // not made.
  if (m_pConverse != nullptr) return dynamic_cast<CFVDoRemoveMember*>(GetConverse()) != nullptr ? 1 : 0;
  return CFVUpdate::IsUndo(other);
}

uint16_t CFVDoAddMember::GetUpdateClass() { return CFVRepository::m_nDoAddMember; }

CFVDoRemoveMember::CFVDoRemoveMember(CFVObject* object, CFVObject* member) : CFVMemberUpdate(object, member) {
  // The mirror of the add: object 5 and member 7 give 989, below their deletes at 996 and 994, so
  // the membership ends before either object does.
  SetOrder(Order(1001 - CreateOrderOf(object) - CreateOrderOf(member)));
}

NRVRC CFVDoRemoveMember::ServerExecute() {
  CFVObject* object = GetObject();
  if (object == nullptr || m_Member.IsGone()) return ObjectGone("Remove member");
  return object->ServerRemoveMember(GetMember());
}

NRVRC CFVDoRemoveMember::WindowExecute(NRV_WINDOW window, int) {
  CFVObject* object = GetObject();
  if (object == nullptr || m_Member.IsGone()) return ObjectGone("Remove member");
  CFVClientObject* client = ClientOf(object);
  if (client == nullptr) return kNotApplied;
  return client->WindowRemoveMember(window, GetMember());
}

NRVCOMP CFVDoRemoveMember::ConflictsWith(CFVUpdate* other) {
  return MemberConflict<CFVDoAddMember>(this, other, CFVUpdate::ConflictsWith(other));
}

int CFVDoRemoveMember::IsUndo(CFVUpdateScript* other) {
  if (m_pConverse != nullptr) return dynamic_cast<CFVDoAddMember*>(GetConverse()) != nullptr ? 1 : 0;
  return CFVUpdate::IsUndo(other);
}

// Putting a member back is offered only where the object has an image.
CFVUpdate* CFVDoRemoveMember::AllocateConverse() {
  CFVObject* object = GetObject();
  if (object == nullptr || object->GetImage() == nullptr || Factory() == nullptr) return nullptr;
  return Factory()->CreateDoAddMember(object, GetMember());
}

uint16_t CFVDoRemoveMember::GetUpdateClass() { return CFVRepository::m_nDoRemoveMember; }

// ---- Set property ----

CFVDoSetProperty::CFVDoSetProperty(CFVObject* object, CFVObject* to, const char* propertyName)
    : CFVUpdate(object), m_To(to) {
  m_strPropertyName = propertyName != nullptr ? propertyName : "";
  // Looked up before the order is set, because IsUpdatePrimaryKey reads this id. A null object
  // leaves it 0, which never matches the key property.
  m_nPropertyId = object != nullptr ? object->GetPropertyId(m_strPropertyName.c_str()) : 0;
  int isKey = 0;
  // Key changes stay close to the object's create, other properties come later. With create order
  // 5 a key change gets 1006, just after the create at 1005; any other property gets 2001.
  SetOrder(IsUpdatePrimaryKey(isKey) ? Order(1001 + CreateOrderOf(object)) : Order(2001));
}

NRVRC CFVDoSetProperty::ServerExecute() {
  CFVObject* to = GetTo();
  // Both objects must exist although the call goes only to the one carrying the new value.
  if (to == nullptr || GetObject() == nullptr) return ObjectGone("Set property");
  return to->ServerSetProperty(m_strPropertyName.c_str());
}

NRVRC CFVDoSetProperty::WindowExecute(NRV_WINDOW window, int flag) {
  CFVObject* to = GetTo();
  CFVObject* object = GetObject();
  if (to == nullptr || object == nullptr) return ObjectGone("Set property");
  // The client object comes from the side with the new value, while the changed object is passed
  // as an argument.
  CFVClientObject* client = ClientOf(to);
  if (client == nullptr) return kNotApplied;
  return client->WindowSetProperty(window, object, m_strPropertyName.c_str(), flag);
}

NRVCOMP CFVDoSetProperty::ConflictsWith(CFVUpdate* other) {
  const NRVCOMP result = CFVUpdate::ConflictsWith(other);
  // Position properties are let through as different even where the base sees a conflict, so
  // changes of order on both sides do not clash.
  if (result == NRVCOMP_IDENTICAL &&
      (m_strPropertyName == "Successor" || m_strPropertyName == "Sequence Number"))
    return NRVCOMP_DIFFERENT;
  return result;
}

// Compares property ids, so setting two different properties of one object is not the same
// operation.
NRVCOMP CFVDoSetProperty::CompareOperation(CFVUpdate* other) {
  return other != nullptr && GetUpdateClass() == other->GetUpdateClass() && GetPropertyId() == other->GetPropertyId()
             ? NRVCOMP_IDENTICAL
             : NRVCOMP_DIFFERENT;
}

int CFVDoSetProperty::IsUndo(CFVUpdateScript* other) {
  if (m_pConverse != nullptr && m_pConverse->GetUpdateClass() != GetUpdateClass()) return 0;
  return CFVUpdate::IsUndo(other);
}

CFVUpdate* CFVDoSetProperty::AllocateConverse() {
  CFVObject* object = GetObject();
  if (object == nullptr || Factory() == nullptr) return nullptr;
  // For attributes, a converse is made only if there is an earlier value to go back to. An
  // attribute with no base attribute, for instance, gets none for "Base Attribute". Objects of
  // other kinds skip these tests.
  if (auto* attribute = dynamic_cast<CFVAttribute*>(object)) {
    const std::string& name = m_strPropertyName;
    if (name == "Base Attribute" && attribute->GetBaseAttribute() == nullptr) return nullptr;
    if (name == "Parent Attribute" && attribute->GetParentAttribute() == nullptr) return nullptr;
    if (name == "Carrier Rel" && attribute->GetCarrierRel() == nullptr) return nullptr;
    if (name == "Successor") return nullptr;
    CFVRepository* repository = CFVObject::m_pCurrentRepository;
    if (repository != nullptr && m_nPropertyId != 0 && repository->IsTextProperty(m_nPropertyId)) {
      const char* text = nullptr;
      // A failed read, a null pointer and an empty text all count as having no earlier text.
      if (!attribute->GetTextProp(m_nPropertyId, 6, 0, &text) || text == nullptr || *text == '\0') return nullptr;
    }
  }
  // The object is passed as both target and source of the value, so the converse sets the property
  // to what the object itself holds.
  return Factory()->CreateDoSetProperty(object, object, m_strPropertyName.c_str());
}

void CFVDoSetProperty::GetPropertyName(std::string& out) { out = m_strPropertyName.c_str(); }

uint16_t CFVDoSetProperty::GetUpdateClass() { return CFVRepository::m_nDoSetProperty; }

int CFVDoSetProperty::IsVisual() {
  return m_strPropertyName == "Successor" || m_strPropertyName == "Sequence Number" ||
                 m_strPropertyName == "Print Info"
             ? 1
             : 0;
}

// ---- Set feature ----

CFVDoSetFeature::CFVDoSetFeature(CFVObject* object, CFVObject* target, uint16_t featureId, uint16_t propertyId,
                                 CFVObject* storedDisplay)
    : CFVUpdate(object),
      m_Target(target),
      m_nFeatureId(featureId),
      m_nPropertyId(propertyId),
      m_StoredDisplay(storedDisplay) {
  // A null target means the feature is cleared. With create order 5 a set gets 1006, after the
  // create at 1005, and a clear gets 994, before the delete at 996.
  SetOrder(target != nullptr ? Order(1001 + CreateOrderOf(object)) : Order(999 - CreateOrderOf(object)));
}

NRVRC CFVDoSetFeature::ServerExecute() {
  CFVObject* object = GetObject();
  // Tested before the target is read, because null there means a clear: without this test a target
  // that has vanished would turn a set into a clear.
  if (object == nullptr || m_Target.IsGone() || m_StoredDisplay.IsGone()) return ObjectGone("Set feature");
  if (CFVObject* target = GetTarget()) return target->ServerSetFeature(m_nFeatureId, m_nPropertyId, GetStoredDisplay());
  return object->ServerClearFeature(m_nFeatureId, m_nPropertyId, GetStoredDisplay());
}

NRVRC CFVDoSetFeature::WindowExecute(NRV_WINDOW window, int) {
  CFVObject* object = GetObject();
  if (object == nullptr || m_Target.IsGone() || m_StoredDisplay.IsGone()) return ObjectGone("Set feature");
  CFVObject* display = GetStoredDisplay();
  // A set uses the target's client and feature index, a clear further down uses the object's own,
  // since the feature is present on a different side in each case.
  if (CFVObject* target = GetTarget()) {
    CFVClientObject* client = ClientOf(target);
    if (client == nullptr) return kNotApplied;
    return client->WindowSetFeature(window, target->FindFeature(m_nFeatureId, m_nPropertyId, display));
  }
  // Clearing a feature whose stored display has no image needs no window call and counts as
  // success, even if the object has no client object.
  if (display != nullptr && display->GetImage() == nullptr) return NRVRC_OK;
  CFVClientObject* client = ClientOf(object);
  if (client == nullptr) return kNotApplied;
  return client->WindowClearFeature(window, object->FindFeature(m_nFeatureId, m_nPropertyId, display));
}

NRVCOMP CFVDoSetFeature::CompareOperation(CFVUpdate* other) {
  auto* theirs = dynamic_cast<CFVDoSetFeature*>(other);
  if (theirs == nullptr || GetUpdateClass() != other->GetUpdateClass() || m_nFeatureId != theirs->m_nFeatureId ||
      m_nPropertyId != theirs->m_nPropertyId)
    return NRVCOMP_DIFFERENT;
  CFVObject* mine = GetStoredDisplay();
  CFVObject* other_display = theirs->GetStoredDisplay();
  // Covers two null displays as well as the same object; when only one side has a display, the
  // features differ.
  if (mine == other_display) return NRVCOMP_IDENTICAL;
  if (mine == nullptr || other_display == nullptr) return NRVCOMP_DIFFERENT;
  return mine->CompareIdentity(other_display);
}

int CFVDoSetFeature::IsUndo(CFVUpdateScript* other) {
  if (m_pConverse != nullptr && m_pConverse->GetUpdateClass() != GetUpdateClass()) return 0;
  return CFVUpdate::IsUndo(other);
}

CFVUpdate* CFVDoSetFeature::AllocateConverse() {
  CFVObject* object = GetObject();
  if (object == nullptr || Factory() == nullptr) return nullptr;
  CFVObject* display = GetStoredDisplay();
  // When setting a feature on a stored display that has no image, there is no earlier state to
  // return to.
  if (GetTarget() != nullptr && display != nullptr && display->GetImage() == nullptr) return nullptr;
  // A negative index means the object does not have the feature, so there is nothing to restore.
  if (object->FindFeature(m_nFeatureId, m_nPropertyId, display) < 0) return nullptr;
  return Factory()->CreateDoSetFeature(object, object, m_nFeatureId, m_nPropertyId, display);
}

void CFVDoSetFeature::GetPropertyName(std::string& out) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const char* name = repository != nullptr ? repository->GetFeatureName(m_nFeatureId) : nullptr;
  out = name != nullptr ? name : "";
}

uint16_t CFVDoSetFeature::GetUpdateClass() { return CFVRepository::m_nDoSetFeature; }

// ---- Set physical property ----

CFVDoSetPhysicalProp::CFVDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t propertyId)
    : CFVDoSetPhysicalProp(object, to, propertyId, -1, -1) {}

// The indexes steer the window execution: -2 leaves out the clear or the set step of a change, and
// other values are passed to the host call. The shorter constructor gives -1 for both, so neither
// step is left out.
CFVDoSetPhysicalProp::CFVDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t propertyId, int clearIndex,
                                           int setIndex)
    : CFVUpdate(object), m_To(to), m_nPropertyId(propertyId), m_nClearIndex(clearIndex), m_nSetIndex(setIndex) {
  // A fixed number, the same for set and clear, above the 2001 of ordinary properties.
  SetOrder(Order(4001));
}

NRVRC CFVDoSetPhysicalProp::ServerExecute() {
  CFVObject* object = GetObject();
  // As with features, a null m_To means clear, so one that has gone must be caught here first.
  if (object == nullptr || m_To.IsGone()) return ObjectGone("Set physical property");
  if (CFVObject* to = GetTo()) return to->ServerSetPhysicalProp(m_nPropertyId, -1);
  return object->ServerClearPhysicalProp(m_nPropertyId);
}

NRVRC CFVDoSetPhysicalProp::WindowExecute(NRV_WINDOW window, int) {
  CFVObject* object = GetObject();
  if (object == nullptr || m_To.IsGone()) return ObjectGone("Set physical property");
  CFVObject* to = GetTo();
  CFVClientObject* client = ClientOf(object);
  // For a plain clear the -2 rule does not apply: the index goes to the host as it is.
  if (to == nullptr) {
    if (client == nullptr) return kNotApplied;
    return client->WindowClearPhysicalProp(window, m_nPropertyId, m_nClearIndex);
  }
  // A replacement is a clear followed by a set, and each can be left out. Indexes -2 and 3 give
  // only the set; 3 and -2 give only the clear, unless the property is kNoWindowClearProperty,
  // when neither is made.
  const bool clearFirst = m_nClearIndex != -2 && m_nPropertyId != kNoWindowClearProperty;
  const bool set = m_nSetIndex != -2;
  CFVClientObject* toClient = ClientOf(to);
  // Both callbacks that may be needed must have a client object before either is made.
  if ((clearFirst && client == nullptr) || (set && toClient == nullptr)) return kNotApplied;
  NRVRC rc = NRVRC_OK;
  if (clearFirst) rc = client->WindowClearPhysicalProp(window, m_nPropertyId, m_nClearIndex);
  // The set is tried only if the clear succeeded or was skipped, so a failed clear is returned as
  // the result. With both steps left out the result is NRVRC_OK.
  if (rc == NRVRC_OK && set) rc = toClient->WindowSetPhysicalProp(window, m_nPropertyId, -1, m_nSetIndex);
  return rc;
}

NRVCOMP CFVDoSetPhysicalProp::CompareOperation(CFVUpdate* other) {
  auto* theirs = dynamic_cast<CFVDoSetPhysicalProp*>(other);
  return theirs != nullptr && GetUpdateClass() == other->GetUpdateClass() && m_nPropertyId == theirs->m_nPropertyId
             ? NRVCOMP_IDENTICAL
             : NRVCOMP_DIFFERENT;
}

int CFVDoSetPhysicalProp::IsUndo(CFVUpdateScript* other) {
  if (m_pConverse != nullptr && m_pConverse->GetUpdateClass() != GetUpdateClass()) return 0;
  return CFVUpdate::IsUndo(other);
}

CFVUpdate* CFVDoSetPhysicalProp::AllocateConverse() {
  CFVObject* object = GetObject();
  // An object that does not hold the property has no earlier value, so no converse is made.
  if (object == nullptr || Factory() == nullptr || object->FindPhysicalProp(m_nPropertyId) < 0) return nullptr;
  return Factory()->CreateDoSetPhysicalProp(object, object, m_nPropertyId);
}

void CFVDoSetPhysicalProp::GetPropertyName(std::string& out) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const char* name = repository != nullptr ? repository->GetPhysicalPropName(m_nPropertyId) : nullptr;
  out = name != nullptr ? name : "";
}

uint16_t CFVDoSetPhysicalProp::GetUpdateClass() { return CFVRepository::m_nDoSetPhysicalProp; }

// Beyond permission on the changed object, each object that the new property values refer to must
// also allow the action. One refusal is enough to deny the update.
int CFVDoSetPhysicalProp::HasPermission() {
  if (!CFVUpdate::HasPermission()) return 0;
  // A clear carries no values of its own to check.
  CFVObject* to = GetTo();
  if (to == nullptr) return 1;
  const uint16_t action = GetUpdateClass();
  const int count = to->GetPhysicalPropCount();
  for (int i = 0; i < count; ++i) {
    const int values = to->GetPhysicalPropValueCount(i);
    for (int j = 0; j < values; ++j) {
      // Only values of object type hold an object pointer, so the type must be checked before the
      // cast below; a null reference is skipped.
      if (to->GetPhysicalPropType(i, j) != PHYSPROP_TYPE_OBJECT) continue;
      auto* referenced = static_cast<CFVObject*>(to->GetPhysicalPropValue(i, j).pValue);
      if (referenced != nullptr && !referenced->HasPermission(action, nullptr)) return 0;
    }
  }
  return 1;
}

// ---- Set profile assignment ----

CFVDoSetProfileAssign::CFVDoSetProfileAssign(CFVObject* object, CFVObject* to, uint32_t user, uint32_t profile)
    : CFVUpdate(object), m_To(to), m_hUser(user), m_hProfile(profile) {
  // Assigning and clearing are numbered like setting and clearing a feature: create order 5 gives
  // 1006 and 994.
  SetOrder(to != nullptr ? Order(1001 + CreateOrderOf(object)) : Order(999 - CreateOrderOf(object)));
}

NRVRC CFVDoSetProfileAssign::ServerExecute() {
  CFVObject* object = GetObject();
  if (object == nullptr || m_To.IsGone()) return ObjectGone("Set profile assignment");
  // An assignment is sent to the new object with user and profile; a clear is sent to the old one
  // and needs only the user.
  if (CFVObject* to = GetToObject()) return to->ServerSetProfileAssignment(m_hUser, m_hProfile);
  return object->ServerClearProfileAssignment(m_hUser);
}

uint16_t CFVDoSetProfileAssign::GetUpdateClass() { return CFVRepository::m_nDoSetProfileAssignment; }

// ---- Set permission ----

CFVDoSetPermission::CFVDoSetPermission(CFVObject* object, CFVObject* to, const char* permissionType, int granted)
    : CFVUpdate(object), m_To(to), m_strPermission(permissionType != nullptr ? permissionType : ""),
      m_bGranted(granted) {
  SetOrder(to != nullptr ? Order(1001 + CreateOrderOf(object)) : Order(999 - CreateOrderOf(object)));
}

NRVRC CFVDoSetPermission::ServerExecute() {
  CFVObject* object = GetObject();
  if (object == nullptr || m_To.IsGone()) return ObjectGone("Set permission");
  // Here m_To only chooses between set and clear; both calls go to the object itself, unlike the
  // profile assignment, where a set goes to the new object.
  if (GetToObject() != nullptr) return object->ServerSetPermission(m_strPermission.c_str(), m_bGranted);
  return object->ServerClearPermission(m_strPermission.c_str());
}

void CFVDoSetPermission::GetPropertyName(std::string& out) { out = m_strPermission; }

uint16_t CFVDoSetPermission::GetUpdateClass() { return CFVRepository::m_nDoSetPermission; }
