// The server writes of key groups: the create with its type and members, enrolling and removing
// a member, the type, and the delete.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript, and the steps after a create still run.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/entity.h"
#include "zovev/repository.h"

using namespace persistence;

namespace {

// The membership call of group and attribute: group, attribute and entity ids under the group's
// access.
NRVRC MemberCall(const char* procedure, CFVAttGroup* group, CFVObject* attribute) {
  int32_t accessId = group->GetUpdateAccessId();
  int32_t groupId = IdOf(group);
  int32_t attributeId = IdOf(attribute);
  int32_t entityId = IdOf(group->GetEntity());
  return CFVObject::ServerCall(procedure, nullptr, 4, kNumber, &accessId, 4, kNumber, &groupId, 4, kNumber,
                               &attributeId, 4, kNumber, &entityId, 4);
}

}  // namespace

NRVRC CFVAttGroup::ServerCreate() {
  if (IsReviewMode()) {
    ReviewCreate(this);
  } else {
    // The entity's id goes even when it is 0: the server refuses a group of no stored entity.
    int32_t accessId = GetUpdateAccessId();
    std::string name = NameOf(this);
    int32_t entityId = IdOf(GetEntity());
    int32_t twinId = IdOf(GetTwin());
    auto objectId = CreateId(this);
    const NRVRC rc = ServerCall("nrv_att_group_create", nullptr, 5, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kNumber, &entityId, 4, kNumber, &twinId, 4,
                                kInOutNumber, &objectId, 4);
    if (StoreCreated(this, rc, objectId) != NRVRC_OK) return rc;
  }
  NRVRC rc = ServerSetProperty("Type");
  // Enrolling a member on the server leaves the members as they are.
  for (CFVAttribute* member : m_Members) {
    if (rc != NRVRC_OK) break;
    rc = ServerAddMember(member);
  }
  return rc;
}

NRVRC CFVAttGroup::ServerAddMember(CFVObject* attribute) {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoAddMember(this, attribute) : nullptr, NRVUPDATE_CREATE,
                "Add %s to %s", ScriptName(attribute).c_str(), ScriptName(this).c_str());
    return NRVRC_OK;
  }
  if (GetId() == 0 || IdOf(attribute) == 0)
    return RefuseUnstored(
        "Attempt to add attribute %s to group %s on entity %s before the %s has been created in the repository",
        NameOf(attribute), NameOf(this), NameOf(GetEntity()), GetId() == 0 ? "group" : "attribute");
  return MemberCall("nrv_att_group_enroll", this, attribute);
}

NRVRC CFVAttGroup::ServerRemoveMember(CFVObject* attribute) {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoRemoveMember(this, attribute) : nullptr, NRVUPDATE_DELETE,
                "Remove attribute {\\b%s\\} from group {\\b%s\\} on entity {\\b%s\\}", NameOf(attribute), NameOf(this),
                NameOf(GetEntity()));
    return NRVRC_OK;
  }
  // Nothing of an unstored group or attribute is on the server.
  if (GetId() == 0 || IdOf(attribute) == 0) return NRVRC_OK;
  return MemberCall("nrv_att_group_remove", this, attribute);
}

NRVRC CFVAttGroup::ServerSetProperty(const char* name) {
  if (name == nullptr || std::strcmp(name, "Type") != 0) return CFVObject::ServerSetProperty(name);
  if (IsReviewMode()) {
    const char* typeName =
        m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetAttGroupTypeName(m_nType) : nullptr;
    AddToScript(MakeSetProperty(this, name), NRVUPDATE_CHANGE, "Set %s 'Type' property to %d (%s)",
                ScriptName(this).c_str(), static_cast<int>(m_nType), typeName != nullptr ? typeName : "");
    return NRVRC_OK;
  }
  return WriteNumberProperty(this, name, m_nType, 2);
}

NRVRC CFVAttGroup::ServerDelete() { return DeleteStep(this, "nrv_att_group_delete"); }
